// Grid analysis: background, candidate search, measurement and selection of
// the stars of each target cell, one task per cell.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "image_inspector.h"
#include "sample_read.h"
#include "star_snr.h"

namespace {

// Median of values (mean of the two middle ones for an even count), by
// selection; reorders values. values is not empty.
double select_median(std::vector<double> &values) {
	// After nth_element no value before middle exceeds it, so the largest of them is the lower
	// middle: {4, 1, 3, 2} gives 3 and 2, median 2.5.
	size_t n = values.size();
	auto middle = values.begin() + n / 2;
	std::nth_element(values.begin(), middle, values.end());
	double upper = *middle;
	if (n % 2)
		return upper;
	double lower = *std::max_element(values.begin(), middle);
	return (lower + upper) / 2;
}

// A sample is a local maximum when no neighbour inside the image is greater
// and no equal neighbour comes earlier in row-major order.
template <typename T>
bool isLocalMaximum(const T *samples, int width, int height, int x, int y, double v) {
	for (int dy = -1; dy <= 1; dy++)
		for (int dx = -1; dx <= 1; dx++) {
			int nx = x + dx, ny = y + dy;
			if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
				continue;
			double n = to_double(samples[(size_t)ny * width + nx]);
			// An equal neighbour above or to the left rejects the sample, so of two equal adjacent
			// samples only the earlier in row-major order stays.
			if (n > v || (n == v && (dy < 0 || (dy == 0 && dx < 0))))
				return false;
		}
	return true;
}

// The star at the candidate (x, y), or false when its measurement fails or it
// is saturated.
bool measureCandidate(const preview_image &image, int x, int y, int cellIndex, InspectedStar *star) {
	// Saturated stars are dropped even when the measurement is valid.
	SNRResult r = measure_star_snr(image.m_raw_data, image.width(), image.height(), image.m_pix_format, x, y);
	if (!r.valid || r.saturated)
		return false;
	star->x = r.center_x;
	star->y = r.center_y;
	star->hfd = r.hfd;
	star->radius = r.aperture_radius;
	star->snr = r.snr;
	star->mxx = r.moment_xx;
	star->myy = r.moment_yy;
	star->mxy = r.moment_xy;
	star->eccentricity = r.eccentricity;
	star->cellIndex = cellIndex;
	return true;
}

// Cell tasks yield to the GUI thread: on a machine with fewer cores than
// cells they would otherwise take most of its time slices. Only threads made
// for the task are lowered, never the caller's (a deferred task runs there).
void yield_to_interactive_threads(std::thread::id caller) {
	// Niceness 10 is applied to the kernel thread id, which on Linux lowers only this thread.
	if (std::this_thread::get_id() != caller)
		setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 10);
}

// Degrees of half the angle of (y, x), brought into 0 .. below 180.
double half_angle_degrees(double y, double x) {
	// atan2 lies in (-180, 180] degrees, so the half angle lies in (-90, 90]; adding 180 to
	// negatives gives the 0 to 180 range.
	double angle = 0.5 * atan2(y, x) * 180 / M_PI;
	if (angle < 0)
		angle += 180;
	if (angle >= 180)
		angle -= 180;
	return angle;
}

}

// Four corners, four edge middles and the centre; analyzeTargetCells returns its results in this
// order. On a 3 x 3 grid these are all nine cells.
std::vector<std::pair<int, int>> GridAnalyzer::targetCells() const {
	int C = columns(), R = rows();
	return { { 0, 0 }, { C - 1, 0 }, { C - 1, R - 1 }, { 0, R - 1 }, { C / 2, 0 }, { C - 1, R / 2 }, { C / 2, R - 1 }, { 0, R / 2 }, { C / 2, R / 2 } };
}

// Ring position clockwise from the top middle: on a 5 x 5 grid (2, 0) is 0, (4, 0) is 1 and (0, 0)
// is 7; the centre and cells off the ring give -1.
int GridAnalyzer::targetIndex(int column, int row) const {
	if (isCenterCell(column, row))
		return -1;
	int C = columns(), R = rows();
	const std::pair<int, int> ring[8] = { { C / 2, 0 }, { C - 1, 0 }, { C - 1, R / 2 }, { C - 1, R - 1 }, { C / 2, R - 1 }, { 0, R - 1 }, { 0, R / 2 }, { 0, 0 } };
	for (int i = 0; i < 8; i++)
		if (ring[i].first == column && ring[i].second == row)
			return i;
	return -1;
}

