// Image statistics per channel and the log-scaled histogram picture; float
// colour images are measured four pixels a step with SSE2.
#include "image_stats.h"

#include <emmintrin.h>
#include <math.h>
#include <string.h>
#include <type_traits>
#include <vector>

#include "debayer.h"
#include "image_preview.h"
#include "utils.h"
#include "work_pool.h"

// Images below this many pixels are measured on the calling thread.
static const int64_t STATS_SINGLE_THREAD_PIXELS = 1 << 18;

// Runs fn(index, first, last) over pixel ranges on the worker pool.
template <typename F> static void for_ranges(int64_t pixels, int workers, F fn) {
	if (pixels < STATS_SINGLE_THREAD_PIXELS || workers <= 1) {
		fn(0, (int64_t)0, pixels);
		return;
	}
	run_parts((uint64_t)pixels, workers, [&fn](int index, uint64_t first, uint64_t last) { fn(index, (int64_t)first, (int64_t)last); });
}

template <typename T> static int8_t depth_of() {
	return std::is_floating_point<T>::value ? -32 : (int8_t)(8 * sizeof(T));
}

// Histogram bin of v for scale S: v / S x 255, truncated, within 0..255.
static inline int bin_of(double v, double S) {
	double b = v / S * 255;
	if (!(b > 0))
		return 0;
	return b >= 255 ? 255 : (int)b;
}

// ---- 8- and 16-bit: one pass into a count per value -------------------------

template <typename T> static void stats_by_value(const T *samples, int64_t pixels, int channels, ImageStats *stats) {
	const size_t values = (size_t)1 << (8 * sizeof(T));
	int workers = (int)get_number_of_cores();
	std::vector<uint64_t> counts((size_t)workers * channels * values, 0);
	for_ranges(pixels, workers, [&](int index, int64_t first, int64_t last) {
		uint64_t *mine = counts.data() + (size_t)index * channels * values;
		std::vector<uint32_t> local((size_t)channels * values);
		// 32-bit counts are flushed before they could overflow.
		for (int64_t begin = first; begin < last; begin += (int64_t)1 << 31) {
			int64_t end = last - begin > ((int64_t)1 << 31) ? begin + ((int64_t)1 << 31) : last;
			std::fill(local.begin(), local.end(), 0);
			const T *p = samples + begin * channels;
			const T *stop = samples + end * channels;
			if (channels == 1) {
				for (; p < stop; p++)
					local[*p]++;
			} else {
				uint32_t *r = local.data(), *g = r + values, *b = g + values;
				for (; p < stop; p += 3) {
					r[p[0]]++;
					g[p[1]]++;
					b[p[2]]++;
				}
			}
			for (size_t i = 0; i < local.size(); i++)
				mine[i] += local[i];
		}
	});
	const double S = (double)(values - 1);
	for (int k = 0; k < channels; k++) {
		ImageStatsChannel &c = stats->channel[k];
		std::vector<uint64_t> count(values, 0);
		for (int w = 0; w < workers; w++) {
			const uint64_t *part = counts.data() + ((size_t)w * channels + k) * values;
			for (size_t v = 0; v < values; v++)
				count[v] += part[v];
		}
		uint64_t sum = 0;
		bool first = true;
		for (size_t v = 0; v < values; v++) {
			if (count[v] == 0)
				continue;
			if (first)
				c.min = (double)v;
			first = false;
			c.max = (double)v;
			sum += count[v] * v;
		}
		double N = (double)pixels;
		c.mean = (double)sum / N;
		double squares = 0, absolutes = 0;
		for (size_t v = 0; v < values; v++) {
			if (count[v] == 0)
				continue;
			double d = (double)v - c.mean, n = (double)count[v];
			squares += n * d * d;
			absolutes += n * fabs(d);
			c.histogram[bin_of((double)v, S)] += (uint32_t)count[v];
		}
		c.stddev = sqrt(squares / N);
		c.mad = absolutes / N;
	}
}

