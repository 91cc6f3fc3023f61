// Previews of the images that INDIGO BLOB items carry.
#ifndef ZEL_BLOB_PREVIEW_H
#define ZEL_BLOB_PREVIEW_H

#include "image_preview.h"
#include "indigo_client.h"

// The file dispatch applied to the item's BLOB data, size and format; null
// for a null item, no data or a negative size. A new preview owned by the caller.
preview_image *create_blob_item_preview(const indigo_item *item, stretch_config_t config);

// Null unless property is a BLOB vector (item is then not looked at);
// otherwise create_blob_item_preview.
preview_image *create_blob_preview(const indigo_property *property, const indigo_item *item, stretch_config_t config);

#endif
