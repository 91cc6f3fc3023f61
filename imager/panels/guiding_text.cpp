/*
 * Turns guider agent properties into plain values and texts for the guide tab. guider_stats_read
 * copies the statistics items into a guider_stats_t by name, and guider_histories_add feeds each
 * update into nine parallel QVector histories keyed by frame number. The graph helpers then pick
 * pairs of those histories by graph type. The remaining functions build label and tooltip texts,
 * look up correction-mode rows per axis, summarize model-learning progress, and assemble the
 * guiding log's header and comma-separated records. No state is shared beyond the caller's
 * guider_histories, whose nine vectors stay equal in length as long as they change only through
 * guider_histories_clear and guider_histories_add.
 */
#include "guiding_text.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "indigo_base.h"
#include "spin_config.h"

namespace {

// Exact-name linear search; a null property gives nullptr, and with duplicate names the first item
// wins.
const indigo_item *find_item(const indigo_property *p, const char *name) {
	for (int i = 0; p && i < p->count; i++)
		if (strcmp(p->items[i].name, name) == 0)
			return &p->items[i];
	return nullptr;
}

// A missing item reads as 0, so callers cannot tell an absent value from a zero one.
double number_of(const indigo_property *p, const char *name) {
	const indigo_item *item = find_item(p, name);
	return item ? item->number.value : 0;
}

// The label of the first item that is on, skipping "NONE".
std::string selected_label(const indigo_property *p, bool skip_none) {
	// A null property or no item that is on gives an empty string; at most 511 bytes of the label
	// are read.
	for (int i = 0; p && i < p->count; i++) {
		const indigo_item &item = p->items[i];
		if (item.sw.value && !(skip_none && strcmp(item.name, "NONE") == 0))
			return std::string(item.label, strnlen(item.label, 511));
	}
	return std::string();
}

// The format attribute lets the compiler check the variadic arguments against the format string.
void append(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string *out, const char *format, ...) {
	char line[1024];
	va_list args;
	va_start(args, format);
	// Text longer than 1023 characters is cut by vsnprintf rather than overflowing the buffer.
	vsnprintf(line, sizeof(line), format, args);
	va_end(args);
	*out += line;
}

QString text50(const char *format, double a, double b) {
	char buffer[50];
	snprintf(buffer, sizeof(buffer), format, a, b);
	return QString::fromUtf8(buffer);
}

}

// A count of the agent as an int: cut at the int range, otherwise when it is
// no number.
static int whole_number(double value, int otherwise) {
	return isnan(value) ? otherwise : spin_int(value);
}

guider_stats_t guider_stats_read(const indigo_property *p) {
	guider_stats_t s = {};
	// Starting at -1 keeps a property without FRAME apart from frame 0; in guider_histories_add a
	// -1 still lies below any last frame of 0 or more and so clears the histories.
	s.frame = -1;
	for (int i = 0; p && i < p->count; i++) {
		const char *name = p->items[i].name;
		double v = p->items[i].number.value;
		// Entries with a present flag are values the agent may omit; the others simply stay 0 when
		// absent.
		struct { const char *name; double *value; bool *present; } fields[] = {
			{ "REFERENCE_X", &s.reference_x, nullptr }, { "REFERENCE_Y", &s.reference_y, nullptr },
			{ "DRIFT_RA", &s.drift_ra, nullptr }, { "DRIFT_DEC", &s.drift_dec, nullptr },
			{ "DRIFT_RA_S", &s.drift_ra_s, nullptr }, { "DRIFT_DEC_S", &s.drift_dec_s, nullptr },
			{ "DRIFT_X", &s.drift_x, nullptr }, { "DRIFT_Y", &s.drift_y, nullptr },
			{ "RMSE_RA", &s.rmse_ra, nullptr }, { "RMSE_DEC", &s.rmse_dec, nullptr },
			{ "RMSE_RA_S", &s.rmse_ra_s, nullptr }, { "RMSE_DEC_S", &s.rmse_dec_s, nullptr },
			{ "CORR_RA", &s.corr_ra, nullptr }, { "CORR_DEC", &s.corr_dec, nullptr }, { "DITHERING", &s.dithering, nullptr },
			{ "RMSE_RA_ST", &s.rmse_ra_st, &s.has_rmse_ra_st }, { "RMSE_DEC_ST", &s.rmse_dec_st, &s.has_rmse_dec_st },
			{ "RMSE_RA_S_ST", &s.rmse_ra_s_st, &s.has_rmse_ra_s_st }, { "RMSE_DEC_S_ST", &s.rmse_dec_s_st, &s.has_rmse_dec_s_st },
			{ "CORR_RESPONSE_RA", &s.response_ra, &s.has_response_ra }, { "CORR_RESPONSE_DEC", &s.response_dec, &s.has_response_dec },
		};
		if (strcmp(name, "FRAME") == 0)
			s.frame = whole_number(v, -1);
		else if (strcmp(name, "PHASE") == 0)
			s.phase = whole_number(v, 0);
		// Every matching entry is written, so a repeated item name leaves the later value.
		for (auto &f : fields)
			if (strcmp(name, f.name) == 0) {
				*f.value = v;
				if (f.present)
					*f.present = true;
			}
	}
	return s;
}

