/*
 * Paints a small plot widget with QPainter in one of two modes chosen at construction. Mode 0
 * builds four PlotAxis objects and paints bands, grid and labels, axis lines, ticks and polyline
 * series; any other mode builds a TargetPlot and paints rings, a cross and fading points.
 * PlotAxis, PlotSeries and TargetPlot only hold settings and data, and each setter stores its
 * value and asks the owning widget to update. paintEvent then redraws everything from that stored
 * state. The line graph works out one step per axis and passes it to both the grid and the tick
 * drawing, so lines, labels and ticks fall on the same values.
 */
#include "simple_plot.h"

#include <math.h>

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

// Copies into a std::vector because the geometry helpers (plot_bands, plot_target_outer) take
// standard vectors rather than QVector.
static std::vector<double> to_std(const QVector<double> &v) {
	return std::vector<double>(v.begin(), v.end());
}

// The owner pointer is checked here, so an axis built without a widget still accepts settings and
// simply repaints nothing.
void PlotAxis::repaint_owner() {
	if (m_owner)
		m_owner->update();
}

void PlotAxis::set_range(double min, double max) {
	// Returning early on an unchanged range avoids scheduling a repaint; the visibility setters
	// below do the same.
	if (min == m_min && max == m_max)
		return;
	m_min = min;
	m_max = max;
	repaint_owner();
}

void PlotAxis::set_visible(bool visible) {
	if (visible == m_visible)
		return;
	m_visible = visible;
	repaint_owner();
}

void PlotAxis::set_labels_visible(bool visible) {
	if (visible == m_labels_visible)
		return;
	m_labels_visible = visible;
	repaint_owner();
}

void PlotAxis::set_tick_count(int count) {
	// At least two ticks are kept, so 0 or 1 becomes 2 while 7 stays 7.
	m_tick_count = count < 2 ? 2 : count;
	repaint_owner();
}

void PlotAxis::set_line_pen(const QPen &pen) {
	m_line_pen = pen;
	repaint_owner();
}

void PlotAxis::set_major_tick_pen(const QPen &pen) {
	m_major_pen = pen;
	repaint_owner();
}

void PlotAxis::set_minor_tick_pen(const QPen &pen) {
	m_minor_pen = pen;
	repaint_owner();
}

void PlotAxis::set_label_color(const QColor &color) {
	m_label_color = color;
	repaint_owner();
}

void PlotSeries::set_pen(const QPen &pen) {
	m_pen = pen;
	m_owner->update();
}

void PlotSeries::set_data(const QVector<double> &x, const QVector<double> &y) {
	// Both vectors are cut to the shorter length, so each x has a y: with 5 x values and 3 y
	// values, both keep their first 3.
	int n = qMin(x.size(), y.size());
	m_x = x.mid(0, n);
	m_y = y.mid(0, n);
	m_owner->update();
}

void TargetPlot::set_scale(double scale) {
	// NaN fails every comparison, so it needs its own isnan test; 0, negatives and NaN all become
	// 1e-6, which keeps the later division by the outer value away from zero.
	m_scale = scale < 1e-6 || isnan(scale) ? 1e-6 : scale;
	m_owner->update();
}

void TargetPlot::set_auto_scale(bool on) {
	m_auto_scale = on;
	m_owner->update();
}

void TargetPlot::set_ring_count(int rings) {
	m_rings = rings < 1 ? 1 : rings;
	m_owner->update();
}

void TargetPlot::trim() {
	// Keeps only the newest m_max_points samples: with 200 points and a limit of 150, mid(50)
	// keeps indices 50 to 199. A limit of 0 means no limit.
	if (m_max_points > 0 && m_x.size() > m_max_points) {
		m_x = m_x.mid(m_x.size() - m_max_points);
		m_y = m_y.mid(m_y.size() - m_max_points);
	}
}

void TargetPlot::set_max_points(int max) {
	// Negative limits are stored as 0 (keep all), and data already held is trimmed at once so a
	// smaller limit takes effect before the next set_data.
	m_max_points = max > 0 ? max : 0;
	trim();
	m_owner->update();
}

void TargetPlot::set_axis_labels(const QString &x, const QString &y) {
	m_x_label = x;
	m_y_label = y;
	m_owner->update();
}

