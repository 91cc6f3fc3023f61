// Imager client: private copies of property records, taken while the layer
// cannot change them (inside a callback), and safe to read on any thread.
#ifndef ZEL_PROPERTY_COPY_H
#define ZEL_PROPERTY_COPY_H

#include <memory>

#include "indigo_client.h"

// A whole copy of a record. Long texts are copied (item text.long_value is
// owned by the copy). BLOB data are copied only when asked for; otherwise an
// item's blob.value is null (blob.size, format and URL are kept: a null
// value means "no data here", whatever the size says).
// Freed, with what it owns, when the last reference goes.
using property_copy = std::shared_ptr<indigo_property>;

// Null when property is null or memory runs out.
property_copy copy_property(const indigo_property *property, bool with_blob_data);

// A header-only copy (count 0) in malloc'd memory, for receivers that free()
// it; null on failure.
indigo_property *copy_property_header(const indigo_property *property);

// A private copy of one item in malloc'd memory, for receivers that free() it:
// blob.value and text.long_value are null in it (blob.size is kept). Null on
// failure.
indigo_item *copy_item_record(const indigo_item *item);

#endif
