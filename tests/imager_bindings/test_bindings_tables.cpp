// Number formats, spin-box configuration, server rules, dispatch rows and
// write forms, each as a table of cases.
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch_table.h"
#include "number_format.h"
#include "server_rules.h"
#include "spin_config.h"
#include "star_selection.h"
#include "write_forms.h"

// Table-driven tests of the binding helpers: number formatting, spin-box configuration from INDIGO
// number items, reading a star selection, server rules, dispatch rows and write forms. Each row
// pairs an input with its expected result, and the loop streams the input into the failure
// message. Properties are built by hand with calloc and indigo_property_size, so the test chooses
// every item count and value, including NaN and infinities. The cases aim at boundaries:
// non-finite numbers, values outside the int range, unusable format strings and unknown names.
TEST(NumberFormat, HostileFormatsFallBackToG) {
	// Every format that is not a single plain numeric conversion is expected to give the %g result
	// "2.5". That covers %n, %s, %d, huge width or precision, two conversions, length or *
	// modifiers, an empty string and no conversion. Usable formats apply as written: %.2f gives
	// 2.50 and %% stays a literal percent sign.
	struct { const char *format; const char *expected; } cases[] = {
		{ "%n", "2.5" }, { "%s", "2.5" }, { "%d", "2.5" }, { "%1000000f", "2.5" }, { "%.1000f", "2.5" },
		{ "%f%f", "2.5" }, { "%lf", "2.5" }, { "%*f", "2.5" }, { "", "2.5" }, { "abc", "2.5" }, { "%", "2.5" },
		{ "%.2f", "2.50" }, { "%5.1f", "  2.5" }, { "%g", "2.5" }, { "T=%.1f%%", "T=2.5%" }, { "%+e", "+2.500000e+00" },
	};
	for (auto &c : cases) {
		char out[64];
		EXPECT_STREQ(format_number(out, sizeof(out), c.format, 2.5), c.expected) << c.format;
	}
	char out[64];
	// A null format also falls back to %g.
	EXPECT_STREQ(format_number(out, sizeof(out), nullptr, 2.5), "2.5");
	// %m gives sexagesimal output: 12.5 becomes 12 hours and 0.5 x 60 = 30 minutes.
	EXPECT_STREQ(format_number(out, sizeof(out), "%10.6m", 12.5), "12:30:00.00");
}

// Zero-initialised, so every field the test leaves alone is 0. snprintf cuts each string to its
// field size.
static indigo_item number_item(const char *label, const char *format, double min, double max, double step, double value) {
	indigo_item item = {};
	snprintf(item.name, sizeof(item.name), "%s", "V");
	snprintf(item.label, sizeof(item.label), "%s", label);
	snprintf(item.number.format, sizeof(item.number.format), "%s", format);
	item.number.min = min;
	item.number.max = max;
	item.number.step = step;
	item.number.value = value;
	return item;
}

TEST(SpinConfig, IntegerRangesStayInsideTheIntRange) {
	// In the rows, 0.25 becomes step 1 and 7.9 truncates to 7. A value of 20 above max 10 widens
	// max to 20, and -3.7 below min 5 widens min to -3. All-NaN gives 0, 0, 1, 0.
	struct { double min, max, step, value; int e_min, e_max, e_step, e_value; } cases[] = {
		{ 0, 100, 1, 50, 0, 100, 1, 50 },
		{ 0, 100, 0.25, 7.9, 0, 100, 1, 7 },            // step below 1 becomes 1; truncation
		{ -1e300, 1e300, 10, 0, INT_MIN, INT_MAX, 10, 0 },
		{ 0, INFINITY, 1, 3, 0, 3, 1, 3 },              // a non-finite bound falls back to the value
		{ NAN, NAN, NAN, NAN, 0, 0, 1, 0 },
		{ 0, 10, -5, 20, 0, 20, 1, 20 },                // widened to hold the value
		{ 5, 10, 1, -3.7, -3, 10, 1, -3 },
	};
	for (auto &c : cases) {
		indigo_item item = number_item("L", "%g", c.min, c.max, c.step, c.value);
		// The first argument is the spin box's current state {min 0, max 99, step 1, value 0}. The
		// third is true throughout this integer-range test.
		spin_config s = spin_config_for({ 0, 99, 1, 0 }, &item, true);
		EXPECT_EQ((int)s.target.minimum, c.e_min) << c.min;
		EXPECT_EQ((int)s.target.maximum, c.e_max) << c.max;
		EXPECT_EQ((int)s.target.step, c.e_step) << c.step;
		EXPECT_EQ((int)s.target.value, c.e_value) << c.value;
	}
	// spin_int clamps to the int range and maps NaN to 0.
	EXPECT_EQ(spin_int(3e9), INT_MAX);
	EXPECT_EQ(spin_int(-3e9), INT_MIN);
	EXPECT_EQ(spin_int(NAN), 0);
}

