// Stand-in bodies for window members whose Parts are not built yet: a menu
// slot logs that its feature is not there yet, anything else does nothing.
#ifndef ZEL_IMAGER_PENDING_H
#define ZEL_IMAGER_PENDING_H

#define PENDING_ACTION(name) \
	void ImagerWindow::name() { not_there_yet(#name); }
#define PENDING_TOGGLE(name) \
	void ImagerWindow::name(bool) { not_there_yet(#name); }

#endif
