// Stand-ins of the telescope, dome, rotator, sky-object and solver panels:
// none left (the solver and polar-alignment pages are in imager/telescope).
#include "imager_window.h"
