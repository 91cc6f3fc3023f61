// The focus histories without a screen: one value per focusing frame for
// each estimator (HFD, RMS contrast x100, Bahtinov error), the best values
// of the run, the graph each estimator shows and the graph's y range.
// The window keeps one record and changes it on the GUI thread only.
#ifndef ZEL_FOCUS_HISTORY_H
#define ZEL_FOCUS_HISTORY_H

#include <QVector>

// Values kept per history; the oldest go first.
enum { FOCUS_HISTORY_MAX = 100 };

enum focus_graph_kind { FOCUS_GRAPH_NONE = -1, FOCUS_GRAPH_HFD = 0, FOCUS_GRAPH_CONTRAST = 2, FOCUS_GRAPH_BAHTINOV = 3 };

struct focus_histories {
	QVector<double> focus_hfd_history, focus_contrast_history, focus_bahtinov_history;
	double best_hfd = 0;       // smallest; 0 none yet
	double best_contrast = 0;  // largest, unscaled; 0 none yet
	double best_bahtinov = 0;  // smallest magnitude; 0 none yet
	int last_frame = -1;
};

// The graph an estimator value shows: 0 and 1 HFD, 2 contrast, 3 Bahtinov,
// anything else none.
focus_graph_kind focus_graph_for_estimator(int estimator);
// Its title, or null for none.
const char *focus_graph_title(focus_graph_kind graph);
// The estimator value of an agent's estimator item name; -1 for an unknown one.
int focus_estimator_value(const char *item);
// The history a graph shows, or null.
QVector<double> *focus_history_of(focus_histories *h, focus_graph_kind graph);

// One frame's statistics. A frame number equal to the last one changes
// nothing and returns false; frame 0 starts a new run (all histories and
// best values emptied). Values of 0, or not finite, are not appended.
bool focus_histories_add(focus_histories *h, int frame, double hfd, double contrast, double bahtinov);
// Empties the three histories and the best values.
void focus_histories_clear(focus_histories *h);

// The y range for a history: its extent widened by 0.3 each way when flat,
// then by 5 % of the extent; false when it holds no finite value.
bool focus_graph_range(const QVector<double> &values, double *low, double *high);

#endif
