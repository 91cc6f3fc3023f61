// Frame accumulation: every accumulator pixel samples the frame where the
// alignment transform maps it (nearest, bilinear or bicubic) and adds the value
// to its running sum, split over bands of rows.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "image_preview.h"
#include "live_stacker.h"
#include "stacker_parallel.h"

namespace {

// Adds one resampled value. A float frame's value that is not finite (a NaN or
// infinite sample under the kernel) is left out so it cannot spoil the sum for
// every later frame.
template <typename T>
inline void add_value(double *sum, double value) {
	if (std::is_floating_point<T>::value && !std::isfinite(value))
		return;
	*sum += value;
}

// Frame position of reference pixel (x, y).
inline void map_position(const AlignTransform &t, double cx, double cy, int x, int y, double &xs, double &ys) {
	const double u = x - cx, v = y - cy;
	xs = ((t.t0 * u + t.t1 * v) + cx) + t.t2;
	ys = ((t.t3 * u + t.t4 * v) + cy) + t.t5;
}

// Tap index clamped into [0, size - 1]; positions far outside are bounded first
// so that the conversion to int stays defined.
inline int clamp_tap(double position, int size) {
	const double bounded = std::fmin(std::fmax(position, -1.0), (double)size);
	return std::min(std::max((int)bounded, 0), size - 1);
}

// Catmull-Rom weights of the taps at -1, 0, 1 and 2 for a fraction f in
// [0, 1): the kernel at distances f + 1, f, 1 - f and 2 - f.
inline void cubic_weights(double f, double w[4]) {
	const double near0 = f, near1 = 1 - f, far0 = f + 1, far1 = 2 - f;
	w[0] = ((-0.5 * far0 + 2.5) * far0 - 4) * far0 + 2;
	w[1] = (1.5 * near0 - 2.5) * near0 * near0 + 1;
	w[2] = (1.5 * near1 - 2.5) * near1 * near1 + 1;
	w[3] = ((-0.5 * far1 + 2.5) * far1 - 4) * far1 + 2;
}

template <typename T, int C>
void accumulateNearestT(const T *src, double *acc, int W, int H, AlignTransform t, int threads) {
	const double cx = (W - 1) * 0.5, cy = (H - 1) * 0.5;
	parallelRows(H, threads, [=](int y) {
		double *out = acc + (size_t)y * W * C;
		for (int x = 0; x < W; x++, out += C) {
			double xs, ys;
			map_position(t, cx, cy, x, y, xs, ys);
			const double xr = std::round(xs), yr = std::round(ys);
			if (!(xr >= 0 && xr < W && yr >= 0 && yr < H))
				continue;
			const T *p = src + ((size_t)yr * W + (size_t)xr) * C;
			for (int k = 0; k < C; k++)
				add_value<T>(out + k, (double)p[k]);
		}
	});
}

template <typename T, int C>
void accumulateBilinearT(const T *src, double *acc, int W, int H, AlignTransform t, int threads) {
	const double cx = (W - 1) * 0.5, cy = (H - 1) * 0.5;
	parallelRows(H, threads, [=](int y) {
		double *out = acc + (size_t)y * W * C;
		for (int x = 0; x < W; x++, out += C) {
			double xs, ys;
			map_position(t, cx, cy, x, y, xs, ys);
			const double xf = std::floor(xs), yf = std::floor(ys);
			const double fx = xs - xf, fy = ys - yf;
			const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
			int x0, x1, y0, y1;
			if (xf >= 0 && xf + 1 < W && yf >= 0 && yf + 1 < H) {
				x0 = (int)xf, x1 = x0 + 1, y0 = (int)yf, y1 = y0 + 1;
			} else {
				x0 = clamp_tap(xf, W), x1 = clamp_tap(xf + 1, W), y0 = clamp_tap(yf, H), y1 = clamp_tap(yf + 1, H);
			}
			const T *r0 = src + (size_t)y0 * W * C, *r1 = src + (size_t)y1 * W * C;
			for (int k = 0; k < C; k++) {
				const double p00 = r0[(size_t)x0 * C + k], p10 = r0[(size_t)x1 * C + k];
				const double p01 = r1[(size_t)x0 * C + k], p11 = r1[(size_t)x1 * C + k];
				add_value<T>(out + k, ((p00 * w00 + p10 * w10) + p01 * w01) + p11 * w11);
			}
		}
	});
}

// Catmull-Rom over a 4 x 4 block; the taps are read directly when all sixteen
// lie inside the frame, else with edge replication.
template <typename T, int C>
void accumulateBicubicT(const T *src, double *acc, int W, int H, AlignTransform t, int threads) {
	const double cx = (W - 1) * 0.5, cy = (H - 1) * 0.5;
	parallelRows(H, threads, [=](int y) {
		double *out = acc + (size_t)y * W * C;
		for (int x = 0; x < W; x++, out += C) {
			double xs, ys;
			map_position(t, cx, cy, x, y, xs, ys);
			const double xf = std::floor(xs), yf = std::floor(ys);
			const double fx = xs - xf, fy = ys - yf;
			double wx[4], wy[4];
			cubic_weights(fx, wx);
			cubic_weights(fy, wy);
			size_t col[4];
			const T *row[4];
			if (xf >= 1 && xf + 2 < W && yf >= 1 && yf + 2 < H) {
				const int x0 = (int)xf, y0 = (int)yf;
				for (int i = 0; i < 4; i++) {
					col[i] = (size_t)(x0 - 1 + i) * C;
					row[i] = src + (size_t)(y0 - 1 + i) * W * C;
				}
			} else {
				for (int i = 0; i < 4; i++) {
					col[i] = (size_t)clamp_tap(xf - 1 + i, W) * C;
					row[i] = src + (size_t)clamp_tap(yf - 1 + i, H) * W * C;
				}
			}
			for (int k = 0; k < C; k++) {
				double total = 0;
				for (int r = 0; r < 4; r++) {
					const T *p = row[r] + k;
					const double sum = (((double)p[col[0]] * wx[0] + (double)p[col[1]] * wx[1]) + (double)p[col[2]] * wx[2]) + (double)p[col[3]] * wx[3];
					total += sum * wy[r];
				}
				add_value<T>(out + k, total);
			}
		}
	});
}

// One frame to add: its raw samples, the sums, the size and how to sample it.
struct AccumulateJob {
	const char *raw;
	double *acc;
	int W, H;
	AlignTransform t;
	int mode;    // 0 nearest, 1 bilinear, else bicubic
	int threads;
};

template <typename T, int C>
void accumulateT(const AccumulateJob &job) {
	const T *src = (const T *)job.raw;
	if (job.mode == 0)
		accumulateNearestT<T, C>(src, job.acc, job.W, job.H, job.t, job.threads);
	else if (job.mode == 1)
		accumulateBilinearT<T, C>(src, job.acc, job.W, job.H, job.t, job.threads);
	else
		accumulateBicubicT<T, C>(src, job.acc, job.W, job.H, job.t, job.threads);
}

}

void LiveStacker::accumulate(const preview_image *image, const AlignTransform &t) {
	if (width <= 0 || height <= 0)
		return;
	const AccumulateJob job = { image->m_raw_data, accumulator.data(), width, height, t, interpolationMode, (int)get_number_of_cores() };
	switch (pixelFormat) {
	case PIX_FMT_Y01:
		accumulateT<uint8_t, 1>(job);
		break;
	case PIX_FMT_Y02:
		accumulateT<uint16_t, 1>(job);
		break;
	case PIX_FMT_F04:
		accumulateT<float, 1>(job);
		break;
	case PIX_FMT_RGB3:
		accumulateT<uint8_t, 3>(job);
		break;
	case PIX_FMT_RGB4:
		accumulateT<uint16_t, 3>(job);
		break;
	case PIX_FMT_RGBF:
		accumulateT<float, 3>(job);
		break;
	default:
		break;
	}
}
