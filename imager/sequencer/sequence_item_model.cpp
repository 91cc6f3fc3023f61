// Sequence action catalogue: built once from the tables below, then narrowed at
// run time by the property handlers through the setters.
#include "sequence_item_model.h"

#include <initializer_list>

namespace {

using namespace SequenceParameterType;

// Marker stored wherever a group row has a null name or a null item, so readers of groups() see
// this string instead of a null pointer.
const char *const SEPARATOR = "__separator__";

// One parameter of an action: a label and a SequenceParameterType value. Its position in the
// action's list becomes its parameter id.
struct param_row {
	const char *label;
	int type;
};

// method is the key the action is stored under in the catalogue, and the name that GROUPS and
// NUMERIC refer to. title is the text shown for it.
struct action_row {
	const char *method;
	const char *title;
	std::initializer_list<param_row> params;
};

// A menu group. A row whose name and icon are both null becomes a group named with the separator
// marker and gets no icon entry.
struct group_row {
	const char *name;
	const char *icon;
	std::initializer_list<const char *> items;	// null stands for a separator
};

// Starting range, default and step for one numeric parameter, addressed by method and parameter
// position. For example, index 1 of capture_batch is "Exposure (s)".
struct numeric_row {
	const char *method;
	int index;
	double minimum, maximum, value, increment;
};

// Each method must be unique, because m_actions is keyed by it and a second insert of the same key
// replaces the first. Parameters are numbered 0, 1, 2 in listed order, so reordering them changes
// the ids that NUMERIC and the run-time setters use.
const action_row ACTIONS[] = {
	{ "set_object_name", "Set Object Name", { { "Name", Text } } },
	{ "capture_batch", "Capture Batch", { { "Count", Integer }, { "Exposure (s)", Number } } },
	{ "enable_cooler", "Enable Camera Cooler", { { "Temperature (\u00b0C)", Number } } },
	{ "disable_cooler", "Disable Camera Cooler", {} },
	{ "select_frame_type", "Select Frame Type", { { "Frame Type", Choice } } },
	{ "select_camera_mode", "Select Camera Mode", { { "Camera Mode", Choice } } },
	{ "select_image_format", "Select Image Format", { { "Image Format", Choice } } },
	{ "set_frame", "Set Frame ROI", { { "Left", Integer }, { "Top", Integer }, { "Width", Integer }, { "Height", Integer } } },
	{ "reset_frame", "Reset Frame to Full", {} },
	{ "set_gain", "Set Camera Gain", { { "Value", Integer } } },
	{ "set_offset", "Set Camera Offset", { { "Value", Integer } } },
	{ "set_directory", "Set Directory (on server)", { { "Directory", Text } } },

	{ "select_filter", "Select Filter", { { "Filter", Choice } } },
	{ "set_solver_filter", "Set Solver Filter", { { "Filter", Choice } } },
	{ "enable_filter_offsets", "Enable Filter Offsets", {} },
	{ "disable_filter_offsets", "Disable Filter Offsets", {} },

	{ "focus", "Focus", { { "Exposure (s)", Number } } },
	{ "focus_ignore_failure", "Focus (continue on failure)", { { "Exposure (s)", Number } } },
	{ "set_focuser_position", "Set Focuser Position", { { "Position", Number } } },
	{ "clear_focuser_selection", "Clear Focus Selection", {} },
	{ "set_manual_focuser_mode", "Disable Focuser Temperature Compensation", {} },
	{ "set_automatic_focuser_mode", "Enable Focuser Temperature Compensation", {} },

	{ "calibrate_guiding", "Calibrate Guiding", { { "Exposure (s)", Number } } },
	{ "start_guiding", "Start Guiding", { { "Exposure (s)", Number } } },
	{ "stop_guiding", "Stop Guiding", {} },
	{ "enable_dithering", "Enable Dithering", { { "Amount (px)", Integer }, { "Time Limit (s)", Integer }, { "Skip Frames", Integer } } },
	{ "disable_dithering", "Disable Dithering", {} },
	{ "clear_guider_selection", "Clear Guider Selection", {} },

	{ "slew", "Slew", { { "RA", Hours }, { "Dec", Degrees } } },
	{ "precise_goto", "Precise Goto", { { "Exposure (s)", Number }, { "RA", Hours }, { "Dec", Degrees } } },
	{ "sync_center", "Sync Center", { { "Exposure (s)", Number } } },
	{ "enable_meridian_flip", "Enable Meridian Flip", { { "Use Solver", Boolean }, { "Time (h)", Number } } },
	{ "disable_meridian_flip", "Disable Meridian Flip", {} },
	{ "park", "Park Mount", {} },
	{ "unpark", "Unpark Mount", {} },
	{ "home", "Home Mount", {} },
	{ "enable_tracking", "Enable Tracking", {} },
	{ "disable_tracking", "Disable Tracking", {} },

	{ "dome_slew", "Slew Dome to Azimuth", { { "Azimuth (\u00b0)", Number } } },
	{ "dome_open", "Open Dome Shutter", {} },
	{ "dome_close", "Close Dome Shutter", {} },
	{ "dome_park", "Park Dome", {} },
	{ "dome_unpark", "Unpark Dome", {} },
	{ "enable_dome_slaving", "Enable Dome Slaving", {} },
	{ "disable_dome_slaving", "Disable Dome Slaving", {} },

	{ "set_rotator_angle", "Set Rotator Angle", { { "Angle(\u00b0)", Number } } },

	{ "repeat", "Repeat", { { "Count", Integer } } },
	{ "continue_on_failure", "Continue on Failure", {} },
	{ "abort_on_failure", "Abort on Failure", {} },
	{ "recover_on_failure", "Recover on Failure", {} },
	{ "recovery_point", "Recovery Point", {} },
	{ "break_at", "Break If Past (Time)", { { "Time (UTC)", DateTime } } },
	{ "break_at_ha", "Break If Past (Hour Angle)", { { "HA (hours)", Hours } } },
	{ "resume_point", "Resume Point", {} },

	{ "select_imager_camera", "Select Imager Camera", { { "Camera", Choice } } },
	{ "select_filter_wheel", "Select Filter Wheel", { { "Wheel", Choice } } },
	{ "select_focuser", "Select Focuser", { { "Focuser", Choice } } },
	{ "select_guider_camera", "Select Guider Camera", { { "Camera", Choice } } },
	{ "select_guider", "Select Guider", { { "Guider", Choice } } },
	{ "select_mount", "Select Mount", { { "Mount", Choice } } },
	{ "select_dome", "Select Dome", { { "Dome", Choice } } },
	{ "select_gps", "Select GPS", { { "GPS", Choice } } },
	{ "select_rotator", "Select Rotator", { { "Rotator", Choice } } },

	{ "wait", "Wait", { { "Seconds", Integer } } },
	{ "wait_until", "Wait Until", { { "Date Time (UTC)", DateTime } } },
	{ "wait_for_gps", "Wait for GPS", {} },
	{ "send_message", "Send Message", { { "Message", Text } } },
	{ "set_fits_header", "Set FITS Header", { { "Keyword", Text }, { "Value", Text } } },
	{ "remove_fits_header", "Remove FITS Header", { { "Keyword", Text } } },
	{ "load_driver", "Load Driver", { { "Name", Text } } },
	{ "unload_driver", "Unload Driver", { { "Name", Text } } },
	{ "enable_verbose", "Enable Verbose Logging", {} },
	{ "disable_verbose", "Disable Verbose Logging", {} },
	{ "load_config", "Load Config", { { "Name", Choice } } },
};

// Items name actions by method and give the menu order. The two all-null rows become separator
// groups between submenus.
const group_row GROUPS[] = {
	{ "Capture", ":resource/shutter-grey.png",
		{ "set_object_name", "capture_batch", nullptr, "enable_cooler", "disable_cooler", nullptr, "select_frame_type",
			"select_camera_mode", "select_image_format", "set_frame", "reset_frame", nullptr, "set_gain", "set_offset",
			nullptr, "set_directory" } },
	{ "Filter Wheel", ":resource/wheel-grey.png",
		{ "select_filter", "set_solver_filter", nullptr, "enable_filter_offsets", "disable_filter_offsets" } },
	{ "Focuser", ":resource/focuser-grey.png",
		{ "focus", "focus_ignore_failure", "set_focuser_position", "clear_focuser_selection", nullptr,
			"set_manual_focuser_mode", "set_automatic_focuser_mode" } },
	{ "Guider", ":resource/guider-grey.png",
		{ "calibrate_guiding", "start_guiding", "stop_guiding", nullptr, "enable_dithering", "disable_dithering", nullptr,
			"clear_guider_selection" } },
	{ "Mount", ":resource/mount-grey.png",
		{ "slew", "precise_goto", "sync_center", nullptr, "enable_meridian_flip", "disable_meridian_flip", nullptr, "park",
			"unpark", "home", nullptr, "enable_tracking", "disable_tracking" } },
	{ "Dome", ":resource/dome-grey.png",
		{ "dome_slew", nullptr, "dome_open", "dome_close", nullptr, "dome_park", "dome_unpark", nullptr,
			"enable_dome_slaving", "disable_dome_slaving" } },
	{ "Rotator", ":resource/rotator-grey.png", { "set_rotator_angle" } },
	{ nullptr, nullptr, {} },
	{ "Flow Control", ":resource/menu-loop-grey.png",
		{ "repeat", nullptr, "continue_on_failure", "abort_on_failure", nullptr, "recover_on_failure", "recovery_point",
			nullptr, "break_at", "break_at_ha", "resume_point" } },
	{ nullptr, nullptr, {} },
	{ "Devices", ":resource/server.png",
		{ "select_imager_camera", "select_filter_wheel", "select_focuser", "select_guider_camera", "select_guider",
			"select_mount", "select_dome", "select_gps", "select_rotator" } },
	{ "Misc", ":resource/led-grey-dev.png",
		{ "wait", "wait_until", "wait_for_gps", nullptr, "send_message", nullptr, "set_fits_header", "remove_fits_header",
			nullptr, "load_driver", "unload_driver", nullptr, "enable_verbose", "disable_verbose", nullptr, "load_config" } },
};

// A row whose method or index names no parameter is ignored, because each setter finds nothing and
// returns. enable_meridian_flip index 1 ("Time (h)") gets -1..1 with step 0.05. Its index 0 ("Use
// Solver") has no row, so it keeps the SequenceParameter defaults of 0..100, step 1, default 0.
const numeric_row NUMERIC[] = {
	{ "capture_batch", 0, 0, 65535, 1, 1 },
	{ "capture_batch", 1, 0, 7200, 60, 1 },
	{ "enable_cooler", 0, -200, 50, 0, 0.5 },
	{ "set_frame", 0, 0, 50000, 0, 1 },
	{ "set_frame", 1, 0, 50000, 0, 1 },
	{ "set_frame", 2, 0, 50000, 50000, 1 },
	{ "set_frame", 3, 0, 50000, 50000, 1 },
	{ "set_gain", 0, -1000, 10000, 0, 1 },
	{ "set_offset", 0, 0, 10000, 0, 1 },
	{ "focus", 0, 0, 180, 1, 0.1 },
	{ "focus_ignore_failure", 0, 0, 180, 1, 0.1 },
	{ "set_focuser_position", 0, 0, 100000, 0, 1 },
	{ "calibrate_guiding", 0, 0, 180, 1, 0.1 },
	{ "start_guiding", 0, 0, 180, 1, 0.1 },
	{ "enable_dithering", 0, 0, 15, 3, 1 },
	{ "enable_dithering", 1, 0, 360, 60, 1 },
	{ "enable_dithering", 2, 0, 10, 0, 1 },
	{ "precise_goto", 0, 0, 80, 1, 1 },
	{ "sync_center", 0, 0, 180, 1, 1 },
	{ "enable_meridian_flip", 1, -1, 1, 0, 0.05 },
	{ "dome_slew", 0, 0, 360, 0, 1 },
	{ "set_rotator_angle", 0, -180, 360, 0, 1 },
	{ "repeat", 0, 1, 100000, 1, 1 },
	{ "wait", 0, 0, 3600, 0, 1 },
};

}  // namespace

