// Plot geometry without a screen: nice steps, label decimals, the plotting
// rectangle and value-to-pixel mapping, highlight bands from flags, grid and
// tick values, and the target plot's outer value. Every value list is built
// by integer index under PLOT_MAX_LINES, so no range (NaN, infinity, a huge
// value with a tiny span) can make a caller loop without end.
#ifndef ZEL_PLOT_GEOMETRY_H
#define ZEL_PLOT_GEOMETRY_H

#include <utility>
#include <vector>

// Most grid lines (or ticks) one axis draws.
enum { PLOT_MAX_LINES = 200 };

// A step of 1, 2 or 5 times a power of ten near span / count; 1 when the
// span is not positive (or not finite) or count is below 1.
double plot_nice_step(double span, int count);
// Decimals of a tick label for a step: 0 from 1 up, else ceil(-log10(step)),
// at most 4.
int plot_label_decimals(double step);
// Minor ticks per major step: 4 when the step's leading digit is 2, else 5.
int plot_minor_divisions(double step);

// Inclusive pixel edges of the plotting area.
struct plot_rect_t {
	int x1, y1, x2, y2;
};
// The area of a widget of width x height inside the margins, at least
// 10 x 10 pixels.
plot_rect_t plot_area(int width, int height, int left, int top, int right, int bottom);
// Pixel column of v on an x range (a span of 0 counts as 1).
double plot_map_x(const plot_rect_t &r, double v, double min, double max);
// Pixel row of v on a y range (a span of 0 counts as 1).
double plot_map_y(const plot_rect_t &r, double v, double min, double max);

// Bands (start, end) in x units for every run of consecutive non-zero flags;
// only the first min(x, flags) entries count.
std::vector<std::pair<double, double>> plot_bands(const std::vector<double> &x, const std::vector<double> &flags);

// The multiples of step from the first at or above min up to max (plus
// 1e-6 step), at most PLOT_MAX_LINES; none when anything is not finite or
// the step is not positive.
std::vector<double> plot_grid_values(double min, double max, double step);
// A grid value drawn as the zero line.
bool plot_is_zero(double value, double step);

// The target plot's outer-ring value: the scale, or with auto scale and a
// positive largest distance g, rings x nice step of g. Never below a
// positive value: 1 stands in for anything else.
double plot_target_outer(double scale, bool auto_scale, const std::vector<double> &x, const std::vector<double> &y, int rings);
// Alpha fraction of point i of n (oldest first) with a fade fraction.
double plot_point_alpha(int i, int n, double fade);

#endif
