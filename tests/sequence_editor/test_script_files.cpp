// Script conversion and files: the worked example both ways, names with quotes,
// save then load giving the same items and bytes, a failed validation or file
// keeping the items, and values that do not fit their fields reported, never
// changed silently.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "editor_test.h"
#include "zel_test_support.h"

namespace {

const char *const NIGHT =
	"var sequence = new Sequence(\"Night\");\n"
	"sequence.select_filter(\"L\");\n"
	"sequence.repeat(3, function() {\n"
	"\tsequence.capture_batch(10, 60);\n"
	"});\n"
	"//* sequence.park();\n"
	"sequence.start();\n";

// Returns an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray read_file(const QString &path) {
	QFile f(path);
	return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(EditorTest, WorkedExampleBuildsTheTextAndLoadsBack) {
	IndigoSequence *e = make_editor();
	e->nameField()->setText("Night");
	IndigoSequenceItem *filter = new IndigoSequenceItem("select_filter", e);
	filter->setParameterValue(0, "L");
	e->addItem(filter);
	IndigoSequenceItem *repeat = new IndigoSequenceItem("repeat", e);
	repeat->setParameterValue(0, 3);
	IndigoSequenceItem *batch = new IndigoSequenceItem("capture_batch", repeat);
	batch->setParameterValue(0, 10);
	batch->setParameterValue(1, 60);
	repeat->addChildItem(batch);
	e->addItem(repeat);
	IndigoSequenceItem *park = new IndigoSequenceItem("park", e);
	park->setOmitted(true, true);
	e->addItem(park);
	EXPECT_EQ(e->generateScript(), NIGHT);
	// 3 repeats of 10 frames at 60 s each give 1800 s; the omitted park adds nothing.
	EXPECT_DOUBLE_EQ(e->totalExposure(), 1800);

	e->nameField()->clear();
	ASSERT_TRUE(e->loadScript(NIGHT));
	// A leading ">" in the layout marks an item nested one level inside the repeat.
	EXPECT_EQ(layout_of(e), QStringList({ "select_filter", "repeat", ">capture_batch", "park" }));
	EXPECT_EQ(e->nameField()->text(), "Night");
	EXPECT_TRUE(e->itemAt(3)->isOmitted());
	// The exposure time loads back as a double, 60.0.
	EXPECT_EQ(e->itemAt(2)->parameterValue(1), QVariant(60.0));
	EXPECT_EQ(e->generateScript(), NIGHT);

	// Declaration and start only: the editor empties and takes the name.
	ASSERT_TRUE(e->loadScript("var sequence = new Sequence(\"Empty\");\nsequence.start();\n"));
	EXPECT_EQ(e->itemCount(), 0);
	EXPECT_EQ(e->nameField()->text(), "Empty");
	e->nameField()->clear();
	// An empty name is written as Sequence() with no argument.
	EXPECT_EQ(e->generateScript(), "var sequence = new Sequence();\nsequence.start();\n");
}

TEST_F(EditorTest, NamesWithQuotesSurviveSaveAndLoad) {
	zel_test::ScratchDir dir;
	IndigoSequence *e = make_editor(NIGHT);
	const char *names[] = { "O'Brien", "M \"42\" mosaic", "\"", "back\\slash \"\" '' end" };
	for (const char *name : names) {
		e->nameField()->setText(name);
		const QString path = QString::fromStdString(dir.path) + "/n.js";
		ASSERT_TRUE(e->saveToPath(path));
		e->nameField()->setText("changed");
		ASSERT_TRUE(e->loadFromPath(path)) << name;
		EXPECT_EQ(e->nameField()->text(), name);
	}
	e->nameField()->setText("O'Brien");
	// The generated script escapes a single quote with a backslash.
	EXPECT_TRUE(e->generateScript().startsWith("var sequence = new Sequence(\"O\\'Brien\");\n"));
}

TEST_F(EditorTest, SaveThenLoadGivesTheSameItemsAndBytes) {
	zel_test::ScratchDir dir;
	IndigoSequence *e = make_editor(
		"var sequence = new Sequence(\"Mixed \u00e9\");\n"
		"sequence.slew(5.588, -5.391);\n"
		"sequence.enable_meridian_flip(true, 0.25);\n"
		"sequence.break_at(\"2024-05-01 22:30:00\");\n"
		"sequence.repeat(2, function() {\n\tsequence.send_message(\"tab\\tand \\\"quote\\\"\");\n//*\tsequence.capture_batch(3, 0.125);\n});\n"
		"sequence.start();\n");
	const QString path = QString::fromStdString(dir.path) + "/mixed.js";
	ASSERT_TRUE(e->saveToPath(path));
	const QByteArray saved = read_file(path);
	// The file holds exactly the UTF-8 bytes of the generated script.
	EXPECT_EQ(saved, e->generateScript().toUtf8());
	const QStringList layout = layout_of(e);

	IndigoSequence other;
	ASSERT_TRUE(other.loadFromPath(path));
	EXPECT_EQ(layout_of(&other), layout);
	EXPECT_EQ(other.generateScript().toUtf8(), saved);
	// Items are counted flat: slew is 0, meridian flip 1, break_at 2, repeat 3, send_message 4 and
	// the omitted capture_batch 5. The escaped tab and quotes come back as real characters.
	EXPECT_EQ(other.itemAt(4)->parameterValue(0), QVariant("tab\tand \"quote\""));
	EXPECT_TRUE(other.itemAt(5)->isOmitted());
	EXPECT_EQ(other.itemAt(5)->parameterValue(1), QVariant(0.125));
	EXPECT_EQ(other.nameField()->text(), QString::fromUtf8("Mixed \u00e9"));
}

TEST_F(EditorTest, FailuresKeepTheItemsAndSayWhy) {
	zel_test::ScratchDir dir;
	IndigoSequence *e = make_editor(NIGHT);
	const QString before = e->generateScript();
	struct { const char *text; const char *message; } bad[] = {
		{ "var sequence = new Sequence();\nsequence.no_such_call();\nsequence.start();\n", "no_such_call() is not a valid function" },
		{ "var sequence = new Sequence();\nsequence.capture_batch(1);\nsequence.start();\n", "capture_batch() accepts 2 parameters, got 1" },
	};
	for (auto &c : bad) {
		bool loaded = true;
		const QStringList boxes = run_with_boxes([&] { loaded = e->loadScript(c.text); });
		EXPECT_FALSE(loaded);
		ASSERT_EQ(boxes.size(), 1) << c.text;
		// Each bad script gives one "Validation Error" box that lists the error, and the items
		// stay as before the load.
		EXPECT_EQ(boxes[0], QString("Validation Error|The sequence file contains the following errors:\n\n") + c.message);
		EXPECT_EQ(e->generateScript(), before);
	}
	const QString missing = QString::fromStdString(dir.path) + "/none.js";
	QStringList boxes = run_with_boxes([&] { EXPECT_FALSE(e->loadFromPath(missing)); });
	ASSERT_EQ(boxes.size(), 1);
	EXPECT_TRUE(boxes[0].startsWith("Error|Could not open file: ")) << boxes[0].toStdString();
	EXPECT_EQ(e->generateScript(), before);

	// A save into a folder that cannot be written says so and leaves the old file whole.
	const QString kept = QString::fromStdString(dir.path) + "/kept.js";
	ASSERT_TRUE(e->saveToPath(kept));
	const QByteArray old = read_file(kept);
	// The path's folders do not exist, so the save must fail with one error box and leave the
	// earlier file unchanged.
	boxes = run_with_boxes([&] { EXPECT_FALSE(e->saveToPath(QString::fromStdString(dir.path) + "/no/such/folder/x.js")); });
	ASSERT_EQ(boxes.size(), 1);
	EXPECT_TRUE(boxes[0].startsWith("Error|Could not save file: ")) << boxes[0].toStdString();
	EXPECT_EQ(read_file(kept), old);
}

TEST_F(EditorTest, ValuesThatDoNotFitAreReportedAndNeverChangedSilently) {
	IndigoSequence *e = make_editor();
	const char *text =
		"var sequence = new Sequence();\n"
		"sequence.repeat(0, function() {\n\tsequence.capture_batch(70000, 60);\n});\n"
		"sequence.set_gain(\"loud\");\n"
		"sequence.enable_meridian_flip(yes, 0.0005);\n"
		"sequence.wait(1e3);\n"
		"sequence.break_at(\"soon\");\n"
		"sequence.enable_meridian_flip(TRUE, 0.25);\n"
		"sequence.start();\n";
	QStringList boxes = run_with_boxes([&] { EXPECT_TRUE(e->loadScript(text)); });
	ASSERT_EQ(boxes.size(), 1);
	// The box text is its title, a "|" and the body. After the heading comes a blank line, then
	// one line for each value that does not fit, so the size check expects 2 plus the number of
	// expected lines.
	const QStringList lines = boxes[0].split('\n');
	EXPECT_EQ(lines[0], "Sequence Values|Some values of the sequence do not fit their fields:");
	const QStringList expected = {
		"Repeat, Count: 0 lies outside the range [1, 100000]; it is kept as written",
		"Capture Batch, Count: 70000 lies outside the range [0, 65535]; it is kept as written",
		"Set Camera Gain, Value: \"loud\" is not a whole number; the field keeps 0",
		"Enable Meridian Flip, Use Solver: \"yes\" is neither true nor false; the field keeps false",
		"Break If Past (Time), Time (UTC): \"soon\" is not a date and time (yyyy-MM-dd hh:mm:ss); the field keeps ",
	};
	// Only five reports are expected: 0.0005, 1e3 and TRUE fit their fields.
	ASSERT_EQ(lines.size(), 2 + expected.size()) << boxes[0].toStdString();
	// The lines are checked only by their starts, because the date report ends with whatever the
	// field held.
	for (int i = 0; i < expected.size(); i++)
		EXPECT_TRUE(lines[2 + i].startsWith(expected[i])) << lines[2 + i].toStdString();

	// A repeat(0) that disables a block stays 0 and is written back as 0.
	IndigoSequenceItem *repeat = e->itemAt(0);
	EXPECT_EQ(repeat->parameterValue(0), QVariant(0));
	EXPECT_TRUE(repeat->isOutOfRange(0));
	const QString script = e->generateScript();
	EXPECT_TRUE(script.contains("sequence.repeat(0, function() {\n\tsequence.capture_batch(70000, 60);\n")) << script.toStdString();
	// The only capture lies in a block repeated 0 times, so nothing counts toward the exposure.
	EXPECT_EQ(e->totalExposure(), 0);
	// Numbers the fields can hold exactly are taken as written.
	EXPECT_EQ(e->itemAt(3)->parameterValue(1), QVariant(0.0005));
	// Item 4 is wait, whose 1e3 is read as the whole number 1000.
	EXPECT_EQ(e->itemAt(4)->parameterValue(0), QVariant(1000));
	EXPECT_EQ(e->itemAt(6)->parameterValue(0), QVariant(true));
	// Item 3 is the first meridian flip, whose unreadable "yes" left its field at false.
	EXPECT_FALSE(e->itemAt(3)->parameterValue(0).toBool());

	// Loading it again reports the same, and an in-range text reports nothing.
	boxes = run_with_boxes([&] { EXPECT_TRUE(e->loadScript(script)); });
	// Reloading the written script reports again, because the kept 0 and 70000 are still written
	// as they were.
	EXPECT_EQ(boxes.size(), 1);
	boxes = run_with_boxes([&] { EXPECT_TRUE(e->loadScript(NIGHT)); });
	EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(EditorTest, SaveDialogSuggestsTheNameInTheHomeFolder) {
	zel_test::ScratchDir dir;
	const QByteArray home = qgetenv("HOME");
	// HOME is pointed at a scratch folder so that the suggested path lands there; it is put back
	// at the end.
	qputenv("HOME", dir.path.c_str());
	IndigoSequence *e = make_editor(NIGHT);
	// An empty name gives the file name untitled_sequence.js, and a name with spaces around it is
	// trimmed before ".js" is added.
	struct { const char *name; const char *file; } cases[] = { { "", "untitled_sequence.js" }, { "  Night  ", "Night.js" } };
	for (auto &c : cases) {
		e->nameField()->setText(c.name);
		QString suggested;
		QTimer poll;
		QObject::connect(&poll, &QTimer::timeout, [&]() {
			QFileDialog *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
			if (!dialog)
				return;
			poll.stop();
			// The suggestion is rebuilt from the dialog's folder and the last segment of its
			// selected file.
			suggested = QDir(dialog->directory()).filePath(dialog->selectedFiles().value(0).section('/', -1));
			// accept is queued, so it runs in the dialog's own loop after this slot returns, and
			// the save then goes to the suggested path.
			QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
		});
		poll.start(10);
		e->saveButton()->click();
		EXPECT_EQ(suggested, QDir(QString::fromStdString(dir.path)).filePath(c.file)) << c.name;
		// Accepting the suggestion saves the generated script there.
		EXPECT_EQ(read_file(suggested), e->generateScript().toUtf8()) << c.name;
	}
	qputenv("HOME", home);
}
