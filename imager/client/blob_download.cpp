// BLOB download: the decision, the streams and the download task.
#include "blob_download.h"

#include <stdlib.h>
#include <string.h>

#include <QElapsedTimer>
#include <QHash>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <mutex>

#include "imager_client.h"

namespace {

// Compares only as many characters as the prefix has, so a device name with a host suffix such as
// "Imager Agent @ host" still matches "Imager Agent".
bool starts_with(const char *text, const char *prefix) {
	return strncmp(text, prefix, strlen(prefix)) == 0;
}

// One download: the property copy it reads, whether the receiver is to save the frame, and the id
// that imager_download_started announces (0 on the other streams).
struct blob_job {
	property_copy property;
	bool save;
	uint64_t id;
};

// One stream: a download in flight and the saved frames waiting behind it.
struct blob_stream {
	// The mutex guards busy and waiting. busy is true from the claim in download_blob_async until
	// download_task finds the queue empty, so at most one task runs per stream.
	std::mutex mutex;
	bool busy = false;
	std::deque<blob_job> waiting;
};

// Indexed by blob_stream_kind. The callers' range checks keep BLOB_STREAM_NONE (-1) out.
blob_stream streams[BLOB_STREAMS];
// Incremented before use, so the first imager download gets id 1 and 0 keeps meaning that nothing
// was announced.
std::atomic<uint64_t> last_download_id{ 0 };

// Device -> property -> the URLs of the image last fetched.
std::mutex fetched_mutex;
// Guarded by fetched_mutex. The outer key is the device, the inner key the property name, and the
// value the string built by image_signature.
QHash<QString, QHash<QString, QString>> fetched;

// Maps a stream to the IndigoClient counter that shows it busy (1) or idle (0). Any value other
// than imager or batch falls to the guider counter.
QAtomicInt *stream_counter(IndigoClient *c, blob_stream_kind stream) {
	switch (stream) {
	case BLOB_STREAM_IMAGER:
		return &c->m_imager_downloads;
	case BLOB_STREAM_BATCH:
		return &c->m_imager_batch_downloads;
	default:
		return &c->m_guider_downloads;
	}
}

// The image's address: every item's URL (or, inline, its size).
QString image_signature(const indigo_property *property) {
	QString signature;
	for (int i = 0; i < property->count; i++) {
		const indigo_item &item = property->items[i];
		// The size is added so inline items, whose URL is empty, still differ by length. Two items
		// give "url1\nsize1\nurl2\nsize2\n".
		signature += QString::fromUtf8(item.blob.url) + '\n' + QString::number(item.blob.size) + '\n';
	}
	return signature;
}

// True when a definition repeats the image last fetched for the property.
bool already_fetched(const indigo_property *property) {
	std::lock_guard<std::mutex> guard(fetched_mutex);
	auto device = fetched.constFind(QString::fromUtf8(property->device));
	// An unknown device or property yields an empty QString, which no property with items matches,
	// so it counts as not fetched.
	return device != fetched.constEnd() && device->value(QString::fromUtf8(property->name)) == image_signature(property);
}

void remember_fetched(const indigo_property *property) {
	std::lock_guard<std::mutex> guard(fetched_mutex);
	fetched[QString::fromUtf8(property->device)][QString::fromUtf8(property->name)] = image_signature(property);
}

// Headers that outlive every delivery, for the log lines of Logger::do_log;
// one per device and property, kept for the life of the process.
indigo_property *lasting_header(const indigo_property *property) {
	static std::mutex mutex;
	static QHash<QString, indigo_property *> *headers = new QHash<QString, indigo_property *>;
	// The key holds device and property but not state, so the header first copied keeps its state
	// for every later error line.
	QString key = QString::fromUtf8(property->device) + '\n' + QString::fromUtf8(property->name);
	std::lock_guard<std::mutex> guard(mutex);
	// operator[] inserts a null entry for a new key, which the next lines fill. If
	// copy_property_header fails, the entry stays null and the next call tries again.
	indigo_property *&header = (*headers)[key];
	if (!header)
		header = copy_property_header(property);
	return header;
}

// The item's data into a private copy: inline data are copied, a URL is fetched.
indigo_item *fetch_item(const indigo_item &item) {
	// The record is copied first and its blob.value is replaced below, so on the inline path the
	// copy never points into the caller's data.
	indigo_item *copy = copy_item_record(&item);
	if (!copy)
		return nullptr;
	// Inline data take precedence over the URL. A value with size 0 falls through to the URL
	// branch.
	if (item.blob.value && item.blob.size > 0) {
		copy->blob.value = malloc((size_t)item.blob.size);
		if (copy->blob.value) {
			memcpy(copy->blob.value, item.blob.value, (size_t)item.blob.size);
			return copy;
		}
	} else if (item.blob.url[0] && indigo_populate_http_blob_item(copy)) {
		return copy;
	}
	// Reached when malloc or the fetch fails. run_job then skips the item.
	free(copy->blob.value);
	free(copy);
	return nullptr;
}

std::mutex work_mutex;
blob_work_begin work_begin;

// The callback is copied under work_mutex and called outside it, so begin never runs under the
// lock. With no callback set, the result is an empty work.
blob_item_work begin_item_work(blob_stream_kind stream) {
	blob_work_begin begin;
	{
		std::lock_guard<std::mutex> guard(work_mutex);
		begin = work_begin;
	}
	return begin ? begin(stream) : blob_item_work();
}

// Runs on a pool thread. Items are fetched one by one, and a failed fetch skips only that item.
void run_job(IndigoClient *c, blob_stream_kind stream, const blob_job &job) {
	const indigo_property *property = job.property.get();
	if (stream == BLOB_STREAM_IMAGER)
		emit c->imager_download_started(job.id);
	blob_item_work work = begin_item_work(stream);
	for (int i = 0; i < property->count; i++) {
		QElapsedTimer timer;
		timer.start();
		indigo_item *copy = fetch_item(property->items[i]);
		if (!copy)
			continue;
		indigo_log("BLOB: %s.%s (%s, %ld bytes) downloaded in %ld ms", property->device, property->name, property->items[i].blob.url, copy->blob.size,
			(long)timer.elapsed());
		// With no receiver for create_preview the data would have no owner, so the item is freed
		// and the work does not run.
		indigo_property *header = c->has_preview_receiver() ? copy_property_header(property) : nullptr;
		if (!header) {
			free(copy->blob.value);
			free(copy);
			continue;
		}
		// The work runs on this task before the emit, while header and copy still belong to this
		// thread.
		if (work)
			work(header, copy);
		// Ownership of header and copy passes to the receiver, which frees them with free().
		emit c->create_preview(header, copy, job.save, job.id);
	}
}

// Pool task: the job, then each job queued behind it, then the stream is free.
void download_task(blob_stream_kind stream, blob_job job) {
	IndigoClient *c = IndigoClient::instance();
	blob_stream &s = streams[stream];
	// Queued jobs are drained on the same pool thread, so saved frames keep the order in which
	// they were queued.
	for (;;) {
		run_job(c, stream, job);
		// The property copy is released before the stream's lock is taken.
		job.property.reset();
		std::lock_guard<std::mutex> guard(s.mutex);
		// busy is tested and cleared under the same lock as the check in download_blob_async. A
		// job is either queued before this point and taken here, or it finds the stream free and
		// starts a new task.
		if (s.waiting.empty()) {
			s.busy = false;
			stream_counter(c, stream)->storeRelease(0);
			break;
		}
		job = std::move(s.waiting.front());
		s.waiting.pop_front();
	}
	// Emitted once per task, after every queued job, not once per job.
	if (stream == BLOB_STREAM_IMAGER)
		emit c->imager_download_completed();
}

// BLOB_SAVE_CONSUME takes the finished-exposure claim, so this is called once per download
// decision.
bool save_flag(IndigoClient *c, blob_save_rule rule, const char *device) {
	switch (rule) {
	case BLOB_SAVE_ALWAYS:
		return true;
	case BLOB_SAVE_CONSUME:
		return c->consume_save_flag(device);
	case BLOB_SAVE_RUNNING:
		return c->running_save_flag(device);
	default:
		return false;
	}
}

} // namespace

