// Frame renderer of the simulated observatory, loaded by Python (ctypes): the
// same TAN projection, Gaussian stars, background, noise and hot pixels as
// zel_render_field, drawn into the caller's buffer with the noise on several
// threads, so a large frame is ready in a fraction of a second. Self-contained
// (no other library) so Debian's python3 can load it from any build.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <thread>
#include <vector>

#include "gaussian_star.h"

namespace {

struct Field {
	double ra, dec, angle, scale;    // degrees, degrees, degrees, arc-seconds per pixel
	int parity, width, height;
};

// Pixel position (0-based, pixel centres at integers) of a star, as the solver
// projects: the field's centre on the image's centre.
bool position(const Field &f, double ra, double dec, double *x, double *y) {
	const double deg = M_PI / 180;
	double delta = (ra - f.ra) * deg;
	delta = remainder(delta, 2 * M_PI);
	double cd = cos(dec * deg), sd = sin(dec * deg), cd0 = cos(f.dec * deg), sd0 = sin(f.dec * deg);
	double d = cd * cd0 * cos(delta) + sd * sd0;
	if (!(d > 0))
		return false;
	double xi = cd * sin(delta) / d, eta = (sd * cd0 - cd * sd0 * cos(delta)) / d;
	double theta = f.parity >= 0 ? f.angle * deg - M_PI : M_PI - f.angle * deg;
	double xp = f.parity >= 0 ? xi : -xi;
	double scale = f.scale / 3600 * deg;
	*x = (cos(theta) * xp - sin(theta) * eta) / scale + (f.width - 1) * 0.5;
	*y = (f.height - 1) * 0.5 - (sin(theta) * xp + cos(theta) * eta) / scale;
	return isfinite(*x) && isfinite(*y);
}

// splitmix64: a small, fast generator, one stream per band of rows.
uint64_t next(uint64_t *state) {
	uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

double uniform(uint64_t *state) {
	return (double)(next(state) >> 11) * (1.0 / 9007199254740992.0);
}

void noise_band(const std::vector<float> &image, uint16_t *out, size_t from, size_t to, double background, double sigma, uint64_t seed) {
	uint64_t state = seed;
	for (size_t i = from; i < to; i += 2) {
		// Box-Muller gives two normal values per pair of uniforms.
		double r = sqrt(-2 * log(1 - uniform(&state))), a = 2 * M_PI * uniform(&state);
		double n[2] = { r * cos(a), r * sin(a) };
		for (size_t k = 0; k < 2 && i + k < to; k++) {
			double v = image[i + k] + background + sigma * n[k];
			out[i + k] = (uint16_t)(v < 0 ? 0 : (v > 65535 ? 65535 : lround(v)));
		}
	}
}

} // namespace

extern "C" {

// Draws count stars (RA, Dec in degrees, magnitudes) into width x height samples
// of out, rows from the top. Returns the number of stars drawn, or -1 for bad
// arguments.
int zel_observatory_render(const double *ra, const double *dec, const double *mag, int count, double centre_ra, double centre_dec, double angle,
	double scale, int parity, int width, int height, double fwhm, double background, double noise, double zero_point, int hot_pixels,
	unsigned long long seed, uint16_t *out) {
	if (!out || count < 0 || width < 1 || height < 1 || width > 32768 || height > 32768 || !(scale > 0) || !(fwhm > 0) || hot_pixels < 0)
		return -1;
	Field f = { centre_ra, centre_dec, angle, scale, parity, width, height };
	size_t total = (size_t)width * (size_t)height;
	std::vector<float> image(total, 0.0f);
	double sigma = fwhm / (2 * sqrt(2 * log(2)));
	int drawn = 0;
	for (int s = 0; s < count; s++) {
		double x, y;
		if (position(f, ra[s], dec[s], &x, &y) && x > -50 && y > -50 && x < width + 50 && y < height + 50) {
			draw_gaussian_star(image, width, height, x, y, pow(10, -0.4 * (mag[s] - zero_point)), sigma);
			drawn++;
		}
	}
	unsigned threads = std::thread::hardware_concurrency();
	threads = threads < 1 ? 1 : (threads > 8 ? 8 : threads);
	size_t band = (total / threads + 1) & ~(size_t)1;
	std::vector<std::thread> workers;
	for (unsigned t = 0; t < threads; t++) {
		size_t from = t * band, to = from + band < total ? from + band : total;
		if (from < to)
			workers.emplace_back(noise_band, std::cref(image), out, from, to, background, noise, seed * 1000003ull + t);
	}
	for (std::thread &w : workers)
		w.join();
	uint64_t state = seed ^ 0x5DEECE66Dull;
	for (int h = 0; h < hot_pixels; h++)
		out[(size_t)(uniform(&state) * (double)total)] = 65535;
	return drawn;
}

}