static QVector<double> *histories_of(guider_histories *h, int index) {
	QVector<double> *all[] = { &h->drift_ra, &h->drift_dec, &h->drift_ra_s, &h->drift_dec_s, &h->corr_ra, &h->corr_dec,
		&h->drift_x, &h->drift_y, &h->dither };
	// The index order must match the values array in guider_histories_add and the pairs in
	// guider_graph_series; an index outside 0 to 8 gives nullptr.
	return index >= 0 && index < 9 ? all[index] : nullptr;
}

void guider_histories_clear(guider_histories *h) {
	// Depends on histories_of returning non-null for each index 0 to 8.
	for (int i = 0; i < 9; i++)
		histories_of(h, i)->clear();
	h->last_frame = 0;
}

bool guider_histories_add(guider_histories *h, const guider_stats_t &s, bool dithering) {
	bool changed = false;
	// Example: with last_frame 40, an update with frame 3 clears, then appends since 3 > 0,
	// leaving last_frame 3; frame 0 clears and appends nothing.
	if (s.frame == 0 || s.frame < h->last_frame) {
		guider_histories_clear(h);
		changed = true;
	}
	// A repeated frame number appends nothing and returns false unless the histories were cleared.
	if (s.frame > 0 && s.frame > h->last_frame) {
		const double values[] = { s.drift_ra, s.drift_dec, s.drift_ra_s, s.drift_dec_s, s.corr_ra, s.corr_dec,
			s.drift_x, s.drift_y, dithering ? 1.0 : 0.0 };
		for (int i = 0; i < 9; i++)
			histories_of(h, i)->append(values[i]);
		// Checking drift_dec alone suffices because all nine grow together; one removal per append
		// holds each at GUIDER_HISTORY_CAP (120).
		if (h->drift_dec.size() > GUIDER_HISTORY_CAP)
			for (int i = 0; i < 9; i++)
				histories_of(h, i)->removeFirst();
		changed = true;
	}
	// Set even for -1 or a repeated frame, so the next comparison uses this update.
	h->last_frame = s.frame;
	return changed;
}

const guider_graph_type *guider_graph_type_of(int type) {
	static const guider_graph_type types[] = {
		{ "Drift <font color=\"red\">RA</font> / <font color=\"#03acf0\">Dec</font> (px):", "RA", "Dec", " px", 6 },
		{ "Drift <font color=\"red\">RA</font> / <font color=\"#03acf0\">Dec</font> (arcsec):", "RA", "Dec", "\"", 6 },
		{ "Guiding Pulses <font color=\"red\">RA</font> / <font color=\"#03acf0\">Dec</font> (s):", "RA", "Dec", " s", 1.5 },
		{ "Drift <font color=\"red\">X</font> / <font color=\"#03acf0\">Y</font> (px):", "X", "Y", " px", 6 },
	};
	return type >= 0 && type < 4 ? &types[type] : nullptr;
}

