// INDIGO layer, star detection: finds stars in a monochrome frame above a
// threshold in noise units and lists them brightest first.
#ifndef ZEL_INDIGO_STARS_H
#define ZEL_INDIGO_STARS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
	INDIGO_OK = 0,
	INDIGO_FAILED = 1
} indigo_result;

// Pixel types of INDIGO's raw images: four ASCII letters, the first in the
// lowest byte.
typedef enum {
	INDIGO_RAW_MONO8 = 0x31574152,     // "RAW1"
	INDIGO_RAW_MONO16 = 0x32574152,    // "RAW2"
	INDIGO_RAW_RGB24 = 0x33574152,     // "RAW3"
	INDIGO_RAW_RGB48 = 0x36574152      // "RAW6"
} indigo_raw_type;

// One detected star. Pixel (i, j) has its centre at (i, j); the first pixel of
// the data is column 0, row 0.
typedef struct {
	double x;
	double y;
	double luminance;       // background-subtracted flux, counts
	double nc_distance;     // distance from the frame centre over half the diagonal
	int oversaturated;      // the peak reaches the top of the sample range
} indigo_star_detection;

// Finds up to stars_max stars in a width x height frame of raw_type
// (INDIGO_RAW_MONO8 or INDIGO_RAW_MONO16) and writes them to star_list,
// brightest first, with their count to stars_found.
//
// Background: the median of each tile of 64 x 64 pixels (every second pixel of
// every second row), interpolated bilinearly between tile centres.
// Noise: sigma is the median over the tiles of the root mean square deviation
// from the tile's median, taken over the samples within three robust sigmas
// (1.4826 times the median absolute deviation, at least 2 counts) so that
// stars do not inflate it and few distinct integer values do not hide it.
// Detection: a pixel that is the maximum of its 3 x 3 neighbourhood (of equal
// values the first in row order) and lies more than threshold sigmas above the
// background there. Peaks on the frame's outer rows and columns are skipped.
// Measurement: the aperture is a disc around the peak whose radius is one more
// than the farthest of the four axis steps over which the profile keeps
// falling and stays above background + sigma, at least 2 and at most radius
// pixels. Inside it the positive background-subtracted values weigh the
// centroid, and their sum is the luminance.
// Selection: by luminance, brightest first; a star whose centroid lies closer
// than radius pixels to a brighter star already kept is dropped.
//
// Returns INDIGO_FAILED (stars_found 0) for a null pointer, an unsupported pixel
// type, a frame smaller than 3 x 3 or larger than 65535 on a side, radius 0, a
// threshold that is not positive or stars_max below 1.
indigo_result indigo_find_stars_fast_threshold(indigo_raw_type raw_type, const void *data, uint16_t radius, double threshold, int width, int height, int stars_max,
	indigo_star_detection star_list[], int *stars_found);

#ifdef __cplusplus
}
#endif

#endif