// ---- 32-bit and float: two passes -------------------------------------------

struct PassOne {
	double min[3], max[3], sum[3];
	int64_t count[3];
};

struct PassTwo {
	double squares[3], absolutes[3];
	uint32_t histogram[3][256];
};

template <typename T> static inline bool usable(T v) {
	return !std::is_floating_point<T>::value || std::isfinite((double)v);
}

// Histogram bins of samples of type T for the scale S without a division per
// sample. bin_of is monotone in v, so a sample's bin is the last b whose
// threshold (the smallest sample value with a bin of b or more) it reaches; a
// multiplied guess lands next to it.
template <typename T> struct BinSteps {
	double threshold[256];   // [0] unused
	double inverse;

	// Sample value of index i in value order, for the values 0 .. S.
	static double value_at(uint64_t i) {
		if constexpr (std::is_floating_point<T>::value) {
			uint32_t bits = (uint32_t)i;
			float f;
			memcpy(&f, &bits, sizeof(f));
			return (double)f;
		} else {
			return (double)i;
		}
	}

	void init(double S) {
		inverse = 255 / S;
		uint64_t top;
		if constexpr (std::is_floating_point<T>::value) {
			float f = (float)S;   // the largest sample: a float, above 0
			uint32_t bits;
			memcpy(&bits, &f, sizeof(bits));
			top = bits;
		} else {
			top = (uint64_t)S;
		}
		for (int b = 1; b < 256; b++) {
			uint64_t lo = 0, hi = top;   // bin_of(value_at(top), S) is 255
			while (lo < hi) {
				uint64_t mid = lo + (hi - lo) / 2;
				if (bin_of(value_at(mid), S) >= b)
					hi = mid;
				else
					lo = mid + 1;
			}
			threshold[b] = value_at(lo);
		}
	}

	// The bin of v from any guess b in 0..255.
	inline int settle(double v, int b) const {
		while (b < 255 && v >= threshold[b + 1])
			b++;
		while (b > 0 && v < threshold[b])
			b--;
		return b;
	}

	// Equals bin_of(v, S) for every finite sample v of the image.
	inline int bin(double v) const {
		double guess = v * inverse;
		return settle(v, guess > 0 ? (guess >= 255 ? 255 : (int)guess) : 0);
	}
};

// First pass over pixels first..last-1, continuing the sums in r.
template <typename T, int channels> static void pass_one(const T *samples, int64_t first, int64_t last, PassOne *r) {
	double lo[3], hi[3], sum[3];
	int64_t count[3];
	for (int k = 0; k < channels; k++) {
		lo[k] = r->min[k];
		hi[k] = r->max[k];
		sum[k] = r->sum[k];
		count[k] = r->count[k];
	}
	const T *p = samples + first * channels;
	for (int64_t i = first; i < last; i++, p += channels)
#pragma GCC unroll 3
		for (int k = 0; k < channels; k++) {
			T v = p[k];
			if (!usable(v))
				continue;
			double d = (double)v;
			lo[k] = d < lo[k] ? d : lo[k];
			hi[k] = d > hi[k] ? d : hi[k];
			sum[k] += d;
			count[k]++;
		}
	for (int k = 0; k < channels; k++) {
		r->min[k] = lo[k];
		r->max[k] = hi[k];
		r->sum[k] = sum[k];
		r->count[k] = count[k];
	}
}

