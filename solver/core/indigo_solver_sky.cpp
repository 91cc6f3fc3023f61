// Sky geometry: angular distance, gnomonic projection and its inverse, and the
// pixel position of a sky position in a solved image.
#include "indigo_solver_sky.h"

#include <math.h>

// h is clamped to 0..1 against rounding, so that sqrt(1 - h) stays real. The atan2 form stays
// accurate near 0 and near pi.
float indigo_solver_angular_distance(float ra1, float dec1, float ra2, float dec2) {
	double sd = sin(((double)dec2 - dec1) / 2);
	double sr = sin(((double)ra2 - ra1) / 2);
	double h = sd * sd + cos((double)dec1) * cos((double)dec2) * sr * sr;
	h = h < 0 ? 0 : (h > 1 ? 1 : h);
	return (float)(2 * atan2(sqrt(h), sqrt(1 - h)));
}

bool indigo_solver_project(float ra0, float dec0, float ra, float dec, float *xi, float *eta) {
	// delta is wrapped into -pi..pi. For example, ra = 6.2 and ra0 = 0.1 give delta of about
	// -0.183.
	double delta = (double)ra - ra0;
	if (delta > M_PI)
		delta -= 2 * M_PI;
	else if (delta < -M_PI)
		delta += 2 * M_PI;
	double cd = cos((double)dec), sd = sin((double)dec);
	double cd0 = cos((double)dec0), sd0 = sin((double)dec0);
	double cdelta = cos(delta);
	// d is the cosine of the distance to the tangent point. A value that is not positive,
	// including NaN, means the star is 90 degrees or more away.
	double d = cd * cd0 * cdelta + sd * sd0;
	if (!(d > 0))
		return false;
	float x = (float)(cd * sin(delta) / d);
	float y = (float)((sd * cd0 - cd * sd0 * cdelta) / d);
	if (!isfinite(x) || !isfinite(y))
		return false;
	*xi = x;
	*eta = y;
	return true;
}

void indigo_solver_deproject(float ra0, float dec0, float xi, float eta, float *ra, float *dec) {
	double cd0 = cos((double)dec0), sd0 = sin((double)dec0);
	double e = cd0 - eta * sd0;
	double r = ra0 + atan2((double)xi, e);
	r = fmod(r, 2 * M_PI);
	if (r < 0)
		r += 2 * M_PI;
	float result = (float)r;
	// A value just below 2 pi can round up to 2 pi in float, so it is reset to 0 to keep RA within
	// 0 .. 2 pi.
	if (result >= (float)(2 * M_PI))
		result = 0;
	*ra = result;
	*dec = (float)atan2(sd0 + eta * cd0, sqrt((double)xi * xi + e * e));
}

bool indigo_solver_sky_to_pixel(float ra0, float dec0, float angle, float scale, int width, int height, int parity, float ra, float dec, float *x, float *y) {
	float xi, eta;
	if (!indigo_solver_project(ra0, dec0, ra, dec, &xi, &eta))
		return false;
	// Negative parity negates xi and reverses the rotation. Image rows grow downward, so the
	// rotated eta is subtracted from the centre row.
	double theta = parity >= 0 ? (double)angle - M_PI : M_PI - (double)angle;
	double xp = parity >= 0 ? xi : -xi;
	double c = cos(theta), s = sin(theta);
	float px = (float)((c * xp - s * eta) / scale + width * 0.5);
	float py = (float)(height * 0.5 - (s * xp + c * eta) / scale);
	if (!isfinite(px) || !isfinite(py))
		return false;
	*x = px;
	*y = py;
	return true;
}
