// Stand-ins of the sequence tab.
#include "imager_window.h"

void ImagerWindow::create_sequence_tab(QFrame *) {
}

void ImagerWindow::on_request_sequence() {
}
