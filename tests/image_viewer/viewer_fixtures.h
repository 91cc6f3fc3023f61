// Fixtures of the viewer tests: the application object, previews with known
// samples and a synthetic star field rendered through the image library.
#ifndef ZEL_VIEWER_FIXTURES_H
#define ZEL_VIEWER_FIXTURES_H

#include <math.h>
#include <stdint.h>
#include <memory>
#include <vector>
#include <QApplication>

#include "image_preview.h"

// One QApplication for the whole test program.
inline QApplication *viewer_test_app() {
	static int argc = 1;
	static char name[] = "test_image_viewer";
	static char *argv[] = { name, nullptr };
	static QApplication *app = new QApplication(argc, argv);
	return app;
}

// A preview built by the image library from a copy of samples.
template <typename T> std::unique_ptr<preview_image> make_preview(int w, int h, uint32_t format, const std::vector<T> &samples, int stretch = 0) {
	return std::unique_ptr<preview_image>(create_preview(w, h, format, (const char *)samples.data(), make_stretch_config((uint8_t)stretch, 0, PIX_FMT_AUTO)));
}

// A picture without raw samples, as Qt reads a JPEG, filled with one colour.
inline preview_image make_picture(int w, int h, QRgb colour = qRgb(40, 40, 40)) {
	preview_image image(w, h, QImage::Format_RGB32);
	image.fill(colour);
	return image;
}

struct star_spot {
	double x, y, sigma, peak;
};

// The stars of the synthetic field, in a 640 x 480 frame.
inline std::vector<star_spot> star_field_stars() {
	return {
		{ 100.5, 80.5, 2.0, 30000 }, { 320.5, 240.5, 2.5, 50000 }, { 500.5, 120.5, 1.6, 20000 },
		{ 210.5, 390.5, 2.2, 40000 }, { 560.5, 420.5, 1.8, 25000 }, { 60.5, 300.5, 1.5, 15000 },
		{ 420.5, 330.5, 3.0, 45000 }, { 150.5, 200.5, 1.4, 12000 }, { 600.5, 40.5, 2.0, 35000 },
	};
}

// A 16-bit mono 640 x 480 star field: background 1000 with deterministic noise
// and Gaussian stars, stretched with the Normal preset.
inline std::unique_ptr<preview_image> make_star_field() {
	const int w = 640, h = 480;
	std::vector<uint16_t> samples((size_t)w * h);
	uint32_t seed = 12345;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			seed = seed * 1664525u + 1013904223u;
			double v = 1000 + (double)(seed >> 24) / 8.0;
			for (const star_spot &s : star_field_stars()) {
				double dx = x + 0.5 - s.x, dy = y + 0.5 - s.y;
				v += s.peak * exp(-(dx * dx + dy * dy) / (2 * s.sigma * s.sigma));
			}
			samples[(size_t)y * w + x] = (uint16_t)fmin(v, 65535);
		}
	return make_preview(w, h, PIX_FMT_Y02, samples, 3);
}

#endif
