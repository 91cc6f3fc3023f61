// Star fields: catalogue stars drawn through a TAN projection as Gaussian
// profiles on a noisy background with hot pixels, as 16-bit samples.
#include "index_toolkit.h"

#include <math.h>

#include "gaussian_star.h"

#define DEG (M_PI / 180)

// The solver's projection counts pixel i from i to i + 1, so the field's centre
// falls on the image's centre; here pixel centres are at integers.
bool toolkit_field_position(const FieldOptions &o, double ra, double dec, float *x, float *y) {
	if (!indigo_solver_sky_to_pixel((float)(o.ra * DEG), (float)(o.dec * DEG), (float)(o.angle * DEG), (float)(o.scale / 3600 * DEG), o.width, o.height, o.parity,
			(float)(ra * DEG), (float)(dec * DEG), x, y))
		return false;
	*x -= 0.5f;
	*y -= 0.5f;
	return true;
}

bool toolkit_render_field(const std::vector<ToolStar> &stars, const FieldOptions &o, std::vector<uint16_t> *pixels, std::string *error) {
	if (o.width < 1 || o.height < 1 || o.width > 32768 || o.height > 32768 || !(o.scale > 0) || !(o.fwhm > 0) || o.hot_pixels < 0) {
		*error = "field: width and height 1 to 32768, positive scale and FWHM, no negative hot pixel count";
		return false;
	}
	size_t count = (size_t)o.width * (size_t)o.height;
	std::vector<float> image(count, 0.0f);
	double sigma = o.fwhm / (2 * sqrt(2 * log(2)));
	for (const ToolStar &s : stars) {
		float x, y;
		if (toolkit_field_position(o, s.ra, s.dec, &x, &y))
			draw_gaussian_star(image, o.width, o.height, x, y, pow(10, -0.4 * (s.mag - o.zero_point)), sigma);
	}
	ToolRandom random = { o.seed };
	pixels->resize(count);
	for (size_t i = 0; i < count; i++) {
		double v = image[i] + o.background + o.noise * toolkit_random_gaussian(&random);
		(*pixels)[i] = (uint16_t)(v < 0 ? 0 : (v > 65535 ? 65535 : lround(v)));
	}
	for (int h = 0; h < o.hot_pixels; h++)
		(*pixels)[(size_t)(toolkit_random_uniform(&random) * (double)count)] = 65535;
	return true;
}
