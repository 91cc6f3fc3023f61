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

void ImagerWindow::on_imager_stretch_changed(int) {
}

void ImagerWindow::on_imager_debayer_changed(uint32_t) {
}

void ImagerWindow::on_imager_cb_changed(int) {
}

void ImagerWindow::on_show_stack_changed(bool) {
}

void ImagerWindow::on_guider_stretch_changed(int) {
}

void ImagerWindow::on_guider_cb_changed(int) {
}

PENDING_ACTION(on_preview_mode_off)
PENDING_ACTION(on_preview_mode_fine_guider)
PENDING_ACTION(on_preview_mode_normal_guider)
PENDING_ACTION(on_preview_mode_coarse_guider)
PENDING_ACTION(on_preview_mode_fine_all)
PENDING_ACTION(on_preview_mode_normal_all)
PENDING_ACTION(on_preview_mode_coarse_all)
PENDING_TOGGLE(on_statistics_show)
PENDING_TOGGLE(on_imager_show_reference)
PENDING_ACTION(on_live_stack_reset)

// Preview display (the image road builds them).
void ImagerWindow::apply_preview_mode(const char *) {
}

void ImagerWindow::reset_live_stack() {
}