bool GridAnalyzer::isCenterCell(int column, int row) const {
	return column == columns() / 2 && row == rows() / 2;
}

std::vector<CellStatistics> GridAnalyzer::analyzeTargetCells(const preview_image &image) const {
	int C = columns(), R = rows();
	// Integer division leaves a remainder that measureCell gives to the last column and row.
	int cellW = image.width() / C, cellH = image.height() / R;
	std::vector<std::future<CellStatistics>> tasks;
	std::thread::id caller = std::this_thread::get_id();
	for (auto &cell : targetCells()) {
		int column = cell.first, row = cell.second;
		// Every task holds image by reference; the get loop below waits for all of them before
		// returning.
		tasks.push_back(std::async([this, &image, column, row, cellW, cellH, C, R, caller]() {
			yield_to_interactive_threads(caller);
			return measureCell(image, column, row, cellW, cellH, C, R);
		}));
	}
	std::vector<CellStatistics> cells;
	for (auto &task : tasks)
		cells.push_back(task.get());
	return cells;
}

CellStatistics GridAnalyzer::measureCell(const preview_image &image, int column, int row, int cellW, int cellH, int C, int R) const {
	// With width 1000 and C = 3, cellW is 333 and the last column spans x 666 to 999.
	int x0 = column * cellW, x1 = column == C - 1 ? image.width() - 1 : x0 + cellW - 1;
	int y0 = row * cellH, y1 = row == R - 1 ? image.height() - 1 : y0 + cellH - 1;
	CellStatistics cell;
	cell.cellIndex = row * C + column;
	// starCount counts stars after duplicate merging but before HFD clipping; meanHfd is 0 for a
	// cell with no used stars.
	std::vector<InspectedStar> kept = selectStars(findCellStars(image, x0, x1, y0, y1, cell.cellIndex));
	cell.starCount = (uint32_t)kept.size();
	clipByHfd(kept, &cell.usedStars, &cell.rejectedStars);
	cell.usedCount = (uint32_t)cell.usedStars.size();
	cell.rejectedCount = (uint32_t)cell.rejectedStars.size();
	double sum = 0;
	for (auto &star : cell.usedStars)
		sum += star.hfd;
	cell.meanHfd = cell.usedStars.empty() ? 0 : sum / cell.usedStars.size();
	averageShape(cell.usedStars, &cell.meanEccentricity, &cell.orientation);
	return cell;
}

// Clamps the rectangle to the image and returns the median and 1.4826 times the median absolute
// deviation, a sigma estimate that stars barely move; an empty rectangle gives (0, 0). Samples are
// read as one channel.
std::pair<double, double> GridAnalyzer::estimateBackground(const preview_image &image, int x0, int y0, int x1, int y1) const {
	int width = image.width(), height = image.height();
	x0 = std::max(x0, 0);
	y0 = std::max(y0, 0);
	x1 = std::min(x1, width - 1);
	y1 = std::min(y1, height - 1);
	std::vector<double> values;
	if (x1 >= x0 && y1 >= y0)
		with_mono_type(image.m_pix_format, [&](auto tag) {
			using T = decltype(tag);
			const T *samples = (const T *)image.m_raw_data;
			values.reserve((size_t)(x1 - x0 + 1) * (size_t)(y1 - y0 + 1));
			for (int y = y0; y <= y1; y++)
				for (int x = x0; x <= x1; x++)
					values.push_back(to_double(samples[(size_t)y * width + x]));
		});
	if (values.empty())
		return { 0, 0 };
	double median = select_median(values);
	for (auto &v : values)
		v = fabs(v - median);
	return { median, 1.4826 * select_median(values) };
}

