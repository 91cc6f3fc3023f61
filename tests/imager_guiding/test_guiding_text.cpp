// Guiding without a screen: the histories' cap and reset, the statistics
// texts, the correction-mode table, the model-learning texts and the guiding
// log's header and record layout.
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guiding_text.h"

namespace {

// One item for make(): the item's name, the number it carries (also read as a switch state when
// non-zero), and a label that falls back to the name when null.
struct entry {
	const char *name;
	double value;
	const char *label;
};

// make() allocates with calloc, so a record must be released with free rather than delete.
struct record_deleter {
	void operator()(indigo_property *p) const { free(p); }
};
typedef std::unique_ptr<indigo_property, record_deleter> record;

// Builds a property in a single zeroed block: the header followed by room for items.size()
// trailing items. Any field the entries do not set therefore stays zero. Each string is copied
// with snprintf, so over-long names are truncated to the field's size.
record make(const char *name, indigo_property_type type, const std::vector<entry> &items) {
	indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property) + items.size() * sizeof(indigo_item));
	snprintf(p->device, sizeof(p->device), "%s", "Guider Agent");
	snprintf(p->name, sizeof(p->name), "%s", name);
	p->type = type;
	p->count = (int)items.size();
	for (size_t i = 0; i < items.size(); i++) {
		snprintf(p->items[i].name, sizeof(p->items[i].name), "%s", items[i].name);
		// A null label takes the item's name, so { "FRAME", 12.7, nullptr } gets the label
		// "FRAME".
		snprintf(p->items[i].label, sizeof(p->items[i].label), "%s", items[i].label ? items[i].label : items[i].name);
		p->items[i].number.value = items[i].value;
		// One value feeds both views: 1 turns a switch item on and 0 leaves it off, while number
		// vectors read the same value as a number.
		p->items[i].sw.value = items[i].value != 0;
	}
	return record(p);
}

// Gives each history its own value so a mix-up shows. With drift 5, for example: drift RA 5 and
// Dec -5, arcsec drift 10 and -10, corrections 0.5 and -0.5, X 6 and Y 4.
guider_stats_t frame_of(int frame, double drift) {
	guider_stats_t s = {};
	s.frame = frame;
	s.drift_ra = drift;
	s.drift_dec = -drift;
	s.drift_ra_s = 2 * drift;
	s.drift_dec_s = -2 * drift;
	s.corr_ra = drift / 10;
	s.corr_dec = -drift / 10;
	s.drift_x = drift + 1;
	s.drift_y = drift - 1;
	return s;
}

}

// Frame f carries drift f, and every even frame is a dither, so after 121 points the oldest
// surviving frame is 2.
TEST(GuiderHistories, CappedAtTheLast120AndEmptiedByANewRun) {
	guider_histories h;
	for (int f = 1; f <= 121; f++)
		EXPECT_TRUE(guider_histories_add(&h, frame_of(f, f), f % 2 == 0));
	// All nine histories, dither included, must stay the same length as one another.
	QVector<double> *all[] = { &h.drift_ra, &h.drift_dec, &h.drift_ra_s, &h.drift_dec_s, &h.corr_ra, &h.corr_dec, &h.drift_x, &h.drift_y, &h.dither };
	for (QVector<double> *v : all)
		EXPECT_EQ(v->size(), GUIDER_HISTORY_CAP);
	// The 121st point dropped the oldest of every history together.
	EXPECT_EQ(h.drift_ra.first(), 2);
	EXPECT_EQ(h.drift_dec.first(), -2);
	// Frame 121 has drift_x = 121 + 1.
	EXPECT_EQ(h.drift_x.last(), 122);
	// Frame 2 is the first point left and it is even, so a dither (1.0); frame 121 is odd, so none
	// (0.0).
	EXPECT_EQ(h.dither.first(), 1.0);
	EXPECT_EQ(h.dither.last(), 0.0);
	EXPECT_EQ(h.last_frame, 121);

	// The same frame again (a repeated update) adds nothing.
	EXPECT_FALSE(guider_histories_add(&h, frame_of(121, 5), false));
	EXPECT_EQ(h.drift_ra.size(), GUIDER_HISTORY_CAP);

	// A counter that goes back starts a new run: emptied, then the new point.
	EXPECT_TRUE(guider_histories_add(&h, frame_of(3, 7), false));
	for (QVector<double> *v : all)
		ASSERT_EQ(v->size(), 1);
	// frame_of(3, 7) puts 7 in drift_ra, so the single point is the one from the new run, not a
	// leftover.
	EXPECT_EQ(h.drift_ra[0], 7);
	EXPECT_EQ(h.last_frame, 3);
	// Frame 0 empties without a point; absent FRAME (-1) leaves things alone.
	EXPECT_TRUE(guider_histories_add(&h, frame_of(0, 1), false));
	EXPECT_TRUE(h.drift_ra.isEmpty());
	guider_stats_t absent = frame_of(-1, 1);
	// With last_frame also at -1, a FRAME of -1 reports that nothing was added.
	h.last_frame = -1;
	EXPECT_FALSE(guider_histories_add(&h, absent, false));
}

