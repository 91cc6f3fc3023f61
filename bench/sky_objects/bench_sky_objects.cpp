// Sky-object search, per keystroke, over the whole catalogue: the search
// alone, and what a keystroke costs in the selection widget (search, list
// cleared and refilled, laid out offscreen; tool tips are made on demand).
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include "object_search.h"
#include "select_object_widget.h"
#include "zel_bench.h"

static const char *const texts[] = { "a", "ng", "M42", "hip1" };

static void search(benchmark::State &state) {
	const QString text = texts[state.range(0)];
	const sky_object_tables tables = catalogue_tables();
	std::vector<sky_object_match> matches;
	for (auto _ : state) {
		search_sky_objects(text, {}, false, tables, &matches);
		benchmark::DoNotOptimize(matches.data());
	}
	state.SetLabel(std::string(texts[state.range(0)]) + ": " + std::to_string(matches.size()) + " matches");
}
BENCHMARK(search)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

static QApplication *application() {
	static int argc = 1;
	static char arg0[] = "bench_sky_objects";
	static char *argv[] = { arg0, nullptr };
	setenv("QT_QPA_PLATFORM", "offscreen", 0);
	static QApplication *app = new QApplication(argc, argv);
	return app;
}

static void widget_keystroke(benchmark::State &state) {
	application();
	SelectObjectWidget widget;   // no configuration folder: no user objects
	widget.show();
	const QString text = texts[state.range(0)];
	for (auto _ : state) {
		emit widget.search_field()->textEdited(text);
		QCoreApplication::processEvents();
	}
	state.SetLabel(std::string(texts[state.range(0)]) + ": " + std::to_string(widget.list()->count()) + " items");
}
BENCHMARK(widget_keystroke)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
