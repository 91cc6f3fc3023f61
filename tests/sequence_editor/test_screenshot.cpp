// A picture of an edited sequence for a person to look at: run under Xvfb with
// ZEL_SCREENSHOT_DIR set (the PNG is written there); skipped otherwise.
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>

#include "app_style.h"
#include "editor_test.h"

TEST_F(EditorTest, ScreenshotOfAnEditedSequence) {
	const QByteArray folder = qgetenv("ZEL_SCREENSHOT_DIR");
	if (folder.isEmpty())
		GTEST_SKIP() << "ZEL_SCREENSHOT_DIR is not set";
	init_app_resources();
	install_app_style_sheet(*qApp);
	IndigoSequence *e = make_editor();
	run_with_boxes([&] { e->loadScript(
		"var sequence = new Sequence(\"M 42 night\");\n"
		"sequence.select_filter(\"Ha\");\n"
		"sequence.slew(5.588, -5.391);\n"
		"sequence.repeat(0, function() {\n\tsequence.capture_batch(10, 120);\n//*\tsequence.wait(30);\n});\n"
		"sequence.break_at(\"2024-05-01 22:30:00\");\n"
		"//* sequence.park();\n"
		"sequence.start();\n"); });
	e->itemAt(1)->setOk();
	e->itemAt(2)->setBusy();
	e->itemAt(2)->setIteration(2);
	e->itemAt(3)->setBusy();
	e->resize(1000, 420);
	settle();
	const QString path = QString::fromLocal8Bit(folder) + "/sequence_editor.png";
	ASSERT_TRUE(e->grab().save(path));
}

// A long loaded sequence scrolled to its middle: the items that came into view
// show their fields like the first ones.
TEST_F(EditorTest, ScreenshotOfALongSequenceScrolled) {
	const QByteArray folder = qgetenv("ZEL_SCREENSHOT_DIR");
	if (folder.isEmpty())
		GTEST_SKIP() << "ZEL_SCREENSHOT_DIR is not set";
	init_app_resources();
	install_app_style_sheet(*qApp);
	QString text = "var sequence = new Sequence(\"Long\");\n";
	for (int i = 0; i < 100; i++)
		text += QString("sequence.repeat(%1, function() {\n\tsequence.select_filter(\"Ha\");\n\tsequence.capture_batch(%2, 120);\n"
						"//*\tsequence.slew(5.588, -5.391);\n\tsequence.break_at(\"2024-05-01 22:30:00\");\n});\n")
					.arg(i % 7 + 1)
					.arg(i);
	IndigoSequence *e = make_editor(text + "sequence.start();\n");
	e->resize(1000, 420);
	settle();
	e->scrollToItem(250);
	settle();
	const QString path = QString::fromLocal8Bit(folder) + "/sequence_editor_long.png";
	ASSERT_TRUE(e->grab().save(path));
}
