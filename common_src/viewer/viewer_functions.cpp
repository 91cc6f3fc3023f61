// Viewer arithmetic and texts that need no screen.
#include "viewer_functions.h"

#include <math.h>
#include <string.h>
#include <QPixelFormat>

#include "indigo_base.h"

#include "utils.h"

// The negated range test also rejects NaN, since every comparison with NaN is false: 3.7 gives 3,
// -0.5 gives 0, and 3e9 gives -1.
int pixel_index(double v) {
	if (!(v > -2147483648.0 && v < 2147483648.0))
		return -1;
	return (int)v;
}

// Only NaN is unequal to itself, so it gives 0. Out-of-range values clamp: -5e9 gives INT32_MIN,
// and 2.9 truncates to 2.
int32_t truncate_coordinate(double v) {
	if (v != v)
		return 0;
	if (v <= -2147483648.0)
		return INT32_MIN;
	if (v >= 2147483647.0)
		return INT32_MAX;
	return (int32_t)v;
}

// Steps snap to a grid that widens as z grows. For example, 37 gives 40, 99.9 gives 100 and 1234
// gives 1500, while 4800 gives 5000 through the cap. Values below 1 give 1.
double zoom_step_in(double z) {
	if (z >= 1000)
		return fmin(floor(z / 500) * 500 + 500, VIEWER_ZOOM_MAX);
	if (z >= 100)
		return floor(z / 50) * 50 + 50;
	if (z >= 10)
		return floor(z / 10) * 10 + 10;
	if (z >= 1)
		return floor(z) + 1;
	return 1;
}

// This uses ceil, so a value already on the grid drops a whole step. For example, 1500 gives 1000,
// 1200 gives 1000 and 40 gives 30, while 1 or less gives 1.
double zoom_step_out(double z) {
	if (z > 1000)
		return ceil(z / 500) * 500 - 500;
	if (z > 100)
		return ceil(z / 50) * 50 - 50;
	if (z > 10)
		return ceil(z / 10) * 10 - 10;
	if (z > 1)
		return ceil(z) - 1;
	return 1;
}

// The result starts at 100 and takes the smaller fit ratio of the two axes. An 800x600 view on a
// 4000x3000 image gives 20. An image side of zero or less is ignored.
double zoom_out_floor(int view_w, int view_h, int image_w, int image_h) {
	double f = 100;
	if (image_w > 0)
		f = fmin(f, (double)view_w / image_w * 100);
	if (image_h > 0)
		f = fmin(f, (double)view_h / image_h * 100);
	return f;
}

namespace {

// memcpy reads from a byte buffer of any alignment. The offset is computed in 64 bits, so large
// images do not overflow int.
template <typename T> double sample_at(const char *data, int64_t index) {
	T v;
	memcpy(&v, data + index * (int64_t)sizeof(T), sizeof(T));
	return (double)v;
}

template <typename T> void read_mono(pixel_sample &s, const char *data, int64_t index) {
	s.value[0] = sample_at<T>(data, index);
	s.value[1] = s.value[2] = -1;
}

// Colour samples are interleaved three per pixel, so channel c of a pixel sits at index * 3 + c.
template <typename T> void read_rgb(pixel_sample &s, const char *data, int64_t index) {
	for (int c = 0; c < 3; c++)
		s.value[c] = sample_at<T>(data, index * 3 + c);
}

// The raw samples at (column, row); the tag is the pixel format.
pixel_sample read_raw_sample(const preview_image &image, int column, int row) {
	// Outside the image the sample stays all zero with tag 0. An unlisted format keeps its tag,
	// but its values stay zero.
	pixel_sample s = { { 0, 0, 0 }, 0 };
	if (column < 0 || row < 0 || column >= image.m_width || row >= image.m_height)
		return s;
	s.tag = image.m_pix_format;
	int64_t index = (int64_t)row * image.m_width + column;
	const char *data = image.m_raw_data;
	switch (image.m_pix_format) {
		case PIX_FMT_Y01: read_mono<uint8_t>(s, data, index); break;
		case PIX_FMT_Y02: read_mono<uint16_t>(s, data, index); break;
		case PIX_FMT_Y04: read_mono<uint32_t>(s, data, index); break;
		case PIX_FMT_F04: read_mono<float>(s, data, index); break;
		case PIX_FMT_RGB3: read_rgb<uint8_t>(s, data, index); break;
		case PIX_FMT_RGB4: read_rgb<uint16_t>(s, data, index); break;
		case PIX_FMT_RGB8: read_rgb<uint32_t>(s, data, index); break;
		case PIX_FMT_RGBF: read_rgb<float>(s, data, index); break;
		default: break;
	}
	return s;
}

} // namespace

// Raw data is used when present. Otherwise an indexed image yields the IND tag with no values, and
// a position outside the image reads as black.
pixel_sample read_pixel_sample(const preview_image &image, double x, double y) {
	int column = pixel_index(x), row = pixel_index(y);
	if (image.m_raw_data)
		return read_raw_sample(image, column, row);
	if (image.pixelFormat().colorModel() == QPixelFormat::Indexed)
		return { { -1, -1, -1 }, pix_fmt_code("IND ") };
	QRgb rgb = image.valid(column, row) ? image.pixel(column, row) : 0;
	return { { (double)qRed(rgb), (double)qGreen(rgb), (double)qBlue(rgb) }, PIX_FMT_RGB3 };
}