// Function-local static: built on the first call, and the language makes that first initialisation
// happen once even if threads race. The constructor is private, so this is the only instance.
SequenceItemModel &SequenceItemModel::instance() {
	static SequenceItemModel model;
	return model;
}

// Order matters here. Actions are inserted first because the option and numeric setters look each
// parameter up and do nothing when it is absent. The signals those setters emit here reach no
// receiver, since nothing can connect before instance() returns.
SequenceItemModel::SequenceItemModel() : QObject(nullptr) {
	for (const action_row &row : ACTIONS) {
		SequenceAction action;
		action.title = QString::fromUtf8(row.title);
		int index = 0;
		for (const param_row &p : row.params) {
			SequenceParameter parameter;
			parameter.label = QString::fromUtf8(p.label);
			parameter.type = p.type;
			// index++ numbers parameters from 0. For set_frame this gives Left 0, Top 1, Width 2
			// and Height 3, matching the set_frame rows in NUMERIC.
			action.parameters.insert(index++, parameter);
		}
		m_actions.insert(QString::fromLatin1(row.method), action);
	}
	for (const group_row &row : GROUPS) {
		SequenceActionGroup group;
		// A null group name becomes the separator marker. Null items inside a group are converted
		// the same way on the next line.
		group.name = QString::fromLatin1(row.name ? row.name : SEPARATOR);
		for (const char *item : row.items)
			group.items.append(QString::fromLatin1(item ? item : SEPARATOR));
		m_groups.append(group);
	}
	// This is a second pass over GROUPS because only named groups get an icon. A look-up under the
	// separator name therefore finds no entry in m_group_icons.
	for (const group_row &row : GROUPS)
		if (row.name)
			m_group_icons.insert(QString::fromLatin1(row.name), QIcon(QString::fromLatin1(row.icon)));
	// Only frame type and image format get fixed options here. Every other Choice parameter starts
	// with an empty list until a setter fills it at run time.
	setComboOptions("select_frame_type", 0, { "Light", "Bias", "Dark", "Flat", "Dark Flat" });
	setComboOptions("select_image_format", 0,
		{ "FITS format", "XISF format", "Raw Data", "JPEG format", "TIFF format", "PNG format" });
	// Each row sets range, then increment, then default. The default is stored as given and is not
	// clamped to the range.
	for (const numeric_row &row : NUMERIC) {
		const QString method = QString::fromLatin1(row.method);
		setNumericRange(method, row.index, row.minimum, row.maximum);
		setNumericIncrement(method, row.index, row.increment);
		setNumericDefault(method, row.index, row.value);
	}
}

