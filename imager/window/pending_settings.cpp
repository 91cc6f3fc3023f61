// Stand-ins of the hooks the settings slots call into other panels: the
// guide tab's focal length and plots, and the live stack reset of the preview
// display.
#include "imager_window.h"

#include "live_stacker.h"
#include "pending.h"

// As the preview display will do it.
void ImagerWindow::live_stack_reset_slot() {
	m_live_stacker->reset();
	indigo_debug("Live stack reset\n");
}
