/*
 * Turns the plate solver agent's properties into the values and texts the solver tab shows, with
 * no widget involved. read_solver_wcs reduces AGENT_PLATESOLVER_WCS to a solver_wcs whose scale of
 * 0 means no solution. The status, label and frame-ownership functions all key on that scale and
 * on the property state. solver_hint_values goes the other way, turning the hint fields into the
 * numbers sent back to the agent.
 */
#include "solver_texts.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "indigo_base.h"
#include "spin_config.h"

solver_wcs read_solver_wcs(const indigo_property *property) {
	solver_wcs w;
	if (!property)
		return w;
	// Maps each item name to its field. Items with other names are ignored, and a repeated name
	// keeps the last value read.
	struct {
		const char *name;
		double *value;
	} numbers[] = { { "RA", &w.ra }, { "DEC", &w.dec }, { "ANGLE", &w.angle }, { "WIDTH", &w.width }, { "HEIGHT", &w.height },
		{ "SCALE", &w.scale }, { "INDEX", &w.index } };
	for (int i = 0; i < property->count; i++) {
		const indigo_item &item = property->items[i];
		for (auto &n : numbers)
			if (strncmp(item.name, n.name, INDIGO_NAME_SIZE) == 0)
				*n.value = item.number.value;
		if (strncmp(item.name, "PARITY", INDIGO_NAME_SIZE) == 0)
			w.parity = spin_int(item.number.value);
		else if (strncmp(item.name, "STATE", INDIGO_NAME_SIZE) == 0)
			w.state = spin_int(item.number.value);
	}
	// A scale that is not above 0 would put the solution on the far side of
	// the sky (or nowhere), as would a position that is no number: no solution.
	if (!(w.scale > 0) || !isfinite(w.scale) || !isfinite(w.ra) || !isfinite(w.dec) || !isfinite(w.angle))
		w.scale = 0;
	return w;
}

static std::string led(const char *colour, const char *text) {
	return std::string("<img src=\":resource/led-") + colour + ".png\"> " + text;
}

// For example, busy with STATE 4 gives an orange "Centering telescope"; busy with STATE 1, or any
// other unlisted value, gives "Waiting for image"; alert with a non-zero scale gives "Sync
// failed".
bool solver_status_text(int property_state, const solver_wcs &wcs, std::string *text) {
	switch (property_state) {
	case INDIGO_OK_STATE:
		if (wcs.state == 0)
			*text = wcs.scale != 0 ? led("green", "Solved") : led("grey", "Idle");
		else if (wcs.state == 5)
			*text = led("orange", "Slewing telescope");
		else
			return false;
		return true;
	case INDIGO_ALERT_STATE:
		*text = led("red", wcs.scale != 0 ? "Sync failed" : "No solution");
		return true;
	case INDIGO_BUSY_STATE: {
		const char *what = "Waiting for image";
		if (wcs.state == -1 || wcs.state == 2)
			what = "Solving frame";
		else if (wcs.state == 3)
			what = "Syncing telescope";
		else if (wcs.state == 4)
			what = "Centering telescope";
		else if (wcs.state == 5)
			what = "Slewing telescope";
		*text = led("orange", what);
		return true;
	}
	default:
		return false;
	}
}

// Both numbers are always passed, and a pattern with one conversion ignores the second. Results
// are cut at 127 characters.
static std::string format(const char *pattern, double a, double b = 0) {
	char text[128];
	snprintf(text, sizeof(text), pattern, a, b);
	return text;
}

solver_labels solver_result_labels(const solver_wcs &wcs) {
	solver_labels l;
	l.ra = indigo_dtos(wcs.ra, "%dh %02d' %04.1f\"");
	l.dec = indigo_dtos(wcs.dec, "%d° %02d' %04.1f\"");
	l.angle = format("%.3f°", wcs.angle);
	// The agent's scale is in degrees per pixel; for example, 0.0005 becomes "1.800\"/px".
	l.scale = format("%.3f\"/px", wcs.scale * 3600);
	l.size = format("%.3f° x %.3f°", wcs.width, wcs.height);
	// Only 1 and -1 are named; any other value, including 0 when the item is missing, shows "N/A".
	l.parity = wcs.parity == 1 ? "positive" : wcs.parity == -1 ? "negative" : "N/A";
	l.index = format("%g", wcs.index);
	return l;
}

// Strips leading and trailing spaces, tabs and line ends; null or all-blank text gives an empty
// string.
static std::string trimmed(const char *text) {
	std::string t = text ? text : "";
	size_t a = t.find_first_not_of(" \t\r\n"), b = t.find_last_not_of(" \t\r\n");
	return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

bool solver_hint_values(const char *ra, const char *dec, double radius, double scale_arcsec, int parity, int downsample, int depth, int cpu_limit,
	std::vector<double> *out) {
	double ra_hours = indigo_stod(trimmed(ra).c_str()), dec_degrees = indigo_stod(trimmed(dec).c_str());
	if (isnan(ra_hours) || isnan(dec_degrees))
		return false;
	*out = { ra_hours, dec_degrees, radius, scale_arcsec / 3600.0, (double)parity, (double)downsample, (double)depth, (double)cpu_limit };
	return true;
}

bool solution_belongs_to_frame(int property_state, double scale, uint64_t solved_frame, uint64_t shown_frame) {
	// A solved_frame of 0 never matches, so a frame that was never remembered, or was already
	// cleared, gets no solution.
	return property_state == INDIGO_OK_STATE && scale != 0 && solved_frame != 0 && solved_frame == shown_frame;
}
