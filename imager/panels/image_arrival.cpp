// Image arrival: every downloaded image of the agents lands here, on the GUI
// thread, as copies this slot owns (the property header and the item with
// its data). Imager frames and remote previews are cached, shown and kept
// (frames are saved); batch files are saved and the batch advances; guider
// frames are cached and shown. Previews are built by the download task
// (where the data are) and kept frames are written by one writer thread in
// arrival order; the GUI thread only stores, shows and logs.
#include "imager_window.h"

#include <stdlib.h>
#include <strings.h>

#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <deque>
#include <memory>
#include <mutex>

#include "blob_download.h"
#include "client_match.h"
#include "imageviewer.h"
#include "image_save_queue.h"
#include "imager_config.h"
#include "preview_cache.h"
#include "property_cache.h"
#include "star_selection.h"
#include "utils.h"

namespace {

const int message_size = 4196;
// The log takes plain text: the markers are the characters alone.
const char *saved_mark = "●";
const char *removed_mark = "◉";
// Snapshots of downloads whose image never came are dropped past this many.
const quint64 snapshots_kept = 16;

void release_item(indigo_item *item) {
	preview_cache::forget_prepared(item);
	if (item)
		free(item->blob.value);
	free(item);
}

stretch_config_t imager_stretch_config() {
	return make_stretch_config((uint8_t)conf.imager_stretch, (uint8_t)conf.imager_cb, conf.imager_bayer_pattern);
}

stretch_config_t guider_stretch_config() {
	return make_stretch_config((uint8_t)conf.guider_stretch, (uint8_t)conf.guider_cb, PIX_FMT_AUTO);
}

QString format_text(const indigo_item *item) {
	return QString::fromUtf8(item->blob.format, (int)strnlen(item->blob.format, sizeof(item->blob.format)));
}

// The settings the download task builds previews with: copies the GUI
// thread refreshes as downloads start and frames arrive. A preview built
// with settings changed since is built again on arrival.
struct road_settings {
	stretch_config_t imager, guider;
	int preview_mode;
};
std::mutex road_mutex;
road_settings road_published;

void publish_road_settings() {
	std::lock_guard<std::mutex> guard(road_mutex);
	road_published = { imager_stretch_config(), guider_stretch_config(), conf.preview_mode };
}

// The download task's work for one download: the preview of an imager
// frame or of the guider stream the preview mode shows.
blob_item_work preview_work(blob_stream_kind stream) {
	if (stream != BLOB_STREAM_IMAGER && stream != BLOB_STREAM_GUIDER)
		return blob_item_work();
	road_settings settings;
	{
		std::lock_guard<std::mutex> guard(road_mutex);
		settings = road_published;
	}
	return [stream, settings](const indigo_property *property, const indigo_item *item) {
		bool image = strcmp(property->name, "CCD_IMAGE") == 0, preview = strcmp(property->name, "CCD_PREVIEW_IMAGE") == 0;
		if (stream == BLOB_STREAM_IMAGER && (image || preview))
			preview_cache::prepare(property, item, settings.imager);
		else if (stream == BLOB_STREAM_GUIDER && ((image && settings.preview_mode == 0) || (preview && settings.preview_mode > 0)))
			preview_cache::prepare(property, item, settings.guider);
	};
}

// The last frame the writer saved (arrival number and path), for a caption
// that the frame's own arrival sets after the save is done.
quint64 saved_arrival = 0;
QString saved_path;

} // namespace

// The agent's object, trimmed, names the frame. An agent whose local mode
// has no OBJECT item (it keeps the name in the FITS header) leaves the name
// the user gave.
void ImagerWindow::on_imager_download_started(quint64 download) {
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_imager_agent(agent);
	if (indigo_item *object = property_cache::get_item(agent, "CCD_LOCAL_MODE", "OBJECT"))
		m_capture.object = QString::fromUtf8(object->text.value).trimmed();
	m_capture.focuser_position = m_focuser_position;
	m_capture.focuser_present = m_focuser_select && m_focuser_select->count() > 0 && m_focuser_select->currentData().toString() != "NONE";
	m_download_snapshots.insert(download, m_capture);
	publish_road_settings();
	set_download_indicator(true);
	for (auto it = m_download_snapshots.begin(); it != m_download_snapshots.end();) {
		if (it.key() + snapshots_kept < download)
			it = m_download_snapshots.erase(it);
		else
			++it;
	}
}

void ImagerWindow::on_imager_download_completed() {
	set_download_indicator(false);
}

void ImagerWindow::keep_imager_item(std::shared_ptr<indigo_item> item, const QString &key, quint64 arrival) {
	m_kept_imager_item = item.get();
	m_kept_imager_hold = std::move(item);
	m_kept_imager_key = key;
	m_kept_imager_arrival = arrival;
}

void ImagerWindow::install_image_road() {
	publish_road_settings();
	set_blob_item_work(preview_work);
}

