// Star measurement: one algorithm over the four mono sample types.
#include "star_snr.h"

#include <cmath>
#include <algorithm>
#include <utility>
#include <vector>

#include "image_preview.h"
#include "indigo_base.h"
#include "sample_read.h"

namespace {

// The samples of one image, read only.
template <typename T>
struct SampleGrid {
	// Row-major samples, width per row, with no padding between rows.
	const T *samples;
	int32_t width;
	int32_t height;
	// at does no bounds check, so callers test inside first.
	bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
	double at(int x, int y) const { return to_double(samples[(size_t)y * (size_t)width + (size_t)x]); }
};

struct WindowStats {
	std::vector<double> values;
	double mean = 0;
	double stddev = 0;
};

struct CentroidResult {
	double x = 0;
	double y = 0;
	bool valid = false;
};

// A 9 x 9 window round (x, y), clipped to the image, with its mean and
// population standard deviation.
template <typename T>
WindowStats window_stats(const SampleGrid<T> &grid, int x, int y) {
	WindowStats stats;
	stats.values.reserve(81);
	// Near an edge the window shrinks. For example, at (0, 0) it keeps 5 × 5 = 25 of the 81
	// samples.
	for (int j = y - 4; j <= y + 4; j++)
		for (int i = x - 4; i <= x + 4; i++)
			if (grid.inside(i, j))
				stats.values.push_back(grid.at(i, j));
	if (stats.values.empty())
		return stats;
	double sum = 0;
	for (double v : stats.values)
		sum += v;
	stats.mean = sum / stats.values.size();
	double var = 0;
	for (double v : stats.values)
		var += (v - stats.mean) * (v - stats.mean);
	stats.stddev = sqrt(var / stats.values.size());
	return stats;
}

// The element at index n / 2 of the ascending order (n > 0); reorders values.
double upper_median(std::vector<double> &values) {
	// For 4 values the result is the third smallest; for 5 values it is the true median.
	auto middle = values.begin() + values.size() / 2;
	std::nth_element(values.begin(), middle, values.end());
	return *middle;
}

// Upper median of the window samples below mean + sigma, else the mean.
double window_background(const WindowStats &stats) {
	std::vector<double> low;
	low.reserve(stats.values.size());
	// Dropping samples at or above mean + stddev removes most star pixels, so the median comes
	// from the sky.
	for (double v : stats.values)
		if (v < stats.mean + stats.stddev)
			low.push_back(v);
	if (low.empty())
		return stats.mean;
	return upper_median(low);
}

// Flux-weighted centroid of the samples above background + threshold within
// 8 pixels of the peak; not valid when it lies more than 4 pixels from it.
template <typename T>
CentroidResult refine_centroid(const SampleGrid<T> &grid, int peak_x, int peak_y, double background, double threshold, double click_x, double click_y) {
	CentroidResult result;
	result.x = peak_x;
	result.y = peak_y;
	double sum_w = 0, sum_x = 0, sum_y = 0;
	for (int dy = -8; dy <= 8; dy++)
		for (int dx = -8; dx <= 8; dx++) {
			int x = peak_x + dx, y = peak_y + dy;
			// Only samples within the 8-pixel disc are used, not the whole 17 × 17 box.
			if (!grid.inside(x, y) || sqrt((double)(dx * dx + dy * dy)) > 8)
				continue;
			double v = grid.at(x, y);
			if (v > background + threshold) {
				double w = v - background;
				sum_w += w;
				// Pixel centres lie at half-integer coordinates. So a single bright pixel at peak
				// (10, 10) gives a centroid of (10.5, 10.5), which is 0.71 px from the peak.
				sum_x += w * (x + 0.5);
				sum_y += w * (y + 0.5);
			}
		}
	if (sum_w > 0) {
		result.x = sum_x / sum_w;
		result.y = sum_y / sum_w;
	}
	double distance = hypot(result.x - peak_x, result.y - peak_y);
	// A centroid more than 4 px from the peak is taken as a blend of stars.
	if (distance > 4) {
		indigo_debug("SNR: Centroid too far from peak (%.2f px) at (%.1f,%.1f) - likely multiple stars", distance, click_x, click_y);
		return result;
	}
	result.valid = true;
	indigo_debug("SNR: Centroid at (%.2f,%.2f), peak at (%d,%d), distance=%.2f px", result.x, result.y, peak_x, peak_y, distance);
	return result;
}

// Highest positive sample of the 9 x 9 window round (x, y), the first in
// row order winning ties; (x, y) and 0 when none is positive.
template <typename T>
double window_peak(const SampleGrid<T> &grid, int x, int y, int *peak_x, int *peak_y) {
	double best = 0;
	*peak_x = x;
	*peak_y = y;
	for (int j = y - 4; j <= y + 4; j++)
		for (int i = x - 4; i <= x + 4; i++)
			if (grid.inside(i, j) && grid.at(i, j) > best) {
				best = grid.at(i, j);
				*peak_x = i;
				*peak_y = j;
			}
	return best;
}

// Fills the centre, aperture, net signal and SNR of result; valid when the
// SNR lies strictly between 0 and 10000.
void compute_final_snr(SNRResult &result, double cx, double cy, double aperture_radius, double gain) {
	result.center_x = cx;
	result.center_y = cy;
	result.aperture_radius = aperture_radius;
	double n = result.aperture_pixels;
	double total_signal = result.mean_signal * n;
	result.net_signal = total_signal - result.mean_background * n;
	// The noise is sky variance over n pixels plus the shot noise of the signal, both scaled by
	// gain. For example, with n = 100, mean signal 150, background 100, sigma 5 and gain 1: total
	// = 15000, net = 5000, variance = 2500 + 15000 = 17500, and SNR ≈ 5000 / 132.3 ≈ 37.8.
	double variance = result.background_sigma * result.background_sigma * gain * gain * n + total_signal * gain;
	if (variance > 0) {
		result.snr = result.net_signal * gain / sqrt(variance);
		result.valid = result.snr > 0 && result.snr < 10000;
	} else {
		result.snr = 0;
		result.valid = false;
	}
	indigo_debug("SNR: Final - total_signal=%.1f, net_signal=%.1f, noise=%.1f, SNR=%.2f, gain=%.1f", total_signal, result.net_signal, variance > 0 ? sqrt(variance) : 0.0, result.snr, gain);
}

// Steps 2 to 4: is there a star in the window at (xi, yi)? Sets the peak position.
template <typename T>
bool detect_star(const SampleGrid<T> &grid, int xi, int yi, int *peak_x, int *peak_y) {
	WindowStats s0 = window_stats(grid, xi, yi);
	if (s0.values.empty())
		return false;
	// A star is found if any window sample exceeds mean + 2σ, or if the peak is over 1.2 times a
	// positive mean and stands out by more than one σ.
	double threshold = s0.mean + 2 * s0.stddev;
	double peak = window_peak(grid, xi, yi, peak_x, peak_y);
	bool stat_detect = false;
	for (double v : s0.values)
		stat_detect = stat_detect || v > threshold;
	double contrast = 0;
	bool detected = false;
	if (s0.mean > 0) {
		contrast = peak / s0.mean;
		detected = contrast > 1.2 && s0.stddev < peak - s0.mean;
	}
	detected = detected || stat_detect;
	if (!detected) {
		indigo_debug("SNR: No star detected at (%d,%d) - peak=%.1f, mean=%.1f, stddev=%.1f, threshold=%.1f, contrast=%.2f", xi, yi, peak, s0.mean, s0.stddev, threshold, contrast);
		return false;
	}
	indigo_debug("SNR: Star detected at (%d,%d) - peak=%.1f, mean=%.1f, threshold=%.1f, contrast=%.2f, stat_detect=%d", xi, yi, peak, s0.mean, threshold, contrast, stat_detect ? 1 : 0);
	return true;
}

// Half-flux radius of the samples above background within radius a of (cx, cy),
// distances taken from the integer sample index. Returns false without flux.
template <typename T>
bool half_flux_radius(const SampleGrid<T> &grid, double cx, double cy, int a, double background, double *hfr, double *flux) {
	std::vector<std::pair<double, double>> pairs;
	// Distances run from integer sample indices to the real centre. The box is then trimmed to a
	// disc of radius a.
	int tx = (int)cx, ty = (int)cy;
	double total = 0;
	for (int j = ty - a; j <= ty + a; j++)
		for (int i = tx - a; i <= tx + a; i++) {
			if (!grid.inside(i, j))
				continue;
			double d = hypot(i - cx, j - cy);
			double w = grid.at(i, j) - background;
			if (d <= a && w > 0) {
				pairs.emplace_back(d, w);
				total += w;
			}
		}
	*flux = total;
	if (total <= 0 || pairs.empty())
		return false;
	// Pairs sort by distance. The HFR is the distance at which the running flux first reaches half
	// the total. For example, weights 50 at d = 0, 30 at d = 1 and 20 at d = 1.4 give a total of
	// 100, which reaches 50 already at d = 0, so the HFR is 0.
	std::sort(pairs.begin(), pairs.end());
	double running = 0;
	*hfr = 0;
	for (auto &p : pairs) {
		running += p.second;
		if (running >= total / 2) {
			*hfr = p.first;
			break;
		}
	}
	return true;
}

// Step 9: grows the aperture until the half-flux radius settles. Returns
// false when an iteration finds no flux.
template <typename T>
bool grow_aperture(const SampleGrid<T> &grid, double cx, double cy, double background, double *hfr) {
	double previous = 0;
	int previous_aperture = 0;
	for (int k = 0; k < 8; k++) {
		int a = 3;
		if (k >= 1)
			a = std::min(50, std::max(3, (int)(6 * previous + 0.5)));
		// When rounding gives the same aperture again, the next pass would repeat the last one, so
		// the last HFR is kept.
		if (k >= 2 && a == previous_aperture) {
			indigo_debug("SNR: Converged at iteration %d (aperture stable)", k);
			*hfr = previous;
			return true;
		}
		double current = 0, flux = 0;
		if (!half_flux_radius(grid, cx, cy, a, background, &current, &flux)) {
			indigo_debug("SNR: No flux found in iteration %d", k);
			return false;
		}
		indigo_debug("SNR: Iteration %d: aperture=%d px, HFR=%.2f, HFD=%.2f, flux=%.1f", k, a, current, 2 * current, flux);
		if (k >= 1 && previous > 0) {
			double ratio = current / previous;
			// Fast growth means the aperture is taking in neighbours, so the smaller, previous HFR
			// is returned.
			if ((k == 1 && ratio > 1.8) || (k >= 2 && ratio > 1.2)) {
				indigo_debug("SNR: Stopping - HFR growing too fast (%.2f -> %.2f, ratio %.2f)", previous, current, ratio);
				*hfr = previous;
				return true;
			}
		}
		if (current > 15) {
			indigo_debug("SNR: Stopping - HFR too large (%.2f), likely not a single star", current);
			*hfr = k >= 1 && previous > 0 ? previous : current;
			return true;
		}
		// This stops once the aperture is at least nine times the HFR. The loop runs at most 8
		// passes and then returns the last HFR.
		if (a >= 9 * current) {
			indigo_debug("SNR: Converged at iteration %d (aperture >= 6*HFR)", k);
			*hfr = current;
			return true;
		}
		previous = current;
		previous_aperture = a;
		*hfr = current;
	}
	return true;
}

struct ApertureSample {
	int x;
	int y;
	double v;
};

// Samples of the box round (cx, cy) with half size `half`, clipped to the image,
// whose distance from the centre lies within [inner, outer].
template <typename T>
std::vector<ApertureSample> ring_samples(const SampleGrid<T> &grid, double cx, double cy, double half, double inner, double outer) {
	std::vector<ApertureSample> out;
	// The integer casts truncate, and the box is clipped to the image, so samples are chosen by
	// their integer index distance.
	int x0 = std::max(0, (int)(cx - half)), x1 = std::min(grid.width - 1, (int)(cx + half));
	int y0 = std::max(0, (int)(cy - half)), y1 = std::min(grid.height - 1, (int)(cy + half));
	for (int j = y0; j <= y1; j++)
		for (int i = x0; i <= x1; i++) {
			double d = hypot(i - cx, j - cy);
			if (d >= inner && d <= outer)
				out.push_back({ i, j, grid.at(i, j) });
		}
	return out;
}

// Step 14: sky level and spread from the annulus, clipped at 3 robust sigmas.
void clip_background(SNRResult &result, const std::vector<ApertureSample> &annulus) {
	std::vector<double> values;
	values.reserve(annulus.size());
	for (auto &s : annulus)
		values.push_back(s.v);
	std::vector<double> work = values;
	double m = upper_median(work);
	// The MAD is the upper median of the absolute deviations from the median.
	for (auto &v : work)
		v = fabs(v - m);
	double mad = upper_median(work);
	std::vector<double> kept;
	for (double v : values)
		if (fabs(v - m) < 3 * 1.4826 * mad)
			kept.push_back(v);
	// When the MAD is 0, the strict test keeps nothing, so all annulus samples are used.
	if (kept.empty())
		kept = values;
	double sum = 0;
	for (double v : kept)
		sum += v;
	double mean = sum / kept.size();
	double var = 0;
	for (double v : kept)
		var += (v - mean) * (v - mean);
	result.mean_background = mean;
	result.background_sigma = sqrt(var / kept.size());
	result.background_pixels = (int32_t)kept.size();
	// The signal spread adds the sky variance to the mean signal, with a negative mean counting as
	// 0.
	result.signal_sigma = sqrt(result.background_sigma * result.background_sigma + std::max(result.mean_signal, 0.0));
}

// Step 15: eccentricity and orientation from the flux-weighted second moments.
void measure_shape(SNRResult &result, const std::vector<ApertureSample> &aperture, double cx, double cy) {
	double sw = 0, sxx = 0, syy = 0, sxy = 0;
	for (auto &s : aperture) {
		// Only samples above the sky level are weighted. The offsets are taken from pixel centres,
		// matching the centroid convention.
		double w = s.v - result.mean_background;
		if (w <= 0)
			continue;
		double dx = s.x + 0.5 - cx, dy = s.y + 0.5 - cy;
		sw += w;
		sxx += w * dx * dx;
		syy += w * dy * dy;
		sxy += w * dx * dy;
	}
	if (sw <= 0)
		return;
	result.moment_xx = sxx / sw;
	result.moment_yy = syy / sw;
	result.moment_xy = sxy / sw;
	double t = result.moment_xx + result.moment_yy;
	double d = result.moment_xx * result.moment_yy - result.moment_xy * result.moment_xy;
	if (t <= 0 || d < 0)
		return;
	// l1 and l2 are the eigenvalues of the moment matrix. For example, mxx = 4, myy = 1 and mxy =
	// 0 give t = 5, d = 4, s = 3, so l1 = 4 and l2 = 1. The ratio is then 0.25 and the
	// eccentricity about 0.968.
	double s = sqrt(std::max(t * t - 4 * d, 0.0));
	double l1 = (t + s) / 2;
	if (l1 <= 0)
		return;
	double l2 = (t - s) / 2;
	double ratio = std::min(1.0, std::max(0.0, l2 / l1));
	result.eccentricity = sqrt(1 - ratio * ratio);
	// The angle is measured from the y axis and folded into [0, 180). In the example above,
	// atan2(0, −3) gives 90°, the x axis.
	double angle = 0.5 * atan2(2 * result.moment_xy, result.moment_yy - result.moment_xx) * 180 / M_PI;
	if (angle < 0)
		angle += 180;
	if (angle >= 180)
		angle -= 180;
	result.angle = angle;
	indigo_debug("SNR: Eccentricity=%.3f angle=%.2fdeg (λ1=%.2f, λ2=%.2f, ratio=%.3f)", result.eccentricity, result.angle, l1, l2, ratio);
}

// Steps 5 and 6: the star centre, refined twice from the peak.
template <typename T>
bool star_centre(const SampleGrid<T> &grid, int peak_x, int peak_y, double x, double y, double *cx, double *cy, double *background) {
	WindowStats s1 = window_stats(grid, peak_x, peak_y);
	if (s1.values.empty())
		return false;
	// The first pass uses the sky and σ of the window round the peak.
	CentroidResult c1 = refine_centroid(grid, peak_x, peak_y, window_background(s1), s1.stddev, x, y);
	if (!c1.valid)
		return false;
	WindowStats s2 = window_stats(grid, (int)c1.x, (int)c1.y);
	if (s2.values.empty())
		return false;
	*background = window_background(s2);
	// The second pass uses the sky and σ of the window round the first centroid, but searches
	// again from the peak, not from that centroid.
	CentroidResult c2 = refine_centroid(grid, peak_x, peak_y, *background, s2.stddev, x, y);
	*cx = c2.x;
	*cy = c2.y;
	return c2.valid;
}

// Steps 7 and 8: peak at the centre and the flat-top test.
template <typename T>
void check_saturation(const SampleGrid<T> &grid, SNRResult &result, double cx, double cy) {
	int px, py;
	result.peak = window_peak(grid, (int)cx, (int)cy, &px, &py);
	if (result.peak <= 0)
		return;
	int count = 0;
	for (int j = py - 5; j <= py + 5; j++)
		for (int i = px - 5; i <= px + 5; i++)
			if (grid.inside(i, j) && grid.at(i, j) >= 0.999 * result.peak)
				count++;
	// The peak sample counts itself, so at least 6 samples within 0.1% of the peak in the 11 × 11
	// window mark the star as saturated.
	if (count > 5) {
		result.saturated = true;
		indigo_debug("SNR: Star appears saturated - %d pixels at peak value %.1f", count, result.peak);
	}
}

template <typename T>
SNRResult measure(const SampleGrid<T> &grid, double x, double y, double gain) {
	SNRResult result;
	// Positions far outside the image have empty windows; this also keeps the
	// truncation to int defined.
	if (!grid.samples || grid.width < 1 || grid.height < 1 || !(x > -64.0 && x < grid.width + 64.0) || !(y > -64.0 && y < grid.height + 64.0))
		return result;
	// Earlier checks keep x and y within 64 px of the image, so these truncations stay in int
	// range.
	int xi = (int)x, yi = (int)y;
	int peak_x, peak_y;
	if (!detect_star(grid, xi, yi, &peak_x, &peak_y))
		return result;
	double cx = 0, cy = 0, background = 0;
	if (!star_centre(grid, peak_x, peak_y, x, y, &cx, &cy, &background))
		return result;
	check_saturation(grid, result, cx, cy);
	double hfr = 0;
	if (!grow_aperture(grid, cx, cy, background, &hfr))
		return result;
	if (hfr <= 0) {
		indigo_debug("SNR: Invalid HFR calculated: %.2f", hfr);
		return result;
	}
	// Each early return leaves valid false, with only the earlier fields set.
	if (hfr < 0.75 || hfr > 20) {
		indigo_debug("SNR: HFR out of range: %.2f (valid range: 0.5-20)", hfr);
		return result;
	}
	result.hfd = 2 * hfr;
	// The aperture is 3.5 HFR, capped at 25 px, and the sky annulus runs from 2r to 3r, capped at
	// 50 px. For example, an HFR of 2 gives r = 7 and an annulus from 14 to 21.
	double r = std::min(3.5 * hfr, 25.0);
	std::vector<ApertureSample> aperture = ring_samples(grid, cx, cy, r + 1, 0, r);
	if (aperture.empty())
		return result;
	double sum = 0;
	for (auto &s : aperture)
		sum += s.v;
	result.aperture_pixels = (int32_t)aperture.size();
	result.mean_signal = sum / aperture.size();
	result.annulus_inner = 2 * r;
	result.annulus_outer = std::min(3 * r, 50.0);
	std::vector<ApertureSample> annulus = ring_samples(grid, cx, cy, result.annulus_outer + 1, result.annulus_inner, result.annulus_outer);
	if (annulus.empty())
		return result;
	clip_background(result, annulus);
	measure_shape(result, aperture, cx, cy);
	compute_final_snr(result, cx, cy, r, gain);
	return result;
}

template <typename T>
SNRResult measure_typed(const void *samples, int32_t width, int32_t height, double x, double y, double gain) {
	SampleGrid<T> grid { (const T *)samples, width, height };
	return measure(grid, x, y, gain);
}

}

SNRResult measure_star_snr(const void *samples, int32_t width, int32_t height, uint32_t pixel_format, double x, double y) {
	switch (pixel_format) {
		case PIX_FMT_Y01:
			return measure_typed<uint8_t>(samples, width, height, x, y, 1.0);
		case PIX_FMT_Y02:
			return measure_typed<uint16_t>(samples, width, height, x, y, 1.0);
		case PIX_FMT_Y04:
			return measure_typed<uint32_t>(samples, width, height, x, y, 1.0);
		case PIX_FMT_F04:
			// Float samples use a gain of 65535, while the integer formats use 1.
			return measure_typed<float>(samples, width, height, x, y, 65535.0);
		default: {
			SNRResult result;
			result.message = "SNR: Unsupported pixel format";
			return result;
		}
	}
}