TEST(SpinConfig, SameRangeMovesOnlyTheValueAndKeepsTheTooltip) {
	indigo_item item = number_item("Exposure", "%.2f", 0, 10, 0.5, 3);
	// Starting from a different state, the first call also sets the tooltip.
	spin_config first = spin_config_for({ 0, 99, 1, 0 }, &item, false);
	EXPECT_TRUE(first.set_tooltip);
	// Feeding back its own target must request no change at all.
	spin_config again = spin_config_for(first.target, &item, false);
	EXPECT_FALSE(again.set_minimum || again.set_maximum || again.set_step || again.set_value || again.set_tooltip);
	item.number.value = 4;
	spin_config moved = spin_config_for(first.target, &item, false);
	EXPECT_TRUE(moved.set_value);
	EXPECT_FALSE(moved.set_tooltip);
	// 1e-16 is below half of a double's spacing near 4 (about 4.4e-16), so the value is still
	// exactly 4 and no update is requested.
	item.number.value = 4 + 1e-16;
	EXPECT_FALSE(spin_config_for(moved.target, &item, false).set_value);
}

TEST(SpinConfig, TooltipsUseTheItemsOwnNumbersAndKeepPercentLabels) {
	// The range and step are printed with the item's own format. Unusable formats fall back to %g,
	// and a "%" in the label is kept literally.
	struct { const char *label, *format; double min, max, step; const char *expected; } cases[] = {
		{ "Aggressiveness (%)", "%.0f", 0, 100, 1, "Aggressiveness (%), range: [0, 100] step: 1" },
		{ "RA", "%10.6m", 0, 24, 1, "RA, range: [0:00:00.00, 24:00:00.00] step: 1:00:00.00" },
		{ "Gain", "%n", 0, 500, 1, "Gain, range: [0, 500] step: 1" },
		{ "Gain", "%1000000f", 0, 500, 1, "Gain, range: [0, 500] step: 1" },
	};
	for (auto &c : cases) {
		indigo_item item = number_item(c.label, c.format, c.min, c.max, c.step, 0);
		char tip[512];
		spin_tooltip(tip, sizeof(tip), &item);
		EXPECT_STREQ(tip, c.expected) << c.format;
	}
}

// A selection of X, Y, COUNT, RADIUS and extra stars X_j, Y_j for j from 2 to
// extras + 1 (all above 0, X_3 at 0).
static std::vector<indigo_item> selection_items(double count, double radius, int extras) {
	std::vector<indigo_item> items(4);
	const char *names[] = { "X", "Y", "COUNT", "RADIUS" };
	double values[] = { 10, 20, count, radius };
	for (int i = 0; i < 4; i++) {
		snprintf(items[i].name, sizeof(items[i].name), "%s", names[i]);
		items[i].number.value = values[i];
	}
	// With 1200 extras this adds X_2 to Y_1201, which is 2400 items.
	for (int j = 2; j <= extras + 1; j++)
		for (const char *axis : { "X", "Y" }) {
			indigo_item item = {};
			snprintf(item.name, sizeof(item.name), "%s_%d", axis, j);
			// Each extra coordinate equals its index j, except X_3, which is 0.
			item.number.value = j == 3 && axis[0] == 'X' ? 0 : j;
			items.push_back(item);
		}
	return items;
}

