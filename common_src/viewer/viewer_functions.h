// Viewer arithmetic and texts that need no screen: zoom steps, the pixel
// readout, sky positions of solved images and the statistics table.
#ifndef ZEL_VIEWER_FUNCTIONS_H
#define ZEL_VIEWER_FUNCTIONS_H

#include <stdint.h>
#include <QString>

#include "image_preview.h"
#include "image_stats.h"

// Sexagesimal formats of the readout: right ascension in hours, declination
// in degrees (log lines) and with its sign (status label).
#define VIEWER_HOURS_FORMAT "%dh %02d' %04.1f\""
#define VIEWER_DEGREES_FORMAT "%d\u00b0 %02d' %04.1f\""
#define VIEWER_SIGNED_DEGREES_FORMAT "%+d\u00b0 %02d' %04.1f\""

// Largest zoom percentage.
#define VIEWER_ZOOM_MAX 5000.0

// Pixel column or row of an image coordinate, truncated toward zero; -1 for a
// value that is not a number or beyond the int range.
int pixel_index(double v);

// An image coordinate truncated toward zero and clamped to the int32 range;
// 0 for a value that is not a number.
int32_t truncate_coordinate(double v);

// Next larger zoom percentage after z.
double zoom_step_in(double z);

// Next smaller zoom percentage after z, before the fit floor is applied.
double zoom_step_out(double z);

// The lowest percentage zooming out may reach: the fitting scale of an
// image_w x image_h picture in a view_w x view_h viewport, at most 100.
double zoom_out_floor(int view_w, int view_h, int image_w, int image_h);

// One pixel as the readout sees it: three values (second and third -1 for
// mono) and the format tag they were read as.
struct pixel_sample {
	double value[3];
	uint32_t tag;
};

// Reads the pixel under image position (x, y), truncated toward zero.
pixel_sample read_pixel_sample(const preview_image &image, double x, double y);

// Readout text for a sample: zoom, position and values.
QString readout_text(double zoom, double x, double y, const pixel_sample &sample);

// Readout text with the sky position instead of the values.
QString readout_sky_text(double zoom, double x, double y, double ra, double dec);

// Sky position of picture point (x, y) for a picture_w x picture_h picture with
// solution wcs, through the gnomonic (TAN) projection of the solution; the
// telescope outputs may be null. False when the picture has no solution
// (scale 0) or its parity is 0.
bool wcs_sky_position(const preview_wcs &wcs, int picture_w, int picture_h, double x, double y, double *ra, double *dec, double *telescope_ra, double *telescope_dec);

// Rich-text statistics table; empty for a channel count other than 1 and 3.
QString image_stats_html(const ImageStats &stats);

#endif
