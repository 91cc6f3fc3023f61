// Imager client: IndigoClient, the one place where the INDIGO layer's
// callbacks arrive. It filters devices to the agents the imager drives, tracks
// the imager agents' exposure process, copies what must outlive a callback,
// keeps the property cache's copies current, and re-emits everything as
// signals whose receivers live on the GUI thread.
//
// Ownership of what the signals carry:
// - property_defined / property_changed: the layer's own record, stable while
//   a blocking-queued receiver runs; message_copy is malloc'd or null.
// - property_deleted: a malloc'd header-only copy (count 0); a property with an
//   empty name stands for every property of its device.
// - message_received_v3: malloc'd copies of the names (or null) and the message.
// - create_preview: a malloc'd header-only copy of the property and a
//   malloc'd item copy whose blob.value holds the fetched data; download is
//   the id imager_download_started announced (blob_download.h).
// - obsolete_preview / no_preview: a copy that lives only during the
//   emission (direct receivers only).
// - remove_preview: a malloc'd header-only copy of the property and a malloc'd
//   copy of the item (no data), so a queued receiver never reads a record the
//   layer has freed.
// Each receiver that owns a copy free()s it. Copies are made only while a
// receiver is connected, so nothing leaks before the window connects.
#ifndef ZEL_IMAGER_CLIENT_H
#define ZEL_IMAGER_CLIENT_H

#include <QAtomicInt>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

#include "client_logger.h"
#include "indigo_client.h"
#include "property_copy.h"

// The BLOB decision: runs on the layer's thread inside the define and update
// callbacks for every accepted BLOB vector, with a copy of the property taken
// there (defined: from a definition). Item data that came inline (servers
// that cannot send URLs) are in the copy, owned by it; for a property in
// another state than ok, or write-only, the copy carries no data.
typedef void (*blob_decision_function)(const property_copy &property, bool defined);

class IndigoClient : public QObject {
	Q_OBJECT
public:
	// The process-wide object, created (with the Logger) on first use under a
	// lock; never deleted.
	static IndigoClient *instance();

	// Starts the layer and attaches the client under client_name (cut to 127 bytes).
	void start(const char *client_name);
	// Detaches and stops the layer, then empties the property cache and the
	// exposure tables. Returns within the layer's time limit even while a
	// callback waits for the GUI thread. A second call does nothing.
	void stop();

	// Per imager agent (full device name): is its exposure process running?
	bool is_exposure_running(const char *agent);
	// True while the process runs, and once more for the first image after it
	// ended (consumes that), unless an exposure outside a process began first.
	// False while the agent holds its batch after transit: it takes no frame
	// of the batch then, and an image of that time (the solver's during a
	// meridian flip) is none of the batch's.
	bool consume_save_flag(const char *agent);
	// The running state as a save flag: false while the batch is held.
	bool running_save_flag(const char *agent);
	// From AGENT_START_PROCESS of an imager agent: updates both tables. From
	// its CCD_EXPOSURE turning busy while no process runs: the ended process's
	// claim goes (its last image came before that exposure). From its
	// AGENT_PAUSE_PROCESS: whether the batch is held after transit (busy with
	// PAUSE_AFTER_TRANSIT on); a process that starts ends any hold.
	void track_exposure_state(indigo_property *property);
	// AGENT_START_PROCESS deleted: the agent no longer runs an exposure.
	void forget_exposure_state(const char *device);
	// The whole device is gone (deleted or disconnected): forget both entries,
	// so an image defined again on reconnection is not taken for a saved one.
	void forget_device(const char *device);

	// True while something receives create_preview; a download that finds
	// nobody frees what it fetched.
	bool has_preview_receiver();
	// Sets the BLOB decision (null: none). Set before the servers connect.
	void set_blob_decision(blob_decision_function decision);

	// The BLOB switch: while true every BLOB vector defined is put into URL mode.
	std::atomic<bool> m_blobs_enabled{ false };
	// Downloads in flight per image stream; a definition of the stream's
	// property resets its counter.
	QAtomicInt m_guider_downloads{ 0 };
	QAtomicInt m_imager_downloads{ 0 };
	QAtomicInt m_imager_batch_downloads{ 0 };
	QAtomicInt m_other_downloads{ 0 };
	Logger *m_logger = nullptr;

	// The layer's client record (its callbacks are this object's).
	static indigo_client *client_record();

signals:
	void property_defined(indigo_property *property, char *message_copy);
	void property_changed(indigo_property *property, char *message_copy);
	void property_deleted(indigo_property *property_copy, char *message_copy);
	void message_received_v2(indigo_property *property, char *message_copy);
	void message_received_v3(char *device_name_copy, char *property_name_copy, int property_state, char *message_copy);
	void create_preview(indigo_property *property, indigo_item *blob_item_copy, bool save_blob, quint64 download = 0);
	void imager_download_started(quint64 download = 0);
	void imager_download_completed();
	void obsolete_preview(indigo_property *property, indigo_item *item);
	void remove_preview(indigo_property *property, indigo_item *item);
	void no_preview(indigo_property *property, indigo_item *item);

private:
	IndigoClient();
	friend struct client_callbacks;
	void drop_finished_exposure(indigo_property *property);
	void track_transit_hold(indigo_property *property);
	void forget_transit_hold(const char *device);

	std::mutex m_mutex;  // the exposure tables and the BLOB item table
	QHash<QString, bool> m_exposure_running;
	QHash<QString, bool> m_exposure_finished;
	QHash<QString, bool> m_transit_hold;
	// Device -> its BLOB vectors and their item names, so a whole device going
	// away removes every preview it had.
	QHash<QString, QHash<QString, QStringList>> m_blob_items;
	std::atomic<blob_decision_function> m_blob_decision{ nullptr };
	std::mutex m_run_mutex;  // start and stop
	bool m_started = false;
};

#endif
