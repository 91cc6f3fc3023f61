// Imager client: IndigoClient, its singleton, life cycle, exposure tables and
// the six callbacks of the layer.
#include "imager_client.h"

#include <QMetaMethod>
#include <QMetaType>

#include <stdlib.h>
#include <string.h>

#include "blob_download.h"
#include "client_match.h"
#include "handoff_sync.h"
#include "property_cache.h"

// Declares the pointer type so it can travel through queued signals. The constructor registers the
// name with qRegisterMetaType.
Q_DECLARE_METATYPE(indigo_property *)
Q_DECLARE_METATYPE(indigo_item *)

namespace {

// Every message copy gets this fixed size, whatever the length of the text.
const size_t message_size = 512;

// Copies text into a new buffer of message_size bytes, cut so that the text
// and its zero fit and no UTF-8 character is split. Null for null text or
// when memory runs out.
char *copy_message(const char *text) {
	if (!text)
		return nullptr;
	char *copy = (char *)malloc(message_size);
	if (!copy)
		return nullptr;
	// strnlen stops at message_size, so a long text is never read beyond that bound.
	size_t length = strnlen(text, message_size);
	if (length >= message_size) {
		length = message_size - 1;
		// Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a
		// character's lead byte. For example, in a 600-byte text whose byte 511 is the second byte
		// of a two-byte character, length becomes 510 and that whole character is dropped.
		while (length > 0 && ((unsigned char)text[length] & 0xC0) == 0x80)
			length--;
	}
	memcpy(copy, text, length);
	copy[length] = 0;
	return copy;
}

// A name copy of INDIGO_NAME_SIZE bytes, the last byte forced to zero.
char *copy_name(const char *name) {
	char *copy = (char *)malloc(INDIGO_NAME_SIZE);
	if (!copy)
		return nullptr;
	// strncpy adds no zero when the name fills all INDIGO_NAME_SIZE bytes, which is why the next
	// line sets one.
	strncpy(copy, name, INDIGO_NAME_SIZE);
	copy[INDIGO_NAME_SIZE - 1] = 0;
	return copy;
}

bool is_imager_agent(const char *device) {
	// 12 is the length of "Imager Agent", so names with a suffix pass.
	return strncmp(device, "Imager Agent", 12) == 0;
}

// A busy switch vector's item of that name is on (the last of the name decides).
bool busy_with(const indigo_property *property, const char *item) {
	bool on = false;
	// A vector that is not busy gives false, whatever its items hold.
	if (property->state == INDIGO_BUSY_STATE)
		for (int i = 0; i < property->count; i++)
			if (strcmp(property->items[i].name, item) == 0)
				on = property->items[i].sw.value;
	return on;
}

bool is_state_only_property(const char *name) {
	// Null entries among these layer properties are skipped.
	for (indigo_property *p : { OK_PROPERTY, ALERT_PROPERTY, BUSY_PROPERTY, IDLE_PROPERTY })
		if (p && strcmp(name, p->name) == 0)
			return true;
	return false;
}

// Headers that outlive every delivery, for signals whose receivers do not
// free what they get; one per device, name and state.
const indigo_property *lasting_header(const indigo_property *property) {
	static std::mutex mutex;
	// Never destroyed: a receiver may still hold a header while the process ends.
	static QHash<QString, indigo_property *> *headers = new QHash<QString, indigo_property *>;
	// State is part of the key, so there is one header per state and a receiver reads the right
	// state from it.
	QString key = QString::fromUtf8(property->device) + '\n' + QString::fromUtf8(property->name) + '\n' + QString::number(property->state);
	std::lock_guard<std::mutex> guard(mutex);
	indigo_property *&header = (*headers)[key];
	if (!header)
		header = copy_property_header(property);
	return header;
}

} // namespace

// ---- the client record and its callbacks --------------------------------------------