void TargetPlot::set_unit(const QString &unit) {
	m_unit = unit;
	m_owner->update();
}

void TargetPlot::set_data(const QVector<double> &x, const QVector<double> &y) {
	int n = qMin(x.size(), y.size());
	m_x = x.mid(0, n);
	m_y = y.mid(0, n);
	// Cutting to equal length comes before trim, so both vectors lose the same number of leading
	// samples.
	trim();
	m_owner->update();
}

SimplePlot::SimplePlot(int mode, QWidget *parent) : QWidget(parent), m_mode(mode) {
	// Only one set of objects exists per mode: the axes stay null in target mode and target stays
	// null in mode 0, and every draw path checks m_mode before dereferencing them.
	if (mode == 0) {
		bottom_axis = new PlotAxis(PlotAxis::BOTTOM, this);
		left_axis = new PlotAxis(PlotAxis::LEFT, this);
		top_axis = new PlotAxis(PlotAxis::TOP, this);
		right_axis = new PlotAxis(PlotAxis::RIGHT, this);
		// The top and right axes start hidden with no labels, so a new line graph shows only the
		// bottom and left frame.
		for (PlotAxis *a : { top_axis, right_axis }) {
			a->set_visible(false);
			a->set_labels_visible(false);
		}
	} else {
		target = new TargetPlot(this);
	}
}

SimplePlot::~SimplePlot() {
	// The widget owns the series and whichever axes or target its mode built; deleting the null
	// pointers of the other mode does nothing.
	qDeleteAll(m_series);
	delete bottom_axis;
	delete left_axis;
	delete top_axis;
	delete right_axis;
	delete target;
}

PlotSeries *SimplePlot::add_series() {
	// Series belong to line graphs only, so a target plot returns null.
	if (m_mode != 0)
		return nullptr;
	static const QColor palette[4] = { QColor(255, 0, 0), QColor(3, 172, 240), QColor(0, 200, 0), QColor(241, 183, 1) };
	// Pens cycle through the four colours by count: the fifth series (size 4) gets palette[0]
	// again.
	PlotSeries *s = new PlotSeries(this, QPen(palette[m_series.size() % 4]));
	m_series.append(s);
	return s;
}

PlotSeries *SimplePlot::series(int index) const {
	return index >= 0 && index < m_series.size() ? m_series[index] : nullptr;
}

void SimplePlot::set_background(const QBrush &brush) {
	m_background = brush;
	update();
}

void SimplePlot::set_margins(int left, int top, int right, int bottom) {
	m_left = left;
	m_top = top;
	m_right = right;
	m_bottom = bottom;
	update();
}

void SimplePlot::set_bands(const QVector<double> &x, const QVector<double> &flags, const QColor &colour) {
	// Replaces any earlier bands. Each pair is later used as an x range (first to second) in axis
	// units.
	m_bands.clear();
	m_band_colour = colour;
	for (const auto &band : plot_bands(to_std(x), to_std(flags)))
		m_bands.append(band);
	update();
}

void SimplePlot::clear_bands() {
	// Skips the repaint when there is nothing to clear.
	if (m_bands.isEmpty())
		return;
	m_bands.clear();
	update();
}

void SimplePlot::replot() {
	update();
}

plot_rect_t SimplePlot::plot_rect() const {
	// The drawable area is the widget size minus the four margins, recomputed on every call so
	// resizes need no extra handling.
	return plot_area(width(), height(), m_left, m_top, m_right, m_bottom);
}

void SimplePlot::paintEvent(QPaintEvent *) {
	QPainter p(this);
	p.setRenderHint(QPainter::Antialiasing, true);
	// The whole widget is filled with the background on every paint, because nothing is kept
	// between paints.
	p.fillRect(rect(), m_background);
	if (m_mode != 0)
		draw_target_plot(p);
	else
		draw_line_graph(p);
}

static QRectF area_rect(const plot_rect_t &r) {
	// The plot rectangle has inclusive corners, hence the +1: x1 = 42 and x2 = 141 give a width of
	// 100.
	return QRectF(r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1);
}

static QFont label_font(const QFont &font) {
	// Labels use a font one point smaller but never below 7 points; a font sized in pixels reports
	// a non-positive point size and is left as it is.
	QFont small = font;
	if (font.pointSizeF() > 0)
		small.setPointSizeF(qMax(7.0, font.pointSizeF() - 1));
	return small;
}

