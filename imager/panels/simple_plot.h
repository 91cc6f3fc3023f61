// SimplePlot: a small QPainter plot. Mode 0 is a line graph with four axes,
// a grid with tick labels, polyline series and highlight bands; any other
// mode is a target plot of (x, y) points in concentric rings, newest
// brightest, with a short trail. Every setter stores and schedules one
// repaint; painting is always complete from the stored state. The geometry
// is plot_geometry.h, so no range can make a paint loop without end.
#ifndef ZEL_SIMPLE_PLOT_H
#define ZEL_SIMPLE_PLOT_H

#include <utility>

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QString>
#include <QVector>
#include <QWidget>

#include "plot_geometry.h"

class QPainter;

class PlotAxis {
public:
	enum position_t { LEFT = 0, RIGHT = 1, TOP = 2, BOTTOM = 3 };
	PlotAxis(int position, QWidget *owner) : m_position(position), m_owner(owner) {}

	void set_range(double min, double max);
	void set_visible(bool visible);
	void set_labels_visible(bool visible);
	void set_tick_count(int count);  // below 2 becomes 2
	void set_line_pen(const QPen &pen);
	void set_major_tick_pen(const QPen &pen);
	void set_minor_tick_pen(const QPen &pen);
	void set_label_color(const QColor &color);

	int position() const { return m_position; }
	double minimum() const { return m_min; }
	double maximum() const { return m_max; }
	bool visible() const { return m_visible; }
	bool labels_visible() const { return m_labels_visible; }
	int tick_count() const { return m_tick_count; }
	QPen line_pen() const { return m_line_pen; }
	QPen major_tick_pen() const { return m_major_pen; }
	QPen minor_tick_pen() const { return m_minor_pen; }
	QColor label_color() const { return m_label_color; }

private:
	void repaint_owner();
	int m_position;
	QWidget *m_owner;
	double m_min = 0, m_max = 1;
	bool m_visible = true, m_labels_visible = true;
	int m_tick_count = 5;
	QPen m_line_pen = QPen(QColor(150, 150, 150));
	QPen m_major_pen = QPen(QColor(150, 150, 150));
	QPen m_minor_pen = QPen(QColor(150, 150, 150));
	QColor m_label_color = Qt::white;
};

class PlotSeries {
public:
	explicit PlotSeries(QWidget *owner, const QPen &pen) : m_owner(owner), m_pen(pen) {}
	void set_pen(const QPen &pen);
	// Both cut to the shorter length.
	void set_data(const QVector<double> &x, const QVector<double> &y);
	const QVector<double> &x() const { return m_x; }
	const QVector<double> &y() const { return m_y; }
	QPen pen() const { return m_pen; }

private:
	QWidget *m_owner;
	QVector<double> m_x, m_y;
	QPen m_pen;
};

class TargetPlot {
public:
	explicit TargetPlot(QWidget *owner) : m_owner(owner) {}
	void set_scale(double scale);  // below 1e-6 becomes 1e-6
	void set_auto_scale(bool on);
	void set_ring_count(int rings); // below 1 becomes 1
	void set_max_points(int max);   // 0 or less keeps all
	void set_axis_labels(const QString &x, const QString &y);
	void set_unit(const QString &unit);
	// Keeps the last max points of the shorter of x and y.
	void set_data(const QVector<double> &x, const QVector<double> &y);

	const QVector<double> &x() const { return m_x; }
	const QVector<double> &y() const { return m_y; }
	int max_points() const { return m_max_points; }
	double scale() const { return m_scale; }
	bool auto_scale() const { return m_auto_scale; }
	int ring_count() const { return m_rings; }
	QString x_label() const { return m_x_label; }
	QString y_label() const { return m_y_label; }
	QString unit() const { return m_unit; }

	// Fixed looks (no caller changes them).
	QPen ring_pen = QPen(QColor(120, 120, 120));
	QPen cross_pen = QPen(QColor(150, 150, 150));
	QColor point_color = QColor(230, 255, 0);
	QColor trail_color = QColor(255, 215, 0, 90);
	QColor last_point_color = QColor(255, 50, 50);
	double point_size = 3.0, last_point_size = 5.0;
	int trail_length = 3;
	double fade_fraction = 0.3;

private:
	void trim();
	QWidget *m_owner;
	QVector<double> m_x, m_y;
	int m_max_points = 150;
	double m_scale = 4.0;
	bool m_auto_scale = false;
	int m_rings = 4;
	QString m_x_label = "RA", m_y_label = "Dec", m_unit;
};

class SimplePlot : public QWidget {
public:
	explicit SimplePlot(int mode, QWidget *parent = nullptr);
	~SimplePlot() override;

	// A new series with a pen from the palette; null on a target plot.
	PlotSeries *add_series();
	// Null when index is out of range.
	PlotSeries *series(int index) const;
	int series_count() const { return m_series.size(); }
	void set_background(const QBrush &brush);
	void set_margins(int left, int top, int right, int bottom);
	void set_bands(const QVector<double> &x, const QVector<double> &flags, const QColor &colour);
	void clear_bands();
	void replot();

	int mode() const { return m_mode; }
	PlotAxis *bottom_axis = nullptr;
	PlotAxis *left_axis = nullptr;
	PlotAxis *top_axis = nullptr;
	PlotAxis *right_axis = nullptr;
	TargetPlot *target = nullptr;
	const QVector<std::pair<double, double>> &bands() const { return m_bands; }
	QColor band_colour() const { return m_band_colour; }
	QBrush background() const { return m_background; }
	plot_rect_t plot_rect() const;

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	void draw_line_graph(QPainter &p);
	void draw_grid(QPainter &p, const plot_rect_t &r, double d, double e);
	void draw_ticks(QPainter &p, const plot_rect_t &r, double d, double e);
	void draw_axis_ticks(QPainter &p, const plot_rect_t &r, const PlotAxis *axis, double step);
	void draw_target_plot(QPainter &p);
	int m_mode;
	QBrush m_background = QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern);
	QVector<std::pair<double, double>> m_bands;
	QColor m_band_colour;
	int m_left = 42, m_top = 8, m_right = 8, m_bottom = 22;
	QVector<PlotSeries *> m_series;
};

#endif
