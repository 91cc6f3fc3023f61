// Previews of the images that INDIGO BLOB items carry.
#include "blob_preview.h"

#include "image_dispatch.h"

// Copying into a local buffer hands create_file_preview a bounded format string. A longer format
// is cut to INDIGO_NAME_SIZE - 1 characters.
preview_image *create_blob_item_preview(const indigo_item *item, stretch_config_t config) {
	// A zero size passes this check and reaches create_file_preview with no bytes.
	if (item == nullptr || item->blob.value == nullptr || item->blob.size < 0)
		return nullptr;
	char format[INDIGO_NAME_SIZE];
	snprintf(format, sizeof(format), "%s", item->blob.format);   // always terminated
	return create_file_preview((const uint8_t *)item->blob.value, (size_t)item->blob.size, format, config);
}

preview_image *create_blob_preview(const indigo_property *property, const indigo_item *item, stretch_config_t config) {
	if (property == nullptr || property->type != INDIGO_BLOB_VECTOR)
		return nullptr;
	return create_blob_item_preview(item, config);
}
