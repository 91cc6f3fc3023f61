// The action catalogue: its tables, queries and run-time updates.
#include "sequence_item_model.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using namespace SequenceParameterType;

// Every test shares this one catalogue instance, so a test that changes it must restore what it
// changed.
const SequenceItemModel &model() {
	return SequenceItemModel::instance();
}

// While alive, records each catalogue change signal as a line of text: the change kind, action,
// parameter index and new values. Expected logs can then be written as plain strings.
struct signal_log {
	QStringList lines;
	QList<QMetaObject::Connection> connections;

	signal_log() {
		SequenceItemModel *m = &SequenceItemModel::instance();
		connections << QObject::connect(m, &SequenceItemModel::numericRangeChanged, [this](QString t, int i, double a, double b) {
			lines << QStringLiteral("range %1 %2 %3 %4").arg(t).arg(i).arg(a).arg(b);
		});
		connections << QObject::connect(m, &SequenceItemModel::numericIncrementChanged, [this](QString t, int i, double s) {
			lines << QStringLiteral("step %1 %2 %3").arg(t).arg(i).arg(s);
		});
		connections << QObject::connect(m, &SequenceItemModel::comboOptionsChanged, [this](QString t, int i, QStringList o) {
			lines << QStringLiteral("options %1 %2 %3").arg(t).arg(i).arg(o.join(QLatin1Char('|')));
		});
	}
	// The lambdas capture this, so they are disconnected before the log goes away; a later signal
	// would otherwise write into a destroyed object.
	~signal_log() {
		for (auto &c : connections)
			QObject::disconnect(c);
	}
};

}  // namespace

// Group names must appear in this order, and separator groups must hold no items. Every other
// group needs an icon and may list separators among its items. Each listed action must exist in
// the catalogue and appear in only one group.
TEST(Catalogue, GroupsHoldEveryActionOnce) {
	const QStringList names = { "Capture", "Filter Wheel", "Focuser", "Guider", "Mount", "Dome", "Rotator", "__separator__",
		"Flow Control", "__separator__", "Devices", "Misc" };
	const auto &groups = model().groups();
	ASSERT_EQ(groups.size(), names.size());
	QSet<QString> seen;
	for (int g = 0; g < groups.size(); g++) {
		EXPECT_EQ(groups[g].name, names[g]);
		if (groups[g].name == "__separator__") {
			EXPECT_TRUE(groups[g].items.isEmpty());
			continue;
		}
		EXPECT_TRUE(model().groupIcons().contains(groups[g].name)) << groups[g].name.toStdString();
		for (const QString &item : groups[g].items) {
			if (item == "__separator__")
				continue;
			EXPECT_TRUE(model().actions().contains(item)) << item.toStdString();
			EXPECT_FALSE(seen.contains(item)) << item.toStdString();
			seen.insert(item);
		}
	}
	// All 74 catalogue actions must be listed in some group. There is one icon for each
	// non-separator group: 12 names minus 2 separators gives 10.
	EXPECT_EQ(model().actions().size(), 74);
	EXPECT_EQ(seen.size(), 74);
	EXPECT_EQ(model().groupIcons().size(), 10);
	EXPECT_FALSE(model().actions().contains("__separator__"));
	EXPECT_EQ(groups[0].items.mid(0, 3), QStringList({ "set_object_name", "capture_batch", "__separator__" }));
	// Index 11 is the Misc group, and load_config is its last item.
	EXPECT_EQ(groups[11].items.last(), "load_config");
}

// Parameters are keyed by index from 0. The test checks that each index exists before comparing
// its label and kind, and an action without parameters has an empty map.
TEST(Catalogue, ActionsTitlesAndParameters) {
	struct {
		const char *method, *title;
		QList<QPair<QString, int>> params;
	} cases[] = {
		{ "capture_batch", "Capture Batch", { { "Count", Integer }, { "Exposure (s)", Number } } },
		{ "enable_cooler", "Enable Camera Cooler", { { QString::fromUtf8("Temperature (\u00b0C)"), Number } } },
		{ "set_frame", "Set Frame ROI", { { "Left", Integer }, { "Top", Integer }, { "Width", Integer }, { "Height", Integer } } },
		{ "clear_focuser_selection", "Clear Focus Selection", {} },
		{ "set_manual_focuser_mode", "Disable Focuser Temperature Compensation", {} },
		{ "precise_goto", "Precise Goto", { { "Exposure (s)", Number }, { "RA", Hours }, { "Dec", Degrees } } },
		{ "enable_meridian_flip", "Enable Meridian Flip", { { "Use Solver", Boolean }, { "Time (h)", Number } } },
		{ "set_rotator_angle", "Set Rotator Angle", { { QString::fromUtf8("Angle(\u00b0)"), Number } } },
		{ "break_at", "Break If Past (Time)", { { "Time (UTC)", DateTime } } },
		{ "break_at_ha", "Break If Past (Hour Angle)", { { "HA (hours)", Hours } } },
		{ "set_fits_header", "Set FITS Header", { { "Keyword", Text }, { "Value", Text } } },
		{ "load_config", "Load Config", { { "Name", Choice } } },
		{ "set_directory", "Set Directory (on server)", { { "Directory", Text } } },
	};
	for (auto &c : cases) {
		ASSERT_TRUE(model().actions().contains(c.method)) << c.method;
		const SequenceAction &a = model().actions()[c.method];
		EXPECT_EQ(a.title, c.title) << c.method;
		ASSERT_EQ(a.parameters.size(), c.params.size()) << c.method;
		for (int i = 0; i < c.params.size(); i++) {
			ASSERT_TRUE(a.parameters.contains(i)) << c.method << " " << i;
			EXPECT_EQ(a.parameters[i].label, c.params[i].first) << c.method << " " << i;
			EXPECT_EQ(a.parameters[i].type, c.params[i].second) << c.method << " " << i;
		}
	}
}

