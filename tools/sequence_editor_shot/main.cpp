// zel_sequence_editor_shot FOLDER: pictures of the sequence editor for a
// person to look at, written into FOLDER: an edited sequence with items done,
// running and in their second iteration, and omitted ones
// (sequence_editor.png); a long loaded sequence scrolled to its middle, whose
// items built their fields as they came into view (sequence_editor_long.png).
// Run it under Xvfb (xvfb-run) to see what a screen shows.
#include <stdio.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app_style.h"
#include "indigo_base.h"
#include "indigo_sequence.h"
#include "indigo_sequence_item.h"

namespace {

// Lets pending layouts and deferred deletions run.
void settle() {
	for (int i = 0; i < 3; i++) {
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QCoreApplication::processEvents();
	}
}

// Loads the script; a box it opens is printed and closed.
bool load(IndigoSequence &editor, const QString &script) {
	QTimer boxes;
	QObject::connect(&boxes, &QTimer::timeout, [] {
		if (QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
			fprintf(stderr, "%s: %s\n", box->windowTitle().toUtf8().constData(), box->text().toUtf8().constData());
			box->done(QMessageBox::Ok);
		}
	});
	boxes.start(10);
	return editor.loadScript(script);
}

bool save(IndigoSequence &editor, const QString &path) {
	settle();
	if (!editor.grab().save(path)) {
		fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
		return false;
	}
	printf("%s\n", path.toUtf8().constData());
	return true;
}

bool edited_sequence(const QString &folder) {
	IndigoSequence editor;
	editor.resize(1000, 420);
	editor.show();
	if (!load(editor, "var sequence = new Sequence(\"M 42 night\");\n"
		"sequence.select_filter(\"Ha\");\n"
		"sequence.slew(5.588, -5.391);\n"
		"sequence.repeat(0, function() {\n\tsequence.capture_batch(10, 120);\n//*\tsequence.wait(30);\n});\n"
		"sequence.break_at(\"2024-05-01 22:30:00\");\n"
		"//* sequence.park();\n"
		"sequence.start();\n"))
		return false;
	editor.itemAt(1)->setOk();
	editor.itemAt(2)->setBusy();
	editor.itemAt(2)->setIteration(2);
	editor.itemAt(3)->setBusy();
	return save(editor, folder + "/sequence_editor.png");
}

bool long_sequence_scrolled(const QString &folder) {
	QString text = "var sequence = new Sequence(\"Long\");\n";
	for (int i = 0; i < 100; i++)
		text += QString("sequence.repeat(%1, function() {\n\tsequence.select_filter(\"Ha\");\n\tsequence.capture_batch(%2, 120);\n"
						"//*\tsequence.slew(5.588, -5.391);\n\tsequence.break_at(\"2024-05-01 22:30:00\");\n});\n")
					.arg(i % 7 + 1)
					.arg(i);
	IndigoSequence editor;
	editor.resize(1000, 420);
	editor.show();
	if (!load(editor, text + "sequence.start();\n"))
		return false;
	settle();
	editor.scrollToItem(250);
	return save(editor, folder + "/sequence_editor_long.png");
}

} // namespace

int main(int argc, char **argv) {
	if (argc != 2) {
		fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
		return 2;
	}
	QApplication app(argc, argv);
	indigo_set_log_level(INDIGO_LOG_ERROR);
	init_app_resources();
	install_app_style_sheet(app);
	const QString folder = QString::fromLocal8Bit(argv[1]);
	bool ok = edited_sequence(folder);
	ok = long_sequence_scrolled(folder) && ok;
	return ok ? 0 : 1;
}
