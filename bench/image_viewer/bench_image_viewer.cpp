// Image viewer speed on a 24 MP preview (6000 x 4000): showing a new preview,
// and repainting the viewport at fit and at 1:1, with and without smooth
// scaling. Runs on the offscreen platform.
#include <stdlib.h>
#include <memory>
#include <QApplication>
#include <QGraphicsView>

#include "imageviewer.h"
#include "zel_bench.h"

namespace {

const int W = 6000, H = 4000;

QApplication *bench_app() {
	// argc and argv are static because QApplication keeps references to them for its whole life.
	static int argc = 1;
	static char name[] = "bench_image_viewer";
	static char *argv[] = { name, nullptr };
	// The application is created once on first use. setenv does not overwrite, so a
	// QT_QPA_PLATFORM already set wins over offscreen.
	static QApplication *app = [] {
		setenv("QT_QPA_PLATFORM", "offscreen", 0);
		return new QApplication(argc, argv);
	}();
	return app;
}

// A stretched-looking 24 MP picture with 16-bit mono samples behind it.
preview_image &big_preview() {
	static preview_image image = [] {
		preview_image p(W, H, QImage::Format_RGB32);
		// The 16-bit samples are a zeroed buffer of W * H * 2 bytes. The shared_ptr frees it with
		// free because calloc allocated it.
		std::shared_ptr<char> raw((char *)calloc((size_t)W * H, 2), free);
		for (int y = 0; y < H; y++) {
			QRgb *row = (QRgb *)p.scanLine(y);
			for (int x = 0; x < W; x++) {
				// A gray diagonal pattern: for example, (1, 1) gives (7 + 13) & 255 = 20.
				int v = (x * 7 + y * 13) & 255;
				row[x] = qRgb(v, v, v);
			}
		}
		p.set_raw(raw, raw.get(), W, H, PIX_FMT_Y02);
		return p;
	}();
	return image;
}

// A shown 1280 x 800 viewer.
std::unique_ptr<ImageViewer> shown_viewer() {
	bench_app();
	std::unique_ptr<ImageViewer> viewer(new ImageViewer(nullptr, true, true));
	viewer->resize(1280, 800);
	viewer->show();
	// processEvents lets the show and first layout finish before any timing starts.
	QApplication::processEvents();
	return viewer;
}

void BM_ShowNewPreview(benchmark::State &state) {
	std::unique_ptr<ImageViewer> viewer = shown_viewer();
	preview_image &image = big_preview();
	for (auto _ : state) {
		// Emitting setImage runs the viewer's connected slots. The processEvents that follows puts
		// queued repaint work inside the timed span.
		emit viewer->setImage(image);
		QApplication::processEvents();
	}
	// Counts 4 bytes per RGB32 pixel: 96,000,000 bytes per new preview.
	state.SetBytesProcessed((int64_t)state.iterations() * W * H * 4);
}

// Repaints the whole viewport; zoom 0 means fit.
void repaint_at(benchmark::State &state, double zoom, bool smooth) {
	std::unique_ptr<ImageViewer> viewer = shown_viewer();
	viewer->enableAntialiasing(smooth);
	emit viewer->setImage(big_preview());
	// Only the sign of zoom matters. A positive value switches to original size and centres on the
	// middle of the 6000 x 4000 picture.
	if (zoom > 0) {
		viewer->zoomOriginal();
		viewer->findChild<QGraphicsView *>()->centerOn(W / 2, H / 2);
	}
	QWidget *viewport = viewer->findChild<QGraphicsView *>()->viewport();
	QApplication::processEvents();
	for (auto _ : state)
		viewport->repaint();
	// Records the real viewport size, since the paint cost depends on it.
	state.counters["viewport_px"] = viewport->width() * viewport->height();
}

void BM_RepaintFit(benchmark::State &state) { repaint_at(state, 0, false); }
void BM_RepaintFitSmooth(benchmark::State &state) { repaint_at(state, 0, true); }
void BM_RepaintOneToOne(benchmark::State &state) { repaint_at(state, 100, false); }

} // namespace

BENCHMARK(BM_ShowNewPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(show_24mp_picture, (size_t)W * H * 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintFit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepaintFitSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepaintOneToOne)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(repaint_1280x800_viewport, (size_t)1280 * 800 * 4)->Unit(benchmark::kMillisecond);
