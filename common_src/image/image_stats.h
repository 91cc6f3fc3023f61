// Image statistics: per channel minimum, maximum, mean, standard deviation,
// mean absolute deviation and a 256-bin histogram, and the histogram picture.
#ifndef ZEL_IMAGE_STATS_H
#define ZEL_IMAGE_STATS_H

#include <stdint.h>
#include <QImage>

struct ImageStatsChannel {
	double min;
	double max;
	double mean;
	double stddev;
	double mad;         // mean absolute deviation about the mean
	uint32_t histogram[256];
};

// A plain value; all zero (channels 0) when nothing was measured.
struct ImageStats {
	int32_t channels;       // 1 mono, 3 colour, 0 nothing measured
	int8_t depth;           // 8, 16, 32, -32 for float, 0 nothing measured
	int32_t stacked_frames; // set by callers that show a stack
	ImageStatsChannel channel[3];
};

// Measures every pixel of width x height samples of one of the eight preview
// formats. Null samples, another format or too few pixels (mono 1, colour 3)
// give the all-zero record. Float samples that are not finite are left out.
ImageStats compute_image_stats(const void *samples, int width, int height, uint32_t pixel_format);

// Per-sample-type members (instantiated for uint8_t, uint16_t, uint32_t, float).
template <typename T> ImageStats statsOneChannel(const T *samples, int64_t pixels);
template <typename T> ImageStats statsThreeChannels(const T *samples, int64_t pixels);

// 256 x 128 ARGB32 picture of the log-scaled histogram; null for a record
// whose channel count is neither 1 nor 3.
QImage create_histogram_image(const ImageStats &stats);

#endif
