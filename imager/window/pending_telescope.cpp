// Stand-ins of the telescope, dome, rotator, sky-object and solver panels.
#include "imager_window.h"

#include "pending.h"

// Telescope tab pages still to be built: the builder leaves them empty.
void ImagerWindow::create_telescope_solver_page(QFrame *) {
}

void ImagerWindow::create_telescope_polar_page(QFrame *) {
}

void ImagerWindow::on_image_right_click_ra_dec(double, double, double, double, Qt::KeyboardModifiers) {
}