TEST(GuiderHistories, GraphTypesPickTheirPairAndTheTailOfTheLayout) {
	guider_histories h;
	// Each graph type maps to a pair of histories, the unit appended to its axis values and its
	// default range. Types 0 and 3 both use pixels but different pairs.
	struct { int type; QVector<double> *first, *second; const char *unit; double range; } cases[] = {
		{ 0, &h.drift_ra, &h.drift_dec, " px", 6 },
		{ 1, &h.drift_ra_s, &h.drift_dec_s, "\"", 6 },
		{ 2, &h.corr_ra, &h.corr_dec, " s", 1.5 },
		{ 3, &h.drift_x, &h.drift_y, " px", 6 },
	};
	for (auto &c : cases) {
		QVector<double> *a = nullptr, *b = nullptr;
		guider_graph_series(&h, c.type, &a, &b);
		EXPECT_EQ(a, c.first) << c.type;
		EXPECT_EQ(b, c.second) << c.type;
		ASSERT_NE(guider_graph_type_of(c.type), nullptr);
		EXPECT_STREQ(guider_graph_type_of(c.type)->unit, c.unit);
		EXPECT_EQ(guider_graph_type_of(c.type)->range, c.range);
	}
	// Both outputs start non-null, so the test proves an unknown type (4) writes null into both
	// rather than leaving them untouched.
	QVector<double> *a = &h.drift_ra, *b = &h.drift_ra;
	guider_graph_series(&h, 4, &a, &b);
	EXPECT_EQ(a, nullptr);
	EXPECT_EQ(b, nullptr);
	EXPECT_EQ(guider_graph_type_of(-1), nullptr);
	EXPECT_STREQ(guider_graph_type_of(3)->title, "Drift <font color=\"red\">X</font> / <font color=\"#03acf0\">Y</font> (px):");

	QVector<double> v;
	for (int i = 0; i < 200; i++)
		v.append(i);
	// Type 2 shows 54 points, so the tail of 0..199 starts at 200 - 54 = 146.
	QVector<double> both = guider_tail(v, guider_graph_points(2));
	ASSERT_EQ(both.size(), 54);
	EXPECT_EQ(both.first(), 146);
	// Type 0 shows 120 points, the whole history cap.
	EXPECT_EQ(guider_tail(v, guider_graph_points(0)).size(), 120);
	// Asking for more points than the vector holds returns all 30 rather than padding.
	EXPECT_EQ(guider_tail(v.mid(0, 30), 54).size(), 30);
}

