// Synthetic frames for the stacker tests: star fields rendered with a pixel-
// integrated Gaussian, optional noise, in any accepted pixel format.
#ifndef ZEL_TEST_STACKER_FIXTURES_H
#define ZEL_TEST_STACKER_FIXTURES_H

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image_preview.h"
#include "live_stacker.h"

struct test_star {
	double x;
	double y;
	double flux;
};

// Frame position of a reference position under t (the stacker's mapping).
inline void map_point(const AlignTransform &t, int width, int height, double x, double y, double &X, double &Y) {
	const double cx = (width - 1) * 0.5, cy = (height - 1) * 0.5;
	X = t.t0 * (x - cx) + t.t1 * (y - cy) + cx + t.t2;
	Y = t.t3 * (x - cx) + t.t4 * (y - cy) + cy + t.t5;
}

inline AlignTransform make_transform(double t0, double t1, double t2, double t3, double t4, double t5) {
	AlignTransform t;
	t.t0 = t0, t.t1 = t1, t.t2 = t2, t.t3 = t3, t.t4 = t4, t.t5 = t5;
	return t;
}

inline AlignTransform rotation_shift(double degrees, double tx, double ty) {
	const double a = degrees * M_PI / 180.0;
	return make_transform(std::cos(a), -std::sin(a), tx, std::sin(a), std::cos(a), ty);
}

// Random stars at least min_gap apart, margin pixels inside the frame, fluxes
// within a factor of two.
inline std::vector<test_star> random_field(int width, int height, int count, double min_gap, double margin, unsigned seed) {
	std::mt19937 rng(seed);
	std::uniform_real_distribution<double> ux(margin, width - 1 - margin), uy(margin, height - 1 - margin), uf(1e5, 2e5);
	std::vector<test_star> stars;
	for (int attempt = 0; attempt < 100000 && (int)stars.size() < count; attempt++) {
		test_star s { ux(rng), uy(rng), uf(rng) };
		bool free = true;
		for (const test_star &o : stars)
			if (std::hypot(o.x - s.x, o.y - s.y) < min_gap)
				free = false;
		if (free)
			stars.push_back(s);
	}
	return stars;
}

// The stars moved into a frame by t (reference to frame mapping).
inline std::vector<test_star> moved_stars(const std::vector<test_star> &stars, const AlignTransform &t, int width, int height) {
	std::vector<test_star> out;
	for (const test_star &s : stars) {
		test_star m = s;
		map_point(t, width, height, s.x, s.y, m.x, m.y);
		out.push_back(m);
	}
	return out;
}

// Luminance image: background plus Gaussian stars integrated over each pixel,
// plus Gaussian noise of the given sigma when above 0.
inline std::vector<double> render_field(int width, int height, const std::vector<test_star> &stars, double background, double psf_sigma, double noise, unsigned seed) {
	std::vector<double> image((size_t)width * height, background);
	const double k = 1.0 / (std::sqrt(2.0) * psf_sigma);
	const int reach = (int)std::ceil(psf_sigma * 6);
	for (const test_star &s : stars) {
		const int x0 = (int)std::floor(s.x) - reach, x1 = (int)std::floor(s.x) + reach;
		const int y0 = (int)std::floor(s.y) - reach, y1 = (int)std::floor(s.y) + reach;
		for (int y = std::max(0, y0); y <= std::min(height - 1, y1); y++) {
			const double fy = 0.5 * (std::erf((y + 0.5 - s.y) * k) - std::erf((y - 0.5 - s.y) * k));
			for (int x = std::max(0, x0); x <= std::min(width - 1, x1); x++) {
				const double fx = 0.5 * (std::erf((x + 0.5 - s.x) * k) - std::erf((x - 0.5 - s.x) * k));
				image[(size_t)y * width + x] += s.flux * fx * fy;
			}
		}
	}
	if (noise > 0) {
		std::mt19937 rng(seed);
		std::normal_distribution<double> n(0.0, noise);
		for (double &v : image)
			v += n(rng);
	}
	return image;
}

// A preview holding values in the given format (colour formats repeat the
// value in all three channels, scaled per channel by gains).
inline std::unique_ptr<preview_image> make_frame(int width, int height, uint32_t format, const std::vector<double> &values, const double gains[3] = nullptr) {
	const double unit[3] = { 1, 1, 1 };
	if (gains == nullptr)
		gains = unit;
	int channels = 1;
	size_t sample = 1;
	switch (format) {
	case PIX_FMT_Y01: break;
	case PIX_FMT_Y02: sample = 2; break;
	case PIX_FMT_F04: case PIX_FMT_Y04: sample = 4; break;
	case PIX_FMT_RGB3: channels = 3; break;
	case PIX_FMT_RGB4: channels = 3; sample = 2; break;
	default: channels = 3; sample = 4; break;
	}
	const size_t count = (size_t)width * height * channels;
	std::shared_ptr<char> block((char *)calloc(count, sample), free);
	for (size_t p = 0; p < (size_t)width * height; p++)
		for (int c = 0; c < channels; c++) {
			const double v = values[p] * gains[c];
			const size_t i = p * channels + c;
			if (format == PIX_FMT_Y01 || format == PIX_FMT_RGB3)
				((uint8_t *)block.get())[i] = (uint8_t)std::lround(std::min(std::max(v, 0.0), 255.0));
			else if (format == PIX_FMT_Y02 || format == PIX_FMT_RGB4)
				((uint16_t *)block.get())[i] = (uint16_t)std::lround(std::min(std::max(v, 0.0), 65535.0));
			else if (format == PIX_FMT_Y04 || format == PIX_FMT_RGB8)
				((uint32_t *)block.get())[i] = (uint32_t)std::lround(std::max(v, 0.0));
			else
				((float *)block.get())[i] = (float)v;
		}
	std::unique_ptr<preview_image> frame(new preview_image());
	frame->set_raw(block, block.get(), width, height, format);
	return frame;
}

inline std::unique_ptr<preview_image> constant_frame(int width, int height, uint32_t format, double value) {
	return make_frame(width, height, format, std::vector<double>((size_t)width * height, value));
}

// The stacker's samples as floats.
inline const float *stack_samples(const preview_image *stack) {
	return reinterpret_cast<const float *>(stack->m_raw_data);
}

#endif
