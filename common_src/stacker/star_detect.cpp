// Star detection: the half-size, mean-free luminance map of a frame and the
// bright local maxima of that map, measured as centroids.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "image_preview.h"
#include "utils.h"
#include "live_stacker.h"
#include "stacker_parallel.h"

namespace {

// At most 100 stars leave select_stars.
constexpr size_t max_stars = 100;
constexpr float min_star_distance2 = 64.0f;   // 8 pixels, squared

// Colour samples use the Rec. 709 luma weights with channel 0 as red and channel 2 as blue; C is a
// template constant, so the branch is fixed at compile time.
template <typename T, int C>
inline double pixel_luminance(const T *pixel) {
	if (C == 1)
		return (double)pixel[0];
	return (0.7152 * (double)pixel[1] + 0.2126 * (double)pixel[0]) + 0.0722 * (double)pixel[2];
}

// Block averages of map rows [begin, end). Samples that are not finite are
// left out of their block; a block with none finite is marked NaN.
template <typename T, int C>
void average_rows(const T *samples, int width, int height, int factor, float *map, int map_width, int begin, int end) {
	for (int i = begin; i < end; i++) {
		for (int j = 0; j < map_width; j++) {
			double sum = 0.0;
			int count = 0;
			for (int y = factor * i; y < factor * i + factor && y < height; y++) {
				const T *row = samples + (size_t)y * width * C;
				for (int x = factor * j; x < factor * j + factor && x < width; x++) {
					const double value = pixel_luminance<T, C>(row + (size_t)x * C);
					// Only float samples can be skipped; integer samples always count.
					if (std::is_floating_point<T>::value && !std::isfinite(value))
						continue;
					sum += value;
					count++;
				}
			}
			// Integer blocks always hold samples here, since the map drops any partial block at
			// the right and bottom.
			map[(size_t)i * map_width + j] = count > 0 ? (float)(sum / count) : (std::is_floating_point<T>::value ? NAN : 0.0f);
		}
	}
}

template <typename T, int C>
void average_map(const T *samples, int width, int height, int factor, std::vector<float> &map, int map_width, int map_height, int threads) {
	// Each worker writes only its own band of map rows.
	parallel_ranges((uint64_t)map_height, threads, [&](int, uint64_t begin, uint64_t end) {
		average_rows<T, C>(samples, width, height, factor, map.data(), map_width, (int)begin, (int)end);
	});
}

// Candidates of map rows [begin, end): strict maxima of their 7 x 7 block at
// or above the threshold, with the centroid of the positive 9 x 9 block.
std::vector<StarCentroid> find_candidates(const std::vector<float> &map, int map_width, int map_height, float threshold, int begin, int end) {
	std::vector<StarCentroid> found;
	for (int i = begin; i < end; i++) {
		// Columns, and rows by the caller, stay 3 away from the edges so the 7 x 7 test never
		// leaves the map. A neighbour equal to v rejects the sample, so a flat top of two equal
		// values yields no star.
		for (int j = 3; j <= map_width - 4; j++) {
			const float v = map[(size_t)i * map_width + j];
			if (!(v >= threshold))
				continue;
			bool peak = true;
			for (int r = i - 3; r <= i + 3 && peak; r++)
				for (int c = j - 3; c <= j + 3; c++)
					if ((r != i || c != j) && !(v > map[(size_t)r * map_width + c])) {
						peak = false;
						break;
					}
			if (!peak)
				continue;
			// The map is mean-free, so only samples above the mean weigh in; the window is clipped
			// at the map border.
			double sw = 0.0, sx = 0.0, sy = 0.0;
			for (int r = std::max(0, i - 4); r <= std::min(map_height - 1, i + 4); r++)
				for (int c = std::max(0, j - 4); c <= std::min(map_width - 1, j + 4); c++) {
					const float p = map[(size_t)r * map_width + c];
					if (p > 0) {
						sw += p;
						sx += (float)c * p;
						sy += (float)r * p;
					}
				}
			if (sw < 1e-6f)
				continue;
			// Map to image coordinates for a factor of 2: map column 10 becomes x = 20.5, the
			// centre of pixels 20 and 21. The weight is the summed positive excess.
			found.push_back({ (float)(2.0 * (sx / sw) + 0.5), (float)(2.0 * (sy / sw) + 0.5), (float)sw });
		}
	}
	return found;
}

// Brightest first, skipping candidates closer than 8 pixels to one taken.
std::vector<StarCentroid> select_stars(std::vector<StarCentroid> &candidates) {
	// Greedy in weight order, so of two stars within 8 pixels the brighter one is kept.
	std::sort(candidates.begin(), candidates.end(), [](const StarCentroid &a, const StarCentroid &b) { return a.weight > b.weight; });
	std::vector<StarCentroid> stars;
	for (const StarCentroid &candidate : candidates) {
		bool crowded = false;
		for (const StarCentroid &star : stars) {
			const float dx = candidate.x - star.x;
			const float dy = candidate.y - star.y;
			if (dx * dx + dy * dy < min_star_distance2) {
				crowded = true;
				break;
			}
		}
		if (crowded)
			continue;
		stars.push_back(candidate);
		if (stars.size() >= max_stars)
			break;
	}
	return stars;
}

}