void ImagerWindow::finish_image_saves() {
	set_blob_item_work(nullptr);
	delete m_save_queue;   // writes what is queued first
	m_save_queue = nullptr;
}

void ImagerWindow::wait_image_saves() {
	if (m_save_queue)
		m_save_queue->wait();
}

int ImagerWindow::pending_image_saves() {
	return m_save_queue ? m_save_queue->pending() : 0;
}

// Arrivals are handled one at a time, in the order they came: one that
// arrives while another is being built or shown (which may serve events)
// waits until that one is done, so frames are stacked and kept in order.
void ImagerWindow::on_create_preview(indigo_property *property, indigo_item *item, bool save_blob, quint64 download) {
	struct arrival {
		indigo_property *property;
		indigo_item *item;
		bool save_blob;
		quint64 download;
	};
	static std::deque<arrival> waiting;
	static bool arriving = false;
	waiting.push_back({ property, item, save_blob, download });
	if (arriving)
		return;
	arriving = true;
	while (!waiting.empty()) {
		arrival next = waiting.front();
		waiting.pop_front();
		arrive_one(next.property, next.item, next.save_blob, next.download);
	}
	arriving = false;
	publish_road_settings();
}

void ImagerWindow::arrive_one(indigo_property *property, indigo_item *item, bool save_blob, quint64 download) {
	std::unique_ptr<indigo_property, void (*)(void *)> header(property, free);
	if (!property || !item || !item->blob.value) {
		release_item(item);
		return;
	}
	char imager[INDIGO_NAME_SIZE] = "", guider[INDIGO_NAME_SIZE] = "";
	bool has_imager = get_selected_imager_agent(imager) && imager[0];
	bool has_guider = get_selected_guider_agent(guider) && guider[0];
	if (has_imager && client_match_device_property(property, imager, "CCD_IMAGE")) {
		m_snapshot = m_download_snapshots.contains(download) ? m_download_snapshots.take(download) : m_capture;
		arrive_imager_frame(property, item, save_blob, false);
	} else if (has_imager && client_match_device_property(property, imager, "CCD_PREVIEW_IMAGE")) {
		m_download_snapshots.remove(download);
		arrive_imager_frame(property, item, false, true);
	} else if (has_imager && client_match_device_property(property, imager, "AGENT_IMAGER_DOWNLOAD_IMAGE")) {
		arrive_batch_file(std::shared_ptr<indigo_item>(item, release_item));
	} else if (has_guider && client_match_device_property(property, guider, nullptr)) {
		arrive_guider_frame(property, item);
		release_item(item);
	} else {
		m_download_snapshots.remove(download);
		release_item(item);
	}
}

// Cases A and B: the item becomes the kept imager item. Building and
// showing may serve events, and so a newer arrival: the item stays owned
// here until the end, the frame is saved before anything else, and an
// arrival older than the kept one does not replace it.
void ImagerWindow::arrive_imager_frame(indigo_property *property, indigo_item *item, bool save_blob, bool remote_preview) {
	static quint64 arrivals = 0;
	quint64 arrival = ++arrivals;
	std::shared_ptr<indigo_item> own(item, release_item);
	QString key = preview_cache::create_key(property, item);
	QString format = format_text(item);
	bool saving = false;
	if (!remote_preview) {
		indigo_debug("save_blob: %d", save_blob);
		if (save_blob && format.compare(".raw", Qt::CaseInsensitive) != 0) {
			saving = save_blob_item(own, arrival);
			indigo_log("save_blob_item: %s", format.toUtf8().constData());
		}
	}
	preview_cache::create(property, item, imager_stretch_config());
	bool shown = show_imager_preview(key, save_blob && !remote_preview);
	if (arrival < m_kept_imager_arrival)
		return;
	keep_imager_item(std::move(own), key, arrival);
	if (!shown || !m_imager_viewer)
		return;
	indigo_debug("m_imager_viewer = %p", (void *)m_imager_viewer);
	// The focus star's mark on the new picture (hidden when off it).
	if (m_focus_star_x && m_focus_star_y && m_focus_star_radius)
		emit move_resize_focuser_selection(m_focus_star_x->value(), m_focus_star_y->value(), star_selection_size(m_focus_star_radius->value()));
	if (remote_preview) {
		set_imager_caption(QString::fromUtf8("👁 Remote Image Preview"), QString::fromUtf8("👁 Remote Image Preview - not the actual file"));
	} else if (saving && saved_arrival == arrival) {
		set_imager_caption(saved_path.section('/', -1), saved_path);
	} else {
		set_imager_caption("Unsaved" + format, "Unsaved" + format);
	}
}

