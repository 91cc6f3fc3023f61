// Zoom steps, pixel readout texts, sky positions and the statistics table.
#include <gtest/gtest.h>
#include <math.h>

#include "utils.h"
#include "viewer_fixtures.h"
#include "viewer_functions.h"

// Each pair is a zoom percentage and the next step zoom_step_in must give. Values below 1 go up to
// 1, whole steps follow up to 10, tens follow up to 100, and 5000 maps to itself, so zooming in
// stops there.
TEST(ZoomSteps, InFollowsTheStepTable) {
	struct { double z, next; } cases[] = {
		{ 0.4, 1 }, { 0, 1 }, { 1, 2 }, { 9.5, 10 }, { 10, 20 }, { 95, 100 }, { 100, 150 }, { 999, 1000 },
		{ 1000, 1500 }, { 4600, 5000 }, { 5000, 5000 },
	};
	for (auto &c : cases)
		EXPECT_DOUBLE_EQ(zoom_step_in(c.z), c.next) << c.z;
	// from 100 up: 150 .. 1000 by 50, then 1500 .. 5000 by 500, then it stays
	double z = 100;
	// Walking 30 steps in from 100 covers the whole upper table and then sits at the top.
	std::vector<double> seen;
	for (int i = 0; i < 30; i++)
		seen.push_back(z = zoom_step_in(z));
	// 150 to 1000 by 50 is 18 values, at indices 0 to 17. 1500 to 5000 by 500 is 8 values, at 18
	// to 25. Indices 26 to 29 must stay at 5000.
	EXPECT_DOUBLE_EQ(seen[0], 150);
	EXPECT_DOUBLE_EQ(seen[17], 1000);
	EXPECT_DOUBLE_EQ(seen[18], 1500);
	EXPECT_DOUBLE_EQ(seen[25], 5000);
	EXPECT_DOUBLE_EQ(seen[29], 5000);
}

// zoom_step_out goes to the next lower table entry, so 1001 and 1500 both land on 1000. It never
// goes below 1, and a zoom under 1, such as 0.3, is raised to 1.
TEST(ZoomSteps, OutFollowsTheStepTable) {
	struct { double z, next; } cases[] = {
		{ 1500, 1000 }, { 1001, 1000 }, { 1000, 950 }, { 101, 100 }, { 100, 90 }, { 11, 10 }, { 10, 9 },
		{ 1.5, 1 }, { 1, 1 }, { 0.3, 1 },
	};
	for (auto &c : cases)
		EXPECT_DOUBLE_EQ(zoom_step_out(c.z), c.next) << c.z;
}

// The floor is the fit zoom of the picture in the view, capped at 100. For 800x600 over 4000x3000
// both ratios are 0.2, giving 20. 200x100 would fit at 400 but is held at 100. For 1600x600 the
// ratios 0.5 and 1 give 50, since the smaller one decides.
TEST(ZoomSteps, OutStopsAtTheFitFloor) {
	struct { int vw, vh, iw, ih; double floor; } cases[] = {
		{ 800, 600, 4000, 3000, 20 },   // fit level of a large picture
		{ 800, 600, 200, 100, 100 },    // never below 1:1 for a small one
		{ 800, 600, 1600, 600, 50 },    // the tighter axis decides
	};
	for (auto &c : cases) {
		double f = zoom_out_floor(c.vw, c.vh, c.iw, c.ih);
		EXPECT_DOUBLE_EQ(f, c.floor) << c.iw << "x" << c.ih;
		// From 1500 the floor of 20 is reached in 27 steps: one to 1000, 18 down to 100 and 8 down
		// to 20. So 60 steps with fmax clamping must end exactly on the floor.
		double z = 1500;
		for (int i = 0; i < 60; i++)
			z = fmax(zoom_step_out(z), f);
		EXPECT_DOUBLE_EQ(z, c.floor) << c.iw << "x" << c.ih;
	}
}

// pixel_index truncates toward zero, so -0.5 gives column 0, not -1. -1 marks a rejected value,
// which covers NaN and 1e20. truncate_coordinate maps NaN to 0 and clamps -1e20 to INT32_MIN
// instead of failing.
TEST(PixelIndex, TruncatesTowardZeroAndRejectsWildValues) {
	EXPECT_EQ(pixel_index(-0.5), 0);
	EXPECT_EQ(pixel_index(12.9), 12);
	EXPECT_EQ(pixel_index(-1), -1);
	EXPECT_EQ(pixel_index(NAN), -1);
	EXPECT_EQ(pixel_index(1e20), -1);
	EXPECT_EQ(truncate_coordinate(0.7), 0);
	EXPECT_EQ(truncate_coordinate(NAN), 0);
	EXPECT_EQ(truncate_coordinate(-1e20), INT32_MIN);
}

