// Imager client: the process-wide property cache, from "device.property" to
// the layer's record of that property, with a private copy of each record
// for readers on other threads.
//
// The window stores a record after it has handled its definition or change;
// the client bridge refreshes the copies inside the layer's callbacks and drops
// deleted entries inside the delete callback, while the record still exists.
// Records handed out by get() are the layer's: read them on the GUI thread
// (where the layer waits for the window) or use copy() elsewhere.
#ifndef ZEL_PROPERTY_CACHE_H
#define ZEL_PROPERTY_CACHE_H

#include <QStringList>

#include "indigo_client.h"
#include "property_copy.h"

class property_cache {
public:
	// Stores the record under its key, replacing what was there; a record with
	// an empty name only drops every entry of its device. Null -> false.
	static bool create(indigo_property *property);
	// Drops the entry of the record's key (and its copy); an empty name drops
	// every entry of the device, and none of another device whose name merely
	// begins the same. True when something was dropped.
	static bool remove(indigo_property *property);
	static indigo_property *get(const char *device, const char *name);
	// First item named exactly item (whole names, not cut at 128 characters).
	static indigo_item *get_item(const char *device, const char *property, const char *item);
	static indigo_item *get_item(indigo_property *property, const char *item);
	// True when an item of the property is labelled label (not named).
	static bool has_item(const char *device, const char *property, const char *label);

	// The last copy of the property taken by the client bridge; null when the
	// property is not known. Safe on any thread; the copy never changes.
	static property_copy copy(const char *device, const char *name);
	// Whether that copy is busy; *present (when given) tells whether there is one.
	static bool copy_busy(const char *device, const char *name, bool *present = nullptr);
	// How many busy copies of the property the bridge has stored so far (never
	// goes down): a reader that compares two counts knows whether the property
	// was busy in between, however briefly.
	static quint64 busy_copies(const char *device, const char *name);
	// Client bridge, inside the layer's define and update callbacks: takes a
	// copy of the record (without BLOB data) to serve copy().
	static void store_copy(const indigo_property *property);
	// Client bridge, inside the delete callback (before the layer frees the
	// record): drops the entry or the whole device, copies included.
	static bool forget(const indigo_property *property);

	// Client bridge, once the layer has stopped: its records are gone, so is
	// every entry.
	static void clear();

	// Keys of the stored records, for tests and diagnostics.
	static QStringList keys();
};

#endif
