// The INDIGO client's signals into the window.
#include "imager_window.h"

// BRIDGE WIRING: made here once the client bridge (IndigoClient, Logger) is
// in: start the client with "Zel Imager", then its signals in the order and
// with the connection types of the bridge contract.
void ImagerWindow::connect_client_signals() {
}
