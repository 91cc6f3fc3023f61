// Star detection: tiled background and noise, local maxima above a threshold,
// moment centroids in an adaptive aperture, brightest first with a minimum
// separation.
#include "indigo_stars.h"

#include <algorithm>
#include <math.h>
#include <vector>

#define TILE 64

namespace {

// Background of the frame as medians of tiles and one noise sigma.
struct Background {
	int tiles_x = 0, tiles_y = 0;
	std::vector<float> median;    // tiles_y rows of tiles_x values
	float lowest = 0;
	float sigma = 1;

	// Bilinear between tile centres, constant beyond the outer centres.
	float at(int x, int y) const {
		float fx = (x + 0.5f) / TILE - 0.5f, fy = (y + 0.5f) / TILE - 0.5f;
		fx = std::min(std::max(fx, 0.0f), (float)(tiles_x - 1));
		fy = std::min(std::max(fy, 0.0f), (float)(tiles_y - 1));
		int x0 = std::min((int)fx, tiles_x - 1), y0 = std::min((int)fy, tiles_y - 1);
		int x1 = std::min(x0 + 1, tiles_x - 1), y1 = std::min(y0 + 1, tiles_y - 1);
		float ax = fx - x0, ay = fy - y0;
		const float *m = median.data();
		float top = m[y0 * tiles_x + x0] * (1 - ax) + m[y0 * tiles_x + x1] * ax;
		float bottom = m[y1 * tiles_x + x0] * (1 - ax) + m[y1 * tiles_x + x1] * ax;
		return top * (1 - ay) + bottom * ay;
	}
};

float median_of(std::vector<float> &values) {
	size_t middle = values.size() / 2;
	std::nth_element(values.begin(), values.begin() + (long)middle, values.end());
	return values[middle];
}

// Root mean square about m of the samples within three robust sigmas (at
// least 2 counts) of it: unlike the median absolute deviation alone it stays
// right for the few distinct values of smoothed integer data.
float clipped_rms(std::vector<float> &samples, float m) {
	std::vector<float> deviation(samples.size());
	for (size_t i = 0; i < samples.size(); i++)
		deviation[i] = fabsf(samples[i] - m);
	float limit = std::max(3 * 1.4826f * median_of(deviation), 2.0f);
	double sum = 0;
	size_t n = 0;
	for (float s : samples)
		if (fabsf(s - m) <= limit) {
			sum += (double)(s - m) * (s - m);
			n++;
		}
	return n ? (float)sqrt(sum / n) : 0.0f;
}

// Tile medians from every second pixel of every second row; sigma from the
// median of the tiles' clipped deviations.
template <typename T> Background estimate_background(const T *pixels, int width, int height) {
	Background b;
	b.tiles_x = (width + TILE - 1) / TILE;
	b.tiles_y = (height + TILE - 1) / TILE;
	b.median.resize((size_t)b.tiles_x * (size_t)b.tiles_y);
	std::vector<float> deviations(b.median.size());
	std::vector<float> samples;
	samples.reserve(TILE * TILE);
	for (int ty = 0; ty < b.tiles_y; ty++)
		for (int tx = 0; tx < b.tiles_x; tx++) {
			samples.clear();
			int x_end = std::min(width, (tx + 1) * TILE), y_end = std::min(height, (ty + 1) * TILE);
			int step_x = x_end - tx * TILE > 8 ? 2 : 1, step_y = y_end - ty * TILE > 8 ? 2 : 1;
			for (int y = ty * TILE; y < y_end; y += step_y)
				for (int x = tx * TILE; x < x_end; x += step_x)
					samples.push_back(pixels[(size_t)y * (size_t)width + (size_t)x]);
			float m = median_of(samples);
			size_t k = (size_t)ty * (size_t)b.tiles_x + (size_t)tx;
			b.median[k] = m;
			deviations[k] = clipped_rms(samples, m);
		}
	b.lowest = *std::min_element(b.median.begin(), b.median.end());
	b.sigma = std::max(median_of(deviations), 0.1f);
	return b;
}

struct Candidate {
	float x, y;
	float luminance;
	int peak_x, peak_y;
	bool saturated;
};

// Whether the pixel is the maximum of its 3 x 3 neighbourhood; of equal
// neighbours the first in scan order wins.
template <typename T> inline bool local_maximum(const T *p, size_t width) {
	T v = *p;
	return v > p[-1] && v > p[-(long)width - 1] && v > p[-(long)width] && v > p[-(long)width + 1] && v >= p[1] && v >= p[width - 1] && v >= p[width] &&
		v >= p[width + 1];
}

// Steps from the peak along one direction while the profile is above the
// background level and still falling; returns the steps taken.
template <typename T> int reach(const T *pixels, int width, int height, int x, int y, int dx, int dy, int limit, float floor) {
	float previous = pixels[(size_t)y * (size_t)width + (size_t)x];
	int k = 0;
	while (k < limit) {
		int nx = x + dx * (k + 1), ny = y + dy * (k + 1);
		if (nx < 0 || ny < 0 || nx >= width || ny >= height)
			break;
		float v = pixels[(size_t)ny * (size_t)width + (size_t)nx];
		if (v <= floor || v > previous)
			break;
		previous = v;
		k++;
	}
	return k;
}

// Centroid and flux of the star whose peak is at (x, y).
template <typename T> Candidate measure(const T *pixels, int width, int height, int x, int y, const Background &bg, int radius, T top) {
	float level = bg.at(x, y);
	float floor = level + bg.sigma;
	int extent = 0;
	static const int directions[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
	for (auto &d : directions)
		extent = std::max(extent, reach(pixels, width, height, x, y, d[0], d[1], radius, floor));
	int r = std::min(std::max(extent + 1, 2), (int)radius);
	double sum = 0, sx = 0, sy = 0;
	for (int j = std::max(0, y - r); j <= std::min(height - 1, y + r); j++)
		for (int i = std::max(0, x - r); i <= std::min(width - 1, x + r); i++) {
			if ((long long)(i - x) * (i - x) + (long long)(j - y) * (j - y) > (long long)r * r)
				continue;
			double w = (double)pixels[(size_t)j * (size_t)width + (size_t)i] - level;
			if (w <= 0)
				continue;
			sum += w;
			sx += w * (i - x);
			sy += w * (j - y);
		}
	Candidate c;
	c.peak_x = x;
	c.peak_y = y;
	c.luminance = (float)sum;
	c.x = (float)(x + (sum > 0 ? sx / sum : 0));
	c.y = (float)(y + (sum > 0 ? sy / sum : 0));
	c.saturated = pixels[(size_t)y * (size_t)width + (size_t)x] >= top;
	return c;
}

template <typename T> std::vector<Candidate> candidates(const T *pixels, int width, int height, const Background &bg, int radius, double threshold) {
	std::vector<Candidate> found;
	float band = (float)(threshold * bg.sigma);
	float lowest = bg.lowest + band;
	T top = (T)~(T)0;
	for (int y = 1; y < height - 1; y++) {
		const T *row = pixels + (size_t)y * (size_t)width;
		for (int x = 1; x < width - 1; x++) {
			if (row[x] <= lowest || !local_maximum(row + x, (size_t)width))
				continue;
			if (row[x] <= bg.at(x, y) + band)
				continue;
			Candidate c = measure(pixels, width, height, x, y, bg, radius, top);
			if (c.luminance > 0)
				found.push_back(c);
		}
	}
	return found;
}

// Brightest first; of two stars closer than radius the brighter stays.
int select_stars(std::vector<Candidate> &found, int width, int height, int radius, int stars_max, indigo_star_detection *list) {
	std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
		if (a.luminance != b.luminance)
			return a.luminance > b.luminance;
		return a.peak_y != b.peak_y ? a.peak_y < b.peak_y : a.peak_x < b.peak_x;
	});
	int cells_x = width / radius + 1, cells_y = height / radius + 1;
	std::vector<std::vector<int>> grid((size_t)cells_x * (size_t)cells_y);
	double cx = (width - 1) * 0.5, cy = (height - 1) * 0.5, half_diagonal = sqrt(cx * cx + cy * cy);
	int count = 0;
	for (const Candidate &c : found) {
		if (count >= stars_max)
			break;
		int gx = c.peak_x / radius, gy = c.peak_y / radius;
		bool near = false;
		for (int j = std::max(0, gy - 1); j <= std::min(cells_y - 1, gy + 1) && !near; j++)
			for (int i = std::max(0, gx - 1); i <= std::min(cells_x - 1, gx + 1) && !near; i++)
				for (int k : grid[(size_t)j * (size_t)cells_x + (size_t)i]) {
					double dx = list[k].x - c.x, dy = list[k].y - c.y;
					if (dx * dx + dy * dy < (double)radius * radius) {
						near = true;
						break;
					}
				}
		if (near)
			continue;
		indigo_star_detection &s = list[count];
		s.x = c.x;
		s.y = c.y;
		s.luminance = c.luminance;
		s.nc_distance = half_diagonal > 0 ? sqrt((c.x - cx) * (c.x - cx) + (c.y - cy) * (c.y - cy)) / half_diagonal : 0;
		s.oversaturated = c.saturated;
		grid[(size_t)gy * (size_t)cells_x + (size_t)gx].push_back(count);
		count++;
	}
	return count;
}

template <typename T> int detect(const T *pixels, int width, int height, int radius, double threshold, int stars_max, indigo_star_detection *list) {
	Background bg = estimate_background(pixels, width, height);
	std::vector<Candidate> found = candidates(pixels, width, height, bg, radius, threshold);
	return select_stars(found, width, height, radius, stars_max, list);
}

}

indigo_result indigo_find_stars_fast_threshold(indigo_raw_type raw_type, const void *data, uint16_t radius, double threshold, int width, int height, int stars_max,
	indigo_star_detection star_list[], int *stars_found) {
	if (stars_found)
		*stars_found = 0;
	if (!data || !star_list || !stars_found || width < 3 || height < 3 || width > 65535 || height > 65535 || radius == 0 || !(threshold > 0) || stars_max < 1)
		return INDIGO_FAILED;
	switch (raw_type) {
	case INDIGO_RAW_MONO8:
		*stars_found = detect((const uint8_t *)data, width, height, radius, threshold, stars_max, star_list);
		return INDIGO_OK;
	case INDIGO_RAW_MONO16:
		*stars_found = detect((const uint16_t *)data, width, height, radius, threshold, stars_max, star_list);
		return INDIGO_OK;
	default:
		return INDIGO_FAILED;
	}
}
