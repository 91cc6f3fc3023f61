/*
 * Keeps one capped history per focus estimator together with the run's best values.
 * focus_histories_add appends a frame's usable values and skips a repeated frame number. An
 * agent's item name leads through focus_estimator_value and focus_graph_for_estimator to a graph,
 * focus_history_of picks that graph's vector, and focus_graph_range turns it into y limits.
 */
#include "focus_history.h"

#include <math.h>
#include <string.h>

focus_graph_kind focus_graph_for_estimator(int estimator) {
	switch (estimator) {
	case 0:
	case 1:
		return FOCUS_GRAPH_HFD;
	case 2:
		return FOCUS_GRAPH_CONTRAST;
	case 3:
		return FOCUS_GRAPH_BAHTINOV;
	default:
		return FOCUS_GRAPH_NONE;
	}
}

const char *focus_graph_title(focus_graph_kind graph) {
	switch (graph) {
	case FOCUS_GRAPH_HFD:
		return "Focus HFD (px):";
	case FOCUS_GRAPH_CONTRAST:
		return "RMS Contrast (x100):";
	case FOCUS_GRAPH_BAHTINOV:
		return "Bahtinov error (px):";
	default:
		return nullptr;
	}
}

int focus_estimator_value(const char *item) {
	if (!item)
		return -1;
	// Both HFD items map to 1, so this never returns 0, although focus_graph_for_estimator accepts
	// 0.
	if (strcmp(item, "HFD_PEAK") == 0 || strcmp(item, "U_CURVE") == 0)
		return 1;
	if (strcmp(item, "RMS_CONTRAST") == 0)
		return 2;
	if (strcmp(item, "BAHTINOV") == 0)
		return 3;
	return -1;
}

QVector<double> *focus_history_of(focus_histories *h, focus_graph_kind graph) {
	switch (graph) {
	case FOCUS_GRAPH_HFD:
		return &h->focus_hfd_history;
	case FOCUS_GRAPH_CONTRAST:
		return &h->focus_contrast_history;
	case FOCUS_GRAPH_BAHTINOV:
		return &h->focus_bahtinov_history;
	default:
		return nullptr;
	}
}

void focus_histories_clear(focus_histories *h) {
	h->focus_hfd_history.clear();
	h->focus_contrast_history.clear();
	h->focus_bahtinov_history.clear();
	// last_frame is kept, so after frame 0 a repeated 0 is still skipped.
	h->best_hfd = h->best_contrast = h->best_bahtinov = 0;
}

static void append(QVector<double> &history, double value) {
	history.append(value);
	while (history.size() > FOCUS_HISTORY_MAX)
		history.removeFirst();
}

static bool usable(double value) {
	// Zero counts as no measurement, so a real 0 is never recorded and 0 can mark an unset best
	// value.
	return value != 0 && isfinite(value);
}

bool focus_histories_add(focus_histories *h, int frame, double hfd, double contrast, double bahtinov) {
	if (frame == h->last_frame)
		return false;
	h->last_frame = frame;
	if (frame == 0)
		focus_histories_clear(h);
	if (usable(hfd)) {
		append(h->focus_hfd_history, hfd);
		if (h->best_hfd == 0 || hfd < h->best_hfd)
			h->best_hfd = hfd;
	}
	if (usable(bahtinov)) {
		append(h->focus_bahtinov_history, bahtinov);
		// Bahtinov errors are compared by magnitude, and the best one keeps its sign.
		if (h->best_bahtinov == 0 || fabs(bahtinov) < fabs(h->best_bahtinov))
			h->best_bahtinov = bahtinov;
	}
	if (usable(contrast)) {
		// The history holds contrast times 100, matching the graph title, while best_contrast
		// keeps the raw value.
		append(h->focus_contrast_history, 100 * contrast);
		if (contrast > h->best_contrast)
			h->best_contrast = contrast;
	}
	return true;
}

bool focus_graph_range(const QVector<double> &values, double *low, double *high) {
	bool any = false;
	double lo = 0, hi = 0;
	for (double v : values) {
		if (!isfinite(v))
			continue;
		if (!any || v < lo)
			lo = v;
		if (!any || v > hi)
			hi = v;
		any = true;
	}
	if (!any)
		return false;
	if (lo == hi) {
		lo -= 0.3;
		hi += 0.3;
	}
	// When every value is 2.0, the flat case gives 1.7 to 2.3, and a margin of 0.03 then makes
	// 1.67 to 2.33.
	double margin = 0.05 * (hi - lo);
	*low = lo - margin;
	*high = hi + margin;
	return true;
}
