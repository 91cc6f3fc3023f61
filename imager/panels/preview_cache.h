// Preview cache: the last preview of every image stream the imager received
// (imager frames, remote previews, guider frames, images loaded for
// solving), keyed "device.property.item", so the viewers can show them again
// and a stretch, balance or debayer change can rebuild them.
//
// One process-wide map under a recursive mutex; every public call holds it
// for its whole run, building included. create keeps at most 32 entries and
// at most PREVIEW_CACHE_BYTES of pictures and samples (the newest entry is
// always kept); add sets no limit. A pointer a lookup returns is valid until
// the next call that replaces or removes that key: use it at once, on the
// same thread.
//
// A preview may be prepared off the GUI thread where the data are (the
// download task): prepare builds it outside the cache's lock and sets it
// aside for that item; create then takes it instead of building, when it was
// built with the same settings. A prepared preview goes with its item
// (forget_prepared) and at most PREVIEW_CACHE_PREPARED wait at a time.
#ifndef ZEL_PREVIEW_CACHE_H
#define ZEL_PREVIEW_CACHE_H

#include <stddef.h>

#include <QString>

#include "image_preview.h"
#include "indigo_client.h"

#define PREVIEW_CACHE_ENTRIES 32
#define PREVIEW_CACHE_BYTES (1024LL * 1024 * 1024)
#define PREVIEW_CACHE_PREPARED 4

class preview_cache {
public:
	static QString create_key(const indigo_property *property, const char *item_name);
	static QString create_key(const indigo_property *property, const indigo_item *item);
	// Builds the item's preview and stores it under its key (the old entry
	// goes first). False, with the key absent, when no preview can be built.
	static bool create(const indigo_property *property, const indigo_item *item, stretch_config_t config);
	// Stores image (ownership passes) under key; false for a null image, which
	// still removes the old entry.
	static bool add(const QString &key, preview_image *image);
	static preview_image *get(const QString &key);
	static bool remove(const indigo_property *property, const char *item_name);
	static bool remove(const QString &key);
	// Renders the entry again from its own samples; false when absent.
	static bool restretch(const QString &key, stretch_config_t config);
	// Builds the entry again from the item; false when absent or no item.
	static bool rebuild(const QString &key, const indigo_item *item, stretch_config_t config);
	// Paints the busy mark on the cached picture of property.item.
	static void obsolete(const char *device, const char *property, const char *item_name);
	static void clear();
	// Builds the item's preview (any thread, no lock held while building) and
	// sets it aside for create; false when none can be built.
	static bool prepare(const indigo_property *property, const indigo_item *item, stretch_config_t config);
	// Drops what was prepared for item, if anything (its owner frees it).
	static void forget_prepared(const indigo_item *item);
	static int prepared_count();
	// The byte limit of create (PREVIEW_CACHE_BYTES unless set).
	static void set_byte_limit(long long bytes);
	// For tests: entries and bytes held.
	static int count();
	static long long bytes();
	// Bytes a preview holds: its picture and its raw samples.
	static long long image_bytes(const preview_image *image);
};

#endif