void guider_graph_series(guider_histories *h, int type, QVector<double> **first, QVector<double> **second) {
	// Index pairs into histories_of: type 0 gives drift_ra/drift_dec, 1 the arcsec drifts, 2 the
	// corrections, 3 drift_x/drift_y.
	static const int pairs[4][2] = { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 } };
	bool known = type >= 0 && type < 4;
	*first = known ? histories_of(h, pairs[type][0]) : nullptr;
	*second = known ? histories_of(h, pairs[type][1]) : nullptr;
}

// Example: 120 values with n 54 returns mid(66), the last 54.
QVector<double> guider_tail(const QVector<double> &values, int n) {
	if (values.size() <= n)
		return values;
	return values.mid(values.size() - n);
}

int guider_graph_points(int layout) {
	// Only layout 2 gets the shorter 54-point window.
	return layout == 2 ? 54 : 120;
}

guider_stats_texts guider_stats_label_texts(const guider_stats_t &s, bool arcsec, int rmse_mode) {
	guider_stats_texts t;
	if (arcsec) {
		// Short-term RMSE is used only when both axes reported it and rmse_mode is 1; otherwise
		// the session values are shown.
		t.short_term = s.has_rmse_ra_s_st && s.has_rmse_dec_s_st && rmse_mode == 1;
		t.drift = text50("%+.2f\"  %+.2f\"", s.drift_ra_s, s.drift_dec_s);
		t.rmse = t.short_term ? text50("%.2f\"  %.2f\"", s.rmse_ra_s_st, s.rmse_dec_s_st) : text50("%.2f\"  %.2f\"", s.rmse_ra_s, s.rmse_dec_s);
	} else {
		t.short_term = s.has_rmse_ra_st && s.has_rmse_dec_st && rmse_mode == 1;
		t.drift = text50("%+.2f  %+.2f px", s.drift_ra, s.drift_dec);
		t.rmse = t.short_term ? text50("%.2f  %.2f px", s.rmse_ra_st, s.rmse_dec_st) : text50("%.2f  %.2f px", s.rmse_ra, s.rmse_dec);
	}
	t.kind = t.short_term ? "(short-term)" : "(session)";
	// Three tooltips: short-term shown, short-term asked for but missing, or session mode.
	if (t.short_term)
		t.tooltip = "Short-term RMSE over the most recent frames.";
	else if (rmse_mode == 1)
		t.tooltip = "Short-term RMSE is not reported by the guider agent; showing whole-session RMSE.";
	else
		t.tooltip = "RMSE over the whole guide session.";
	t.xy = text50("%+.2f  %+.2f px", s.drift_x, s.drift_y);
	t.correction = text50("%+.2f  %+.2f s", s.corr_ra, s.corr_dec);
	return t;
}

// Positive values read as under-correcting, negative as over-correcting, and the magnitude is
// compared with good then warning; for example, with good 0.2 and warning 0.5, 0.3 is slightly
// under-correcting and -0.7 is over-correcting.
const char *correction_response_tooltip(double v, bool valid, double good, double warning) {
	if (!valid)
		return "Not enough data: needs more guiding to estimate correction response.";
	if (fabs(v) <= good)
		return "<b>Balanced:</b> This axis is well tuned.";
	if (v > 0 && fabs(v) <= warning)
		return "<b>Slightly under-correcting:</b> the error lingers a bit too long in the same direction.";
	if (v > 0)
		return "<b>Under-correcting:</b> the error persists in the same direction frame after frame. Try a stronger/faster response on this axis.";
	if (fabs(v) <= warning)
		return "<b>Slightly over-correcting:</b> the error alternates sign a bit too often.";
	return "<b>Over-correcting:</b> the error alternates sign frame after frame (oscillation). Try a gentler/slower response on this axis.";
}

#define BIT(b) (1u << (b))