TEST(StarSelection, CountAndRadiusAreBoundedWhateverTheServerSends) {
	// Count truncates and is capped at 1000, while NaN or a negative count gives 0. Extras go up
	// to count - 1, minus X_3. For example, 3.9 gives 3 stars, whose extras X_2 and X_3 leave 1,
	// and 2e7 leaves 998. Radius sizes: 7.6 gives 16, 0.4 gives 2, and 1e300 gives 2000001.
	struct {
		double count, radius;
		int stars, extra, size;
	} cases[] = {
		{ 3.9, 7.6, 3, 1, 16 },              // X_3 at 0 is no star
		{ 2e7, 0.4, 1000, 998, 2 },
		{ 2147483647, 0, 1000, 998, 1 },
		{ 1e10, -5, 1000, 998, 1 },
		{ NAN, 1e300, 0, 0, 2000001 },
		{ -3, NAN, 0, 0, 1 },
		{ INFINITY, INFINITY, 0, 0, 1 },
	};
	for (auto &c : cases) {
		std::vector<indigo_item> items = selection_items(c.count, c.radius, 1200);
		// The property is sized for exactly the generated items and freed before the checks on s.
		indigo_property *p = (indigo_property *)calloc(1, indigo_property_size((int)items.size()));
		p->count = (int)items.size();
		memcpy(p->items, items.data(), items.size() * sizeof(indigo_item));
		star_selection s = read_star_selection(p);
		free(p);
		EXPECT_EQ(s.count, c.stars) << c.count;
		EXPECT_EQ(s.extra.size(), c.extra) << c.count;
		EXPECT_EQ(s.size, c.size) << c.radius;
		EXPECT_EQ(s.x, 10);
		EXPECT_EQ(s.y, 20);
	}
	// A null property still yields a count of 1.
	EXPECT_EQ(read_star_selection(nullptr).count, 1);
}

// Positions that are no numbers draw nothing at infinity: the main star at 0,
// an extra star only with both coordinates finite and above 0.
TEST(StarSelection, PositionsThatAreNotFiniteCountAsZero) {
	// Non-finite X, Y and EDGE_CLIPPING are read as 0. Of the extras, X_2 at infinity drops star 2
	// and X_3/Y_3 is kept. X_04/Y_04 and X_4 with a NaN Y_4 add nothing, which leaves one extra
	// star.
	struct { const char *name; double value; } values[] = {
		{ "X", NAN }, { "Y", INFINITY }, { "COUNT", 4 }, { "EDGE_CLIPPING", -INFINITY },
		{ "X_2", INFINITY }, { "Y_2", 5 }, { "X_3", 7 }, { "Y_3", 8 }, { "X_04", 9 }, { "Y_04", 9 }, { "X_4", 3 }, { "Y_4", NAN },
	};
	int n = (int)(sizeof(values) / sizeof(values[0]));
	indigo_property *p = (indigo_property *)calloc(1, indigo_property_size(n));
	p->count = n;
	for (int i = 0; i < n; i++) {
		snprintf(p->items[i].name, sizeof(p->items[i].name), "%s", values[i].name);
		p->items[i].number.value = values[i].value;
	}
	star_selection s = read_star_selection(p);
	free(p);
	EXPECT_EQ(s.x, 0);
	EXPECT_EQ(s.y, 0);
	EXPECT_EQ(s.edge_clipping, 0);
	ASSERT_EQ(s.extra.size(), 1);
	EXPECT_EQ(s.extra[0], QPointF(7, 8));
}