TEST(GuiderStatistics, ReadsItemsAndNotesTheOptionalOnes) {
	// The has_ flags come only from items that are present: RMSE_DEC_ST and CORR_RESPONSE_RA are
	// present here, and their RA and Dec counterparts are not.
	record p = make("AGENT_GUIDER_STATS", INDIGO_NUMBER_VECTOR, {
		{ "FRAME", 12.7, nullptr }, { "DRIFT_RA", 0.25, nullptr }, { "RMSE_DEC_ST", 0.5, nullptr }, { "CORR_RESPONSE_RA", 0.1, nullptr } });
	guider_stats_t s = guider_stats_read(p.get());
	// FRAME 12.7 is cut to 12, not rounded.
	EXPECT_EQ(s.frame, 12);
	EXPECT_EQ(s.drift_ra, 0.25);
	EXPECT_TRUE(s.has_rmse_dec_st);
	EXPECT_FALSE(s.has_rmse_ra_st);
	EXPECT_TRUE(s.has_response_ra);
	EXPECT_FALSE(s.has_response_dec);
	// Without a property, FRAME reads as absent (-1).
	EXPECT_EQ(guider_stats_read(nullptr).frame, -1);
}

TEST(GuiderStatistics, LabelTextsByUnitAndRmseKind) {
	guider_stats_t s = {};
	s.drift_ra = 0.123; s.drift_dec = -1.5; s.drift_ra_s = 0.4; s.drift_dec_s = -4.8;
	s.rmse_ra = 0.31; s.rmse_dec = 0.42; s.rmse_ra_s = 1.0; s.rmse_dec_s = 1.25;
	s.rmse_ra_st = 0.11; s.rmse_dec_st = 0.22; s.rmse_ra_s_st = 0.33; s.rmse_dec_s_st = 0.44;
	s.drift_x = 1; s.drift_y = -2; s.corr_ra = 0.05; s.corr_dec = -0.125;
	const char *session = "RMSE over the whole guide session.";
	const char *fallback = "Short-term RMSE is not reported by the guider agent; showing whole-session RMSE.";
	const char *recent = "Short-term RMSE over the most recent frames.";
	// px_st and arc_st say whether the short-term RMSE exists for pixels and for arcseconds.
	// arcsec picks the unit, and mode 1 asks for short-term. Short-term is shown only when the
	// flags for the chosen unit are set; otherwise the session RMSE comes with the fallback
	// tooltip. Mode 0 always gives session values with the session tooltip.
	struct { bool px_st, arc_st, arcsec; int mode; const char *drift, *rmse, *kind, *tooltip; } cases[] = {
		{ true, true, false, 0, "+0.12  -1.50 px", "0.31  0.42 px", "(session)", session },
		{ true, true, false, 1, "+0.12  -1.50 px", "0.11  0.22 px", "(short-term)", recent },
		{ false, true, false, 1, "+0.12  -1.50 px", "0.31  0.42 px", "(session)", fallback },
		{ true, true, true, 1, "+0.40\"  -4.80\"", "0.33\"  0.44\"", "(short-term)", recent },
		{ true, false, true, 1, "+0.40\"  -4.80\"", "1.00\"  1.25\"", "(session)", fallback },
		{ true, true, true, 0, "+0.40\"  -4.80\"", "1.00\"  1.25\"", "(session)", session },
	};
	for (auto &c : cases) {
		// Both axes' flags are set together, so each case tests one unit's availability as a
		// whole.
		s.has_rmse_ra_st = s.has_rmse_dec_st = c.px_st;
		s.has_rmse_ra_s_st = s.has_rmse_dec_s_st = c.arc_st;
		guider_stats_texts t = guider_stats_label_texts(s, c.arcsec, c.mode);
		// Names the case in failure messages, for example "(short-term) arcsec mode 1".
		std::string name = std::string(c.kind) + (c.arcsec ? " arcsec" : " px") + " mode " + std::to_string(c.mode);
		EXPECT_EQ(t.drift.toStdString(), c.drift) << name;
		EXPECT_EQ(t.rmse.toStdString(), c.rmse) << name;
		EXPECT_EQ(t.kind.toStdString(), c.kind) << name;
		EXPECT_EQ(t.tooltip.toStdString(), c.tooltip) << name;
		// X/Y and correction texts keep their own units whatever the RMSE choice: two decimals,
		// with a sign in front. So -0.125 shows as -0.12.
		EXPECT_EQ(t.xy, "+1.00  -2.00 px");
		EXPECT_EQ(t.correction, "+0.05  -0.12 s");
	}
	// A label of 50 bytes at most: a huge drift is cut, not overflowing.
	s.drift_ra = 1e300;
	// 1e300 printed in full would run far past 49 characters, so this proves the text is bounded.
	EXPECT_LE(guider_stats_label_texts(s, false, 0).drift.size(), 49);
}

