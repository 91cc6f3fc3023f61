// Stand-ins of the telescope, dome, rotator, sky-object and solver panels.
#include "imager_window.h"

#include "pending.h"

// Telescope tab pages still to be built: the builder leaves them empty.
void ImagerWindow::create_telescope_solver_page(QFrame *) {
}

void ImagerWindow::create_telescope_polar_page(QFrame *) {
}

void ImagerWindow::create_solver_tab(QFrame *) {
}

void ImagerWindow::on_image_right_click_ra_dec(double, double, double, double, Qt::KeyboardModifiers) {
}

void ImagerWindow::on_solver_switch_timeout() {
}

PENDING_ACTION(on_solver_agent_astrometry)
PENDING_ACTION(on_solver_agent_platesolver)
