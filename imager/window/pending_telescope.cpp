// Stand-ins of the telescope, dome, rotator, sky-object and solver panels.
#include "imager_window.h"

#include "pending.h"

void ImagerWindow::create_telescope_tab(QFrame *) {
}

void ImagerWindow::on_set_rotator_position(double, bool) {
}

void ImagerWindow::on_set_rotator_target(double) {
}

void ImagerWindow::on_set_rotator_target_visible(bool) {
}

void ImagerWindow::on_set_rotator_pick_enabled(bool) {
}

void ImagerWindow::on_set_rotator_limits(double, double) {
}

void ImagerWindow::on_set_rotator_reversed(bool) {
}

void ImagerWindow::on_set_dome_type(int) {
}

void ImagerWindow::on_set_dome_dimensions(double, double, double, double, double, double) {
}

void ImagerWindow::on_set_dome_azimuth(double, bool) {
}

void ImagerWindow::on_set_dome_shutter(double, bool) {
}

void ImagerWindow::on_set_dome_telescope(double, double) {
}

void ImagerWindow::on_set_dome_side_of_pier(int) {
}

void ImagerWindow::on_set_dome_latitude(double) {
}

void ImagerWindow::on_set_dome_optics(double, double) {
}

void ImagerWindow::on_custom_object_populate() {
}

void ImagerWindow::on_image_right_click_ra_dec(double, double, double, double, Qt::KeyboardModifiers) {
}