// Second pass over pixels first..last-1: deviations about the means and, with
// steps, the histogram, continuing r.
template <typename T, int channels> static void pass_two(const T *samples, int64_t first, int64_t last, const double *mean, const BinSteps<T> *steps, PassTwo *r) {
	double squares[3], absolutes[3];
	for (int k = 0; k < channels; k++) {
		squares[k] = r->squares[k];
		absolutes[k] = r->absolutes[k];
	}
	const T *p = samples + first * channels;
	for (int64_t i = first; i < last; i++, p += channels)
#pragma GCC unroll 3
		for (int k = 0; k < channels; k++) {
			T v = p[k];
			if (!usable(v))
				continue;
			double d = (double)v - mean[k];
			squares[k] += d * d;
			absolutes[k] += fabs(d);
			if (steps)
				r->histogram[k][steps->bin((double)v)]++;
		}
	for (int k = 0; k < channels; k++) {
		r->squares[k] = squares[k];
		r->absolutes[k] = absolutes[k];
	}
}

// ---- float colour: SSE2, four pixels a step ---------------------------------
// A block of four pixels is three vectors of four floats; lane l of vector q
// holds channel (4q + l) % 3. Minimum, maximum and count do not depend on the
// order; the sums keep each channel's own order, red and green side by side in
// one vector of doubles and blue in another: r0 g0 | b0 | r1 g1 | b1 | ...

static inline __m128 finite_mask(__m128 v) {
	return _mm_cmplt_ps(_mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_set1_ps(INFINITY));
}

// The six pixel-ordered pairs of doubles of a block: r0 g0, b0 r1, g1 b1, r2 g2, b2 r3, g3 b3.
static inline void block_pairs(const __m128 v[3], __m128d x[6]) {
#pragma GCC unroll 12
	for (int q = 0; q < 3; q++) {
		x[2 * q] = _mm_cvtps_pd(v[q]);
		x[2 * q + 1] = _mm_cvtps_pd(_mm_movehl_ps(v[q], v[q]));
	}
}

// Pixels from first on in whole blocks; returns the first pixel left.
static int64_t pass_one_rgbf(const float *samples, int64_t first, int64_t last, PassOne *r) {
	const __m128 inf = _mm_set1_ps(INFINITY), ninf = _mm_set1_ps(-INFINITY);
	__m128 lo[3] = { inf, inf, inf }, hi[3] = { ninf, ninf, ninf };
	__m128d rg = _mm_set_pd(r->sum[1], r->sum[0]), b = _mm_set_sd(r->sum[2]);
	const float *p = samples + first * 3;
	int64_t i = first;
	while (last - i >= 4) {
		int64_t blocks = (last - i) / 4 < (1 << 24) ? (last - i) / 4 : (1 << 24);   // 32-bit lane counts
		__m128i count[3] = { _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128() };
		for (int64_t n = 0; n < blocks; n++, p += 12) {
			__m128 z[3];
#pragma GCC unroll 12
			for (int q = 0; q < 3; q++) {
				__m128 v = _mm_loadu_ps(p + 4 * q), m = finite_mask(v);
				z[q] = _mm_and_ps(v, m);   // left-out samples add +0, which changes no sum
				lo[q] = _mm_min_ps(_mm_or_ps(z[q], _mm_andnot_ps(m, inf)), lo[q]);
				hi[q] = _mm_max_ps(_mm_or_ps(z[q], _mm_andnot_ps(m, ninf)), hi[q]);
				count[q] = _mm_sub_epi32(count[q], _mm_castps_si128(m));
			}
			__m128d x[6];
			block_pairs(z, x);
			rg = _mm_add_pd(rg, x[0]);
			b = _mm_add_sd(b, x[1]);
			rg = _mm_add_pd(rg, _mm_shuffle_pd(x[1], x[2], 1));
			b = _mm_add_sd(b, _mm_unpackhi_pd(x[2], x[2]));
			rg = _mm_add_pd(rg, x[3]);
			b = _mm_add_sd(b, x[4]);
			rg = _mm_add_pd(rg, _mm_shuffle_pd(x[4], x[5], 1));
			b = _mm_add_sd(b, _mm_unpackhi_pd(x[5], x[5]));
		}
		i += blocks * 4;
		for (int q = 0; q < 3; q++) {
			int32_t lanes[4];
			_mm_storeu_si128((__m128i *)lanes, count[q]);
			for (int l = 0; l < 4; l++)
				r->count[(4 * q + l) % 3] += lanes[l];
		}
	}
	for (int q = 0; q < 3; q++) {
		float lows[4], highs[4];
		_mm_storeu_ps(lows, lo[q]);
		_mm_storeu_ps(highs, hi[q]);
		for (int l = 0; l < 4; l++) {
			int k = (4 * q + l) % 3;
			r->min[k] = lows[l] < r->min[k] ? lows[l] : r->min[k];
			r->max[k] = highs[l] > r->max[k] ? highs[l] : r->max[k];
		}
	}
	_mm_storel_pd(&r->sum[0], rg);
	_mm_storeh_pd(&r->sum[1], rg);
	_mm_storel_pd(&r->sum[2], b);
	return i;
}