// The order of the tests matters. Write-only, or any state other than OK or busy, gives
// BLOB_NO_PREVIEW, and busy gives BLOB_OBSOLETE, for any device. For example, an OK Imager Agent
// CCD_IMAGE with preview_mode 2 and BLOBs on is downloaded on the imager stream with the CONSUME
// rule. With preview_mode 4 it gives nothing, because CCD_PREVIEW_IMAGE takes over from 4.
blob_decision decide_blob(const char *device, const char *property, int state, int perm, int preview_mode, bool blobs_enabled) {
	const blob_decision nothing = { BLOB_NOTHING, BLOB_STREAM_NONE, BLOB_SAVE_NEVER };
	if (!device || !property)
		return nothing;
	if (perm == INDIGO_WO_PERM || (state != INDIGO_OK_STATE && state != INDIGO_BUSY_STATE))
		return { BLOB_NO_PREVIEW, BLOB_STREAM_NONE, BLOB_SAVE_NEVER };
	if (state == INDIGO_BUSY_STATE)
		return { BLOB_OBSOLETE, BLOB_STREAM_NONE, BLOB_SAVE_NEVER };
	bool image = strcmp(property, "CCD_IMAGE") == 0;
	bool preview = strcmp(property, "CCD_PREVIEW_IMAGE") == 0;
	if (starts_with(device, "Imager Agent")) {
		if (!blobs_enabled)
			return nothing;
		if (image)
			return preview_mode <= 3 ? blob_decision{ BLOB_DOWNLOAD, BLOB_STREAM_IMAGER, BLOB_SAVE_CONSUME } : nothing;
		if (preview)
			return preview_mode >= 4 ? blob_decision{ BLOB_DOWNLOAD, BLOB_STREAM_IMAGER, BLOB_SAVE_RUNNING } : nothing;
		if (strcmp(property, "AGENT_IMAGER_DOWNLOAD_IMAGE") == 0)
			return { BLOB_DOWNLOAD, BLOB_STREAM_BATCH, BLOB_SAVE_ALWAYS };
		return nothing;
	}
	if (starts_with(device, "Guider Agent")) {
		// For the guider, CCD_PREVIEW_IMAGE is wanted only when preview_mode is nonzero and
		// CCD_IMAGE only when it is zero. Any other BLOB vector of the Guider Agent is downloaded.
		if (!blobs_enabled || (preview && preview_mode == 0) || (image && preview_mode > 0))
			return nothing;
		return { BLOB_DOWNLOAD, BLOB_STREAM_GUIDER, BLOB_SAVE_NEVER };
	}
	return { BLOB_SKIP_DEVICE, BLOB_STREAM_NONE, BLOB_SAVE_NEVER };
}