namespace {

QString zoom_text(double zoom) {
	return QString::number(zoom, 'f', 0);
}

QString position_text(double v) {
	return QString("%1").arg(v, 5, 'f', 1);
}

QString value_text(double v, bool is_float) {
	return is_float ? QString::number(v, 'f', 6) : QString("%1").arg(v, 5, 'f', 0);
}

} // namespace

QString readout_text(double zoom, double x, double y, const pixel_sample &sample) {
	QString z = zoom_text(zoom), px = position_text(x), py = position_text(y);
	// The position is shown without values. A value[1] of -1, as written by read_mono, selects the
	// one-value form below.
	if (sample.tag == pix_fmt_code("IND "))
		return QString("%1% [%2, %3]").arg(z, px, py);
	// Float formats print six decimals. Other formats print integers right-aligned in five
	// characters.
	bool is_float = sample.tag == PIX_FMT_F04 || sample.tag == PIX_FMT_RGBF;
	if (sample.value[1] == -1)
		return QString("%1% [%2, %3] (%4)").arg(z, px, py, value_text(sample.value[0], is_float));
	return QString("%1% [%2, %3] (%4, %5, %6)").arg(z, px, py, value_text(sample.value[0], is_float), value_text(sample.value[1], is_float), value_text(sample.value[2], is_float));
}

QString readout_sky_text(double zoom, double x, double y, double ra, double dec) {
	// Right ascension arrives in degrees and is divided by 15 to get hours.
	QString ra_text = QString::fromUtf8(indigo_dtos(ra / 15, VIEWER_HOURS_FORMAT));
	QString dec_text = QString::fromUtf8(indigo_dtos(dec, VIEWER_SIGNED_DEGREES_FORMAT));
	return QString("%1% [%2, %3] (%4, %5) ").arg(zoom_text(zoom), position_text(x), position_text(y), ra_text, dec_text);
}

bool wcs_sky_position(const preview_wcs &wcs, int picture_w, int picture_h, double x, double y, double *ra, double *dec, double *telescope_ra, double *telescope_dec) {
	if (wcs.scale == 0)
		return false;
	// Offsets are measured from the picture centre, where the solution's ra and dec lie. A nonzero
	// return from image_to_tan_plane ends the call with false.
	double dx = x - picture_w * 0.5, dy = y - picture_h * 0.5;
	double u, v;
	if (image_to_tan_plane(dx, dy, wcs.angle, wcs.parity, &u, &v) != 0)
		return false;
	// The exact centre returns the stored coordinates without projecting.
	if (u == 0 && v == 0) {
		*ra = wcs.ra;
		*dec = wcs.dec;
		if (telescope_ra && telescope_dec) {
			*telescope_ra = wcs.telescope_ra;
			*telescope_dec = wcs.telescope_dec;
		}
		return true;
	}
	// Gnomonic, like the solution: the plane sits one radian, in pixels, from
	// the centre of the sphere.
	const double d = 180 / (M_PI * wcs.scale);
	tan_plane_to_radec(u, v, 0, 0, wcs.ra, wcs.dec, d, ra, dec);
	if (telescope_ra && telescope_dec)
		tan_plane_to_radec(u, v, 0, 0, wcs.telescope_ra, wcs.telescope_dec, d, telescope_ra, telescope_dec);
	return true;
}

namespace {

QString stats_number(double v) {
	return QString::number(v, 'g', 6);
}

const char *const stats_row_names[5] = { "Min", "Max", "Mean", "StdDev", "MAD" };

// Row 4, and any larger row, maps to mad, matching stats_row_names.
double stats_quantity(const ImageStatsChannel &c, int row) {
	switch (row) {
		case 0: return c.min;
		case 1: return c.max;
		case 2: return c.mean;
		case 3: return c.stddev;
		default: return c.mad;
	}
}

} // namespace

QString image_stats_html(const ImageStats &stats) {
	if (stats.channels != 1 && stats.channels != 3)
		return QString();
	QString html = "<b>Statistics</b>";
	// A depth of -32 is labelled float. Any other depth prints as its bit count, so 16 gives
	// (16bit).
	html += stats.depth == -32 ? QString(" (float)") : QString(" (%1bit)").arg((int)stats.depth);
	html += "<br>";
	if (stats.stacked_frames > 0)
		html += QString("<b>Stack:  </b>%1 frames<br>").arg(stats.stacked_frames);
	static const char *const openings[3] = {
		"<td align=right><font color=\"#C05050\"> ",
		"<td align=right><font color=\"#50C050\"> ",
		"<td align=right><font color=\"#5050FF\"> ",
	};
	html += "<table cellspacing=1>";
	// Each row has one plain cell for mono, or three cells tinted red, green and blue in channel
	// order.
	for (int row = 0; row < 5; row++) {
		html += QString("<tr><td><b>%1 </b></td>").arg(stats_row_names[row]);
		if (stats.channels == 1) {
			html += "<td align=right> " + stats_number(stats_quantity(stats.channel[0], row)) + "</td>";
		} else {
			for (int c = 0; c < 3; c++)
				html += openings[c] + stats_number(stats_quantity(stats.channel[c], row)) + " </font></td>";
		}
		html += "</tr>";
	}
	html += "</table>";
	return html;
}
