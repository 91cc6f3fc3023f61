// Parameter editors: made from the catalogue, values in and out, later
// ranges, steps and options from the devices (a value outside a narrowed
// range is kept and reported, never pulled in), and the object picker.
#include <cfloat>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "editor_test.h"
#include "qlineedit_sg.h"
#include "select_object_widget.h"
#include "sequence_item_model.h"

namespace {

// Restores a catalogue entry's numbers when the test ends.
struct saved_numbers {
	QString action;
	int index;
	QPair<double, double> range;
	double step, value;
	saved_numbers(const char *a, int i) : action(a), index(i) {
		SequenceItemModel &m = SequenceItemModel::instance();
		range = m.numericRange(action, index);
		step = m.numericIncrement(action, index);
		value = m.numericDefault(action, index);
	}
	~saved_numbers() {
		SequenceItemModel &m = SequenceItemModel::instance();
		m.setNumericRange(action, index, range.first, range.second);
		m.setNumericIncrement(action, index, step);
		m.setNumericDefault(action, index, value);
	}
};

}  // namespace

// The integer field truncates each catalogue number toward zero: range 0.7..99.9 becomes 0..99,
// step 1.5 becomes 1 and default 4.8 becomes 4. The tooltip still quotes the catalogue's own
// numbers.
TEST_F(EditorTest, EditorsAreMadeFromTheCatalogue) {
	// SequenceItemModel is one shared instance, so every test that changes catalogue numbers saves
	// them first and has them restored when it ends; otherwise the changes would leak into later
	// tests.
	saved_numbers saved("wait", 0);
	SequenceItemModel &m = SequenceItemModel::instance();
	m.setNumericRange("wait", 0, 0.7, 99.9);
	m.setNumericIncrement("wait", 0, 1.5);
	m.setNumericDefault("wait", 0, 4.8);
	IndigoSequenceItem wait("wait");
	QSpinBox *box = qobject_cast<QSpinBox *>(wait.parameterEditor(0));
	ASSERT_TRUE(box);
	EXPECT_EQ(box->minimum(), 0);
	EXPECT_EQ(box->maximum(), 99);
	EXPECT_EQ(box->singleStep(), 1);
	EXPECT_EQ(box->value(), 4);
	EXPECT_EQ(box->toolTip(), "Seconds, range: [0.7, 99.9] step: 1.5");

	IndigoSequenceItem batch("capture_batch");
	// capture_batch gets an integer count field for parameter 0 and a double field for parameter
	// 1, each with its own catalogue range and step.
	EXPECT_EQ(batch.parameterEditor(0)->toolTip(), "Count, range: [0, 65535] step: 1");
	EXPECT_TRUE(qobject_cast<QDoubleSpinBox *>(batch.parameterEditor(1)));

	IndigoSequenceItem slew("slew"), goto_item("precise_goto"), meridian("enable_meridian_flip"), at("break_at");
	EXPECT_EQ(qobject_cast<QLineEditSG *>(slew.parameterEditor(0))->mode(), 0);
	EXPECT_EQ(qobject_cast<QLineEditSG *>(slew.parameterEditor(1))->mode(), 1);
	ASSERT_TRUE(slew.objectButton());
	EXPECT_TRUE(goto_item.objectButton());
	IndigoSequenceItem ha("break_at_ha");
	EXPECT_FALSE(ha.objectButton()) << "hours without degrees";
	EXPECT_TRUE(qobject_cast<QCheckBox *>(meridian.parameterEditor(0)));
	QDateTimeEdit *time = qobject_cast<QDateTimeEdit *>(at.parameterEditor(0));
	ASSERT_TRUE(time);
	EXPECT_EQ(time->timeSpec(), Qt::UTC);
	// The time editor works in UTC, and its starting time has the seconds set to zero.
	EXPECT_EQ(time->dateTime().time().second(), 0);
	IndigoSequenceItem frame_type("select_frame_type");
	QComboBox *frame = qobject_cast<QComboBox *>(frame_type.parameterEditor(0));
	ASSERT_TRUE(frame);
	// The combo box is editable, so it can show a text that is none of its options.
	EXPECT_TRUE(frame->isEditable());
	EXPECT_EQ(frame->itemText(2), "Dark");
}

