// Synthetic skies: seeded uniform positions over a patch of the sky with a
// power-law magnitude distribution.
#include "index_toolkit.h"

#include <math.h>

// Magnitude with counts growing as 10^(slope * m) between the two limits.
static double power_law_magnitude(const SyntheticSkyOptions &o, double u) {
	double span = o.mag_max - o.mag_min;
	if (!(span > 0) || !(o.slope > 0))
		return o.mag_min + u * (span > 0 ? span : 0);
	return o.mag_min + log10(1 + u * (pow(10, o.slope * span) - 1)) / o.slope;
}

std::vector<ToolStar> toolkit_synthetic_sky(const SyntheticSkyOptions &options) {
	std::vector<ToolStar> stars;
	ToolRandom random = { options.seed };
	double radius = options.radius >= 180 || !(options.radius > 0) ? M_PI : options.radius * M_PI / 180;
	double dec0 = options.dec * M_PI / 180;
	double z_min = cos(radius);
	for (int i = 0; i < options.count; i++) {
		// A point of the cap around the pole, then turned to the patch centre.
		double z = 1 - toolkit_random_uniform(&random) * (1 - z_min);
		double phi = 2 * M_PI * toolkit_random_uniform(&random);
		double r = sqrt(fmax(0, 1 - z * z));
		double x = r * cos(phi), y = r * sin(phi);
		double colatitude = M_PI_2 - dec0;
		double xt = x * cos(colatitude) + z * sin(colatitude);
		double zt = -x * sin(colatitude) + z * cos(colatitude);
		ToolStar star;
		star.ra = fmod(atan2(y, xt) * 180 / M_PI + options.ra + 360, 360.0);
		star.dec = asin(fmax(-1, fmin(1, zt))) * 180 / M_PI;
		star.mag = power_law_magnitude(options, toolkit_random_uniform(&random));
		stars.push_back(star);
	}
	return stars;
}
