// Stand-ins of the capture, focus and guide tabs and the preview display.
#include "imager_window.h"

#include "pending.h"

void ImagerWindow::create_imager_tab(QFrame *) {
}

void ImagerWindow::create_focuser_tab(QFrame *) {
}

void ImagerWindow::create_guider_tab(QFrame *) {
}

void ImagerWindow::set_focus_graph_type(int) {
}

void ImagerWindow::set_guider_graph_type(int) {
}

void ImagerWindow::update_guider_plot_layout() {
}

void ImagerWindow::on_update_server_disk_usage(double, double, int) {
}

void ImagerWindow::on_image_right_click(double, double, Qt::KeyboardModifiers) {
}

void ImagerWindow::on_guider_image_right_click(double, double, Qt::KeyboardModifiers) {
}

void ImagerWindow::on_tab_changed(int) {
}