struct client_callbacks {
	static indigo_result attach(indigo_client *client);
	static indigo_result define(indigo_client *client, indigo_device *device, indigo_property *property, const char *message);
	static indigo_result update(indigo_client *client, indigo_device *device, indigo_property *property, const char *message);
	static indigo_result remove(indigo_client *client, indigo_device *device, indigo_property *property, const char *message);
	static indigo_result send_message(indigo_client *client, indigo_device *device, indigo_property *property, const char *message);
	static indigo_result detach(indigo_client *client);

	// True when a receiver besides the bridge's own hand-off marks listens.
	static bool connected(IndigoClient *c, QMetaMethod signal) {
		// Without the sanitizer this is a plain isSignalConnected. With it, the constructor's mark
		// lambda is one receiver, and a real listener must come on top of it.
		if (handoff_marks == 0)
			return c->isSignalConnected(signal);
		// "2" is the prefix that Qt's SIGNAL() macro puts before a signature, and receivers()
		// expects it.
		QByteArray name = "2" + signal.methodSignature();
		return c->receivers(name.constData()) > handoff_marks;
	}
#if defined(__SANITIZE_THREAD__)
	static const int handoff_marks = 1;
#else
	static const int handoff_marks = 0;
#endif
	static void define_blob(IndigoClient *c, indigo_client *client, indigo_device *device, indigo_property *property);
	static void run_blob_decision(IndigoClient *c, indigo_property *property, bool defined);
	static void remember_blob_items(IndigoClient *c, indigo_property *property);
	static void remove_previews(IndigoClient *c, indigo_property *property);
	static void emit_remove_preview(IndigoClient *c, const indigo_property *property, const char *name, const indigo_item *item, const char *item_name);
};

namespace {

// The callbacks are fixed here. Only the name is filled in, by start().
indigo_client imager_client = {
	"INDIGO Client", false, nullptr, INDIGO_OK, INDIGO_VERSION_CURRENT, nullptr,
	client_callbacks::attach, client_callbacks::define, client_callbacks::update,
	client_callbacks::remove, client_callbacks::send_message, client_callbacks::detach
};

} // namespace

indigo_client *IndigoClient::client_record() {
	return &imager_client;
}

indigo_result client_callbacks::attach(indigo_client *client) {
	// Asks every device to send its definitions, which then arrive through define.
	indigo_enumerate_properties(client, &INDIGO_ALL_PROPERTIES);
	return INDIGO_OK;
}

indigo_result client_callbacks::detach(indigo_client *) {
	return INDIGO_OK;
}

void client_callbacks::run_blob_decision(IndigoClient *c, indigo_property *property, bool defined) {
	// With no decision function set, no copy is made and nothing is downloaded.
	blob_decision_function decision = c->m_blob_decision.load();
	if (!decision)
		return;
	// Inline data are copied only when an image may be taken from them.
	bool with_data = property->state == INDIGO_OK_STATE && property->perm != INDIGO_WO_PERM;
	// With with_data false, inline data are left out of the copy.
	property_copy copy = copy_property(property, with_data);
	if (copy)
		decision(copy, defined);
	else
		indigo_error("BLOB: no memory for a copy of %s.%s", property->device, property->name);
}

void client_callbacks::remember_blob_items(IndigoClient *c, indigo_property *property) {
	QStringList items;
	for (int i = 0; i < property->count; i++)
		items << QString::fromUtf8(property->items[i].name);
	std::lock_guard<std::mutex> guard(c->m_mutex);
	// Item names are kept per device and vector so that remove_previews can name each item when a
	// whole device goes.
	c->m_blob_items[QString::fromUtf8(property->device)][QString::fromUtf8(property->name)] = items;
}