bool download_blob_async(const property_copy &property, blob_stream_kind stream, bool save_blob) {
	if (!property || stream < 0 || stream >= BLOB_STREAMS)
		return false;
	IndigoClient *c = IndigoClient::instance();
	blob_stream &s = streams[stream];
	// The id is taken before the busy check, so a preview that is skipped still uses up an id.
	blob_job job{ property, save_blob, stream == BLOB_STREAM_IMAGER ? ++last_download_id : 0 };
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		if (s.busy) {
			// Only frames without the save flag are dropped. A frame to be saved is never refused
			// here.
			if (!save_blob) {
				indigo_error("Maximum concurrent downloads (%d) reached, skipping...", 1);
				return false;
			}
			indigo_debug("BLOB: %s.%s waits for the download in flight", property->device, property->name);
			s.waiting.push_back(std::move(job));
			return true;
		}
		s.busy = true;
		// The counter is set while the lock is held, so it agrees with busy.
		stream_counter(c, stream)->storeRelease(1);
	}
	// The lambda holds its own copy of job, which keeps the property copy alive until
	// download_task resets it.
	QThreadPool::globalInstance()->start([stream, job]() { download_task(stream, job); });
	return true;
}

void dispatch_blob_property(const property_copy &property, bool defined, int preview_mode) {
	if (!property)
		return;
	IndigoClient *c = IndigoClient::instance();
	blob_decision d = decide_blob(property->device, property->name, property->state, property->perm, preview_mode, c->m_blobs_enabled.load());
	switch (d.action) {
	case BLOB_OBSOLETE:
	case BLOB_NO_PREVIEW:
		for (int i = 0; i < property->count; i++) {
			if (d.action == BLOB_OBSOLETE)
				emit c->obsolete_preview(property.get(), &property->items[i]);
			else
				emit c->no_preview(property.get(), &property->items[i]);
		}
		return;
	case BLOB_SKIP_DEVICE:
		indigo_log("BLOB: Skipping download of %s.%s", property->device, property->name);
		return;
	case BLOB_DOWNLOAD:
		break;
	default:
		return;
	}
	// Only definitions are checked against the last fetch. An update is downloaded even when its
	// URLs repeat.
	if (defined && already_fetched(property.get())) {
		indigo_debug("BLOB: %s.%s is the image fetched already", property->device, property->name);
		return;
	}
	if (download_blob_async(property, d.stream, save_flag(c, d.save, property->device))) {
		// A download is remembered only once it is started or queued, so a definition that was
		// skipped is fetched when it repeats.
		remember_fetched(property.get());
		return;
	}
	// A lost guider frame goes to the layer's error log. A loss on the other streams goes to the
	// window's log with a lasting header, because do_log does not copy its arguments.
	if (d.stream == BLOB_STREAM_GUIDER)
		indigo_error("Error: Download is not fast enough, skipping frame.");
	else
		emit c->m_logger->do_log(lasting_header(property.get()), "Error: Download is not fast enough, skipping frame.");
}

void blob_downloads_forget(const char *device, const char *property) {
	if (!device)
		return;
	std::lock_guard<std::mutex> guard(fetched_mutex);
	// A null or empty property name forgets the whole device. Otherwise only that vector is
	// forgotten.
	if (!property || !property[0])
		fetched.remove(QString::fromUtf8(device));
	else if (fetched.contains(QString::fromUtf8(device)))
		fetched[QString::fromUtf8(device)].remove(QString::fromUtf8(property));
}

int blob_stream_pending(blob_stream_kind stream) {
	if (stream < 0 || stream >= BLOB_STREAMS)
		return 0;
	blob_stream &s = streams[stream];
	std::lock_guard<std::mutex> guard(s.mutex);
	// The download running counts as 1, plus each queued job.
	return (s.busy ? 1 : 0) + (int)s.waiting.size();
}

void set_blob_item_work(blob_work_begin begin) {
	std::lock_guard<std::mutex> guard(work_mutex);
	work_begin = std::move(begin);
}

blob_work_begin blob_item_work_begin() {
	std::lock_guard<std::mutex> guard(work_mutex);
	return work_begin;
}
