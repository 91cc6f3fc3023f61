// Stand-ins of the telescope, dome, rotator, sky-object and solver panels.
#include "imager_window.h"

#include "pending.h"

// Telescope tab pages still to be built: the builder leaves them empty.
void ImagerWindow::create_telescope_solver_page(QFrame *) {
}

void ImagerWindow::create_telescope_polar_page(QFrame *) {
}

void ImagerWindow::create_telescope_rotator_page(QFrame *) {
}

void ImagerWindow::create_telescope_dome_page(QFrame *) {
}

void ImagerWindow::create_solver_tab(QFrame *) {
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

void ImagerWindow::on_image_right_click_ra_dec(double, double, double, double, Qt::KeyboardModifiers) {
}

void ImagerWindow::on_solver_switch_timeout() {
}

PENDING_ACTION(on_solver_agent_astrometry)
PENDING_ACTION(on_solver_agent_platesolver)
