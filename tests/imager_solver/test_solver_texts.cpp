// Solver tab texts: the status line of each solution state, the result
// labels, the hints sent and the rule that keeps a solution off newer frames.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>

#include "../imager_client/records.h"
#include "solver_texts.h"

// Seeds the text with the sentinel "(unchanged)", so a case where solver_status_text leaves the
// string alone shows up as that sentinel; the function's return value is ignored here.
static std::string status(int property_state, int state, double scale) {
	solver_wcs w;
	w.state = state;
	w.scale = scale;
	std::string text = "(unchanged)";
	solver_status_text(property_state, w, &text);
	return text;
}

// In OK state a scale above 0 means "Solved" and 0 means "Idle", except a state-5 solution
// (Slewing) and a state-3 one, which leaves the text alone; ALERT tells a failed sync (scale
// present) from no solution (scale 0); BUSY names the step from the solution state, with -1 and 2
// both "Solving frame"; IDLE changes nothing.
TEST(SolverTexts, StatusLineForEachState) {
	struct {
		int property_state, state;
		double scale;
		const char *text;
	} cases[] = {
		{ INDIGO_OK_STATE, 0, 0.0003, "<img src=\":resource/led-green.png\"> Solved" },
		{ INDIGO_OK_STATE, 0, 0, "<img src=\":resource/led-grey.png\"> Idle" },
		{ INDIGO_OK_STATE, 5, 0, "<img src=\":resource/led-orange.png\"> Slewing telescope" },
		{ INDIGO_OK_STATE, 3, 0.0003, "(unchanged)" },
		{ INDIGO_ALERT_STATE, 0, 0.0003, "<img src=\":resource/led-red.png\"> Sync failed" },
		{ INDIGO_ALERT_STATE, 0, 0, "<img src=\":resource/led-red.png\"> No solution" },
		{ INDIGO_BUSY_STATE, -1, 0, "<img src=\":resource/led-orange.png\"> Solving frame" },
		{ INDIGO_BUSY_STATE, 2, 0, "<img src=\":resource/led-orange.png\"> Solving frame" },
		{ INDIGO_BUSY_STATE, 3, 0, "<img src=\":resource/led-orange.png\"> Syncing telescope" },
		{ INDIGO_BUSY_STATE, 4, 0, "<img src=\":resource/led-orange.png\"> Centering telescope" },
		{ INDIGO_BUSY_STATE, 5, 0, "<img src=\":resource/led-orange.png\"> Slewing telescope" },
		{ INDIGO_BUSY_STATE, 1, 0, "<img src=\":resource/led-orange.png\"> Waiting for image" },
		{ INDIGO_IDLE_STATE, 0, 0.0003, "(unchanged)" },
	};
	// The failure message carries the property state and solution state so a failing row can be
	// found.
	for (auto &c : cases)
		EXPECT_EQ(status(c.property_state, c.state, c.scale), c.text) << c.property_state << "/" << c.state;
}