// How each kind of field takes a value and gives it back: text is trimmed, dates use the
// yyyy-MM-dd hh:mm:ss form, and coordinates are shown as sexagesimal text.
TEST_F(EditorTest, ValuesGoInAndComeOutByEditorKind) {
	IndigoSequenceItem text("send_message"), at("break_at"), meridian("enable_meridian_flip"), slew("slew"), filter("select_filter");
	text.setParameterValue(0, "  M 31  ");
	EXPECT_EQ(text.parameterValue(0), QVariant("M 31"));
	at.setParameterValue(0, "2024-05-01 22:30:00");
	EXPECT_EQ(at.parameterValue(0), QVariant("2024-05-01 22:30:00"));
	// The number 0 is read as seconds since the epoch, so the field shows the epoch start.
	at.setParameterValue(0, 0);
	EXPECT_EQ(at.parameterValue(0), QVariant("1970-01-01 00:00:00"));
	// "tomorrow" cannot be parsed, so the field keeps the time set just before.
	at.setParameterValue(0, "tomorrow");
	EXPECT_EQ(at.parameterValue(0), QVariant("1970-01-01 00:00:00")) << "an unreadable date leaves the field";
	meridian.setParameterValue(0, true);
	meridian.setParameterValue(1, 0.25);
	EXPECT_EQ(meridian.parameterValue(0), QVariant(true));
	EXPECT_EQ(meridian.parameterValue(1), QVariant(0.25));
	slew.setParameterValue(0, 5.5);
	slew.setParameterValue(1, -5.25);
	// 5.5 hours shows as 05:30:00.00 in the first coordinate field, while parameterValue on either
	// field gives back the plain number.
	EXPECT_EQ(qobject_cast<QLineEdit *>(slew.parameterEditor(0))->text(), "05:30:00.00");
	EXPECT_EQ(slew.parameterValue(1), QVariant(-5.25));
	filter.setParameterValue(0, "Ha 7nm");
	EXPECT_EQ(filter.parameterValue(0), QVariant("Ha 7nm")) << "a text that is no option is shown";
	EXPECT_EQ(filter.firstComboText(), "Ha 7nm");
	// Index 3 is past this item's parameters, so parameterValue returns an invalid QVariant rather
	// than failing.
	EXPECT_FALSE(filter.parameterValue(3).isValid());
}

// Items are counted in flat order, nested items included: 0 is the outer select_frame_type, 1 is
// repeat, 2 is the nested select_frame_type and 3 is capture_batch.
TEST_F(EditorTest, OptionsStepsAndRangesReachItemsNestedOrNot) {
	saved_numbers saved("capture_batch", 0);
	IndigoSequence *e = make_editor(
		"var sequence = new Sequence();\n"
		"sequence.select_frame_type(\"Dark\");\n"
		"sequence.repeat(2, function() {\n\tsequence.select_frame_type(\"\");\n\tsequence.capture_batch(10, 60);\n});\n"
		"sequence.start();\n");
	SequenceItemModel &m = SequenceItemModel::instance();
	const QStringList before = m.comboOptions("select_frame_type", 0);
	// New options reach editors that already exist, not only ones made later.
	m.setComboOptions("select_frame_type", 0, { "Light", "Flat" });
	EXPECT_EQ(e->itemAt(0)->parameterValue(0), QVariant("Dark")) << "a set text stays";
	EXPECT_EQ(e->itemAt(2)->parameterValue(0), QVariant("Light")) << "an empty text takes the first option";
	// The options are put back by hand because saved_numbers restores only numbers.
	m.setComboOptions("select_frame_type", 0, before);

	// The step and the range below are changed on the nested capture_batch field that already
	// exists, with no reload.
	m.setNumericIncrement("capture_batch", 0, 5);
	QSpinBox *count = qobject_cast<QSpinBox *>(e->itemAt(3)->parameterEditor(0));
	EXPECT_EQ(count->singleStep(), 5);
	EXPECT_EQ(count->toolTip(), "Count, range: [0, 65535] step: 5");
	m.setNumericRange("capture_batch", 0, 0, 50);
	EXPECT_EQ(count->maximum(), 50);
	EXPECT_EQ(count->value(), 10);
	// Narrowing the range to [0, 50] still holds the count of 10, so the field is not marked.
	EXPECT_FALSE(e->itemAt(3)->isOutOfRange(0));
}