SequenceItemModel::~SequenceItemModel() = default;

// Shared look-up for the getters: null when the method is unknown or the action has no parameter
// with that id.
const SequenceParameter *SequenceItemModel::find(const QString &type, int paramId) const {
	auto action = m_actions.constFind(type);
	if (action == m_actions.constEnd())
		return nullptr;
	auto parameter = action->parameters.constFind(paramId);
	return parameter == action->parameters.constEnd() ? nullptr : &*parameter;
}

// Non-const QMap::find detaches a shared map first. Writes through the returned pointer therefore
// change the model's own data, not a copy a caller made of actions().
SequenceParameter *SequenceItemModel::find(const QString &type, int paramId) {
	auto action = m_actions.find(type);
	if (action == m_actions.end())
		return nullptr;
	auto parameter = action->parameters.find(paramId);
	return parameter == action->parameters.end() ? nullptr : &*parameter;
}

// An unknown parameter and a Choice whose options are not yet set both give an empty list.
QStringList SequenceItemModel::comboOptions(const QString &type, int paramId) const {
	const SequenceParameter *p = find(type, paramId);
	return p ? p->options : QStringList();
}

// Fallback 0..100 equals the SequenceParameter defaults, so callers cannot tell an unknown
// parameter from one with no NUMERIC row.
QPair<double, double> SequenceItemModel::numericRange(const QString &type, int paramId) const {
	const SequenceParameter *p = find(type, paramId);
	return p ? qMakePair(p->minimum, p->maximum) : qMakePair(0.0, 100.0);
}

