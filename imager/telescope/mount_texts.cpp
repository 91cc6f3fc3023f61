/*
 * Turns mount agent properties into the texts, check states and widget states the telescope tab
 * shows, and reads typed coordinates back into numbers. Each view function scans a property's
 * items by exact name through item_is, keeps the values it needs, then builds texts through
 * mount_sexagesimal, a wrapper of indigo_dtos. A null property is treated as one with no items,
 * and each function then falls back to a default view. Static tables indexed by the
 * mount_switch_kind and coordinate_kind enums hold the per-kind texts and ranges, so their row
 * order must follow the enum order.
 */
#include "mount_texts.h"

#include <math.h>
#include <string.h>

#include "indigo_base.h"

// Compares at most INDIGO_NAME_SIZE bytes, so a name matches only when it equals the item's name
// up to that bound.
static bool item_is(const indigo_item &item, const char *name) {
	return strncmp(item.name, name, INDIGO_NAME_SIZE) == 0;
}

// The indigo_dtos text is copied into a std::string, so each caller holds a text of its own.
std::string mount_sexagesimal(double value, const char *format) {
	return indigo_dtos(value, format);
}

std::string mount_degree_text(double degrees) {
	// The closing arc-second sign is appended here because the format string stops at the seconds
	// field.
	return mount_sexagesimal(degrees, "%d° %02d' %04.1f") + "\"";
}

std::string mount_azimuth_text(double degrees) {
	// Non-finite values bypass the rounding and wrap below and go straight to the degree text.
	if (!isfinite(degrees))
		return mount_degree_text(degrees);
	// Rounding to whole tenths of an arc-second before the wrap turns a value that would print as
	// 360° into 0: 359.999999° gives 12959999.964 tenths, which rounds to 12960000, and fmod then
	// yields 0.
	const double tenths_per_degree = 36000, turn = 360 * tenths_per_degree;   // the text's 0.1"
	double tenths = fmod(round(degrees * tenths_per_degree), turn);
	// fmod keeps the sign of its input, so -0.5° gives -18000 tenths, and adding one turn yields
	// 12942000, which is shown as 359.5°.
	if (tenths < 0)
		tenths += turn;
	return mount_degree_text(tenths / tenths_per_degree);
}

int altitude_widget_state(bool has_items, double altitude) {
	// With no items the altitude is only a placeholder, so the labels show alert whatever it
	// holds; 25° gives busy and 45° gives good.
	if (!has_items || altitude < 10)
		return INDIGO_ALERT_STATE;
	if (altitude < 30)
		return INDIGO_BUSY_STATE;
	return MOUNT_STATE_GOOD;
}

// Negative hours mean the transit has passed. Example: 0.1 h (6 minutes) is not below 1/12 but is
// below 1/3, so the state is busy.
int transit_widget_state(double hours) {
	if (hours < 0)
		return INDIGO_OK_STATE;
	if (hours < 1.0 / 12)
		return INDIGO_ALERT_STATE;
	if (hours < 1.0 / 3)
		return INDIGO_BUSY_STATE;
	return INDIGO_OK_STATE;
}

std::string transit_tooltip(double rise, const std::string &transit_text, double set) {
	std::string text = "<p><b>Rise / Transit / Set</b> (UTC)</p>";
	// Rise and set both 0 mark an object that never rises, and rise 0 with set 24 marks one that
	// never sets; any other pair prints both times.
	if (rise == 0 && set == 0)
		return text + "Rise: never rises <br>" + "Transit: " + transit_text + "<br>" + "Set: never rises";
	if (rise == 0 && set == 24)
		return text + "Rise: circumpolar<br>" + "Transit: " + transit_text + "<br>" + "Set: circumpolar";
	return text + "Rise: " + mount_sexagesimal(rise, "%2d:%02d:%02d") + "<br>" + "Transit: " + transit_text + "<br>" + "Set: " + mount_sexagesimal(set, "%2d:%02d:%02d");
}

display_coordinates_view display_coordinates(const indigo_property *property) {
	// Value-initialised, so the has_ flags stay false and the texts empty for items that never
	// arrive.
	display_coordinates_view view = {};
	// Missing items leave these at 0. The state then comes out alert, because 0 h is below 1/12,
	// and the tooltip takes the never-rises branch.
	double to_transit = 0, rise = 0, set = 0;
	std::string transit;
	// A null property skips the loop and yields the default view described above.
	for (int i = 0; property && i < property->count; i++) {
		const indigo_item &item = property->items[i];
		double v = item.number.value;
		if (item_is(item, "TIME_TO_TRANSIT")) {
			to_transit = v;
			view.transit_text = mount_sexagesimal(v, "%d:%02d:%02d");
		} else if (item_is(item, "TRANSIT")) {
			transit = mount_sexagesimal(v, "%d:%02d:%02d");
		} else if (item_is(item, "RISE")) {
			rise = v;
		} else if (item_is(item, "SET")) {
			set = v;
		} else if (item_is(item, "PARALLACTIC_ANGLE")) {
			view.has_parallactic = true;
			view.parallactic_text = mount_degree_text(v);
		} else if (item_is(item, "DEROTATION_RATE")) {
			char text[64];
			// Three decimals followed by the arc-second-per-second unit: 0.01234 prints as 0.012
			// "/s.
			snprintf(text, sizeof(text), "%.3f \"/s", v);
			view.has_derotation = true;
			view.derotation_text = text;
		}
	}
	view.transit_state = transit_widget_state(to_transit);
	view.tooltip = transit_tooltip(rise, transit, set);
	return view;
}