TEST(SolverTexts, ResultLabelsFromTheSolution) {
	// Item order matters: the values array below is written by index into these nine items.
	record_ptr p = make_record("Astrometry Agent", "AGENT_PLATESOLVER_WCS", INDIGO_NUMBER_VECTOR,
		{ { "STATE", nullptr, false }, { "RA", nullptr, false }, { "DEC", nullptr, false }, { "ANGLE", nullptr, false }, { "WIDTH", nullptr, false },
			{ "HEIGHT", nullptr, false }, { "SCALE", nullptr, false }, { "PARITY", nullptr, false }, { "INDEX", nullptr, false } }, INDIGO_OK_STATE);
	// RA is in hours, 5 + 35/60 + 17.2/3600 = 5h 35' 17.2"; DEC -5.391° gives 0.391 × 60 = 23.46',
	// and 0.46 × 60 = 27.6"; SCALE 1/3600 degrees per pixel gives 1.000"/px; WIDTH and HEIGHT make
	// the size label.
	double values[] = { 0, 5 + 35 / 60.0 + 17.2 / 3600, -5.391, 30.25, 1.5, 1.0, 1.0 / 3600, -1, 4107 };
	for (int i = 0; i < p->count; i++)
		p->items[i].number.value = values[i];
	solver_wcs w = read_solver_wcs(p.get());
	EXPECT_EQ(w.state, 0);
	EXPECT_EQ(w.parity, -1);
	solver_labels l = solver_result_labels(w);
	EXPECT_EQ(l.ra, "5h 35' 17.2\"");
	EXPECT_EQ(l.dec, "-5° 23' 27.6\"");
	EXPECT_EQ(l.angle, "30.250°");
	EXPECT_EQ(l.scale, "1.000\"/px");
	EXPECT_EQ(l.size, "1.500° x 1.000°");
	EXPECT_EQ(l.parity, "negative");
	EXPECT_EQ(l.index, "4107");
	// Parity 0 has no sign to report, so its label is "N/A".
	w.parity = 0;
	EXPECT_EQ(solver_result_labels(w).parity, "N/A");

	// A record with no items still reads, with state defaulting to -1.
	record_ptr empty = make_record("Astrometry Agent", "AGENT_PLATESOLVER_WCS", INDIGO_NUMBER_VECTOR, {}, INDIGO_OK_STATE);
	EXPECT_EQ(read_solver_wcs(empty.get()).state, -1) << "a missing STATE";
}

// A solution whose scale is not above 0 is no solution: it is not shown as
// solved and never goes on a frame (a negative scale would mirror every
// position through the centre of the sky).
TEST(SolverTexts, ScaleNotAboveZeroOrANonFiniteSolutionIsNoSolution) {
	struct {
		double scale, read;
		const char *status;
		// The default RA 10/15 is in hours; the last two rows override RA with NaN, and DEC with
		// infinity, to show that a non-finite position also reads as scale 0 even when the scale
		// itself is valid.
		double ra = 10 / 15.0, dec = -5;
	} cases[] = {
		{ 1.0 / 3600, 1.0 / 3600, "Solved" }, { -1.0 / 3600, 0, "Idle" }, { NAN, 0, "Idle" }, { -INFINITY, 0, "Idle" }, { 0, 0, "Idle" },
		{ INFINITY, 0, "Idle" }, { 1.0 / 3600, 0, "Idle", NAN }, { 1.0 / 3600, 0, "Idle", 1, INFINITY },
	};
	for (auto &c : cases) {
		record_ptr p = make_record("Astrometry Agent", "AGENT_PLATESOLVER_WCS", INDIGO_NUMBER_VECTOR,
			{ { "STATE", nullptr, false }, { "RA", nullptr, false }, { "DEC", nullptr, false }, { "SCALE", nullptr, false } }, INDIGO_OK_STATE);
		double values[] = { 0, c.ra, c.dec, c.scale };
		for (int i = 0; i < p->count; i++)
			p->items[i].number.value = values[i];
		solver_wcs w = read_solver_wcs(p.get());
		// The scale read back is kept only if positive and finite with a finite position,
		// otherwise 0.
		EXPECT_EQ(w.scale, c.read) << c.scale;
		std::string text;
		ASSERT_TRUE(solver_status_text(INDIGO_OK_STATE, w, &text));
		EXPECT_NE(text.find(c.status), std::string::npos) << c.scale << ": " << text;
		// Both frame ids are 7, so only the scale decides whether the solution is attached.
		EXPECT_EQ(solution_belongs_to_frame(INDIGO_OK_STATE, w.scale, 7, 7), c.read > 0) << c.scale;
	}
}