TEST(Readout, SampleTextsPerFormat) {
	viewer_test_app();
	std::vector<uint16_t> mono16(20 * 50, 7);
	// Row 40, column 12 of the 20 pixel wide 16-bit mono preview holds 1234, and every other
	// sample holds 7.
	mono16[40 * 20 + 12] = 1234;
	auto m16 = make_preview(20, 50, PIX_FMT_Y02, mono16);
	std::vector<uint8_t> rgb8(4 * 4 * 3, 0);
	// Three bytes per pixel, so (1 * 4 + 2) * 3 is the first byte of row 1, column 2.
	rgb8[(1 * 4 + 2) * 3 + 0] = 10;
	rgb8[(1 * 4 + 2) * 3 + 1] = 200;
	rgb8[(1 * 4 + 2) * 3 + 2] = 3;
	auto c8 = make_preview(4, 4, PIX_FMT_RGB3, rgb8);
	std::vector<float> rgbf(4 * 4 * 3, 0);
	// Pixel (0, 0). The sample read at (0.2, 0.2) truncates to it.
	rgbf[0] = 0.5f;
	rgbf[1] = 0.25f;
	rgbf[2] = 0.125f;
	auto cf = make_preview(4, 4, PIX_FMT_RGBF, rgbf);
	std::vector<float> monof(4, 0.0001234f);
	auto mf = make_preview(2, 2, PIX_FMT_F04, monof);
	std::vector<uint32_t> mono32(4, 4000000000u);
	auto m32 = make_preview(2, 2, PIX_FMT_Y04, mono32);
	ASSERT_TRUE(m16 && c8 && cf && mf && m32);
	preview_image jpeg = make_picture(4, 4, qRgb(9, 99, 255));
	QImage indexed_picture(4, 4, QImage::Format_Indexed8);
	indexed_picture.setColorCount(1);
	indexed_picture.setColor(0, qRgb(1, 2, 3));
	indexed_picture.fill(0);
	preview_image indexed;
	// An indexed QImage is assigned through preview_image's QImage base. Its expected readout
	// below has coordinates and no sample values.
	static_cast<QImage &>(indexed) = indexed_picture;

	// Coordinates print with one decimal in a width of 5, integer samples in a width of 5, and
	// float samples with six decimals. 4000000000 is wider than 5 and prints in full. The -0.5 row
	// reads column 0 yet still shows -0.5.
	struct { const preview_image *image; double x, y; const char *text; } cases[] = {
		{ m16.get(), 12.3, 40.0, "100% [ 12.3,  40.0] ( 1234)" },
		{ m16.get(), -0.5, 40.0, "100% [ -0.5,  40.0] (    7)" },  // column 0, shown as -0.5
		{ c8.get(), 2.5, 1.5, "100% [  2.5,   1.5] (   10,   200,     3)" },
		{ cf.get(), 0.2, 0.2, "100% [  0.2,   0.2] (0.500000, 0.250000, 0.125000)" },
		{ mf.get(), 1, 1, "100% [  1.0,   1.0] (0.000123)" },
		{ m32.get(), 1, 0, "100% [  1.0,   0.0] (4000000000)" },
		{ &jpeg, 3, 3, "100% [  3.0,   3.0] (    9,    99,   255)" },
		{ &indexed, 1, 2, "100% [  1.0,   2.0]" },
	};
	for (auto &c : cases) {
		pixel_sample s = read_pixel_sample(*c.image, c.x, c.y);
		EXPECT_EQ(readout_text(100, c.x, c.y, s).toStdString(), c.text) << c.text;
	}
}

// Reading (5, 0) from a 2x2 raw preview gives tag 0, and the readout then shows three zero values.
// An inside read keeps the format tag, and a mono sample sets the second value to -1.
TEST(Readout, RawSamplesOutsideTheirSizeReadAsZero) {
	viewer_test_app();
	std::vector<uint8_t> mono(4, 200);
	auto image = make_preview(2, 2, PIX_FMT_Y01, mono);
	ASSERT_TRUE(image);
	pixel_sample s = read_pixel_sample(*image, 5, 0);
	EXPECT_EQ(s.tag, 0u);
	EXPECT_EQ(readout_text(50, 5, 0, s).toStdString(), "50% [  5.0,   0.0] (    0,     0,     0)");
	s = read_pixel_sample(*image, 1, 1);
	EXPECT_EQ(s.tag, PIX_FMT_Y01);
	EXPECT_EQ(s.value[0], 200);
	EXPECT_EQ(s.value[1], -1);
}