// The search box reaches searchMargin past the cell so stars on its edge are found whole, while
// acceptMargin decides by rounded centroid which belong to the cell; with a positive acceptMargin
// neighbouring cells can share a star.
std::vector<InspectedStar> GridAnalyzer::findCellStars(const preview_image &image, int x0, int x1, int y0, int y1, int cellIndex) const {
	int width = image.width(), height = image.height();
	int sx0 = std::max(0, x0 - m_settings.searchMargin), sy0 = std::max(0, y0 - m_settings.searchMargin);
	int sx1 = std::min(width - 1, x1 + m_settings.searchMargin), sy1 = std::min(height - 1, y1 + m_settings.searchMargin);
	std::pair<double, double> background = estimateBackground(image, sx0, sy0, sx1, sy1);
	// A peak must exceed median + detectionSigma x sigma; where sigma is 0, any sample above the
	// median qualifies.
	double threshold = background.first + m_settings.detectionSigma * background.second;
	std::vector<InspectedStar> stars;
	with_mono_type(image.m_pix_format, [&](auto tag) {
		using T = decltype(tag);
		const T *samples = (const T *)image.m_raw_data;
		for (int y = sy0; y <= sy1; y++)
			for (int x = sx0; x <= sx1; x++) {
				double v = to_double(samples[(size_t)y * width + x]);
				if (!(v > threshold) || !isLocalMaximum(samples, width, height, x, y, v))
					continue;
				InspectedStar star;
				if (!measureCandidate(image, x, y, cellIndex, &star))
					continue;
				long rx = std::lround(star.x), ry = std::lround(star.y);
				if (rx >= x0 - m_settings.acceptMargin && rx <= x1 + m_settings.acceptMargin && ry >= y0 - m_settings.acceptMargin && ry <= y1 + m_settings.acceptMargin)
					stars.push_back(star);
			}
	});
	return stars;
}

// Drops stars at or below minSnr or without positive HFD, then merges stars within duplicateRadius
// of a kept one, keeping the higher SNR in the earlier star's slot.
std::vector<InspectedStar> GridAnalyzer::selectStars(const std::vector<InspectedStar> &candidates) const {
	std::vector<InspectedStar> kept;
	for (auto &star : candidates) {
		if (!(star.snr > m_settings.minSnr && star.hfd > 0))
			continue;
		auto twin = std::find_if(kept.begin(), kept.end(), [&](const InspectedStar &k) {
			return hypot(k.x - star.x, k.y - star.y) <= m_settings.duplicateRadius;
		});
		if (twin == kept.end())
			kept.push_back(star);
		else if (star.snr > twin->snr)
			*twin = star;
	}
	return kept;
}

// Up to two passes of clipping around the mean HFD with the population sigma, stopping when a pass
// removes nothing or would remove everything. With clipSigma 1.5 and HFDs 2, 2, 2, 2, 6: mean 2.8,
// sigma 1.6, and 3.2 exceeds 2.4, so 6 is rejected; the second pass has sigma 0 and keeps the
// rest. Both outputs keep input order.
void GridAnalyzer::clipByHfd(const std::vector<InspectedStar> &stars, std::vector<InspectedStar> *used, std::vector<InspectedStar> *rejected) const {
	std::vector<size_t> current;
	for (size_t i = 0; i < stars.size(); i++)
		current.push_back(i);
	for (int pass = 0; pass < 2 && !current.empty(); pass++) {
		double sum = 0;
		for (size_t i : current)
			sum += stars[i].hfd;
		double mean = sum / current.size();
		double var = 0;
		for (size_t i : current)
			var += (stars[i].hfd - mean) * (stars[i].hfd - mean);
		var /= current.size();
		double sigma = var > 0 ? sqrt(var) : 0;
		std::vector<size_t> survivors;
		for (size_t i : current)
			if (fabs(stars[i].hfd - mean) <= m_settings.clipSigma * sigma)
				survivors.push_back(i);
		if (survivors.size() == current.size() || survivors.empty())
			break;
		current = survivors;
	}
	std::vector<bool> in_use(stars.size(), false);
	for (size_t i : current)
		in_use[i] = true;
	used->clear();
	rejected->clear();
	for (size_t i = 0; i < stars.size(); i++)
		(in_use[i] ? used : rejected)->push_back(stars[i]);
}

// Weights are SNR but at least 1; eccentricity is the weighted mean, and orientation is half the
// angle of (2 mean mxy, mean myy - mean mxx) in degrees. With no stars both outputs stay 0.
void GridAnalyzer::averageShape(const std::vector<InspectedStar> &stars, double *eccentricity, double *orientation) {
	double sw = 0, se = 0, sxx = 0, syy = 0, sxy = 0;
	for (auto &star : stars) {
		double w = std::max(star.snr, 1.0);
		sw += w;
		se += w * star.eccentricity;
		sxx += w * star.mxx;
		syy += w * star.myy;
		sxy += w * star.mxy;
	}
	*eccentricity = 0;
	*orientation = 0;
	if (!(sw > 0))
		return;
	*eccentricity = se / sw;
	*orientation = half_angle_degrees(2 * sxy / sw, syy / sw - sxx / sw);
}
