/*
 * Screenless plot arithmetic with no shared state. plot_nice_step picks the major step;
 * plot_label_decimals and plot_minor_divisions format and subdivide it, and plot_grid_values lists
 * its multiples within a range. plot_area gives the inclusive rectangle that plot_map_x and
 * plot_map_y map values into. plot_bands turns flags into shaded x ranges, and plot_point_alpha
 * fades older points.
 */
#include "plot_geometry.h"

#include <math.h>

double plot_nice_step(double span, int count) {
	if (!(span > 0) || !isfinite(span) || count < 1)
		return 1;
	double raw = span / count;
	double base = pow(10.0, floor(log10(raw)));
	if (!(base > 0) || !isfinite(base))
		return 1;
	double r = raw / base;
	// Example: span 13 with count 5 gives raw 2.6, base 1 and r 2.6, so the step is 2; span 7
	// gives r 1.4 and a step of 1.
	if (r < 1.5)
		return base;
	if (r < 3)
		return 2 * base;
	if (r < 7)
		return 5 * base;
	return 10 * base;
}

int plot_label_decimals(double step) {
	if (!(step < 1))
		return 0;
	if (!(step > 0))
		return 4;
	// Example: step 0.05 gives -log10 of about 1.3, so 2 decimals.
	double d = ceil(-log10(step));
	return d > 4 ? 4 : (int)d;
}

int plot_minor_divisions(double step) {
	if (!(step > 0) || !isfinite(step))
		return 5;
	double base = pow(10.0, floor(log10(step)));
	return base > 0 && lround(step / base) == 2 ? 4 : 5;
}

plot_rect_t plot_area(int width, int height, int left, int top, int right, int bottom) {
	// Example: width 100 with left 10 and right 5 gives x1 10 and x2 84, both inclusive. A span of
	// 8 or less is widened to 9, which makes 10 pixels.
	plot_rect_t r = { left, top, width - 1 - right, height - 1 - bottom };
	if (r.x2 - r.x1 <= 8)
		r.x2 = r.x1 + 9;
	if (r.y2 - r.y1 <= 8)
		r.y2 = r.y1 + 9;
	return r;
}

static double span_of(double min, double max) {
	double span = max - min;
	return span == 0 ? 1 : span;
}

double plot_map_x(const plot_rect_t &r, double v, double min, double max) {
	return r.x1 + (r.x2 - r.x1 + 1) * (v - min) / span_of(min, max);
}

double plot_map_y(const plot_rect_t &r, double v, double min, double max) {
	// Rows grow downward, so min lands at y2 and larger values move up.
	return r.y2 - (r.y2 - r.y1 + 1) * (v - min) / span_of(min, max);
}

std::vector<std::pair<double, double>> plot_bands(const std::vector<double> &x, const std::vector<double> &flags) {
	std::vector<std::pair<double, double>> bands;
	size_t a = x.size() < flags.size() ? x.size() : flags.size();
	size_t i = 0;
	while (i < a) {
		if (flags[i] == 0) {
			i++;
			continue;
		}
		size_t j = i;
		while (j + 1 < a && flags[j + 1] != 0)
			j++;
		// A band edge lies midway between a flagged sample and its neighbour; at either end it
		// extends by half the nearest spacing, or by 0.5 for a single sample. Example: x {0,1,2}
		// with flags {0,1,1} gives i 1 and j 2, so the band is (0.5, 2.5).
		double start = i > 0 ? (x[i - 1] + x[i]) / 2 : a == 1 ? x[0] - 0.5 : x[0] - (x[1] - x[0]) / 2;
		double end = j + 1 < a ? (x[j] + x[j + 1]) / 2 : a == 1 ? x[j] + 0.5 : x[j] + (x[a - 1] - x[a - 2]) / 2;
		bands.push_back({ start, end });
		i = j + 1;
	}
	return bands;
}

std::vector<double> plot_grid_values(double min, double max, double step) {
	std::vector<double> values;
	if (!isfinite(min) || !isfinite(max) || !isfinite(step) || !(step > 0))
		return values;
	double first = ceil(min / step) * step;
	// The 1e-6 step tolerance keeps max itself in the list when rounding puts a multiple a hair
	// above it.
	double last = max + 1e-6 * step;
	if (!isfinite(first))
		return values;
	for (int k = 0; k < PLOT_MAX_LINES; k++) {
		double v = first + k * step;
		if (!(v <= last))
			break;
		values.push_back(v);
	}
	return values;
}

bool plot_is_zero(double value, double step) {
	return fabs(value) < 1e-6 * step;
}

double plot_target_outer(double scale, bool auto_scale, const std::vector<double> &x, const std::vector<double> &y, int rings) {
	double outer = scale;
	size_t n = x.size() < y.size() ? x.size() : y.size();
	if (auto_scale && n > 0) {
		double g = 0;
		for (size_t i = 0; i < n; i++) {
			double d = sqrt(x[i] * x[i] + y[i] * y[i]);
			if (d > g)
				g = d;
		}
		if (g > 0)
			outer = rings * plot_nice_step(g, rings);
	}
	return outer > 0 && isfinite(outer) ? outer : 1;
}

double plot_point_alpha(int i, int n, double fade) {
	double c = n == 1 ? 1 : (double)i / (n - 1);
	// Example: n 5 and fade 0.4 give alphas 0.25, 0.56, 0.875, 1, 1; the newest points past 1 -
	// fade are fully opaque.
	if (c >= 1 - fade)
		return 1;
	return 0.25 + 0.75 * c / (1 - fade);
}
