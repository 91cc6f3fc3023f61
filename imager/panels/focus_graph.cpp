/*
 * Wraps SimplePlot as a two-series graph. Each redraw sets the x values 0 to n-1 from counting,
 * fits the bottom axis to n and replots, while the y range changes only through set_yaxis_range.
 */
#include "focus_graph.h"

static QVector<double> counting(int n) {
	QVector<double> x(n);
	for (int i = 0; i < n; i++)
		x[i] = i;
	return x;
}

FocusGraph::FocusGraph(QWidget *parent) : SimplePlot(0, parent) {
	add_series()->set_pen(QPen(Qt::red));
	add_series()->set_pen(QPen(QColor(3, 172, 240)));
	set_background(QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern));
	// The top and right axes are shown without labels, so they only frame the plot.
	top_axis->set_visible(true);
	top_axis->set_labels_visible(false);
	right_axis->set_visible(true);
	right_axis->set_labels_visible(false);
	QPen grey(QColor(150, 150, 150));
	for (PlotAxis *a : { bottom_axis, left_axis, top_axis, right_axis }) {
		a->set_line_pen(grey);
		a->set_major_tick_pen(grey);
		a->set_minor_tick_pen(grey);
	}
	bottom_axis->set_tick_count(4);
	left_axis->set_tick_count(5);
	top_axis->set_tick_count(4);
	right_axis->set_tick_count(5);
	bottom_axis->set_range(0, 1);
	bottom_axis->set_label_color(Qt::white);
	left_axis->set_label_color(Qt::white);
}

void FocusGraph::set_yaxis_range(double min, double max) {
	left_axis->set_range(min, max);
}

void FocusGraph::set_count_range(int n) {
	// An upper end of n - 0.8 puts the last point just inside the right edge, so 5 values span 0
	// to 4.2; with no values the range is 0 to 1.
	bottom_axis->set_range(0, n > 0 ? n - 0.8 : 1);
}

void FocusGraph::redraw_data(QVector<double> data) {
	// Only series 0 is replaced; series 1 and any bands keep their last data.
	series(0)->set_data(counting(data.size()), data);
	set_count_range(data.size());
	replot();
}

void FocusGraph::redraw_data2(QVector<double> data1, QVector<double> data2, QVector<double> flags) {
	if (data1.size() != data2.size())
		return;
	int n = data1.size();
	QVector<double> x = counting(n);
	series(0)->set_data(x, data1);
	series(1)->set_data(x, data2);
	if (!flags.isEmpty() && flags.size() == n)
		set_bands(x, flags, QColor(255, 255, 255, 15));
	else
		clear_bands();
	set_count_range(n);
	replot();
}

void FocusGraph::redraw_data2(QVector<double> data1, QVector<double> data2) {
	redraw_data2(data1, data2, QVector<double>());
}