// Fallback step of 1, the same as the field's default.
double SequenceItemModel::numericIncrement(const QString &type, int paramId) const {
	const SequenceParameter *p = find(type, paramId);
	return p ? p->increment : 1;
}

// Fallback 0, the same as the field's default.
double SequenceItemModel::numericDefault(const QString &type, int paramId) const {
	const SequenceParameter *p = find(type, paramId);
	return p ? p->defaultValue : 0;
}

// Unknown parameters are ignored without a signal. A known one emits comboOptionsChanged on every
// call, even when the list is unchanged.
void SequenceItemModel::setComboOptions(const QString &type, int paramId, const QStringList &options) {
	SequenceParameter *p = find(type, paramId);
	if (!p)
		return;
	p->options = options;
	emit comboOptionsChanged(type, paramId, options);
}

// Goes through setComboOptions so listeners receive comboOptionsChanged with an empty list.
void SequenceItemModel::clearComboOptions(const QString &type, int paramId) {
	setComboOptions(type, paramId, QStringList());
}

// min and max are stored as given; nothing checks that min <= max.
void SequenceItemModel::setNumericRange(const QString &type, int paramId, double min, double max) {
	SequenceParameter *p = find(type, paramId);
	if (!p)
		return;
	p->minimum = min;
	p->maximum = max;
	emit numericRangeChanged(type, paramId, min, max);
}

// Stores the step and emits numericIncrementChanged; no check on zero or negative steps.
void SequenceItemModel::setNumericIncrement(const QString &type, int paramId, double increment) {
	SequenceParameter *p = find(type, paramId);
	if (!p)
		return;
	p->increment = increment;
	emit numericIncrementChanged(type, paramId, increment);
}

// Unlike the other setters this emits no signal, so widgets already built keep their value. The
// new default is seen only through numericDefault.
void SequenceItemModel::setNumericDefault(const QString &type, int paramId, double value) {
	SequenceParameter *p = find(type, paramId);
	if (p)
		p->defaultValue = value;
}