void client_callbacks::define_blob(IndigoClient *c, indigo_client *client, indigo_device *device, indigo_property *property) {
	// A new definition resets the busy counter of the stream it belongs to. Imager vectors other
	// than CCD_IMAGE and AGENT_IMAGER_DOWNLOAD_IMAGE reset nothing.
	if (is_imager_agent(property->device)) {
		if (strcmp(property->name, "CCD_IMAGE") == 0)
			c->m_imager_downloads.storeRelease(0);
		else if (strcmp(property->name, "AGENT_IMAGER_DOWNLOAD_IMAGE") == 0)
			c->m_imager_batch_downloads.storeRelease(0);
	} else if (strncmp(property->device, "Guider Agent", 12) == 0) {
		c->m_guider_downloads.storeRelease(0);
	} else {
		c->m_other_downloads.storeRelease(0);
	}
	remember_blob_items(c, property);
	// The notice goes through do_log with a lasting header, because do_log keeps only the pointers
	// it gets.
	if (device && device->version <= 0x1FF) {
		indigo_property *header = const_cast<indigo_property *>(lasting_header(property));
		zel_handoff_release();
		emit c->m_logger->do_log(header, "BLOB can be used in INDI legacy mode");
		zel_handoff_acquire();
	}
	// BLOB URLs are requested only while BLOBs are on. The decision still runs, and decide_blob
	// gives nothing for the agents when they are off.
	if (c->m_blobs_enabled.load())
		indigo_enable_blob(client, property, INDIGO_ENABLE_BLOB_URL);
	run_blob_decision(c, property, true);
}

indigo_result client_callbacks::define(indigo_client *client, indigo_device *device, indigo_property *property, const char *message) {
	if (!client_accepts_device(property))
		return INDIGO_OK;
	IndigoClient *c = IndigoClient::instance();
	// Exposure state is updated before the cache and before the BLOB decision, so a save flag read
	// during this callback already sees it.
	c->track_exposure_state(property);
	property_cache::store_copy(property);
	if (property->type == INDIGO_BLOB_VECTOR)
		define_blob(c, client, device, property);
	// The message is copied only when someone listens, and the receiver owns the copy. The
	// property pointer is passed as it is.
	char *copy = message && connected(c, QMetaMethod::fromSignal(&IndigoClient::property_defined)) ? copy_message(message) : nullptr;
	zel_handoff_release();
	emit c->property_defined(property, copy);
	zel_handoff_acquire();
	return INDIGO_OK;
}

indigo_result client_callbacks::update(indigo_client *, indigo_device *, indigo_property *property, const char *message) {
	if (!client_accepts_device(property))
		return INDIGO_OK;
	IndigoClient *c = IndigoClient::instance();
	c->track_exposure_state(property);
	property_cache::store_copy(property);
	if (property->type == INDIGO_BLOB_VECTOR)
		run_blob_decision(c, property, false);
	char *copy = message && connected(c, QMetaMethod::fromSignal(&IndigoClient::property_changed)) ? copy_message(message) : nullptr;
	zel_handoff_release();
	emit c->property_changed(property, copy);
	zel_handoff_acquire();
	return INDIGO_OK;
}

// Emits remove_preview with private copies: the receiver runs later, when the
// layer may have freed the record.
void client_callbacks::emit_remove_preview(IndigoClient *c, const indigo_property *property, const char *name, const indigo_item *item, const char *item_name) {
	indigo_property *header = copy_property_header(property);
	// Without an item, a zeroed record carries the remembered item name.
	indigo_item *copy = item ? copy_item_record(item) : (indigo_item *)calloc(1, sizeof(indigo_item));
	if (!header || !copy) {
		free(header);
		free(copy);
		return;
	}
	strncpy(header->name, name, INDIGO_NAME_SIZE - 1);
	header->type = INDIGO_BLOB_VECTOR;
	if (!item)
		strncpy(copy->name, item_name, INDIGO_NAME_SIZE - 1);
	zel_handoff_release();
	emit c->remove_preview(header, copy);
	zel_handoff_acquire();
}