TEST(GuiderStatistics, CorrectionResponseTooltipsByValue) {
	// With the thresholds 0.2 and 0.4 passed below: |v| ≤ 0.2 is balanced, 0.2 < v ≤ 0.4 is
	// slightly under, and above 0.4 is under. Negative values mirror this as over-correcting. An
	// invalid value gives "Not enough data" even at 0.9.
	struct { double v; bool valid; const char *start; } cases[] = {
		{ 0.9, false, "Not enough data" },
		{ 0.2, true, "<b>Balanced:</b>" },
		{ -0.2, true, "<b>Balanced:</b>" },
		{ 0.3, true, "<b>Slightly under-correcting:</b>" },
		{ 0.4, true, "<b>Slightly under-correcting:</b>" },
		{ 0.41, true, "<b>Under-correcting:</b>" },
		{ -0.4, true, "<b>Slightly over-correcting:</b>" },
		{ -0.7, true, "<b>Over-correcting:</b>" },
	};
	for (auto &c : cases) {
		std::string tip = correction_response_tooltip(c.v, c.valid, 0.2, 0.4);
		// rfind with position 0 only matches at the start, so this is a prefix check.
		EXPECT_EQ(tip.rfind(c.start, 0), 0u) << c.v << " " << tip;
	}
}

TEST(CorrectionModes, EachModeShowsItsFieldsAndHidesTheRestOfItsAxis) {
	// For each axis and mode item: the numeric code, the two field captions, whether the second is
	// shown, and which tuning boxes are visible. A mode that belongs to the other axis gives code
	// 0, null captions and no boxes.
	struct { int axis; const char *item; int code; const char *first, *second; bool second_shown; std::vector<int> shown; } cases[] = {
		{ GUIDER_AXIS_RA, "PI_CONTROLLER", 1, "Aggressiveness (%):", "Integral gain:", true, { TUNE_AGGRESSIVITY_RA, TUNE_I_GAIN_RA } },
		{ GUIDER_AXIS_RA, "HYSTERESIS", 2, "Aggressiveness (%):", "Hysteresis (%):", true, { TUNE_HYSTERESIS_AGGRESSIVENESS_RA, TUNE_HYSTERESIS_RA } },
		{ GUIDER_AXIS_RA, "LINEAR_TREND", 3, "Aggressiveness (%):", "", false, { TUNE_LINEAR_TREND_RA } },
		{ GUIDER_AXIS_RA, "PPEC", 5, "Reactive/Prediction gain (%):", "Worm period (s):", true,
			{ TUNE_PPEC_REACTIVE_RA, TUNE_PPEC_PREDICTION_RA, TUNE_PPEC_PERIOD_RA } },
		{ GUIDER_AXIS_RA, "MKGP", 6, "Reactive/Prediction gain (%):", "Worm / Second stage period (s):", true,
			{ TUNE_MKGP_REACTIVE_RA, TUNE_MKGP_PREDICTION_RA, TUNE_MKGP_PERIOD_RA, TUNE_MKGP_PERIOD2_RA } },
		{ GUIDER_AXIS_RA, "RESIST_SWITCH", 0, nullptr, nullptr, false, {} },   // Dec only
		{ GUIDER_AXIS_DEC, "PI_CONTROLLER", 1, "Aggressiveness (%):", "Integral gain:", true, { TUNE_AGGRESSIVITY_DEC, TUNE_I_GAIN_DEC } },
		{ GUIDER_AXIS_DEC, "HYSTERESIS", 2, "Aggressiveness (%):", "Hysteresis (%):", true, { TUNE_HYSTERESIS_AGGRESSIVENESS_DEC, TUNE_HYSTERESIS_DEC } },
		{ GUIDER_AXIS_DEC, "LINEAR_TREND", 3, "Aggressiveness (%):", "", false, { TUNE_LINEAR_TREND_DEC } },
		{ GUIDER_AXIS_DEC, "RESIST_SWITCH", 4, "Aggressiveness (%):", "Fast-switch threshold (px):", true,
			{ TUNE_RESIST_SWITCH_AGGRESSIVENESS_DEC, TUNE_RESIST_SWITCH_THRESHOLD_DEC } },
		{ GUIDER_AXIS_DEC, "PPEC", 0, nullptr, nullptr, false, {} },   // RA only
	};
	for (auto &c : cases) {
		const correction_mode_row &row = correction_mode_for(c.axis, c.item);
		std::string name = std::string(c.axis == GUIDER_AXIS_RA ? "RA " : "Dec ") + c.item;
		EXPECT_EQ(row.code, c.code) << name;
		EXPECT_STREQ(row.first, c.first) << name;
		EXPECT_STREQ(row.second, c.second) << name;
		EXPECT_EQ(row.show_second, c.second_shown) << name;
		// Turns the list of box indices into the bit mask that row.shown holds, one bit per box.
		unsigned expected = 0;
		for (int b : c.shown)
			expected |= 1u << b;
		EXPECT_EQ(row.shown, expected) << name;
		// A mode never shows a box that belongs to the other axis.
		EXPECT_EQ(row.shown & ~correction_axis_boxes(c.axis), 0u) << name;
	}
	// The two axes' boxes do not overlap, and together they cover every one of the TUNE_BOXES
	// bits.
	EXPECT_EQ(correction_axis_boxes(GUIDER_AXIS_RA) & correction_axis_boxes(GUIDER_AXIS_DEC), 0u);
	EXPECT_EQ(correction_axis_boxes(GUIDER_AXIS_RA) | correction_axis_boxes(GUIDER_AXIS_DEC), (1u << TUNE_BOXES) - 1);
}