// STATE and PARITY from a server become ints within the int range, NaN as 0.
TEST(SolverTexts, StateAndParityPastTheIntRangeAreBounded) {
	// The conversion maps NaN to 0, saturates at INT_MIN/INT_MAX and truncates toward zero, so
	// -1.5 gives -1 and 2.7 gives 2.
	struct {
		double value;
		int read;
	} cases[] = { { NAN, 0 }, { INFINITY, INT_MAX }, { -INFINITY, INT_MIN }, { 1e10, INT_MAX }, { -1e10, INT_MIN },
		{ 2147483647.0, INT_MAX }, { -1.5, -1 }, { 2.7, 2 } };
	for (auto &c : cases) {
		record_ptr p = make_record("Astrometry Agent", "AGENT_PLATESOLVER_WCS", INDIGO_NUMBER_VECTOR,
			{ { "STATE", nullptr, false }, { "PARITY", nullptr, false } }, INDIGO_OK_STATE);
		// One value goes to both items, so STATE and PARITY must be converted the same way.
		p->items[0].number.value = p->items[1].number.value = c.value;
		solver_wcs w = read_solver_wcs(p.get());
		EXPECT_EQ(w.state, c.read) << c.value;
		EXPECT_EQ(w.parity, c.read) << c.value;
	}
}

TEST(SolverTexts, HintsSentInOrderWithTheScaleInDegrees) {
	std::vector<double> v;
	// RA is trimmed of spaces and read as hours: 5 + 35/60 + 17.2/3600 = 5.588111; DEC -5:23:28
	// negates the whole value, -(5 + 23/60 + 28/3600) = -5.391111; the scale in arcsec/px is
	// divided by 3600.
	ASSERT_TRUE(solver_hint_values(" 5:35:17.2 ", "-5:23:28", 2, -0.1, 1, 2, 40, 60, &v));
	ASSERT_EQ(v.size(), 8u);
	EXPECT_NEAR(v[0], 5.588111, 1e-6);
	EXPECT_NEAR(v[1], -5.391111, 1e-6);
	EXPECT_EQ(v[2], 2);
	EXPECT_LT(v[3], 0) << "-0.1 (the camera's scale) goes out as a small negative number";
	EXPECT_NEAR(v[3], -0.1 / 3600, 1e-12);
	EXPECT_EQ((std::vector<double>(v.begin() + 4, v.end())), (std::vector<double>{ 1, 2, 40, 60 }));
	// A zero scale stays exactly 0 after conversion.
	ASSERT_TRUE(solver_hint_values("0", "0", 0, 0, 0, 0, 0, 0, &v));
	EXPECT_EQ(v[3], 0);
	// Copy taken so the failed calls below can be shown to leave the output vector untouched.
	std::vector<double> kept = v;
	EXPECT_FALSE(solver_hint_values("", "10", 0, 0, 0, 0, 0, 0, &v)) << "an empty RA is not sent as NaN";
	EXPECT_FALSE(solver_hint_values("1", "north", 0, 0, 0, 0, 0, 0, &v));
	EXPECT_EQ(v, kept);
}

// A solution is attached only when the property is OK, the scale is above 0 and the solved frame
// id is non-zero and matches the frame shown.
TEST(SolverTexts, SolutionOnlyOnTheSolvedFrameWhenFinal) {
	struct {
		int state;
		double scale;
		uint64_t solved, shown;
		bool attach;
	} cases[] = {
		{ INDIGO_OK_STATE, 0.0003, 7, 7, true },
		{ INDIGO_OK_STATE, 0.0003, 7, 8, false },  // a newer frame came
		{ INDIGO_OK_STATE, 0, 7, 7, false },       // no solution
		{ INDIGO_BUSY_STATE, 0.0003, 7, 7, false }, // not final
		{ INDIGO_ALERT_STATE, 0.0003, 7, 7, false },
		{ INDIGO_OK_STATE, 0.0003, 0, 0, false },  // no frame taken at the start
	};
	for (auto &c : cases)
		EXPECT_EQ(solution_belongs_to_frame(c.state, c.scale, c.solved, c.shown), c.attach) << c.state << " " << c.solved << "/" << c.shown;
}
