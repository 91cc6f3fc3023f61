// Synthetic star fields for the star measurement tests and benchmarks:
// Gaussian and Moffat stars of known shape, a background with a gradient,
// Poisson and read noise, clipping at full scale.
#ifndef ZEL_TEST_STAR_FIELD_H
#define ZEL_TEST_STAR_FIELD_H

#include <stdint.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image_preview.h"

struct SyntheticStar {
	double x;              // centre, continuous pixel coordinates
	double y;
	double flux;           // total flux in ADU
	double sigma_major;    // Gaussian sigma, or Moffat alpha, along the long axis
	double sigma_minor;    // the same across it
	double theta = 0;      // long axis, degrees from +x toward +y (down)
	double beta = 0;       // 0: Gaussian, else Moffat exponent
};

struct FieldSpec {
	int width = 64;
	int height = 64;
	double background = 100;
	double gradient_x = 0;   // ADU per pixel
	double gradient_y = 0;
	bool poisson = false;
	double read_noise = 0;
	uint32_t seed = 1;
	double full_scale = 65535;
};

// Surface brightness of a star at (px, py) per unit area.
inline double star_profile(const SyntheticStar &s, double px, double py) {
	double t = s.theta * M_PI / 180;
	double dx = px - s.x, dy = py - s.y;
	double u = dx * cos(t) + dy * sin(t), v = -dx * sin(t) + dy * cos(t);
	double q = u * u / (s.sigma_major * s.sigma_major) + v * v / (s.sigma_minor * s.sigma_minor);
	if (s.beta <= 0)
		return s.flux / (2 * M_PI * s.sigma_major * s.sigma_minor) * exp(-q / 2);
	return s.flux * (s.beta - 1) / (M_PI * s.sigma_major * s.sigma_minor) * pow(1 + q, -s.beta);
}

// Half-flux diameter of a round star.
inline double analytic_hfd(const SyntheticStar &s) {
	if (s.beta <= 0)
		return 2 * s.sigma_major * sqrt(2 * log(2.0));
	return 2 * s.sigma_major * sqrt(pow(2.0, 1 / (s.beta - 1)) - 1);
}

// The expected field without noise, each pixel integrated on a 5 x 5 grid.
inline std::vector<double> render_stars(const FieldSpec &spec, const std::vector<SyntheticStar> &stars) {
	std::vector<double> field((size_t)spec.width * spec.height);
	for (int y = 0; y < spec.height; y++)
		for (int x = 0; x < spec.width; x++)
			field[(size_t)y * spec.width + x] = spec.background + spec.gradient_x * x + spec.gradient_y * y;
	for (auto &s : stars) {
		double reach = (s.beta > 0 ? 12 : 6) * s.sigma_major + 2;
		int x0 = std::max(0, (int)(s.x - reach)), x1 = std::min(spec.width - 1, (int)(s.x + reach));
		int y0 = std::max(0, (int)(s.y - reach)), y1 = std::min(spec.height - 1, (int)(s.y + reach));
		for (int y = y0; y <= y1; y++)
			for (int x = x0; x <= x1; x++) {
				double sum = 0;
				for (int j = 0; j < 5; j++)
					for (int i = 0; i < 5; i++)
						sum += star_profile(s, x + (i + 0.5) / 5, y + (j + 0.5) / 5);
				field[(size_t)y * spec.width + x] += sum / 25;
			}
	}
	return field;
}

// Adds the noise of spec and clips to 0 .. full scale.
inline void add_noise(const FieldSpec &spec, std::vector<double> &field) {
	std::mt19937 rng(spec.seed);
	std::normal_distribution<double> read(0, spec.read_noise > 0 ? spec.read_noise : 1);
	for (auto &v : field) {
		if (spec.poisson && v > 0)
			v = v < 1000 ? (double)std::poisson_distribution<int>(v)(rng) : v + sqrt(v) * std::normal_distribution<double>(0, 1)(rng);
		if (spec.read_noise > 0)
			v += read(rng);
		v = std::min(std::max(v, 0.0), spec.full_scale);
	}
}

// A mono preview over the given samples: "Y02 " (rounded) or "F04 " (scaled).
inline preview_image make_mono_preview(const std::vector<double> &field, int width, int height, uint32_t format, double float_scale = 1.0) {
	size_t n = (size_t)width * height;
	size_t bytes = n * (format == PIX_FMT_Y01 ? 1 : format == PIX_FMT_Y02 ? 2 : 4);
	std::shared_ptr<char> buffer((char *)calloc(bytes + 1, 1), free);
	for (size_t i = 0; i < n; i++) {
		double v = field[i];
		switch (format) {
			case PIX_FMT_Y01: ((uint8_t *)buffer.get())[i] = (uint8_t)std::min(255.0, std::max(0.0, std::round(v))); break;
			case PIX_FMT_Y02: ((uint16_t *)buffer.get())[i] = (uint16_t)std::min(65535.0, std::max(0.0, std::round(v))); break;
			case PIX_FMT_Y04: ((uint32_t *)buffer.get())[i] = (uint32_t)std::min(4294967295.0, std::max(0.0, std::round(v))); break;
			default: ((float *)buffer.get())[i] = (float)(v * float_scale); break;
		}
	}
	preview_image image(width, height, QImage::Format_Grayscale8);
	image.set_raw(buffer, buffer.get(), width, height, format);
	return image;
}

#endif