// Each case gives min, max, default and step. Some lookups have no numeric tuning: an unknown
// action, an index without tuning, or the separator name. They all fall back to a range of 0 to
// 100, a default of 0 and a step of 1.
TEST(Catalogue, NumericLimitsOptionsAndDefaults) {
	struct {
		const char *method;
		int index;
		double min, max, value, step;
	} cases[] = {
		{ "capture_batch", 0, 0, 65535, 1, 1 }, { "capture_batch", 1, 0, 7200, 60, 1 },
		{ "enable_cooler", 0, -200, 50, 0, 0.5 }, { "set_frame", 2, 0, 50000, 50000, 1 },
		{ "set_gain", 0, -1000, 10000, 0, 1 }, { "focus", 0, 0, 180, 1, 0.1 },
		{ "enable_dithering", 1, 0, 360, 60, 1 }, { "precise_goto", 0, 0, 80, 1, 1 },
		{ "enable_meridian_flip", 1, -1, 1, 0, 0.05 }, { "repeat", 0, 1, 100000, 1, 1 },
		{ "wait", 0, 0, 3600, 0, 1 },
		// Not found, or no numeric tuning: a new parameter's values.
		{ "park", 0, 0, 100, 0, 1 }, { "slew", 0, 0, 100, 0, 1 }, { "set_gain", 1, 0, 100, 0, 1 },
		{ "__separator__", 0, 0, 100, 0, 1 },
	};
	for (auto &c : cases) {
		auto range = model().numericRange(c.method, c.index);
		EXPECT_EQ(range.first, c.min) << c.method << " " << c.index;
		EXPECT_EQ(range.second, c.max) << c.method << " " << c.index;
		EXPECT_EQ(model().numericDefault(c.method, c.index), c.value) << c.method << " " << c.index;
		EXPECT_EQ(model().numericIncrement(c.method, c.index), c.step) << c.method << " " << c.index;
	}
	// Options come back in catalogue order. A parameter without options, or an absent index, gives
	// an empty list.
	EXPECT_EQ(model().comboOptions("select_frame_type", 0), QStringList({ "Light", "Bias", "Dark", "Flat", "Dark Flat" }));
	EXPECT_EQ(model().comboOptions("select_image_format", 0),
		QStringList({ "FITS format", "XISF format", "Raw Data", "JPEG format", "TIFF format", "PNG format" }));
	EXPECT_TRUE(model().comboOptions("select_filter", 0).isEmpty());
	EXPECT_TRUE(model().comboOptions("select_frame_type", 1).isEmpty());
	// Looking up an unknown action or index must not add an entry to the actions map.
	EXPECT_EQ(model().actions().size(), 74);	// queries insert nothing
}

// Saves every value it changes and puts each back once the log is gone. The catalogue instance
// outlives the test, so later tests would otherwise see these changes.
TEST(Catalogue, UpdatesEmitOnlyForKnownParameters) {
	SequenceItemModel &m = SequenceItemModel::instance();
	const QStringList saved_options = m.comboOptions("select_frame_type", 0);
	const auto saved_range = m.numericRange("set_gain", 0);
	const double saved_step = m.numericIncrement("set_gain", 0);
	const double saved_default = m.numericDefault("set_frame", 2);
	{
		signal_log log;
		// Setters aimed at an unknown action, or at a parameter index that does not exist, change
		// nothing and emit nothing. This includes park, which has no parameter 0.
		m.setNumericRange("set_gain", 1, 5, 6);	// no index 1
		m.setNumericRange("nothing", 0, 5, 6);
		m.setComboOptions("park", 0, { "x" });
		m.setNumericIncrement("set_gain", 0, 2);
		// A reversed range is neither swapped nor refused, and is read back with min 10 and max
		// -10.
		m.setNumericRange("set_gain", 0, 10, -10);	// stored as given
		m.setComboOptions("select_frame_type", 0, saved_options);	// equal list still signals
		// Clearing signals with an empty list, which appears in the log as nothing after the
		// trailing space.
		m.clearComboOptions("select_frame_type", 0);
		m.setNumericDefault("set_frame", 2, 7);	// no signal
		EXPECT_EQ(log.lines, QStringList({ "step set_gain 0 2", "range set_gain 0 10 -10",
								 "options select_frame_type 0 Light|Bias|Dark|Flat|Dark Flat", "options select_frame_type 0 " }));
		EXPECT_EQ(m.numericRange("set_gain", 0), qMakePair(10.0, -10.0));
		EXPECT_TRUE(m.comboOptions("select_frame_type", 0).isEmpty());
		EXPECT_EQ(m.numericDefault("set_frame", 2), 7);
		EXPECT_FALSE(m.actions()["set_gain"].parameters.contains(1));
		EXPECT_FALSE(m.actions().contains("nothing"));
	}
	// Restoring happens after the log's scope has closed, so these calls are not recorded.
	m.setComboOptions("select_frame_type", 0, saved_options);
	m.setNumericRange("set_gain", 0, saved_range.first, saved_range.second);
	m.setNumericIncrement("set_gain", 0, saved_step);
	m.setNumericDefault("set_frame", 2, saved_default);
}
