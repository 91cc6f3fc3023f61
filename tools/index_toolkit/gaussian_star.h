// One Gaussian star added to a float image: the star model of the field
// renderer and of the observatory's frames. Header only, so the observatory's
// sanitizer-free renderer links nothing else.
#ifndef ZEL_GAUSSIAN_STAR_H
#define ZEL_GAUSSIAN_STAR_H

#include <math.h>
#include <stddef.h>
#include <vector>

// Adds a star of the given total flux at (x, y), point-sampled within 5 sigma.
// T is the coordinate type, which sets the precision of the distances.
template <typename T>
inline void draw_gaussian_star(std::vector<float> &image, int width, int height, T x, T y, double flux, double sigma) {
	int reach = (int)ceil(5 * sigma);
	if (x < -reach || y < -reach || x > width + reach || y > height + reach)
		return;
	double peak = flux / (2 * M_PI * sigma * sigma);
	int cx = (int)lround(x), cy = (int)lround(y);
	for (int j = cy - reach; j <= cy + reach; j++) {
		if (j < 0 || j >= height)
			continue;
		for (int i = cx - reach; i <= cx + reach; i++) {
			if (i < 0 || i >= width)
				continue;
			double r2 = (i - x) * (i - x) + (j - y) * (j - y);
			image[(size_t)j * (size_t)width + (size_t)i] += (float)(peak * exp(-r2 / (2 * sigma * sigma)));
		}
	}
}

#endif