// Removes the previews of a deleted BLOB vector, or of every BLOB vector of
// a device that goes as a whole.
void client_callbacks::remove_previews(IndigoClient *c, indigo_property *property) {
	QString device = QString::fromUtf8(property->device);
	QHash<QString, QStringList> gone;
	{
		std::lock_guard<std::mutex> guard(c->m_mutex);
		auto it = c->m_blob_items.find(device);
		if (it == c->m_blob_items.end())
			return;
		// Removing a whole device takes every remembered vector. Removing a BLOB vector drops its
		// entry, and drops the device entry when it was the last one. Other vectors leave the
		// table as it is.
		if (!property->name[0]) {
			gone = it.value();
			c->m_blob_items.erase(it);
		} else if (property->type == INDIGO_BLOB_VECTOR) {
			it.value().remove(QString::fromUtf8(property->name));
			if (it.value().isEmpty())
				c->m_blob_items.erase(it);
		}
	}
	// The tables are updated before the listener check, so they stay right even when no one
	// listens.
	if (!connected(c, QMetaMethod::fromSignal(&IndigoClient::remove_preview)))
		return;
	if (property->name[0]) {
		if (property->type == INDIGO_BLOB_VECTOR)
			for (int i = 0; i < property->count; i++)
				emit_remove_preview(c, property, property->name, &property->items[i], nullptr);
		return;
	}
	// Iterates the copy taken under the lock, so the emits run without m_mutex held.
	for (auto it = gone.begin(); it != gone.end(); ++it)
		for (const QString &item : it.value())
			emit_remove_preview(c, property, it.key().toUtf8().constData(), nullptr, item.toUtf8().constData());
}

indigo_result client_callbacks::remove(indigo_client *, indigo_device *, indigo_property *property, const char *message) {
	if (!property)
		return INDIGO_OK;
	// Logged before the device filter, so removals from every device appear.
	indigo_debug("Deleting property [%s] on device [%s]\n", property->name, property->device);
	if (!client_accepts_device(property))
		return INDIGO_OK;
	IndigoClient *c = IndigoClient::instance();
	remove_previews(c, property);
	// A whole device, or any BLOB vector, clears the fetched signatures, so a definition after
	// reconnection downloads again.
	if (!property->name[0] || property->type == INDIGO_BLOB_VECTOR)
		blob_downloads_forget(property->device, property->name);
	if (!property->name[0])
		c->forget_device(property->device);
	else if (strcmp(property->name, "AGENT_START_PROCESS") == 0 && is_imager_agent(property->device))
		c->forget_exposure_state(property->device);
	else if (strcmp(property->name, "AGENT_PAUSE_PROCESS") == 0 && is_imager_agent(property->device))
		c->forget_transit_hold(property->device);
	// The entry goes while the record still exists.
	property_cache::forget(property);
	if (!connected(c, QMetaMethod::fromSignal(&IndigoClient::property_deleted)))
		return INDIGO_OK;
	// A header copy is sent because the receiver runs after the layer has freed its record.
	indigo_property *header = copy_property_header(property);
	if (!header)
		return INDIGO_OK;
	char *copy = copy_message(message);
	zel_handoff_release();
	emit c->property_deleted(header, copy);
	zel_handoff_acquire();
	return INDIGO_OK;
}

indigo_result client_callbacks::send_message(indigo_client *, indigo_device *, indigo_property *property, const char *message) {
	if (!message)
		return INDIGO_OK;
	IndigoClient *c = IndigoClient::instance();
	if (!connected(c, QMetaMethod::fromSignal(&IndigoClient::message_received_v3)))
		return INDIGO_OK;
	char *text = copy_message(message);
	if (!text)
		return INDIGO_OK;
	if (!property) {
		zel_handoff_release();
		emit c->message_received_v3(nullptr, nullptr, 0, text);
		zel_handoff_acquire();
		return INDIGO_OK;
	}
	char *device = copy_name(property->device);
	// For the state-only properties the signal carries no name, only the device and the state.
	char *name = is_state_only_property(property->name) ? nullptr : copy_name(property->name);
	zel_handoff_release();
	emit c->message_received_v3(device, name, (int)property->state, text);
	zel_handoff_acquire();
	return INDIGO_OK;
}