// Relies on the enum order: the RA boxes run contiguously from bit 0 to bit 11, the Dec boxes from
// bit 12 to bit 18; any axis other than RA is treated as Dec.
unsigned correction_axis_boxes(int axis) {
	unsigned all = 0;
	int first = axis == GUIDER_AXIS_RA ? TUNE_AGGRESSIVITY_RA : TUNE_AGGRESSIVITY_DEC;
	int last = axis == GUIDER_AXIS_RA ? TUNE_MKGP_PERIOD2_RA : TUNE_RESIST_SWITCH_THRESHOLD_DEC;
	for (int b = first; b <= last; b++)
		all |= BIT(b);
	return all;
}

const correction_mode_row &correction_mode_for(int axis, const char *item) {
	static const correction_mode_row ra[] = {
		{ "PI_CONTROLLER", 1, "Aggressiveness (%):", "Integral gain:", true, true, BIT(TUNE_AGGRESSIVITY_RA) | BIT(TUNE_I_GAIN_RA) },
		{ "HYSTERESIS", 2, "Aggressiveness (%):", "Hysteresis (%):", true, true, BIT(TUNE_HYSTERESIS_AGGRESSIVENESS_RA) | BIT(TUNE_HYSTERESIS_RA) },
		{ "LINEAR_TREND", 3, "Aggressiveness (%):", "", true, false, BIT(TUNE_LINEAR_TREND_RA) },
		{ "PPEC", 5, "Reactive/Prediction gain (%):", "Worm period (s):", true, true,
			BIT(TUNE_PPEC_REACTIVE_RA) | BIT(TUNE_PPEC_PREDICTION_RA) | BIT(TUNE_PPEC_PERIOD_RA) },
		{ "MKGP", 6, "Reactive/Prediction gain (%):", "Worm / Second stage period (s):", true, true,
			BIT(TUNE_MKGP_REACTIVE_RA) | BIT(TUNE_MKGP_PREDICTION_RA) | BIT(TUNE_MKGP_PERIOD_RA) | BIT(TUNE_MKGP_PERIOD2_RA) },
		{ nullptr, 0, nullptr, nullptr, false, false, 0 },
	};
	static const correction_mode_row dec[] = {
		{ "PI_CONTROLLER", 1, "Aggressiveness (%):", "Integral gain:", true, true, BIT(TUNE_AGGRESSIVITY_DEC) | BIT(TUNE_I_GAIN_DEC) },
		{ "HYSTERESIS", 2, "Aggressiveness (%):", "Hysteresis (%):", true, true, BIT(TUNE_HYSTERESIS_AGGRESSIVENESS_DEC) | BIT(TUNE_HYSTERESIS_DEC) },
		{ "LINEAR_TREND", 3, "Aggressiveness (%):", "", true, false, BIT(TUNE_LINEAR_TREND_DEC) },
		{ "RESIST_SWITCH", 4, "Aggressiveness (%):", "Fast-switch threshold (px):", true, true,
			BIT(TUNE_RESIST_SWITCH_AGGRESSIVENESS_DEC) | BIT(TUNE_RESIST_SWITCH_THRESHOLD_DEC) },
		{ nullptr, 0, nullptr, nullptr, false, false, 0 },
	};
	// Any axis value other than GUIDER_AXIS_RA uses the Dec table.
	const correction_mode_row *rows = axis == GUIDER_AXIS_RA ? ra : dec;
	int i = 0;
	// Stops on a match or at the terminator row, so a null or unknown item returns the terminator:
	// code 0, null captions, both hidden and no boxes shown. The reference is to a static table
	// and stays valid.
	for (; rows[i].item; i++)
		if (item && strcmp(rows[i].item, item) == 0)
			break;
	return rows[i];
}

