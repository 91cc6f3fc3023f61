// Image statistics per channel and the log-scaled histogram picture.
#include "image_stats.h"

#include <math.h>
#include <string.h>
#include <thread>
#include <type_traits>
#include <vector>

#include "debayer.h"
#include "image_preview.h"

// Images below this many pixels are measured on the calling thread.
static const int64_t STATS_SINGLE_THREAD_PIXELS = 1 << 18;

// Runs fn(index, first, last) over pixel ranges on worker threads and joins them.
template <typename F> static void for_ranges(int64_t pixels, int workers, F fn) {
	if (pixels < STATS_SINGLE_THREAD_PIXELS || workers <= 1) {
		fn(0, (int64_t)0, pixels);
		return;
	}
	int64_t chunk = (pixels + workers - 1) / workers;
	std::vector<std::thread> threads;
	for (int i = 0; i < workers; i++) {
		int64_t first = i * chunk, last = first + chunk < pixels ? first + chunk : pixels;
		if (first >= pixels)
			break;
		threads.emplace_back([=]() { fn(i, first, last); });
	}
	for (auto &thread : threads)
		thread.join();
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
	int workers = worker_count();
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

template <typename T, int channels> static void stats_two_pass(const T *samples, int64_t pixels, ImageStats *stats) {
	int workers = worker_count();
	std::vector<PassOne> one(workers);
	for_ranges(pixels, workers, [&](int index, int64_t first, int64_t last) {
		PassOne r = {};
		for (int k = 0; k < channels; k++) {
			r.min[k] = INFINITY;
			r.max[k] = -INFINITY;
		}
		for (int64_t i = first; i < last; i++)
			for (int k = 0; k < channels; k++) {
				T v = samples[i * channels + k];
				if (!usable(v))
					continue;
				double d = (double)v;
				r.min[k] = d < r.min[k] ? d : r.min[k];
				r.max[k] = d > r.max[k] ? d : r.max[k];
				r.sum[k] += d;
				r.count[k]++;
			}
		one[index] = r;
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
	std::vector<PassTwo> two(workers);
	for_ranges(pixels, workers, [&](int index, int64_t first, int64_t last) {
		PassTwo r;
		memset(&r, 0, sizeof(r));
		for (int64_t i = first; i < last; i++)
			for (int k = 0; k < channels; k++) {
				T v = samples[i * channels + k];
				if (!usable(v))
					continue;
				double d = (double)v - mean[k];
				r.squares[k] += d * d;
				r.absolutes[k] += fabs(d);
				if (scale > 0)
					r.histogram[k][bin_of((double)v, scale)]++;
			}
		two[index] = r;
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
