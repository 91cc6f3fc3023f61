// Star measurement: the grid inspection of a 24 MP star field with about 2000
// stars, and one SNR click on a star of that field; for both, how long the GUI
// thread is blocked when they run through the viewer.
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include "zel_bench.h"
#include "imageinspectoroverlay.h"
#include "imageviewer.h"
#include "image_inspector.h"
#include "star_field.h"
#include "star_snr.h"

static const int W24 = 6000, H24 = 4000;

struct BenchField {
	preview_image image;
	std::vector<SyntheticStar> stars;
};

// 2000 stars of sigma 1.1 to 2.0 px and a wide range of fluxes on a noisy sky.
static const BenchField &bench_field() {
	static BenchField field = [] {
		BenchField f;
		std::mt19937 rng(11);
		std::uniform_real_distribution<double> ux(20, W24 - 20), uy(20, H24 - 20), sigma(1.1, 2.0), lflux(log(3000.0), log(300000.0));
		for (int i = 0; i < 2000; i++) {
			double s = sigma(rng);
			f.stars.push_back({ ux(rng), uy(rng), exp(lflux(rng)), s, s });
		}
		FieldSpec spec;
		spec.width = W24;
		spec.height = H24;
		spec.background = 1000;
		spec.gradient_x = 0.02;
		std::vector<double> samples = render_stars(spec, f.stars);
		std::normal_distribution<double> unit(0, 1);
		for (auto &v : samples)
			v = std::min(65535.0, std::max(0.0, v + sqrt(v) * unit(rng)));
		f.image = make_mono_preview(samples, W24, H24, PIX_FMT_Y02);
		return f;
	}();
	return field;
}

static void BM_inspection_24mp(benchmark::State &state) {
	const BenchField &field = bench_field();
	ImageInspector inspector;
	size_t stars = 0;
	for (auto _ : state) {
		InspectionResult r = inspector.inspect(field.image);
		stars = r.starPositions.size();
		benchmark::DoNotOptimize(r);
	}
	state.counters["merged_stars"] = (double)stars;
	state.SetBytesProcessed((int64_t)state.iterations() * W24 * H24 * 2);
}
BENCHMARK(BM_inspection_24mp)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(inspection_24mp, (size_t)W24 * H24 * 2)->Unit(benchmark::kMillisecond);

// One click: the measurement of one star, which runs on the GUI thread.
static void BM_snr_click(benchmark::State &state) {
	const BenchField &field = bench_field();
	size_t i = 0, valid = 0;
	for (auto _ : state) {
		const SyntheticStar &s = field.stars[i++ % field.stars.size()];
		SNRResult r = measure_star_snr(field.image.m_raw_data, W24, H24, PIX_FMT_Y02, s.x, s.y);
		valid += r.valid;
		benchmark::DoNotOptimize(r);
	}
	state.counters["valid_share"] = (double)valid / state.iterations();
}
BENCHMARK(BM_snr_click)->Unit(benchmark::kMicrosecond)->UseRealTime();
// About the samples one measurement reads: a 100 x 100 box.
ZEL_MEMCPY_FLOOR(snr_click, (size_t)100 * 100 * 2)->Unit(benchmark::kMicrosecond);

static QApplication *bench_app() {
	static int argc = 1;
	static char name[] = "bench_star_measurement";
	static char *argv[] = { name, nullptr };
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	static QApplication *app = new QApplication(argc, argv);
	return app;
}

static double ms_since(std::chrono::steady_clock::time_point t0) {
	return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A shown viewer with the field; the inspection overlay on and drawn.
static ImageViewer *bench_viewer() {
	static ImageViewer *viewer = [] {
		bench_app();
		ImageViewer *v = new ImageViewer(nullptr, false, false);
		v->resize(1200, 800);
		v->show();
		preview_image image = bench_field().image;
		emit v->setImage(image);
		v->enableSNRMode(true);
		QCoreApplication::processEvents();
		return v;
	}();
	return viewer;
}

// The inspection through the viewer: the time is the whole run, the counters
// the GUI thread's share: the call that starts it, and the longest stretch the
// event loop (which sleeps while idle) could not serve a 1 ms timer until the
// result is drawn.
static void BM_inspection_viewer_gui_block(benchmark::State &state) {
	ImageViewer *viewer = bench_viewer();
	ImageInspectorOverlay *overlay = viewer->findChild<ImageInspectorOverlay *>();
	viewer->showInspectionOverlay(true);
	double start_ms = 0, longest_ms = 0;
	for (auto _ : state) {
		QEventLoop loop;
		QTimer tick;
		auto last = std::chrono::steady_clock::now();
		QObject::connect(&tick, &QTimer::timeout, [&]() {
			longest_ms = std::max(longest_ms, ms_since(last) - 1);
			last = std::chrono::steady_clock::now();
			if (!overlay->running())
				loop.quit();
		});
		auto t0 = std::chrono::steady_clock::now();
		viewer->runImageInspection();
		start_ms = std::max(start_ms, ms_since(t0));
		last = std::chrono::steady_clock::now();
		tick.start(1);
		loop.exec();
		auto t2 = std::chrono::steady_clock::now();
		overlay->repaint();
		longest_ms = std::max(longest_ms, ms_since(t2));
	}
	viewer->showInspectionOverlay(false);
	state.counters["gui_start_ms"] = start_ms;
	state.counters["gui_longest_block_ms"] = longest_ms;
	state.counters["merged_stars"] = (double)overlay->result().starPositions.size();
	QThreadPool::globalInstance()->waitForDone();
}
BENCHMARK(BM_inspection_viewer_gui_block)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A Ctrl click runs the measurement and shows the panel on the GUI thread:
// the whole call is GUI time.
static void BM_snr_click_viewer(benchmark::State &state) {
	ImageViewer *viewer = bench_viewer();
	const BenchField &field = bench_field();
	size_t i = 0;
	for (auto _ : state) {
		const SyntheticStar &s = field.stars[i++ % field.stars.size()];
		viewer->mouseLeftPressAt(s.x, s.y, Qt::ControlModifier);
	}
}
BENCHMARK(BM_snr_click_viewer)->Unit(benchmark::kMicrosecond)->UseRealTime();