TEST(ServerRules, VersionsAndAgentKinds) {
	// The table sets the line: 3.0 needs build 5 or more, while 3.1-0 and 2.0-300 pass and 1.9-10
	// fails. Empty, unparsable and null strings count as not recent.
	struct { const char *version; bool recent; } versions[] = {
		{ "2.0-300", true }, { "3.0-4", false }, { "3.0-0", false }, { "3.0-5", true }, { "1.9-10", false },
		{ "", false }, { "garbage", false }, { "3.1-0", true }, { nullptr, false },
	};
	for (auto &v : versions)
		EXPECT_EQ(indigo_version_recent_enough(v.version), v.recent) << (v.version ? v.version : "null");
	// The kind comes from the name before any " @ host" part, and "Configuration agent" in lower
	// case still matches. Devices that are not agents get AGENT_NONE.
	struct { const char *device; agent_kind kind; } kinds[] = {
		{ "Imager Agent", AGENT_IMAGER }, { "Imager Agent @ host", AGENT_IMAGER }, { "Guider Agent", AGENT_GUIDER },
		{ "Mount Agent @ a", AGENT_MOUNT }, { "Astrometry Agent", AGENT_SOLVER }, { "Platesolver Agent", AGENT_SOLVER },
		{ "Scripting Agent", AGENT_SCRIPTING }, { "Configuration agent", AGENT_CONFIGURATION },
		{ "CCD Imager Simulator", AGENT_NONE }, { "Server", AGENT_NONE },
	};
	for (auto &k : kinds)
		EXPECT_EQ(agent_kind_of(k.device), k.kind) << k.device;
	EXPECT_TRUE(is_server_device("Server @ host"));
	// A shorter prefix of "Server" is not a server device.
	EXPECT_FALSE(is_server_device("Serve"));
}

TEST(ServerRules, DriversToLoad) {
	bool load[SERVER_DRIVERS];
	// Without a drivers property, every driver is marked for loading.
	server_drivers_to_load(nullptr, load);
	for (bool l : load)
		EXPECT_TRUE(l);
	// Room for the header plus three items, which is what indigo_property_size(3) is used for
	// elsewhere.
	size_t size = sizeof(indigo_property) + 3 * sizeof(indigo_item);
	indigo_property *drivers = (indigo_property *)calloc(1, size);
	drivers->count = 3;
	strcpy(drivers->items[0].name, "indigo_agent_imager");
	drivers->items[0].sw.value = true;
	strcpy(drivers->items[1].name, "indigo_agent_mount");
	drivers->items[1].sw.value = false;
	strcpy(drivers->items[2].name, "indigo_agent_scripting");
	drivers->items[2].sw.value = true;
	server_drivers_to_load(drivers, load);
	// The expected flags follow the order of server_driver_names and depend on the three switches
	// set above.
	bool expected[SERVER_DRIVERS] = { false, true, true, true, false };
	for (int i = 0; i < SERVER_DRIVERS; i++)
		EXPECT_EQ(load[i], expected[i]) << server_driver_names[i];
	free(drivers);
}

TEST(DispatchTable, RowsAreFoundByAgentPropertyAndEvent) {
	struct { agent_kind agent; const char *property; int rows; int widget; } cases[] = {
		{ AGENT_IMAGER, "FILTER_CCD_LIST", 3, SELECTOR_IMAGER_CAMERA },   // and the focus and capture tabs' camera rows
		{ AGENT_GUIDER, "FILTER_CCD_LIST", 2, SELECTOR_GUIDER_CAMERA },   // and the guide tab's camera row
		{ AGENT_GUIDER, "CCD_MODE", 1, SELECTOR_GUIDER_FRAME },
		{ AGENT_IMAGER, "CCD_MODE", 1, SELECTOR_CAMERA_MODE },
		{ AGENT_MOUNT, "FILTER_CCD_LIST", 0, -1 },
		{ AGENT_IMAGER, "NO_SUCH_PROPERTY", 0, -1 },
	};
	for (auto &c : cases) {
		// rows[0] is compared with the selector slot. Any further rows for the same property come
		// after it.
		auto rows = find_dispatch_rows(c.agent, c.property, ON_DEFINE);
		ASSERT_EQ((int)rows.size(), c.rows) << c.property;
		if (c.rows) {
			EXPECT_EQ(rows[0]->widget, c.widget);
		}
	}
	// Every selector slot has exactly one row.
	int seen[SELECTOR_SLOTS] = {};
	// Every selector slot must have exactly one UPDATE_SELECTOR row.
	for (const dispatch_row &row : dispatch_rows()) {
		if (row.updater == UPDATE_SELECTOR)
			seen[row.widget]++;
	}
	for (int s = 0; s < SELECTOR_SLOTS; s++)
		EXPECT_EQ(seen[s], 1) << s;
}

