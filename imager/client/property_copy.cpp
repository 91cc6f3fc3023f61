// Imager client: private copies of property and item records.
#include "property_copy.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Frees the long text and BLOB data of the first count items, then the record itself, so every one
// of those items must own its pointers or hold null.
void free_copy(indigo_property *copy) {
	if (!copy)
		return;
	for (int i = 0; i < copy->count; i++) {
		free(copy->items[i].text.long_value);
		free(copy->items[i].blob.value);
	}
	free(copy);
}

// Gives the copied item its own long text and, when asked, its own BLOB data.
bool own_item_buffers(indigo_item *item, const indigo_item *from, bool with_blob_data) {
	// Both pointers are nulled first, so that after any failure below free_copy can free this item
	// without touching the source's buffers.
	item->text.long_value = nullptr;
	item->blob.value = nullptr;
	if (from->text.long_value) {
		item->text.long_value = strdup(from->text.long_value);
		if (!item->text.long_value)
			return false;
	}
	// No BLOB copy when it was not asked for, when the source has no data, or when its size is
	// zero or negative; blob.value then stays null.
	if (!with_blob_data || !from->blob.value || from->blob.size <= 0)
		return true;
	item->blob.value = malloc((size_t)from->blob.size);
	if (!item->blob.value)
		return false;
	memcpy(item->blob.value, from->blob.value, (size_t)from->blob.size);
	return true;
}

} // namespace

property_copy copy_property(const indigo_property *property, bool with_blob_data) {
	if (!property || property->count < 0)
		return nullptr;
	// The items follow the header in one block, so one malloc and one memcpy take the header and
	// all count items.
	size_t size = sizeof(indigo_property) + (size_t)property->count * sizeof(indigo_item);
	indigo_property *copy = (indigo_property *)malloc(size);
	if (!copy)
		return nullptr;
	memcpy(copy, property, size);
	copy->allocated_count = copy->count;
	int done = 0;
	bool ok = true;
	// done also counts the item that failed: a failure at item 2 leaves done at 3, so that item,
	// whose pointers are null or newly owned, is freed too, while later items still share the
	// source's pointers and are cut off.
	for (; done < copy->count && ok; done++)
		ok = own_item_buffers(&copy->items[done], &property->items[done], with_blob_data);
	if (!ok) {
		copy->count = done;  // items past the failure own nothing
		free_copy(copy);
		return nullptr;
	}
	return property_copy(copy, free_copy);
}

// Only the header is copied; count and allocated_count are zeroed so the receiver sees no items.
indigo_property *copy_property_header(const indigo_property *property) {
	if (!property)
		return nullptr;
	indigo_property *copy = (indigo_property *)malloc(sizeof(indigo_property));
	if (!copy)
		return nullptr;
	memcpy(copy, property, sizeof(indigo_property));
	copy->count = 0;
	copy->allocated_count = 0;
	return copy;
}

indigo_item *copy_item_record(const indigo_item *item) {
	if (!item)
		return nullptr;
	indigo_item *copy = (indigo_item *)malloc(sizeof(indigo_item));
	if (!copy)
		return nullptr;
	memcpy(copy, item, sizeof(indigo_item));
	// The copy owns no buffers, so freeing the record alone leaves the source's long text and BLOB
	// data alone.
	copy->text.long_value = nullptr;
	copy->blob.value = nullptr;
	return copy;
}
