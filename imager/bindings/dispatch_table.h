// The dispatch rows of agent properties: for a property of the selected
// agent of a kind, which updater runs and on which widget. A selector row
// fills its combo box on definition, selects on change (the dithering
// strategies are filled again) and clears on deletion; the sequence action,
// when named, offers the item labels from the definition until the deletion.
// Later panels add their rows and updaters here.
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
	UPDATE_FOCUS,        // a focus-tab updater; widget is a focus_row
	UPDATE_CAPTURE,      // a capture tab updater, named by the row's widget number
	UPDATE_SEQUENCE,     // a sequence tab updater (sequence_updater)
	UPDATE_GUIDER,       // a guide tab updater, named by the row's widget number
	UPDATE_PREVIEW_MODE, // CCD_PREVIEW sent on or off by the stored preview mode (preview_row)
};

// The agent whose CCD_PREVIEW definition an UPDATE_PREVIEW_MODE row answers.
enum preview_row {
	PREVIEW_ROW_IMAGER,  // on in the modes of all agents (above 3)
	PREVIEW_ROW_GUIDER,  // on in every mode but 0
};

// Sequence tab rows (imager/bindings/sequence_bindings.cpp).
enum sequence_updater {
	SEQUENCE_ROW_STATE,        // SEQUENCE_STATE, SEQUENCE_STEP_STATE, LOOP_0
	SEQUENCE_ROW_PAUSE,        // the Pause button
	SEQUENCE_ROW_ABORT,        // the Abort button's look
	SEQUENCE_ROW_ON_LOAD,      // the on-load list: added scripts are not run at load
};

// Guide tab updaters (imager/bindings/guider_updaters.cpp).
enum guider_updater {
	GUIDER_ROW_STATS,
	GUIDER_ROW_SELECTION,
	GUIDER_ROW_SETTINGS,
	GUIDER_ROW_CORRECTION_MODE,
	GUIDER_ROW_FLIP_REVERSES_DEC,
	GUIDER_ROW_APPLY_DEC_BACKLASH,
	GUIDER_ROW_PROCESS,
	GUIDER_ROW_DETECTION_MODE,
	GUIDER_ROW_GAIN_OFFSET,
	GUIDER_ROW_LENS,
	GUIDER_ROW_CAMERA_LIST,   // no camera chosen: the process buttons are free
	GUIDER_ROW_ABORT,         // the Stop button's look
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
	MOUNT_ROW_MERIDIAN_FLIP,
	// dome, rotator and field derotation
	MOUNT_ROW_ROTATOR_POSITION,
	MOUNT_ROW_ROTATOR_RELATIVE_MOVE,
	MOUNT_ROW_ROTATOR_DIRECTION,
	MOUNT_ROW_DOME_DIMENSION,
	MOUNT_ROW_DOME_COORDINATES,
	MOUNT_ROW_DOME_SHUTTER,
	MOUNT_ROW_DOME_STEPS,
	MOUNT_ROW_DOME_PARK,
	MOUNT_ROW_DOME_SLAVING,
	MOUNT_ROW_FIELD_DEROTATION,
	MOUNT_ROW_MOUNT_STATE,
	MOUNT_ROW_DOME_OPTICS,
	MOUNT_ROW_ABORT,          // the Abort button's look
};

// Focus-tab rows (focus_updaters.cpp).
enum focus_row {
	FOCUS_ROW_POSITION,
	FOCUS_ROW_STEPS,
	FOCUS_ROW_TEMPERATURE,
	FOCUS_ROW_MODE,
	FOCUS_ROW_COMPENSATION,
	FOCUS_ROW_SELECTION,
	FOCUS_ROW_FOCUS,
	FOCUS_ROW_ESTIMATOR,
	FOCUS_ROW_FAILURE,
	FOCUS_ROW_STATS,
	FOCUS_ROW_ABORT,
	FOCUS_ROW_CAMERA,
};

// Capture tab updaters (imager/bindings/capture_updaters.cpp).
enum capture_updater {
	CAPTURE_COOLER,
	CAPTURE_COOLER_POWER,
	CAPTURE_TEMPERATURE,
	CAPTURE_BATCH,            // the batch spin boxes on the first definition; the kept exposure on change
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
	CAPTURE_CAMERA_LIST,      // no camera chosen: bars idle, buttons free
	CAPTURE_ABORT,            // the Abort button's look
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

// Whether the deletion of property (null or empty: the whole device) reaches
// the reset rule of the property name; a rule reached logs "REMOVE name".
bool deletion_rule(const char *property, const char *name);

#endif