side_of_pier_view side_of_pier(const indigo_property *property) {
	// East is searched across every item before West, so when both are on the side is reported as
	// east (1), with the property's own state.
	for (int i = 0; property && i < property->count; i++)
		if (item_is(property->items[i], "EAST") && property->items[i].sw.value)
			return { 1, property->state, "Side of pier: East" };
	for (int i = 0; property && i < property->count; i++)
		if (item_is(property->items[i], "WEST") && property->items[i].sw.value)
			return { 2, property->state, "Side of pier: West" };
	// When no item is on, or the property is null, the side is 0 and the state is alert.
	return { 0, INDIGO_ALERT_STATE, "Side of pier: Unknown" };
}

mount_switch_view mount_switch(mount_switch_kind kind, const indigo_property *property) {
	static const struct {
		const char *item, *busy, *on, *off;
	} rules[] = {
		{ "PARKED", "Parking...", "Parked", "Unparked" },
		{ "HOME", "Going home...", "At home", "Go home" },
		{ "ON", nullptr, "Tracking", "Not Tracking" },
	};
	// rules is indexed by the enum value, so its rows must stay in park, home, tracking order.
	const auto &rule = rules[kind];
	bool on = false;
	// The last item carrying the rule's name decides whether the switch is on.
	for (int i = 0; property && i < property->count; i++)
		if (item_is(property->items[i], rule.item))
			on = property->items[i].sw.value;
	// A busy state wins over the item's value and gives the partial check. For tracking the busy
	// text is null, which leaves the checkbox text unchanged.
	if (property && property->state == INDIGO_BUSY_STATE)
		return { 1, rule.busy };
	return on ? mount_switch_view{ 2, rule.on } : mount_switch_view{ 0, rule.off };
}

int slew_rate_index(const indigo_property *property) {
	static const char *const rates[] = { "GUIDE", "CENTERING", "FIND", "MAX" };
	int found = -1;
	// Every on item among the four rates is recorded, and the last one in item order wins; when
	// nothing matches the result stays -1.
	for (int i = 0; property && i < property->count; i++)
		for (int r = 0; r < 4; r++)
			if (item_is(property->items[i], rates[r]) && property->items[i].sw.value)
				found = r;
	return found;
}

const indigo_item *gps_status_item(const indigo_property *property, int *state) {
	for (int i = 0; property && i < property->count; i++) {
		// Idle lights are skipped. The first other light decides both the item and the state: ok
		// is mapped to MOUNT_STATE_GOOD (100), and any other light is passed through as its own
		// value.
		indigo_property_state light = property->items[i].light.value;
		if (light == INDIGO_IDLE_STATE)
			continue;
		if (state)
			*state = light == INDIGO_OK_STATE ? (int)MOUNT_STATE_GOOD : (int)light;
		return &property->items[i];
	}
	return nullptr;
}

bool read_coordinate(const std::string &text, double minimum, double maximum, double *value) {
	// Leading and trailing spaces, tabs and line ends are cut before parsing, so "  12:30 "
	// becomes "12:30". Empty or all-blank text fails here.
	size_t begin = text.find_first_not_of(" \t\r\n");
	if (begin == std::string::npos)
		return false;
	size_t end = text.find_last_not_of(" \t\r\n");
	double v = indigo_stod(text.substr(begin, end - begin + 1).c_str());
	// NaN and infinity fail. The range is inclusive, so 24 passes for RA and -180 passes for
	// longitude.
	if (!isfinite(v) || v < minimum || v > maximum)
		return false;
	// A null value pointer turns the call into a check only.
	if (value)
		*value = v;
	return true;
}

// Rows are indexed by coordinate_kind, so they must follow the RA, Dec, latitude, longitude order
// of that enum.
static const struct {
	const char *name;
	double minimum, maximum;
} coordinate_rules[] = {
	{ "RA (0 to 24 h)", 0, 24 },
	{ "Dec (-90 to +90°)", -90, 90 },
	{ "latitude (-90 to +90°)", -90, 90 },
	{ "longitude (-180 to +360°)", -180, 360 },
};

bool read_coordinate(coordinate_kind kind, const std::string &text, double *value) {
	return read_coordinate(text, coordinate_rules[kind].minimum, coordinate_rules[kind].maximum, value);
}

const char *coordinate_name(coordinate_kind kind) {
	return coordinate_rules[kind].name;
}

std::string meridian_flip_text(const indigo_property *features, const indigo_property *batch, const indigo_property *flipper) {
	double pause = 0;
	// Only the first PAUSE_AFTER_TRANSIT item of the batch is read.
	for (int i = 0; batch && i < batch->count; i++) {
		if (item_is(batch->items[i], "PAUSE_AFTER_TRANSIT")) {
			pause = batch->items[i].number.value;
			break;
		}
	}
	bool on = false;
	for (int i = 0; features && i < features->count; i++)
		if (item_is(features->items[i], "PAUSE_AFTER_TRANSIT") && features->items[i].sw.value)
			on = true;
	// The flipper's items are never read. Its presence, together with the feature being on, is
	// enough to turn the summary on.
	if (!on || !flipper)
		return "Meridian flip: <b>OFF</b>";
	char text[100];
	// A negative pause is shown as its magnitude before transit, so a pause of -0.25 prints as
	// 00:15:00 before transit.
	snprintf(text, sizeof(text), pause < 0 ? "Meridian flip: <b>ON</b>, pause <b>%s</b> before transit" : "Meridian flip: <b>ON</b>, pause <b>%s</b> after transit",
		indigo_dtos(fabs(pause), "%02d:%02d:%02d"));
	return text;
}
