// Stand-ins of the capture, focus and guide tabs and the preview display.
#include "imager_window.h"

#include "pending.h"

void ImagerWindow::create_guider_tab(QFrame *) {
}

void ImagerWindow::set_guider_graph_type(int) {
}

void ImagerWindow::update_guider_plot_layout() {
}

void ImagerWindow::on_guider_image_right_click(double, double, Qt::KeyboardModifiers) {
}

void ImagerWindow::on_tab_changed(int) {
}