TEST(WriteForms, HelpersNameTheirItemsInRequestOrder) {
	struct { const char *helper, *property; std::string items; } cases[] = {
		{ "change_ccd_frame", "CCD_FRAME", "LEFT TOP WIDTH HEIGHT" },
		{ "change_agent_imager_batch", "AGENT_IMAGER_BATCH", "EXPOSURE DELAY COUNT" },
		{ "change_ccd_bin", "CCD_BIN", "HORIZONTAL VERTICAL" },
		{ "change_agent_imager_focus", "AGENT_IMAGER_FOCUS", "ITERATIVE_INITIAL ITERATIVE_FINAL U_CURVE_STEP U_CURVE_SAMPLES STACK REPEAT DELAY" },
		{ "change_agent_imager_focus_with_backlash", "AGENT_IMAGER_FOCUS", "ITERATIVE_INITIAL ITERATIVE_FINAL U_CURVE_STEP U_CURVE_SAMPLES STACK REPEAT DELAY BACKLASH" },
		{ "change_agent_platesolver_hints", "AGENT_PLATESOLVER_HINTS", "RA DEC RADIUS SCALE PARITY DOWNSAMPLE DEPTH CPULIMIT" },
		{ "change_geographic_coordinates", "GEOGRAPHIC_COORDINATES", "LONGITUDE LATITUDE" },
		{ "change_ccd_frame_type", "CCD_FRAME_TYPE", "" },
	};
	for (auto &c : cases) {
		const write_form *form = find_write_form(c.helper);
		ASSERT_NE(form, nullptr) << c.helper;
		EXPECT_STREQ(form->property, c.property);
		std::string items;
		// The items are joined with single spaces, so the order of the list is what gets compared.
		for (const char *item : form->items)
			items += (items.empty() ? "" : " ") + std::string(item);
		EXPECT_EQ(items, c.items) << c.helper;
	}
	EXPECT_EQ(find_write_form("no_such_helper"), nullptr);
	// Wrong value counts are refused before anything is sent.
	write_values two;
	// Two numbers for a four-item form are refused, and send_write_helper returns false.
	two.numbers = { 1, 2 };
	EXPECT_FALSE(send_write_helper("change_ccd_frame", "Imager Agent", two));
}

TEST(WriteForms, GuiderClearItemsAndLocalModePrefix) {
	bool cut = false;
	// Each star adds an X and a Y item, the first star without a suffix.
	auto items = guider_selection_clear_items(3, &cut);
	EXPECT_EQ(items, (std::vector<std::string>{ "X", "Y", "X_2", "Y_2", "X_3", "Y_3" }));
	EXPECT_FALSE(cut);
	// 30 stars are cut to 50 items, that is 25 stars, and cut is set.
	EXPECT_EQ(guider_selection_clear_items(30, &cut).size(), 50u);
	EXPECT_TRUE(cut);
	EXPECT_TRUE(guider_selection_clear_items(0, &cut).empty());
	// %o is replaced by the object name. Without %o the name is appended after "_", and "unknown"
	// adds no name. "_idx%3I_%M" always ends the prefix.
	EXPECT_EQ(local_mode_prefix("%o_%-D_%F_%C", "M42"), "M42_%-D_%F_%C_idx%3I_%M");
	EXPECT_EQ(local_mode_prefix("T", "M42"), "T_M42_idx%3I_%M");
	EXPECT_EQ(local_mode_prefix("T", "unknown"), "T_idx%3I_%M");
}