// ---- the object -------------------------------------------------------------------

IndigoClient::IndigoClient() {
	m_logger = Logger::instance();
#if defined(__SANITIZE_THREAD__)
	// First receiver of every signal: marks the end of the writing of the
	// arguments, which the signal's own code does after the emitter's mark.
	auto mark = [] { zel_handoff_release(); };
	// These connects are made in the constructor, before any other, so the mark is the first
	// receiver of each signal.
	connect(this, &IndigoClient::property_defined, mark);
	connect(this, &IndigoClient::property_changed, mark);
	connect(this, &IndigoClient::property_deleted, mark);
	connect(this, &IndigoClient::message_received_v2, mark);
	connect(this, &IndigoClient::message_received_v3, mark);
	connect(this, &IndigoClient::create_preview, mark);
	connect(this, &IndigoClient::imager_download_started, mark);
	connect(this, &IndigoClient::imager_download_completed, mark);
	connect(this, &IndigoClient::obsolete_preview, mark);
	connect(this, &IndigoClient::remove_preview, mark);
	connect(this, &IndigoClient::no_preview, mark);
#endif
	// Registers the names that queued connections with these argument types need.
	qRegisterMetaType<indigo_property *>("indigo_property*");
	qRegisterMetaType<indigo_item *>("indigo_item*");
	qRegisterMetaType<char *>("char*");
	qRegisterMetaType<const char *>("const char*");
}

IndigoClient *IndigoClient::instance() {
	static std::once_flag once;
	static IndigoClient *client = nullptr;
	std::call_once(once, [] {
		// Makes sure the Logger exists before the client's constructor reads it.
		Logger::instance();
		client = new IndigoClient;
	});
	return client;
}

void IndigoClient::start(const char *client_name) {
	std::lock_guard<std::mutex> guard(m_run_mutex);
	// A second start without a stop does nothing.
	if (m_started)
		return;
	indigo_start();
	// The name is set before the attach, because attaching starts the enumeration and its
	// callbacks.
	strncpy(imager_client.name, client_name ? client_name : "", INDIGO_NAME_SIZE - 1);
	imager_client.name[INDIGO_NAME_SIZE - 1] = 0;
	indigo_attach_client(&imager_client);
	m_started = true;
}

void IndigoClient::stop() {
	std::lock_guard<std::mutex> guard(m_run_mutex);
	if (!m_started)
		return;
	indigo_debug("Shutting down client...\n");
	indigo_detach_client(&imager_client);
	indigo_stop();
	m_started = false;
	// The layer's records go with it.
	property_cache::clear();
	// Taken while m_run_mutex is still held, so the order of the two locks here is run, then
	// tables.
	std::lock_guard<std::mutex> tables(m_mutex);
	m_exposure_running.clear();
	m_exposure_finished.clear();
	m_transit_hold.clear();
	m_blob_items.clear();
}

bool IndigoClient::has_preview_receiver() {
	return client_callbacks::connected(this, QMetaMethod::fromSignal(&IndigoClient::create_preview));
}

void IndigoClient::set_blob_decision(blob_decision_function decision) {
	m_blob_decision.store(decision);
}

bool IndigoClient::is_exposure_running(const char *agent) {
	if (!agent)
		return false;
	QString key = QString::fromUtf8(agent);
	std::lock_guard<std::mutex> guard(m_mutex);
	return m_exposure_running.value(key, false);
}

