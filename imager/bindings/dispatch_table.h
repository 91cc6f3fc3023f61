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
	SELECTOR_SLOTS
};

enum dispatch_updater {
	UPDATE_SELECTOR,     // fill / select / clear the row's combo box
	UPDATE_IMAGE_FILE,   // the remote file notice, state ok only
	UPDATE_CAPTURE,      // a capture tab updater, named by the row's widget number
};

// Capture tab updaters (imager/bindings/capture_updaters.cpp).
enum capture_updater {
	CAPTURE_COOLER,
	CAPTURE_COOLER_POWER,
	CAPTURE_TEMPERATURE,
	CAPTURE_BATCH,            // the batch spin boxes, on the first definition only
	CAPTURE_DITHER_SKIP,
	CAPTURE_GAIN_OFFSET,
	CAPTURE_BIN,
	CAPTURE_DITHERING,
	CAPTURE_DITHER_SETTINGS,  // the guider's dithering amount and settle time
	CAPTURE_EXPOSURE_RANGE,
	CAPTURE_EXPOSURE_PROGRESS,
	CAPTURE_FRAME,
	CAPTURE_OBJECT,
	CAPTURE_STATS,
	CAPTURE_PAUSE,
	CAPTURE_DISK_USAGE,
	CAPTURE_DOWNLOAD_FILE,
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