void SimplePlot::draw_line_graph(QPainter &p) {
	// Drawing order: bands under everything, then grid and labels, axis lines, ticks, and finally
	// the series clipped to the plot area.
	plot_rect_t r = plot_rect();
	double xmin = bottom_axis->minimum(), xmax = bottom_axis->maximum();
	double ymin = left_axis->minimum(), ymax = left_axis->maximum();
	if (!m_bands.isEmpty()) {
		p.save();
		p.setClipRect(area_rect(r));
		p.setPen(Qt::NoPen);
		p.setBrush(QBrush(m_band_colour, Qt::SolidPattern));
		for (const auto &band : m_bands) {
			// Bands wholly outside the x range are skipped, and the rest are cut to it: a band
			// from -5 to 3 on a range of 0 to 10 is drawn from 0 to 3.
			if (!(band.second >= xmin && band.first <= xmax))
				continue;
			double a = plot_map_x(r, qMax(band.first, xmin), xmin, xmax);
			double b = plot_map_x(r, qMin(band.second, xmax), xmin, xmax);
			p.drawRect(QRectF(a, r.y1, b - a, r.y2 - r.y1 + 1));
		}
		p.restore();
	}
	// One step per axis serves the grid lines, labels and ticks, so all three line up.
	double d = plot_nice_step(xmax - xmin, bottom_axis->tick_count());
	double e = plot_nice_step(ymax - ymin, left_axis->tick_count());
	QFont font = p.font();
	p.setFont(label_font(font));
	// Antialiasing is off for the grid, axis lines and ticks so one-pixel lines stay sharp, and it
	// is turned back on for the series curves.
	p.setRenderHint(QPainter::Antialiasing, false);
	draw_grid(p, r, d, e);
	const PlotAxis *axes[] = { bottom_axis, left_axis, top_axis, right_axis };
	for (const PlotAxis *a : axes) {
		if (!a->visible())
			continue;
		p.setPen(a->line_pen());
		if (a->position() == PlotAxis::LEFT)
			p.drawLine(r.x1, r.y1, r.x1, r.y2);
		else if (a->position() == PlotAxis::RIGHT)
			p.drawLine(r.x2, r.y1, r.x2, r.y2);
		else if (a->position() == PlotAxis::TOP)
			p.drawLine(r.x1, r.y1, r.x2, r.y1);
		else
			p.drawLine(r.x1, r.y2, r.x2, r.y2);
	}
	draw_ticks(p, r, d, e);
	p.setRenderHint(QPainter::Antialiasing, true);
	// Series are clipped to the plot area without save/restore, so clipping is switched off
	// explicitly after the loop.
	p.setClipRect(area_rect(r));
	for (const PlotSeries *s : m_series) {
		if (s->x().isEmpty())
			continue;
		// A point that maps to no pixel (a value that is no number) breaks the line.
		QPainterPath path;
		// open tells whether a subpath is in progress; a non-finite point resets it, so the next
		// good point starts a new subpath and no segment crosses the gap.
		bool open = false;
		for (int i = 0; i < s->x().size(); i++) {
			QPointF at(plot_map_x(r, s->x()[i], xmin, xmax), plot_map_y(r, s->y()[i], ymin, ymax));
			if (!isfinite(at.x()) || !isfinite(at.y())) {
				open = false;
				continue;
			}
			if (open)
				path.lineTo(at);
			else
				path.moveTo(at);
			open = true;
		}
		p.setPen(s->pen());
		p.setBrush(Qt::NoBrush);
		p.drawPath(path);
	}
	p.setClipping(false);
	// Restores the font taken before switching to the label font, so later painting sees the
	// widget's own font.
	p.setFont(font);
}