model_learning_view guider_model_learning(const indigo_property *stats, bool mkgp) {
	double learning = 0, period = 0, period2 = 0, strength2 = 0;
	// A null or empty property leaves every value 0, so the view shows 0% and N/A.
	if (stats && stats->count > 0) {
		learning = number_of(stats, mkgp ? "MKGP_LEARNING" : "PPEC_LEARNING");
		period = number_of(stats, mkgp ? "MKGP_PERIOD" : "PPEC_PERIOD");
		if (mkgp) {
			period2 = number_of(stats, "MKGP_PERIOD2");
			strength2 = number_of(stats, "MKGP_STRENGTH2");
		}
	}
	// At 99.9 or above the model counts as complete.
	bool complete = learning >= 99.9;
	model_learning_view v;
	char buffer[50];
	snprintf(buffer, sizeof(buffer), "Model %.0f%% complete", learning);
	v.progress = QString::fromUtf8(buffer);
	v.caption = mkgp ? "Measured periods:" : "Measured period:";
	if (period > 0) {
		snprintf(buffer, sizeof(buffer), "%.1f s", period);
		v.period = QString::fromUtf8(buffer);
		// State 1 is complete, 2 is learning in progress, and 0 is nothing learnt.
		v.period_state = complete ? 1 : learning > 0 ? 2 : 0;
	} else {
		v.period = "N/A";
		v.period_state = 0;
	}
	v.show_second = mkgp;
	v.second = "N/A";
	v.second_state = 0;
	if (mkgp && period2 > 0) {
		snprintf(buffer, sizeof(buffer), "%.1f s (%.0f%%)", period2, strength2);
		v.second = QString::fromUtf8(buffer);
		// Example: learning 100 with strength2 0.3 gives state 101, and with strength2 0.8 gives
		// 1; while learning is between 0 and 99.9 the state is 2.
		if (!complete && learning > 0)
			v.second_state = 2;
		else if (learning == 0)
			v.second_state = 0;
		else
			v.second_state = strength2 < 0.5 ? 101 : 1;
	}
	return v;
}

static void append_header_settings(std::string *out, const guiding_log_inputs &in) {
	const indigo_property *s = in.settings;
	// A null settings property makes every number read as 0.
	auto n = [s](const char *name) { return number_of(s, name); };
	append(out, "Guider Settings: Exp = %.3f s, Delay = %.3f s, Min Error = %.3f px, Min Pulse = %.3f s, Max Pulse = %.3f s\n",
		n("EXPOSURE"), n("DELAY"), n("MIN_ERROR"), n("MIN_PULSE"), n("MAX_PULSE"));
	append(out, "Calibration: RA = %.4f px/s, Dec = %.4f px/s, Angle = %.3f deg\n", n("SPEED_RA"), n("SPEED_DEC"), n("ANGLE"));
	// The cases use the correction_mode_row codes: 1 PI, 2 hysteresis, 3 linear trend, 5 PPEC and
	// 6 MKGP for RA; Dec instead has 4, resist switch.
	switch (in.ra_code) {
	case 1: append(out, "RA Settings [PI]: Aggr = %.3f %%, I Gain = %.3f, PI Stack = %.0f\n", n("AGGRESSIVITY_RA"), n("I_GAIN_RA"), n("STACK")); break;
	case 2: append(out, "RA Settings [Hysteresis]: Aggr = %.3f %%, Hysteresis = %.3f %%\n", n("HYSTERESIS_AGGRESSIVENESS_RA"), n("HYSTERESIS_HYSTERESIS_RA")); break;
	case 3: append(out, "RA Settings [Linear Trend]: Aggr = %.3f %%\n", n("LINEAR_TREND_AGGRESSIVENESS_RA")); break;
	case 5: append(out, "RA Settings [PPEC]: Reactive Gain = %.3f %%, Predictive Gain = %.3f %%, Worm Period = %.3f s\n",
		n("PPEC_REACTIVE_GAIN_RA"), n("PPEC_PREDICTION_GAIN_RA"), n("PPEC_PERIOD_RA")); break;
	case 6: append(out, "RA Settings [Multi Kernel GP]: Reactive Gain = %.3f %%, Predictive Gain = %.3f %%, Worm Period = %.3f s, 2nd Stage Period = %.3f s\n",
		n("MKGP_REACTIVE_GAIN_RA"), n("MKGP_PREDICTION_GAIN_RA"), n("MKGP_PERIOD_RA"), n("MKGP_PERIOD2_RA")); break;
	default: *out += "RA Settings [Unknown]: Correction algorithm not available\n";
	}
	switch (in.dec_code) {
	case 1: append(out, "Dec Settings [PI]: Aggr = %.3f %%, I Gain = %.3f, PI Stack = %.0f\n", n("AGGRESSIVITY_DEC"), n("I_GAIN_DEC"), n("STACK")); break;
	case 2: append(out, "Dec Settings [Hysteresis]: Aggr = %.3f %%, Hysteresis = %.3f %%\n", n("HYSTERESIS_AGGRESSIVENESS_DEC"), n("HYSTERESIS_HYSTERESIS_DEC")); break;
	case 3: append(out, "Dec Settings [Linear Trend]: Aggr = %.3f %%\n", n("LINEAR_TREND_AGGRESSIVENESS_DEC")); break;
	case 4: append(out, "Dec Settings [Resist Switch]: Aggr = %.3f %%, Fast-switch Threshold = %.3f px\n",
		n("RESIST_SWITCH_AGGRESSIVENESS_DEC"), n("RESIST_SWITCH_FAST_THRESHOLD_DEC")); break;
	default: *out += "Dec Settings [Unknown]: Correction algorithm not available\n";
	}
}

