// Mount, site, time and GPS texts without a screen: what the telescope tab's
// updaters show for a property (texts, widget and check states), the target
// and site coordinates read from the user's text, and the meridian-flip
// summary. The window's updaters only emit what these return.
#ifndef ZEL_MOUNT_TEXTS_H
#define ZEL_MOUNT_TEXTS_H

#include <string>

#include "indigo_client.h"

// Widget states the updaters derive besides the property states.
enum { MOUNT_STATE_GOOD = 100 };

// Degrees as "%d° %02d' %04.1f" followed by the arc-second sign.
std::string mount_degree_text(double degrees);
// An azimuth in the degree format, within [0°, 360°) as shown: a value that
// shows as 360° (or below 0°) is shown a whole turn back.
std::string mount_azimuth_text(double degrees);
// Sexagesimal with a printf format of up to three fields.
std::string mount_sexagesimal(double value, const char *format);

// The Az / Alt labels' state: alert below 10°, busy below 30°, good above.
int altitude_widget_state(bool has_items, double altitude);
// The time-to-transit label's state: ok once passed, alert within 5 minutes,
// busy within 20 minutes, else ok.
int transit_widget_state(double hours);

// What AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY shows.
struct display_coordinates_view {
	std::string transit_text;   // "%d:%02d:%02d" of the time to transit
	int transit_state;
	std::string tooltip;        // rise / transit / set
	bool has_parallactic;
	std::string parallactic_text;
	bool has_derotation;
	std::string derotation_text;
};
display_coordinates_view display_coordinates(const indigo_property *property);
// The rise / transit / set tooltip (rise and set in hours).
std::string transit_tooltip(double rise, const std::string &transit_text, double set);

// MOUNT_SIDE_OF_PIER: side 1 east, 2 west, 0 unknown, with its text and state.
struct side_of_pier_view {
	int side;
	int state;
	const char *text;
};
side_of_pier_view side_of_pier(const indigo_property *property);

// The three mount switches share one rule: busy shows the busy text and a
// partial check, the item on the on text and a check, else the off text.
enum mount_switch_kind { MOUNT_SWITCH_PARK, MOUNT_SWITCH_HOME, MOUNT_SWITCH_TRACKING };
struct mount_switch_view {
	int check_state;            // 0, 1 (partial) or 2
	const char *text;           // null: the text stays as it is
};
mount_switch_view mount_switch(mount_switch_kind kind, const indigo_property *property);

// MOUNT_SLEW_RATE: index 0..3 of the rate on (GUIDE, CENTERING, FIND, MAX), -1 none.
int slew_rate_index(const indigo_property *property);
// GPS_STATUS: the first item whose light is not idle; null when all are.
// Its widget state is the light's, with ok shown as good.
const indigo_item *gps_status_item(const indigo_property *property, int *state);

// Reads a coordinate the user typed: trimmed, sexagesimal or decimal, within
// [minimum, maximum]. False for empty or unreadable text, or out of range.
bool read_coordinate(const std::string &text, double minimum, double maximum, double *value);
enum coordinate_kind { COORDINATE_RA, COORDINATE_DEC, COORDINATE_LATITUDE, COORDINATE_LONGITUDE };
bool read_coordinate(coordinate_kind kind, const std::string &text, double *value);
// The name and range a refusal message names.
const char *coordinate_name(coordinate_kind kind);

// The sequence tab's meridian-flip summary from the imager's features and
// batch and the scripting agent's flipper property (each may be null).
std::string meridian_flip_text(const indigo_property *features, const indigo_property *batch, const indigo_property *flipper);

#endif
