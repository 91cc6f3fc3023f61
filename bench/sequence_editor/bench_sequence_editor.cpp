// Sequence editor speed on a 2000-item sequence (top-level items and repeats
// of four nested items): loading the text into a shown editor, laid out, and
// generating the text back. Runs on the offscreen platform with the
// program's style sheet.
#include <stdlib.h>

#include <QApplication>

#include "app_style.h"
#include "indigo_sequence.h"
#include "zel_bench.h"

namespace {

QApplication *bench_app() {
	static int argc = 1;
	static char name[] = "bench_sequence_editor";
	static char *argv[] = { name, nullptr };
	static QApplication *app = [] {
		setenv("QT_QPA_PLATFORM", "offscreen", 0);
		QApplication *made = new QApplication(argc, argv);
		// The program's own look: the dark style sheet over every widget.
		init_app_resources();
		install_app_style_sheet(*made);
		return made;
	}();
	return app;
}

// 2000 items: 400 groups of a repeat holding four items (five items each).
QString big_sequence() {
	QString text = "var sequence = new Sequence(\"Bench\");\n";
	for (int i = 0; i < 400; i++) {
		text += QString("sequence.repeat(%1, function() {\n").arg(i % 7 + 1);
		text += "\tsequence.select_filter(\"Ha\");\n";
		text += QString("\tsequence.capture_batch(%1, 120);\n").arg(i % 20 + 1);
		text += "//*\tsequence.slew(5.588, -5.391);\n";
		text += "\tsequence.break_at(\"2024-05-01 22:30:00\");\n";
		text += "});\n";
	}
	return text + "sequence.start();\n";
}

void load_sequence(benchmark::State &state) {
	bench_app();
	const QString text = big_sequence();
	IndigoSequence editor;
	editor.resize(1100, 800);
	editor.show();
	for (auto _ : state) {
		editor.loadScript(text);
		QCoreApplication::processEvents();
	}
	if (editor.itemCount() != 2000)
		state.SkipWithError("the editor does not hold 2000 items");
}

void generate_sequence(benchmark::State &state) {
	bench_app();
	IndigoSequence editor;
	editor.resize(1100, 800);
	editor.show();
	editor.loadScript(big_sequence());
	QCoreApplication::processEvents();
	size_t size = 0;
	for (auto _ : state) {
		const QString text = editor.generateScript();
		size = (size_t)text.size();
		benchmark::DoNotOptimize(size);
	}
	if (size == 0)
		state.SkipWithError("no text");
}

}  // namespace

BENCHMARK(load_sequence)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(generate_sequence)->Unit(benchmark::kMillisecond)->UseRealTime();