std::string guiding_log_header(const guiding_log_inputs &in) {
	std::string out;
	// A null timestamp prints as empty.
	append(&out, "\nGuiding started at %s\n", in.timestamp ? in.timestamp : "");
	append(&out, "Camera: '%s', Guider: '%s'\n", selected_label(in.ccd_list, true).c_str(), selected_label(in.guider_list, true).c_str());
	// The coordinates line appears when either item exists; a missing one prints as 0.
	if (find_item(in.mount_coordinates, "RA") || find_item(in.mount_coordinates, "DEC")) {
		std::string ra = indigo_dtos(number_of(in.mount_coordinates, "RA"), "%d:%02d:%04.1f");
		std::string dec = indigo_dtos(number_of(in.mount_coordinates, "DEC"), "%d:%02d:%04.1f");
		append(&out, "Mount Coordinates: RA = %s, Dec = %s\n", ra.c_str(), dec.c_str());
	}
	// The method and settings appear only with a detection mode; the parameter line also needs the
	// selection property.
	if (in.detection_mode) {
		std::string method = selected_label(in.detection_mode, false);
		if (in.selection)
			append(&out, "Method: '%s', Parameters: Radius = %d px, Star count = %d, Edge clipping = %d px\n", method.c_str(),
				whole_number(round(number_of(in.selection, "RADIUS")), 0), whole_number(number_of(in.selection, "COUNT"), 0),
				whole_number(number_of(in.selection, "EDGE_CLIPPING"), 0));
		append_header_settings(&out, in);
	}
	// The header always ends with the column line, so records can follow directly.
	out += guiding_log_columns();
	return out;
}

const char *guiding_log_columns() {
	return "Timestamp, X Dif, Y Dif, RA Dif, Dec Dif, RA Dif (\"), Dec Dif (\"), RMSE RA, RMSE Dec, RMSE RA (\"), RMSE Dec (\"), "
		"Ra Correction, Dec Correction, Dithering\n";
}

std::string guiding_log_record(const char *timestamp, const guider_stats_t &s, bool dithering) {
	std::string out;
	// Fields follow guiding_log_columns' order, X and Y first, which differs from the struct's
	// field order.
	append(&out, "\"%s\", %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %d\n", timestamp ? timestamp : "",
		s.drift_x, s.drift_y, s.drift_ra, s.drift_dec, s.drift_ra_s, s.drift_dec_s, s.rmse_ra, s.rmse_dec, s.rmse_ra_s, s.rmse_dec_s,
		s.corr_ra, s.corr_dec, dithering ? 1 : 0);
	return out;
}