TEST(CorrectionModes, ModelLearningTexts) {
	// With no statistics, everything reads as not measured: 0% progress, "N/A", state 0 and no
	// second-stage line.
	model_learning_view none = guider_model_learning(nullptr, false);
	EXPECT_EQ(none.progress, "Model 0% complete");
	EXPECT_EQ(none.caption, "Measured period:");
	EXPECT_EQ(none.period, "N/A");
	EXPECT_EQ(none.period_state, 0);
	EXPECT_FALSE(none.show_second);

	// period_state follows learning: 100 gives 1, 40 gives 2, 0 gives 0. The strength is printed
	// as a whole number of its raw value, so 0.3 shows 0% and 0.6 shows 1%. A second period of 0
	// reads "N/A".
	struct { double learning, period2, strength2; const char *second; int second_state; int period_state; } cases[] = {
		{ 100, 480, 0.3, "480.0 s (0%)", 101, 1 },   // complete, weak second stage: dimmed
		{ 100, 480, 0.6, "480.0 s (1%)", 1, 1 },
		{ 40, 480, 0.6, "480.0 s (1%)", 2, 2 },
		{ 0, 480, 0.6, "480.0 s (1%)", 0, 0 },
		{ 100, 0, 0.6, "N/A", 0, 1 },
	};
	for (auto &c : cases) {
		record stats = make("AGENT_GUIDER_STATS", INDIGO_NUMBER_VECTOR, {
			{ "MKGP_LEARNING", c.learning, nullptr }, { "MKGP_PERIOD", 1200, nullptr },
			{ "MKGP_PERIOD2", c.period2, nullptr }, { "MKGP_STRENGTH2", c.strength2, nullptr } });
		// The second argument being true gives the plural caption and the second-stage line;
		// false, as for PPEC below, gives neither.
		model_learning_view v = guider_model_learning(stats.get(), true);
		EXPECT_EQ(v.caption, "Measured periods:");
		EXPECT_EQ(v.period, "1200.0 s") << c.learning;
		EXPECT_EQ(v.period_state, c.period_state) << c.learning;
		EXPECT_TRUE(v.show_second);
		EXPECT_EQ(v.second.toStdString(), c.second) << c.learning << " " << c.strength2;
		EXPECT_EQ(v.second_state, c.second_state) << c.learning << " " << c.strength2;
	}
	record ppec = make("AGENT_GUIDER_STATS", INDIGO_NUMBER_VECTOR, { { "PPEC_LEARNING", 37.4, nullptr }, { "PPEC_PERIOD", 0, nullptr } });
	model_learning_view p = guider_model_learning(ppec.get(), false);
	// Progress 37.4 is shown as 37%, and a period of 0 as "N/A".
	EXPECT_EQ(p.progress, "Model 37% complete");
	EXPECT_EQ(p.period, "N/A");
}