TEST_F(EditorTest, ANarrowedRangeKeepsTheValueAndReportsIt) {
	saved_numbers saved("set_gain", 0);
	IndigoSequence *e = make_editor(
		"var sequence = new Sequence();\nsequence.set_gain(300);\nsequence.repeat(2, function() {\n\tsequence.set_gain(50);\n});\nsequence.start();\n");
	QSignalSpy warnings(e, &IndigoSequence::valueWarning);
	// After this the outer gain of 300 lies outside [0, 100], while the nested gain of 50 fits.
	SequenceItemModel::instance().setNumericRange("set_gain", 0, 0, 100);
	IndigoSequenceItem *gain = e->itemAt(0);
	QSpinBox *box = qobject_cast<QSpinBox *>(gain->parameterEditor(0));
	// A QSpinBox clamps any value to its own range, so still showing 300 means this field's
	// maximum reaches past the device's 100.
	EXPECT_EQ(box->value(), 300) << "not pulled into the device's range";
	EXPECT_TRUE(gain->isOutOfRange(0));
	EXPECT_TRUE(box->toolTip().contains("range: [0, 100]")) << box->toolTip().toStdString();
	EXPECT_FALSE(e->itemAt(2)->isOutOfRange(0)) << "the nested 50 fits";
	// Only the outer item goes out of range, so exactly one warning is raised, and it carries the
	// item name, the value and the new range.
	ASSERT_EQ(warnings.count(), 1);
	EXPECT_EQ(warnings[0][0].toString(), "Set Camera Gain, Value: 300 lies outside the new range [0, 100]; it is kept as written");
	// The kept value is also what the generated script writes.
	EXPECT_TRUE(e->generateScript().contains("sequence.set_gain(300);"));

	// The user's value back in range clears the mark and the widened range.
	box->setValue(80);
	EXPECT_FALSE(gain->isOutOfRange(0));
	// Once the value fits again, the field's maximum goes back to the device's 100.
	EXPECT_EQ(box->maximum(), 100);
}

// A device's integer range beyond the int range, or no number, as a camera's
// gain maximum may be: the field keeps its value inside the range it takes
// (cut at the int range, open where the bound is no number), unmarked and
// without a warning; a step the same way.
TEST_F(EditorTest, IntegerRangesAndStepsFromADeviceBeyondTheIntRange) {
	saved_numbers saved("set_gain", 0);
	IndigoSequence *e = make_editor("var sequence = new Sequence();\nsequence.set_gain(100);\nsequence.start();\n");
	QSignalSpy warnings(e, &IndigoSequence::valueWarning);
	SequenceItemModel &m = SequenceItemModel::instance();
	// A bound of 3e9, 1e10 or +infinity is past INT_MAX and becomes highest; a NaN maximum becomes
	// highest and a NaN minimum lowest. The last case, 0..255, fits as it is.
	const int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
	struct {
		double min, max;
		int lo, hi;
	} cases[] = {
		{ 0, 3e9, 0, highest }, { 0, 1e10, 0, highest }, { 0, NAN, 0, highest }, { NAN, 1000, lowest, 1000 },
		{ -1e12, INFINITY, lowest, highest }, { 0, 255, 0, 255 },
	};
	for (auto &c : cases) {
		m.setNumericRange("set_gain", 0, c.min, c.max);
		// The first pass checks the item that existed before the range was set. The loadScript at
		// the end of each pass rebuilds the items, so the second pass checks an item made after
		// the range was set.
		for (const char *made : { "set before", "made after" }) {
			IndigoSequenceItem *gain = e->itemAt(0);
			QSpinBox *box = qobject_cast<QSpinBox *>(gain->parameterEditor(0));
			ASSERT_NE(box, nullptr);
			EXPECT_EQ(box->minimum(), c.lo) << c.min << " " << made;
			EXPECT_EQ(box->maximum(), c.hi) << c.max << " " << made;
			EXPECT_EQ(box->value(), 100) << made;
			EXPECT_FALSE(gain->isOutOfRange(0)) << c.max << " " << made;
			EXPECT_TRUE(box->toolTip().contains(QString("range: [%1, %2]").arg(c.lo).arg(c.hi))) << box->toolTip().toStdString();
			// run_with_boxes collects the message boxes raised while loading. Reloading must raise
			// none, since the value 100 fits every clamped range.
			QStringList boxes = run_with_boxes([&] { e->loadScript("var sequence = new Sequence();\nsequence.set_gain(100);\nsequence.start();\n"); });
			EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
		}
	}
	EXPECT_EQ(warnings.count(), 0) << warnings.value(0).value(0).toString().toStdString();

	QSpinBox *box = qobject_cast<QSpinBox *>(e->itemAt(0)->parameterEditor(0));
	struct {
		double step;
		int taken;
	} steps[] = { { 7, 7 }, { 3e9, highest }, { NAN, highest }, { 2, 2 } };
	for (auto &c : steps) {
		m.setNumericIncrement("set_gain", 0, c.step);
		EXPECT_EQ(box->singleStep(), c.taken) << c.step;
	}
}

