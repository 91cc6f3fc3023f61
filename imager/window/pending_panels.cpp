// Stand-ins of the capture, focus and guide tabs and the preview display.
#include "imager_window.h"

#include "pending.h"

void ImagerWindow::on_tab_changed(int) {
}