void SimplePlot::draw_grid(QPainter &p, const plot_rect_t &r, double d, double e) {
	// Width-0 pens are cosmetic, one pixel at any scale. The grid value that plot_is_zero judges
	// zero for the step gets a brighter line.
	QPen grid(QColor(255, 255, 255, 50), 0), zero(QColor(255, 255, 255, 120), 0);
	double xmin = bottom_axis->minimum(), xmax = bottom_axis->maximum();
	double ymin = left_axis->minimum(), ymax = left_axis->maximum();
	// Only the bottom and left axes ever get labels here; the label settings of the top and right
	// axes are not read.
	bool xlabels = bottom_axis->visible() && bottom_axis->labels_visible();
	bool ylabels = left_axis->visible() && left_axis->labels_visible();
	for (double v : plot_grid_values(xmin, xmax, d)) {
		double x = plot_map_x(r, v, xmin, xmax);
		p.setPen(plot_is_zero(v, d) ? zero : grid);
		p.drawLine(QPointF(x, r.y1), QPointF(x, r.y2));
		if (xlabels) {
			p.setPen(bottom_axis->label_color());
			// Each x label sits in an 80-pixel box centred on its grid line, just below the plot
			// area.
			p.drawText(QRectF(x - 40, r.y2 + 3, 80, 16), Qt::AlignHCenter | Qt::AlignTop, QString::number(v, 'f', plot_label_decimals(d)));
		}
	}
	for (double v : plot_grid_values(ymin, ymax, e)) {
		double y = plot_map_y(r, v, ymin, ymax);
		p.setPen(plot_is_zero(v, e) ? zero : grid);
		p.drawLine(QPointF(r.x1, y), QPointF(r.x2, y));
		if (ylabels) {
			p.setPen(left_axis->label_color());
			// Y labels are right-aligned in the left margin, ending 4 pixels before the plot; the
			// box width is clamped at 0 when the margin is narrower than that.
			p.drawText(QRectF(0, y - 8, qMax(0, r.x1 - 4), 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', plot_label_decimals(e)));
		}
	}
}

void SimplePlot::draw_ticks(QPainter &p, const plot_rect_t &r, double d, double e) {
	// Ticks are clipped to the plot area, so ticks drawn inward from an edge never spill into the
	// margins.
	p.save();
	p.setClipRect(area_rect(r));
	draw_axis_ticks(p, r, bottom_axis, d);
	draw_axis_ticks(p, r, top_axis, d);
	draw_axis_ticks(p, r, left_axis, e);
	draw_axis_ticks(p, r, right_axis, e);
	p.restore();
}

void SimplePlot::draw_axis_ticks(QPainter &p, const plot_rect_t &r, const PlotAxis *axis, double step) {
	if (!axis->visible())
		return;
	bool horizontal = axis->position() == PlotAxis::BOTTOM || axis->position() == PlotAxis::TOP;
	// Horizontal axes take the bottom axis range and vertical axes the left one, so ticks on the
	// top and right match the grid even if those axes hold other ranges.
	double min = horizontal ? bottom_axis->minimum() : left_axis->minimum();
	double max = horizontal ? bottom_axis->maximum() : left_axis->maximum();
	auto tick = [&](double v, double length) {
		if (horizontal) {
			double x = plot_map_x(r, v, min, max);
			if (axis->position() == PlotAxis::BOTTOM)
				p.drawLine(QPointF(x, r.y2), QPointF(x, r.y2 - length));
			else
				p.drawLine(QPointF(x, r.y1), QPointF(x, r.y1 + length));
		} else {
			double y = plot_map_y(r, v, min, max);
			if (axis->position() == PlotAxis::LEFT)
				p.drawLine(QPointF(r.x1, y), QPointF(r.x1 + length, y));
			else
				p.drawLine(QPointF(r.x2, y), QPointF(r.x2 - length, y));
		}
	};
	QPen minor = axis->minor_tick_pen(), major = axis->major_tick_pen();
	// Width 0 makes the tick pens cosmetic whatever width the axis was given.
	minor.setWidth(0);
	major.setWidth(0);
	p.setPen(minor);
	// Minor ticks (2.5 px) use the step divided by plot_minor_divisions. Major ticks (5 px) are
	// drawn afterwards, so they cover minor ticks at the same value.
	for (double v : plot_grid_values(min, max, step / plot_minor_divisions(step)))
		tick(v, 2.5);
	p.setPen(major);
	for (double v : plot_grid_values(min, max, step))
		tick(v, 5);
}

void SimplePlot::draw_target_plot(QPainter &p) {
	const TargetPlot &t = *target;
	// w and h are the last pixel indices. For a 300×200 widget, R is max(200/2 − 8, 10) = 92 px,
	// and the 10-pixel floor keeps tiny widgets drawable.
	int w = width() - 1, h = height() - 1;
	int cx = w / 2, cy = h / 2;
	double R = qMax(qMin(w + 1, h + 1) / 2 - 8, 10);
	int rings = t.ring_count();
	double E = plot_target_outer(t.scale(), t.auto_scale(), to_std(t.x()), to_std(t.y()), rings);
	// E is the outer ring's value in data units and k is pixels per unit: with E = 4 and R = 92, k
	// = 23.
	double k = R / E;
	QFont font = p.font();
	p.setFont(label_font(font));
	p.setBrush(Qt::NoBrush);
	double ring_step = E / rings;
	// Ring i has radius i·R/rings and is labelled i·E/rings. The label sits at 45° (0.7071 is cos
	// 45°) outside the ring's upper right.
	for (int i = 1; i <= rings; i++) {
		double radius = i * R / rings;
		p.setPen(t.ring_pen);
		p.drawEllipse(QPointF(cx, cy), radius, radius);
		p.setPen(QColor(170, 170, 170));
		QString label = QString::number(i * ring_step, 'f', plot_label_decimals(plot_nice_step(ring_step, 1))) + t.unit();
		p.drawText(QPointF(cx + 0.7071 * radius + 2, cy - 0.7071 * radius - 2), label);
	}
	QPen cross = t.cross_pen;
	p.setPen(cross);
	p.drawLine(QPointF(cx - R, cy), QPointF(cx + R, cy));
	p.drawLine(QPointF(cx, cy - R), QPointF(cx, cy + R));
	// The horizontal and vertical lines use the full cross pen; the diagonals reuse it with alpha
	// 70 so they stay fainter.
	QColor faint = cross.color();
	faint.setAlpha(70);
	cross.setColor(faint);
	p.setPen(cross);
	double c = 0.7071 * R;
	p.drawLine(QPointF(cx - c, cy - c), QPointF(cx + c, cy + c));
	p.drawLine(QPointF(cx - c, cy + c), QPointF(cx + c, cy - c));
	p.setPen(QColor(220, 220, 220));
	p.drawText(QRectF(cx + R - 38, cy + 3, 30, 16), Qt::AlignRight | Qt::AlignTop, t.x_label());
	p.drawText(QRectF(cx + 4, cy - R + 5, 40, 16), Qt::AlignLeft | Qt::AlignTop, t.y_label());
	p.save();
	QPainterPath clip;
	// Clipping to a circle 5 px beyond the outer ring keeps points just outside it visible while
	// cutting off far-away ones.
	clip.addEllipse(QPointF(cx, cy), R + 5, R + 5);
	p.setClipPath(clip);
	int n = t.x().size();
	p.setPen(Qt::NoPen);
	for (int i = 0; i < n; i++) {
		// Data y is negated because screen y grows downward, so positive y plots above the centre.
		QPointF at(cx + t.x()[i] * k, cy - t.y()[i] * k);
		if (!isfinite(at.x()) || !isfinite(at.y()))
			continue;
		bool last = i == n - 1;
		// The newest point gets its own colour and size and is never faded; older points take an
		// alpha from plot_point_alpha, bounded to 0..1.
		QColor colour = last ? t.last_point_color : t.point_color;
		if (!last)
			colour.setAlphaF(qBound(0.0, plot_point_alpha(i, n, t.fade_fraction), 1.0));
		double size = last ? t.last_point_size : t.point_size;
		p.setBrush(colour);
		p.drawEllipse(at, size / 2, size / 2);
	}
	if (n >= 2 && t.trail_length > 0) {
		QPolygonF trail;
		// The trail covers the last trail_length + 1 points: with n = 10 and trail_length 3,
		// indices 6 to 9. Non-finite points are left out, so the line joins their neighbours.
		for (int i = qMax(n - 1 - t.trail_length, 0); i < n; i++) {
			QPointF at(cx + t.x()[i] * k, cy - t.y()[i] * k);
			if (isfinite(at.x()) && isfinite(at.y()))
				trail << at;
		}
		p.setPen(QPen(QBrush(t.trail_color), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
		p.setBrush(Qt::NoBrush);
		p.drawPolyline(trail);
	}
	p.restore();
	p.setFont(font);
}