// Adds e's squares and absolute values to the sums s and a.
static inline void add_deviation(__m128d e, __m128d *s, __m128d *a) {
	*s = _mm_add_pd(*s, _mm_mul_pd(e, e));
	*a = _mm_add_pd(*a, _mm_andnot_pd(_mm_set1_pd(-0.0), e));
}

static inline void add_deviation_sd(__m128d e, __m128d *s, __m128d *a) {
	*s = _mm_add_sd(*s, _mm_mul_sd(e, e));
	*a = _mm_add_sd(*a, _mm_andnot_pd(_mm_set1_pd(-0.0), e));
}

// Histogram counts of the finite samples of a block, from guesses made four at a time.
static inline void count_bins(const float *p, const __m128 v[3], int finite, const BinSteps<float> *steps, uint32_t histogram[2][3][256]) {
	const __m128 inverse = _mm_set1_ps((float)steps->inverse), top = _mm_set1_ps(255);
	int32_t guess[12];
#pragma GCC unroll 12
	for (int q = 0; q < 3; q++) {
		__m128 g = _mm_min_ps(_mm_max_ps(_mm_mul_ps(v[q], inverse), _mm_setzero_ps()), top);
		_mm_storeu_si128((__m128i *)(guess + 4 * q), _mm_cvttps_epi32(g));
	}
#pragma GCC unroll 12
	for (int j = 0; j < 12; j++)
		if (finite & (1 << j))
			histogram[j / 3 & 1][j % 3][steps->settle((double)p[j], guess[j])]++;
}

static int64_t pass_two_rgbf(const float *samples, int64_t first, int64_t last, const double *mean, const BinSteps<float> *steps, PassTwo *r) {
	const __m128d means[3] = { _mm_set_pd(mean[1], mean[0]), _mm_set_pd(mean[0], mean[2]), _mm_set_pd(mean[2], mean[1]) };
	__m128d sq_rg = _mm_set_pd(r->squares[1], r->squares[0]), ab_rg = _mm_set_pd(r->absolutes[1], r->absolutes[0]);
	__m128d sq_b = _mm_set_sd(r->squares[2]), ab_b = _mm_set_sd(r->absolutes[2]);
	uint32_t histogram[2][3][256] = {};   // even and odd pixels, so repeated bins do not wait on each other
	const float *p = samples + first * 3;
	int64_t i = first;
	for (; last - i >= 4; i += 4, p += 12) {
		__m128 v[3], m[3];
		int finite = 0;
#pragma GCC unroll 12
		for (int q = 0; q < 3; q++) {
			v[q] = _mm_loadu_ps(p + 4 * q);
			m[q] = finite_mask(v[q]);
			finite |= _mm_movemask_ps(m[q]) << (4 * q);
		}
		__m128d x[6], d[6];
		block_pairs(v, x);
#pragma GCC unroll 12
		for (int j = 0; j < 6; j++) {
			__m128i mq = _mm_castps_si128(m[j / 2]);
			__m128d keep = _mm_castsi128_pd(j & 1 ? _mm_unpackhi_epi32(mq, mq) : _mm_unpacklo_epi32(mq, mq));
			d[j] = _mm_and_pd(_mm_sub_pd(x[j], means[j % 3]), keep);   // left-out samples add +0
		}
		add_deviation(d[0], &sq_rg, &ab_rg);
		add_deviation_sd(d[1], &sq_b, &ab_b);
		add_deviation(_mm_shuffle_pd(d[1], d[2], 1), &sq_rg, &ab_rg);
		add_deviation_sd(_mm_unpackhi_pd(d[2], d[2]), &sq_b, &ab_b);
		add_deviation(d[3], &sq_rg, &ab_rg);
		add_deviation_sd(d[4], &sq_b, &ab_b);
		add_deviation(_mm_shuffle_pd(d[4], d[5], 1), &sq_rg, &ab_rg);
		add_deviation_sd(_mm_unpackhi_pd(d[5], d[5]), &sq_b, &ab_b);
		if (steps)
			count_bins(p, v, finite, steps, histogram);
	}
	for (int k = 0; k < 3; k++)
		for (int b = 0; b < 256; b++)
			r->histogram[k][b] += histogram[0][k][b] + histogram[1][k][b];
	_mm_storel_pd(&r->squares[0], sq_rg);
	_mm_storeh_pd(&r->squares[1], sq_rg);
	_mm_storel_pd(&r->squares[2], sq_b);
	_mm_storel_pd(&r->absolutes[0], ab_rg);
	_mm_storeh_pd(&r->absolutes[1], ab_rg);
	_mm_storel_pd(&r->absolutes[2], ab_b);
	return i;
}