// A number field's bound that is no number leaves that side open; infinity is
// the largest number, so the value stays inside and unmarked.
TEST_F(EditorTest, NumberRangesFromADeviceThatAreNotFinite) {
	saved_numbers saved("capture_batch", 1);
	SequenceItemModel &m = SequenceItemModel::instance();
	struct {
		double min, max, lo, hi;
	} cases[] = { { NAN, 100, -DBL_MAX, 100 }, { 0, NAN, 0, DBL_MAX }, { -INFINITY, INFINITY, -DBL_MAX, DBL_MAX }, { 0, 3600, 0, 3600 } };
	for (auto &c : cases) {
		m.setNumericRange("capture_batch", 1, c.min, c.max);
		// A fresh item is made for each case, so its field is built from the range just set.
		IndigoSequenceItem batch("capture_batch");
		QDoubleSpinBox *box = qobject_cast<QDoubleSpinBox *>(batch.parameterEditor(1));
		ASSERT_NE(box, nullptr);
		EXPECT_EQ(box->minimum(), c.lo) << c.min;
		EXPECT_EQ(box->maximum(), c.hi) << c.max;
		EXPECT_FALSE(batch.isOutOfRange(1)) << c.min << " " << c.max;
	}
}

TEST_F(EditorTest, ObjectPickerFillsBothFieldsAndClosesButNotWhileLocked) {
	IndigoSequence *e = make_editor("var sequence = new Sequence();\nsequence.slew(0, 0);\nsequence.start();\n");
	IndigoSequenceItem *slew = e->itemAt(0);
	bool picked = false;
	QTimer poll;
	// The test relies on click() returning only after the popup closes. Meanwhile this 10 ms timer
	// fires inside the popup's event loop, finds the SelectObjectWidget inside the active QMenu,
	// and emits a pick.
	QObject::connect(&poll, &QTimer::timeout, [&]() {
		QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
		SelectObjectWidget *picker = menu ? menu->findChild<SelectObjectWidget *>() : nullptr;
		if (!picker)
			return;
		poll.stop();
		picked = true;
		emit picker->objectSelected("M 42", 5.588, -5.391);
	});
	poll.start(10);
	slew->objectButton()->click();
	EXPECT_TRUE(picked);
	// 5.588 hours is 5 h 35.28 min, which is 05:35:16.80; -5.391 degrees is 5 degrees 23.46
	// arcmin, which is -05:23:27.60.
	EXPECT_EQ(qobject_cast<QLineEdit *>(slew->parameterEditor(0))->text(), "05:35:16.80");
	EXPECT_EQ(qobject_cast<QLineEdit *>(slew->parameterEditor(1))->text(), "-05:23:27.60");
	// A pick closes the popup menu.
	EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

	// Disabling the editor also disables the object button, so clicking it opens no popup, and the
	// timer never finds a picker.
	emit e->enable(false);
	picked = false;
	poll.start(10);
	slew->objectButton()->click();
	EXPECT_FALSE(picked) << "no picker while the editor is locked";
	// The timer is stopped by hand here because the poll that would stop it never succeeds.
	poll.stop();
}