// Block averages of factor x factor pixels with the right and bottom remainder dropped (width 1001
// and factor 2 give 500 columns), shifted to zero mean; non-finite blocks become 0, the mean
// level. Returns an empty vector for a factor or size below 1.
std::vector<float> LiveStacker::buildLuminanceMap(const preview_image *image, int factor) const {
	if (factor < 1 || width < 1 || height < 1)
		return {};
	const int map_width = width / factor;
	const int map_height = height / factor;
	const size_t n = (size_t)map_width * map_height;
	std::vector<float> map(n, 0.0f);
	if (n == 0)
		return map;
	const int threads = (int)get_number_of_cores();
	const char *raw = image->m_raw_data;
	bool floats = false;
	// Any format other than the two named for a channel count is read as float samples.
	if (channels == 1) {
		if (pixelFormat == PIX_FMT_Y01)
			average_map<uint8_t, 1>((const uint8_t *)raw, width, height, factor, map, map_width, map_height, threads);
		else if (pixelFormat == PIX_FMT_Y02)
			average_map<uint16_t, 1>((const uint16_t *)raw, width, height, factor, map, map_width, map_height, threads);
		else
			floats = true, average_map<float, 1>((const float *)raw, width, height, factor, map, map_width, map_height, threads);
	} else {
		if (pixelFormat == PIX_FMT_RGB3)
			average_map<uint8_t, 3>((const uint8_t *)raw, width, height, factor, map, map_width, map_height, threads);
		else if (pixelFormat == PIX_FMT_RGB4)
			average_map<uint16_t, 3>((const uint16_t *)raw, width, height, factor, map, map_width, map_height, threads);
		else
			floats = true, average_map<float, 3>((const float *)raw, width, height, factor, map, map_width, map_height, threads);
	}
	// The mean of the finite elements; unusable blocks then sit at the mean.
	double counted = (double)n;
	// Integer maps are all finite, so their count is n.
	if (floats)
		counted = parallelSum(n, threads, [&](uint64_t k) { return std::isfinite(map[k]) ? 1.0 : 0.0; });
	const double sum = parallelSum(n, threads, [&](uint64_t k) { return std::isfinite(map[k]) ? (double)map[k] : 0.0; });
	const double mean = counted > 0 ? sum / counted : 0.0;
	parallel_ranges(n, threads, [&](int, uint64_t begin, uint64_t end) {
		for (uint64_t k = begin; k < end; k++)
			map[k] = std::isfinite(map[k]) ? (float)((double)map[k] - mean) : 0.0f;
	});
	return map;
}

// The threshold is 5 times the root mean square of the zero-mean map, that is 5 standard
// deviations; a flat map gives 0 and no stars.
std::vector<StarCentroid> LiveStacker::detectStars(const preview_image *image) const {
	if (width <= 7 || height <= 7)
		return {};
	const std::vector<float> map = buildLuminanceMap(image, 2);
	const int map_width = width / 2;
	const int map_height = height / 2;
	const size_t n = map.size();
	const int threads = (int)get_number_of_cores();
	const double sigma = std::sqrt(parallelSum(n, threads, [&](uint64_t k) { return (double)map[k] * (double)map[k]; }) / (double)n);
	const float threshold = (float)(5.0 * sigma);
	if (!(threshold > 0))
		return {};
	// Candidate rows are 3 to map_height - 4; a 540-row map gives rows 3 through 536, 534 in all.
	const int rows = map_height - 6;
	if (rows <= 0)
		return {};
	// Each worker fills its own slot, and the bands are joined in worker order before sorting.
	std::vector<std::vector<StarCentroid>> bands(threads);
	parallel_ranges((uint64_t)rows, threads, [&](int j, uint64_t begin, uint64_t end) {
		bands[j] = find_candidates(map, map_width, map_height, threshold, 3 + (int)begin, 3 + (int)end);
	});
	std::vector<StarCentroid> candidates;
	for (auto &found : bands)
		candidates.insert(candidates.end(), found.begin(), found.end());
	return select_stars(candidates);
}