TEST(StatsHtml, MonoColourFloatAndStack) {
	ImageStats mono = {};
	mono.channels = 1;
	mono.depth = 16;
	// Going by the expected rows, the five numbers are Min, Max, Mean, StdDev and MAD. They print
	// with six significant digits, so 1234.5678 shows as 1234.57.
	mono.channel[0] = { 0, 65535, 1234.5678, 12.345678, 9.87654321, {} };
	EXPECT_EQ(image_stats_html(mono).toStdString(),
		"<b>Statistics</b> (16bit)<br><table cellspacing=1>"
		"<tr><td><b>Min </b></td><td align=right> 0</td></tr>"
		"<tr><td><b>Max </b></td><td align=right> 65535</td></tr>"
		"<tr><td><b>Mean </b></td><td align=right> 1234.57</td></tr>"
		"<tr><td><b>StdDev </b></td><td align=right> 12.3457</td></tr>"
		"<tr><td><b>MAD </b></td><td align=right> 9.87654</td></tr></table>");

	ImageStats flt = {};
	flt.channels = 1;
	// Depth -32 is labelled float, where 16 is labelled 16bit. A nonzero stacked_frames adds a
	// Stack line before the table, and small values switch to exponent form, as in 1.23457e-07.
	flt.depth = -32;
	flt.stacked_frames = 12;
	flt.channel[0] = { 1.23456789e-7, 0.000123456789, 0.5, 0.25, 0.125, {} };
	std::string f = image_stats_html(flt).toStdString();
	EXPECT_EQ(f.find("<b>Statistics</b> (float)<br><b>Stack:  </b>12 frames<br><table"), 0u) << f;
	EXPECT_NE(f.find("> 1.23457e-07</td>"), std::string::npos) << f;
	EXPECT_NE(f.find("> 0.000123457</td>"), std::string::npos) << f;

	ImageStats colour = {};
	colour.channels = 3;
	colour.depth = 8;
	for (int c = 0; c < 3; c++)
		colour.channel[c] = { (double)c, 250.0 + c, 10.5 + c, 1, 2, {} };
	std::string html = image_stats_html(colour).toStdString();
	EXPECT_EQ(html.find("Stack"), std::string::npos);
	EXPECT_NE(html.find("<tr><td><b>Max </b></td>"
		"<td align=right><font color=\"#C05050\"> 250 </font></td>"
		"<td align=right><font color=\"#50C050\"> 251 </font></td>"
		"<td align=right><font color=\"#5050FF\"> 252 </font></td></tr>"), std::string::npos) << html;

	// Only 1 and 3 channels produce a table. Any other count returns an empty string.
	for (int channels : { 0, 2, 4 }) {
		ImageStats other = colour;
		other.channels = channels;
		EXPECT_TRUE(image_stats_html(other).isEmpty()) << channels;
	}
}

// Angular distance between two sky positions, degrees.
static double separation(double ra1, double dec1, double ra2, double dec2) {
	const double r = M_PI / 180;
	// Haversine form: s and t are the sines of half the declination and right ascension
	// differences, in radians.
	double s = sin((dec2 - dec1) * r / 2), t = sin((ra2 - ra1) * r / 2);
	return 2 * asin(sqrt(s * s + cos(dec1 * r) * cos(dec2 * r) * t * t)) / r;
}

// A 1.25 degree and a 50 degree wide field.
TEST(SkyPosition, AgreesWithThePlaneConversionsForBothParities) {
	const int w = 3000, h = 2000;
	struct { int parity; double scale; } cases[] = { { 1, 1.5 / 3600 }, { -1, 1.5 / 3600 }, { 1, 50.0 / w }, { -1, 50.0 / w } };
	for (auto &c : cases) {
		const int parity = c.parity;
		preview_wcs wcs;
		wcs.ra = 83.6;
		wcs.dec = 22.0;
		wcs.telescope_ra = 84.0;
		wcs.telescope_dec = 21.5;
		wcs.angle = 30;
		wcs.parity = parity;
		wcs.scale = c.scale;
		// (1500, 1000) is the exact centre, where r is 0. (1500.5, 1000) is half a pixel off it.
		struct { double x, y; } points[] = { { 2500.5, 300.25 }, { 10, 1990 }, { 1500, 1000 }, { 1500.5, 1000 } };
		for (auto &p : points) {
			double ra, dec, tra, tdec;
			ASSERT_TRUE(wcs_sky_position(wcs, w, h, p.x, p.y, &ra, &dec, &tra, &tdec));
			// the chain of plane conversions, step by step
			double u, v, dx = p.x - w * 0.5, dy = p.y - h * 0.5;
			ASSERT_EQ(image_to_tan_plane(dx, dy, wcs.angle, parity, &u, &v), 0);
			// d is pixels per radian. For a scale of 1.5 / 3600 degrees per pixel, d is about
			// 137500.
			double r = sqrt(u * u + v * v), d = 180 / (M_PI * wcs.scale);
			double era = wcs.ra, edec = wcs.dec, etra = wcs.telescope_ra, etdec = wcs.telescope_dec;
			// At the centre u and v are 0, and the expected position is the solution centre
			// itself, without conversion.
			if (r > 0) {
				tan_plane_to_radec(u, v, 0, 0, wcs.ra, wcs.dec, d, &era, &edec);
				tan_plane_to_radec(u, v, 0, 0, wcs.telescope_ra, wcs.telescope_dec, d, &etra, &etdec);
			}
			EXPECT_DOUBLE_EQ(ra, era);
			EXPECT_DOUBLE_EQ(dec, edec);
			EXPECT_DOUBLE_EQ(tra, etra);
			EXPECT_DOUBLE_EQ(tdec, etdec);
			// independently: gnomonic, the point lies atan(r x scale) from the centre
			double offset = atan(hypot(dx, dy) * wcs.scale * M_PI / 180) * 180 / M_PI;
			EXPECT_NEAR(separation(wcs.ra, wcs.dec, ra, dec), offset, 1e-9) << parity;
			EXPECT_NEAR(separation(wcs.telescope_ra, wcs.telescope_dec, tra, tdec), offset, 1e-9) << parity;
		}
	}
}

