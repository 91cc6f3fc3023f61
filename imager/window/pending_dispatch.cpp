// Stand-ins of the property dispatch and the image road: they log what
// arrives, keep the property cache, and release what they own.
#include "imager_window.h"

#include <stdlib.h>

#include "property_cache.h"

void ImagerWindow::on_property_define(indigo_property *property, char *) {
	indigo_debug("define %s.%s (not dispatched yet)", property->device, property->name);
	property_cache::create(property);
}

void ImagerWindow::on_property_change(indigo_property *property, char *) {
	indigo_debug("change %s.%s (not dispatched yet)", property->device, property->name);
	property_cache::create(property);
}

// Owns the header-only copy.
void ImagerWindow::on_property_delete(indigo_property *property, char *) {
	if (property) {
		indigo_debug("delete %s.%s (not dispatched yet)", property->device, property->name);
		property_cache::remove(property);
	}
	free(property);
}

// Owns the item copy and its data.
void ImagerWindow::on_create_preview(indigo_property *, indigo_item *item, bool) {
	if (item)
		free(item->blob.value);
	free(item);
}

// Owns both copies.
void ImagerWindow::on_remove_preview(indigo_property *property, indigo_item *item) {
	free(property);
	free(item);
}

void ImagerWindow::on_imager_download_started() {
}

void ImagerWindow::on_imager_download_completed() {
}
