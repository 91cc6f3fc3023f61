// Stand-ins of the image road: they release what they own.
#include "imager_window.h"

#include <stdlib.h>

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