namespace {

struct log_fixture {
	// NONE is also on here, yet the header names 'Guide Camera'.
	record ccd = make("FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "NONE", 1, "No camera" }, { "CCD Guider", 1, "Guide Camera" } });
	record guider = make("FILTER_GUIDER_LIST", INDIGO_SWITCH_VECTOR, { { "NONE", 0, "No guider" }, { "Mount (guider)", 1, "Mount guider" } });
	// RA 5.5 h and Dec -5.25 deg come out as 5:30:00.0 and -5:15:00.0.
	record mount = make("AGENT_GUIDER_MOUNT_COORDINATES", INDIGO_NUMBER_VECTOR, { { "RA", 5.5, nullptr }, { "DEC", -5.25, nullptr } });
	record mode = make("AGENT_GUIDER_DETECTION_MODE", INDIGO_SWITCH_VECTOR, { { "SELECTION", 0, "Selection" }, { "DONUTS", 1, "Donuts" } });
	// In the header, RADIUS 7.6 comes out as 8 px and COUNT 3.9 as 3. EDGE_CLIPPING is absent and
	// reads as 0.
	record selection = make("AGENT_GUIDER_SELECTION", INDIGO_NUMBER_VECTOR, { { "RADIUS", 7.6, nullptr }, { "COUNT", 3.9, nullptr } });
	record settings = make("AGENT_GUIDER_SETTINGS", INDIGO_NUMBER_VECTOR, {
		{ "EXPOSURE", 1.5, nullptr }, { "DELAY", 0.25, nullptr }, { "MIN_ERROR", 0.1, nullptr }, { "MIN_PULSE", 0.02, nullptr },
		{ "MAX_PULSE", 1, nullptr }, { "SPEED_RA", 2.25, nullptr }, { "SPEED_DEC", 2.5, nullptr }, { "ANGLE", -12.5, nullptr },
		{ "AGGRESSIVITY_RA", 80, nullptr }, { "AGGRESSIVITY_DEC", 70, nullptr }, { "I_GAIN_RA", 0.5, nullptr }, { "I_GAIN_DEC", 0.25, nullptr },
		{ "STACK", 3, nullptr }, { "PPEC_REACTIVE_GAIN_RA", 60, nullptr }, { "PPEC_PREDICTION_GAIN_RA", 40, nullptr },
		{ "PPEC_PERIOD_RA", 480, nullptr }, { "RESIST_SWITCH_AGGRESSIVENESS_DEC", 110, nullptr }, { "RESIST_SWITCH_FAST_THRESHOLD_DEC", 2.5, nullptr } });
	// ra and dec are the correction-mode codes per axis, as in the table above: 1 PI, 3 linear
	// trend, 4 resist switch, 5 PPEC, and 0 for none known.
	guiding_log_inputs inputs(int ra, int dec) {
		guiding_log_inputs in = { ccd.get(), guider.get(), mount.get(), mode.get(), selection.get(), settings.get(), ra, dec, "2026-12-14 01:02:03.456" };
		return in;
	}
};

// Fourteen column names, hence thirteen commas per line.
const char *const columns = "Timestamp, X Dif, Y Dif, RA Dif, Dec Dif, RA Dif (\"), Dec Dif (\"), RMSE RA, RMSE Dec, RMSE RA (\"), RMSE Dec (\"), "
	"Ra Correction, Dec Correction, Dithering\n";

}

// Codes 5 and 4 pick the PPEC line for RA and the resist-switch line for Dec. Numbers use three
// decimals and calibration speeds four.
TEST(GuidingLog, HeaderMatchesTheGoldenLayout) {
	log_fixture f;
	EXPECT_EQ(guiding_log_header(f.inputs(5, 4)), std::string(
		"\nGuiding started at 2026-12-14 01:02:03.456\n"
		"Camera: 'Guide Camera', Guider: 'Mount guider'\n"
		"Mount Coordinates: RA = 5:30:00.0, Dec = -5:15:00.0\n"
		"Method: 'Donuts', Parameters: Radius = 8 px, Star count = 3, Edge clipping = 0 px\n"
		"Guider Settings: Exp = 1.500 s, Delay = 0.250 s, Min Error = 0.100 px, Min Pulse = 0.020 s, Max Pulse = 1.000 s\n"
		"Calibration: RA = 2.2500 px/s, Dec = 2.5000 px/s, Angle = -12.500 deg\n"
		"RA Settings [PPEC]: Reactive Gain = 60.000 %, Predictive Gain = 40.000 %, Worm Period = 480.000 s\n"
		"Dec Settings [Resist Switch]: Aggr = 110.000 %, Fast-switch Threshold = 2.500 px\n") + columns);

	// PI on both axes shares the stack, written as a whole number.
	std::string pi = guiding_log_header(f.inputs(1, 1));
	EXPECT_NE(pi.find("RA Settings [PI]: Aggr = 80.000 %, I Gain = 0.500, PI Stack = 3\n"), std::string::npos) << pi;
	EXPECT_NE(pi.find("Dec Settings [PI]: Aggr = 70.000 %, I Gain = 0.250, PI Stack = 3\n"), std::string::npos) << pi;
	// Code 0 on both axes gives the "[Unknown]" line for each.
	std::string unknown = guiding_log_header(f.inputs(0, 0));
	EXPECT_NE(unknown.find("RA Settings [Unknown]: Correction algorithm not available\nDec Settings [Unknown]: Correction algorithm not available\n"),
		std::string::npos) << unknown;
}

TEST(GuidingLog, MissingPropertiesShortenTheHeader) {
	log_fixture f;
	guiding_log_inputs in = f.inputs(1, 1);
	in.detection_mode = nullptr;
	in.mount_coordinates = nullptr;
	in.guider_list = nullptr;
	// Without detection mode, mount and guider list, the expected header keeps only the start and
	// camera lines before the columns. The guider name reads as empty.
	EXPECT_EQ(guiding_log_header(in), std::string("\nGuiding started at 2026-12-14 01:02:03.456\nCamera: 'Guide Camera', Guider: ''\n") + columns);
	// Settings missing: every value 0, the lines still there.
	in = f.inputs(3, 3);
	in.settings = nullptr;
	in.selection = nullptr;
	std::string h = guiding_log_header(in);
	// A missing selection drops the Method line even though the detection mode is present.
	EXPECT_EQ(h.find("Method:"), std::string::npos) << h;
	EXPECT_NE(h.find("Guider Settings: Exp = 0.000 s, Delay = 0.000 s, Min Error = 0.000 px, Min Pulse = 0.000 s, Max Pulse = 0.000 s\n"), std::string::npos) << h;
	// Code 3 on both axes writes one Aggr value per axis, here 0 because the settings are missing.
	EXPECT_NE(h.find("RA Settings [Linear Trend]: Aggr = 0.000 %\nDec Settings [Linear Trend]: Aggr = 0.000 %\n"), std::string::npos) << h;
}

// FRAME and PHASE a server got wrong: cut at the int range, absent when
// they are no number (a FRAME outside the int range must not read as a new run).
TEST(GuiderStatistics, FrameAndPhaseOutsideTheIntRange) {
	// The same value is given as FRAME and PHASE. Out-of-range values clamp to INT_MAX or INT_MIN.
	// NaN makes FRAME absent (-1) and PHASE 0, and 41.9 is cut to 41.
	struct {
		double value;
		int frame, phase;
	} cases[] = {
		{ 3e9, INT_MAX, INT_MAX }, { -3e9, INT_MIN, INT_MIN }, { 1e300, INT_MAX, INT_MAX }, { -INFINITY, INT_MIN, INT_MIN },
		{ NAN, -1, 0 }, { 41.9, 41, 41 },
	};
	for (auto &c : cases) {
		record p = make("AGENT_GUIDER_STATS", INDIGO_NUMBER_VECTOR, { { "FRAME", c.value, nullptr }, { "PHASE", c.value, nullptr } });
		guider_stats_t s = guider_stats_read(p.get());
		EXPECT_EQ(s.frame, c.frame) << c.value;
		EXPECT_EQ(s.phase, c.phase) << c.value;
	}
	// The guiding log's header takes the selection's numbers the same way.
	log_fixture f;
	// RADIUS clamps to INT_MAX, a NaN COUNT becomes 0, and EDGE_CLIPPING clamps to INT_MIN.
	f.selection = make("AGENT_GUIDER_SELECTION", INDIGO_NUMBER_VECTOR, { { "RADIUS", 1e300, nullptr }, { "COUNT", NAN, nullptr }, { "EDGE_CLIPPING", -3e9, nullptr } });
	std::string h = guiding_log_header(f.inputs(1, 1));
	EXPECT_NE(h.find("Radius = 2147483647 px, Star count = 0, Edge clipping = -2147483648 px\n"), std::string::npos) << h;
}

TEST(GuidingLog, RecordFollowsTheColumns) {
	guider_stats_t s = {};
	s.drift_x = 0.1234; s.drift_y = -0.5; s.drift_ra = 1; s.drift_dec = -1; s.drift_ra_s = 3.2; s.drift_dec_s = -3.2;
	s.rmse_ra = 0.25; s.rmse_dec = 0.5; s.rmse_ra_s = 0.8; s.rmse_dec_s = 1.6; s.corr_ra = 0.0625; s.corr_dec = -0.125;
	// The timestamp is quoted, the values follow in column order with three decimals (0.0625 shows
	// as 0.062), and dithering is written as 1 or 0.
	EXPECT_EQ(guiding_log_record("2026-12-14 01:02:04.000", s, true),
		"\"2026-12-14 01:02:04.000\", 0.123, -0.500, 1.000, -1.000, 3.200, -3.200, 0.250, 0.500, 0.800, 1.600, 0.062, -0.125, 1\n");
	// As many fields as the column line names.
	std::string line = guiding_log_record("t", s, false);
	// The record must have as many fields as the column line, so their comma counts match.
	EXPECT_EQ(std::count(line.begin(), line.end(), ','), std::count(columns, columns + strlen(columns), ','));
	EXPECT_EQ(line.substr(line.size() - 4), ", 0\n");
}
