// BLOB download: which image BLOBs the imager fetches (a pure decision table
// over agent, property, state, permission and preview mode), the three image
// streams that fetch one download at a time on Qt's global pool, and the
// hand-over of each fetched item to the window as IndigoClient::create_preview.
//
// Streams: a preview that finds its stream busy is skipped (with a message);
// a frame that is to be saved is queued behind the download in flight and is
// never dropped. A definition that repeats an image already fetched (the same
// URLs, as a re-enumeration sends them) fetches nothing.
//
// What create_preview carries, each owned by the receiver and freed with
// free(): a header-only copy of the property (names, state; no items) and a
// copy of the item whose blob.value holds the fetched data. The download id
// is the one imager_download_started announced for the same download (0 for
// streams that announce nothing).
#ifndef ZEL_BLOB_DOWNLOAD_H
#define ZEL_BLOB_DOWNLOAD_H

#include <stdint.h>

#include <functional>

#include "property_copy.h"

enum blob_stream_kind {
	BLOB_STREAM_NONE = -1,
	BLOB_STREAM_IMAGER = 0,  // CCD_IMAGE and CCD_PREVIEW_IMAGE of the Imager Agent
	BLOB_STREAM_BATCH,       // AGENT_IMAGER_DOWNLOAD_IMAGE of the Imager Agent
	BLOB_STREAM_GUIDER,      // the Guider Agent's BLOBs
	BLOB_STREAMS
};

enum blob_action {
	BLOB_NOTHING,       // not wanted in this mode
	BLOB_DOWNLOAD,      // fetch on the stream
	BLOB_SKIP_DEVICE,   // another agent: only logged
	BLOB_OBSOLETE,      // busy: the cached preview is being replaced
	BLOB_NO_PREVIEW,    // idle, alert or write-only
};

// Where a download's save flag comes from.
enum blob_save_rule {
	BLOB_SAVE_NEVER,
	BLOB_SAVE_ALWAYS,
	BLOB_SAVE_CONSUME,  // IndigoClient::consume_save_flag
	BLOB_SAVE_RUNNING,  // IndigoClient::running_save_flag
};

struct blob_decision {
	blob_action action;
	blob_stream_kind stream;
	blob_save_rule save;
};

// The decision for one BLOB vector (device names by prefix, property names
// exactly). With BLOBs switched off nothing is fetched.
blob_decision decide_blob(const char *device, const char *property, int state, int perm, int preview_mode, bool blobs_enabled);

// Runs the decision on a copy taken in the layer's callback and acts on it:
// emits obsolete_preview / no_preview, logs, or starts (or queues) the
// download. defined: the callback was a definition.
void dispatch_blob_property(const property_copy &property, bool defined, int preview_mode);

// Claims the stream and starts the download task. True when the download was
// started or queued (save_blob frames are queued when the stream is busy);
// false when it was skipped.
bool download_blob_async(const property_copy &property, blob_stream_kind stream, bool save_blob);

// The device, or one BLOB vector of it, went away: forgets what was fetched,
// so a definition after a reconnection fetches again.
void blob_downloads_forget(const char *device, const char *property);

// Downloads in flight or queued on a stream (for tests and shutdown).
int blob_stream_pending(blob_stream_kind stream);

// Work done on the download task for each fetched item, before it is handed
// over, where the data already are (the receiver builds its preview there).
// begin runs once as a download starts, on its task, and returns the work
// for that download's items (it copies the settings the work needs then).
typedef std::function<void(const indigo_property *property, const indigo_item *item)> blob_item_work;
typedef std::function<blob_item_work(blob_stream_kind stream)> blob_work_begin;
// Sets the work (null: none).
void set_blob_item_work(blob_work_begin begin);
// The work set (null when none).
blob_work_begin blob_item_work_begin();

#endif