bool IndigoClient::consume_save_flag(const char *agent) {
	if (!agent)
		return false;
	QString key = QString::fromUtf8(agent);
	std::lock_guard<std::mutex> guard(m_mutex);
	// A hold gives false and leaves any claim in place. Otherwise a finished claim is taken once.
	// For example, a process that ends marks its last image, the next CCD_IMAGE gets true and
	// clears the claim, and a second one gets the running state.
	if (m_transit_hold.value(key, false))
		return false;
	if (m_exposure_finished.take(key))
		return true;
	return m_exposure_running.value(key, false);
}

bool IndigoClient::running_save_flag(const char *agent) {
	if (!agent)
		return false;
	QString key = QString::fromUtf8(agent);
	std::lock_guard<std::mutex> guard(m_mutex);
	// The hold overrides a running process for CCD_PREVIEW_IMAGE too.
	return m_exposure_running.value(key, false) && !m_transit_hold.value(key, false);
}

void IndigoClient::track_exposure_state(indigo_property *property) {
	if (!property || !is_imager_agent(property->device))
		return;
	if (strcmp(property->name, "CCD_EXPOSURE") == 0) {
		drop_finished_exposure(property);
		return;
	}
	if (strcmp(property->name, "AGENT_PAUSE_PROCESS") == 0) {
		track_transit_hold(property);
		return;
	}
	if (strcmp(property->name, "AGENT_START_PROCESS") != 0)
		return;
	// Computed before the lock; only the switch of the last EXPOSURE item counts.
	bool running = busy_with(property, "EXPOSURE");
	QString key = QString::fromUtf8(property->device);
	std::lock_guard<std::mutex> guard(m_mutex);
	bool was_running = m_exposure_running.value(key, false);
	// The change from running to stopped leaves a claim for the process's last image, which
	// consume_save_flag takes.
	if (was_running && !running)
		m_exposure_finished[key] = true;
	// A new process ends any hold an earlier one left behind (the process
	// stays busy through the hold of its own flip).
	if (!was_running && running)
		m_transit_hold.remove(key);
	m_exposure_running[key] = running;
}

// An exposure that starts while no process runs (a preview, a focus frame)
// comes after the ended process's last image: the claim of that image goes.
void IndigoClient::drop_finished_exposure(indigo_property *property) {
	// Only an exposure that turns busy drops the claim; OK or alert updates leave it.
	if (property->state != INDIGO_BUSY_STATE)
		return;
	QString key = QString::fromUtf8(property->device);
	std::lock_guard<std::mutex> guard(m_mutex);
	if (!m_exposure_running.value(key, false))
		m_exposure_finished.remove(key);
}

// The batch is held after transit while AGENT_PAUSE_PROCESS is busy with
// PAUSE_AFTER_TRANSIT on: its frame in progress was stopped, and it takes the
// next only once released.
void IndigoClient::track_transit_hold(indigo_property *property) {
	bool held = busy_with(property, "PAUSE_AFTER_TRANSIT");
	QString key = QString::fromUtf8(property->device);
	std::lock_guard<std::mutex> guard(m_mutex);
	// Stored even when false, so a release overwrites the hold.
	m_transit_hold[key] = held;
}

void IndigoClient::forget_transit_hold(const char *device) {
	std::lock_guard<std::mutex> guard(m_mutex);
	m_transit_hold.remove(QString::fromUtf8(device));
}

void IndigoClient::forget_exposure_state(const char *device) {
	if (!device)
		return;
	QString key = QString::fromUtf8(device);
	std::lock_guard<std::mutex> guard(m_mutex);
	// Only the running flag goes; a finished claim and the hold stay.
	m_exposure_running.remove(key);
}

void IndigoClient::forget_device(const char *device) {
	if (!device)
		return;
	QString key = QString::fromUtf8(device);
	std::lock_guard<std::mutex> guard(m_mutex);
	// All three tables drop the device when it goes as a whole.
	m_exposure_running.remove(key);
	m_exposure_finished.remove(key);
	m_transit_hold.remove(key);
}