template <typename T, int channels> static void stats_two_pass(const T *samples, int64_t pixels, ImageStats *stats) {
	const bool vector = std::is_floating_point<T>::value && channels == 3;
	int workers = (int)get_number_of_cores();
	std::vector<PassOne> one(workers);
	for_ranges(pixels, workers, [&](int index, int64_t first, int64_t last) {
		PassOne &r = one[index];
		r = PassOne {};
		for (int k = 0; k < 3; k++) {
			r.min[k] = INFINITY;
			r.max[k] = -INFINITY;
		}
		if constexpr (vector)
			first = pass_one_rgbf(samples, first, last, &r);
		pass_one<T, channels>(samples, first, last, &r);
	});
	double mean[3] = {}, scale = std::is_floating_point<T>::value ? 0 : 4294967295.0;
	int64_t count[3] = {};
	for (int k = 0; k < channels; k++) {
		ImageStatsChannel &c = stats->channel[k];
		double sum = 0, lo = INFINITY, hi = -INFINITY;
		for (auto &r : one) {
			lo = r.count[k] && r.min[k] < lo ? r.min[k] : lo;
			hi = r.count[k] && r.max[k] > hi ? r.max[k] : hi;
			sum += r.sum[k];
			count[k] += r.count[k];
		}
		if (count[k] == 0)
			continue;   // nothing finite in this channel
		c.min = lo;
		c.max = hi;
		mean[k] = c.mean = sum / (double)count[k];
		if (std::is_floating_point<T>::value && hi > scale)
			scale = hi;
	}
	BinSteps<T> steps;
	if (scale > 0)
		steps.init(scale);
	std::vector<PassTwo> two(workers);
	for_ranges(pixels, workers, [&](int index, int64_t first, int64_t last) {
		PassTwo &r = two[index];
		memset(&r, 0, sizeof(r));
		if constexpr (vector)
			first = pass_two_rgbf(samples, first, last, mean, scale > 0 ? &steps : nullptr, &r);
		pass_two<T, channels>(samples, first, last, mean, scale > 0 ? &steps : nullptr, &r);
	});
	for (int k = 0; k < channels; k++) {
		if (count[k] == 0)
			continue;
		ImageStatsChannel &c = stats->channel[k];
		double squares = 0, absolutes = 0;
		for (auto &r : two) {
			squares += r.squares[k];
			absolutes += r.absolutes[k];
			for (int b = 0; b < 256; b++)
				c.histogram[b] += r.histogram[k][b];
		}
		c.stddev = sqrt(squares / (double)count[k]);
		c.mad = absolutes / (double)count[k];
	}
}

