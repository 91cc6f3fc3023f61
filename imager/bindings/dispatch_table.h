// The dispatch rows of agent properties: for a property of the selected
// agent of a kind, which updater runs and on which widget. A selector row
// fills its combo box on definition, selects on change and clears on
// deletion; the sequence action, when named, gets the item labels. Later
// panels add their rows and updaters here.
#ifndef ZEL_DISPATCH_TABLE_H
#define ZEL_DISPATCH_TABLE_H

#include <vector>

#include "server_rules.h"

// Combo boxes the selector rows fill; tabs register theirs with the window.
enum selector_slot {
	SELECTOR_IMAGER_CAMERA,
	SELECTOR_WHEEL,
	SELECTOR_FOCUSER,
	SELECTOR_CAMERA_MODE,
	SELECTOR_IMAGE_FORMAT,
	SELECTOR_FRAME_TYPE,
	SELECTOR_FILTER,
	SELECTOR_FOCUS_ESTIMATOR,
	SELECTOR_MOTION_DIRECTION,
	SELECTOR_DITHERING_STRATEGY,
	SELECTOR_GUIDER_FRAME,
	SELECTOR_GUIDER_CAMERA,
	SELECTOR_GUIDER_DEVICE,
	SELECTOR_DETECTION_MODE,
	SELECTOR_DEC_MODE,
	SELECTOR_CORRECTION_MODE_RA,
	SELECTOR_CORRECTION_MODE_DEC,
	SELECTOR_MOUNT_DEVICE,
	SELECTOR_GPS,
	SELECTOR_JOYSTICK,
	SELECTOR_ROTATOR,
	SELECTOR_DOME,
	SELECTOR_SOLVER_FILTER,
	SELECTOR_SITE_SOURCE,     // telescope tab: site-data source
	SELECTOR_SLOTS
};

enum dispatch_updater {
	UPDATE_SELECTOR,     // fill / select / clear the row's combo box
	UPDATE_IMAGE_FILE,   // the remote file notice, state ok only
	UPDATE_MOUNT,        // telescope tab: the mount_updater of the row's widget number
};

// Telescope tab: the mount, site, time and GPS updaters, the object name and
// the meridian-flip summary.
enum mount_updater {
	MOUNT_ROW_EQUATORIAL,
	MOUNT_ROW_HORIZONTAL,
	MOUNT_ROW_LST,
	MOUNT_ROW_DISPLAY_COORDINATES,
	MOUNT_ROW_SIDE_OF_PIER,
	MOUNT_ROW_PARK,
	MOUNT_ROW_HOME,
	MOUNT_ROW_TRACKING,
	MOUNT_ROW_SLEW_RATE,
	MOUNT_ROW_GPS_COORDINATES,
	MOUNT_ROW_GPS_TIME,
	MOUNT_ROW_GPS_STATUS,
	MOUNT_ROW_SITE_SOURCE,
	MOUNT_ROW_GEOGRAPHIC,
	MOUNT_ROW_MOUNT_TIME,
	MOUNT_ROW_HOST_TIME,
	MOUNT_ROW_OBJECT_NAME,
	MOUNT_ROW_MERIDIAN_FLIP,
};

enum dispatch_event { ON_DEFINE = 1, ON_CHANGE = 2, ON_DELETE = 4 };

struct dispatch_row {
	agent_kind agent;
	const char *property;
	dispatch_updater updater;
	int widget;          // selector_slot, or the updater's widget number
	const char *action;  // sequence action given the labels, or null
	int events;          // dispatch_event bits
};

const std::vector<dispatch_row> &dispatch_rows();
// The rows for a property of an agent kind and an event, in table order.
std::vector<const dispatch_row *> find_dispatch_rows(agent_kind agent, const char *property, dispatch_event event);

#endif