// Case D: the guider's stream of the preview mode is shown, the other only
// drops its cached preview.
void ImagerWindow::arrive_guider_frame(indigo_property *property, indigo_item *item) {
	bool image = client_match_property(property, "CCD_IMAGE");
	bool preview = client_match_property(property, "CCD_PREVIEW_IMAGE");
	if ((image && conf.preview_mode == 0) || (preview && conf.preview_mode > 0)) {
		preview_cache::create(property, item, guider_stretch_config());
		if (show_guider_preview(preview_cache::create_key(property, item))) {
			indigo_debug("m_guider_viewer = %p", (void *)m_guider_viewer);
			if (m_guide.star_x && m_guide.star_y && m_guide.radius)
				emit move_resize_guider_selection(m_guide.star_x->value(), m_guide.star_y->value(), star_selection_size(m_guide.radius->value()));
		}
	} else {
		preview_cache::remove(property, item->name);
	}
}

// The frame goes to the writer with everything its name is built from,
// taken now: the snapshot of its download, the template and the time. The
// writer holds the item until the file is written.
bool ImagerWindow::save_blob_item(std::shared_ptr<indigo_item> item, quint64 arrival) {
	if (!item || !item->blob.value || item->blob.size < 0)
		return false;
	QString object = m_snapshot.object.trimmed();
	if ((object.isEmpty() || object == "unknown") && !conf.save_noname_images) {
		window_log("⚠ Warning: image not saved locally, provide object name", INDIGO_OK_STATE);
		return false;
	}
	char folder[CONFIG_PATH_SIZE];
	get_output_dir(folder, conf.data_dir);
	image_save_job job;
	job.data = item->blob.value;
	job.size = (size_t)item->blob.size;
	job.extension = safe_file_extension(item->blob.format);
	job.owner = std::move(item);
	job.folder = QString::fromUtf8(folder);
	job.file_template = QString::fromUtf8(conf.filename_template, (int)strnlen(conf.filename_template, sizeof(conf.filename_template)));
	job.snapshot = m_snapshot;
	job.now = QDateTime::currentDateTime();
	if (!m_save_queue)
		m_save_queue = new image_save_queue;
	bool on_server = conf.save_image_on_server;
	m_save_queue->push(std::move(job), [this, arrival, on_server](const image_save_result &result) {
		if (!result.written)
			indigo_error("Image: %s not written: %s", result.path.toUtf8().constData(), result.error.toUtf8().constData());
		QMetaObject::invokeMethod(this, [this, arrival, on_server, result]() { image_saved(arrival, on_server, result.written, result.path); }, Qt::QueuedConnection);
	});
	return true;
}

// GUI thread: the writer's result of a kept frame into the log and, while
// the viewer shows that frame, its caption.
void ImagerWindow::image_saved(quint64 arrival, bool on_server, bool written, const QString &path) {
	char message[message_size];
	if (!written) {
		snprintf(message, sizeof(message), "Error: can not save '%s'", path.toUtf8().constData());
		window_log(message, INDIGO_ALERT_STATE);
		return;
	}
	saved_arrival = arrival;
	saved_path = path;
	if (arrival == m_kept_imager_arrival)
		set_imager_caption(path.section('/', -1), path);
	snprintf(message, sizeof(message), "%s Image saved locally as: '%s'", on_server ? saved_mark : removed_mark, path.toUtf8().constData());
	window_log(message, INDIGO_OK_STATE);
}

// The same writing as the image writer's, on the calling thread.
bool ImagerWindow::write_blob_file(const indigo_item *item, const QString &folder, QString *path, bool use_template, const QString &base) {
	if (!item || !item->blob.value || item->blob.size < 0 || !path)
		return false;
	image_save_job job;
	job.data = item->blob.value;
	job.size = (size_t)item->blob.size;
	job.folder = folder;
	job.extension = safe_file_extension(item->blob.format);
	job.use_template = use_template;
	job.file_template = QString::fromUtf8(conf.filename_template, (int)strnlen(conf.filename_template, sizeof(conf.filename_template)));
	job.snapshot = m_snapshot;
	job.now = QDateTime::currentDateTime();
	job.base = base;
	image_save_result result = save_image(job);
	*path = result.path;
	if (!result.written)
		indigo_error("Image: %s not written: %s", result.path.toUtf8().constData(), result.error.toUtf8().constData());
	return result.written;
}

// Case C: one file of the batch download; the capture tab's transfer checks,
// saves it and asks for the next.
void ImagerWindow::arrive_batch_file(std::shared_ptr<indigo_item> item) {
	receive_remote_file(std::move(item));
}

void ImagerWindow::on_remove_preview(indigo_property *property, indigo_item *item) {
	if (property && item)
		preview_cache::remove(property, item->name);
	free(property);
	free(item);
}

void ImagerWindow::on_obsolete_preview(const char *property, const char *item) {
	char imager[INDIGO_NAME_SIZE] = "";
	if (get_selected_imager_agent(imager))
		preview_cache::obsolete(imager, property, item);
}