// Point (800, 650) in a 1000x1000 picture is 300 and 150 pixels from the centre, which is 300 and
// 150 arcseconds at 1 arcsecond per pixel. At declination 0 the right ascension offset equals the
// sky offset. Null telescope outputs are accepted.
TEST(SkyPosition, MirroredParityFlipsRightAscension) {
	preview_wcs wcs;
	wcs.ra = wcs.telescope_ra = 180;
	wcs.dec = wcs.telescope_dec = 0;
	wcs.scale = 1.0 / 3600;
	double ra1, dec1, ra2, dec2;
	wcs.parity = 1;
	ASSERT_TRUE(wcs_sky_position(wcs, 1000, 1000, 800, 650, &ra1, &dec1, nullptr, nullptr));
	wcs.parity = -1;
	ASSERT_TRUE(wcs_sky_position(wcs, 1000, 1000, 800, 650, &ra2, &dec2, nullptr, nullptr));
	EXPECT_NEAR(ra1 - 180, -(ra2 - 180), 1e-9);
	EXPECT_NEAR(dec1, dec2, 1e-9);
	EXPECT_NEAR(fabs(ra1 - 180), 300.0 / 3600, 1e-6);
	EXPECT_NEAR(fabs(dec1), 150.0 / 3600, 1e-6);
}

TEST(SkyPosition, CentreNoSolutionAndNoParity) {
	preview_wcs wcs;
	wcs.ra = 10;
	wcs.dec = -5;
	wcs.telescope_ra = 11;
	wcs.telescope_dec = -6;
	wcs.parity = 1;
	wcs.scale = 0.001;
	double ra, dec, tra, tdec;
	// The exact centre must return the stored positions unchanged, so the test uses EXPECT_EQ
	// rather than a tolerance.
	ASSERT_TRUE(wcs_sky_position(wcs, 640, 480, 320, 240, &ra, &dec, &tra, &tdec));
	EXPECT_EQ(ra, 10);
	EXPECT_EQ(dec, -5);
	EXPECT_EQ(tra, 11);
	EXPECT_EQ(tdec, -6);
	wcs.parity = 0;
	// Parity 0 and scale 0 each make the conversion fail.
	EXPECT_FALSE(wcs_sky_position(wcs, 640, 480, 20, 20, &ra, &dec, &tra, &tdec));
	wcs.parity = 1;
	wcs.scale = 0;
	EXPECT_FALSE(wcs_sky_position(wcs, 640, 480, 20, 20, &ra, &dec, &tra, &tdec));
}

TEST(SkyPosition, ReadoutTextUsesHoursAndSignedDegrees) {
	// 187.5 degrees over 15 is 12.5 hours, shown as 12h 30'. 0.25 degrees is one minute of time.
	// -0.5 keeps its minus sign although the whole degrees are 0.
	EXPECT_EQ(readout_sky_text(100, 50, 40, 187.5, 45.25).toStdString(), "100% [ 50.0,  40.0] (12h 30' 00.0\", +45\u00b0 15' 00.0\") ");
	EXPECT_EQ(readout_sky_text(25, 1, 2, 0.25, -0.5).toStdString(), "25% [  1.0,   2.0] (0h 01' 00.0\", -0\u00b0 30' 00.0\") ");
}