template <typename T> static ImageStats measure(const T *samples, int64_t pixels, int channels) {
	ImageStats stats;
	memset(&stats, 0, sizeof(stats));
	if (samples == nullptr || pixels < (channels == 3 ? 3 : 1))
		return stats;
	if constexpr (sizeof(T) <= 2)
		stats_by_value(samples, pixels, channels, &stats);
	else if (channels == 1)
		stats_two_pass<T, 1>(samples, pixels, &stats);
	else
		stats_two_pass<T, 3>(samples, pixels, &stats);
	stats.channels = channels;
	stats.depth = depth_of<T>();
	stats.stacked_frames = 0;
	return stats;
}

template <typename T> ImageStats statsOneChannel(const T *samples, int64_t pixels) {
	return measure(samples, pixels, 1);
}

template <typename T> ImageStats statsThreeChannels(const T *samples, int64_t pixels) {
	return measure(samples, pixels, 3);
}

ImageStats compute_image_stats(const void *samples, int width, int height, uint32_t pixel_format) {
	ImageStats zero;
	memset(&zero, 0, sizeof(zero));
	if (samples == nullptr || width <= 0 || height <= 0)
		return zero;
	int64_t n = (int64_t)width * height;
	switch (pixel_format) {
		case PIX_FMT_F04: return statsOneChannel((const float *)samples, n);
		case PIX_FMT_Y01: return statsOneChannel((const uint8_t *)samples, n);
		case PIX_FMT_Y02: return statsOneChannel((const uint16_t *)samples, n);
		case PIX_FMT_Y04: return statsOneChannel((const uint32_t *)samples, n);
		case PIX_FMT_RGBF: return statsThreeChannels((const float *)samples, n);
		case PIX_FMT_RGB3: return statsThreeChannels((const uint8_t *)samples, n);
		case PIX_FMT_RGB4: return statsThreeChannels((const uint16_t *)samples, n);
		case PIX_FMT_RGB8: return statsThreeChannels((const uint32_t *)samples, n);
		default: return zero;
	}
}

// ---- histogram picture ------------------------------------------------------

QImage create_histogram_image(const ImageStats &stats) {
	if (stats.channels != 1 && stats.channels != 3)
		return QImage();
	double L[3][256], G = 0;
	for (int c = 0; c < 3; c++) {
		const ImageStatsChannel &channel = stats.channel[stats.channels == 1 ? 0 : c];
		for (int i = 0; i < 256; i++) {
			uint32_t count = channel.histogram[i];
			L[c][i] = log((double)(count ? count : 1));
			G = L[c][i] > G ? L[c][i] : G;
		}
	}
	QImage picture(256, 128, QImage::Format_ARGB32);
	picture.fill(0);
	if (G <= 0)
		return picture;
	for (int y = 0; y < 128; y++) {
		QRgb *row = (QRgb *)picture.scanLine(y);
		int t = 128 - y;
		for (int x = 0; x < 256; x++) {
			bool lit[3];
			for (int c = 0; c < 3; c++)
				lit[c] = L[c][x] / G * 128 > t;
			if (lit[0] || lit[1] || lit[2])
				row[x] = qRgba(lit[0] ? 255 : 0, lit[1] ? 255 : 0, lit[2] ? 255 : 0, 100);
		}
	}
	return picture;
}

#define INSTANTIATE(T) \
	template ImageStats statsOneChannel<T>(const T *, int64_t); \
	template ImageStats statsThreeChannels<T>(const T *, int64_t);
INSTANTIATE(uint8_t)
INSTANTIATE(uint16_t)
INSTANTIATE(uint32_t)
INSTANTIATE(float)
