// FocusGraph: the line graph of the focus and guide tabs. Value i of a
// vector is plotted at x = i; series 0 red, series 1 blue; the y range is
// only what the caller sets. Called directly on the GUI thread.
#ifndef ZEL_FOCUS_GRAPH_H
#define ZEL_FOCUS_GRAPH_H

#include "simple_plot.h"

class FocusGraph : public SimplePlot {
	Q_OBJECT
public:
	explicit FocusGraph(QWidget *parent = nullptr);

public slots:
	void set_yaxis_range(double min, double max);
	void redraw_data(QVector<double> data);
	// Nothing changes when data1 and data2 differ in length; flags of the
	// same length mark bands, any other flags remove them.
	void redraw_data2(QVector<double> data1, QVector<double> data2, QVector<double> flags);
	void redraw_data2(QVector<double> data1, QVector<double> data2);

private:
	void set_count_range(int n);
};

#endif
