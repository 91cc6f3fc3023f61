// Guiding without a screen: the guider's statistics as read from the agent,
// the drift histories the guide tab plots, the graph types, the texts of the
// statistics labels and the correction-response tooltips, the correction-mode
// table (which tuning fields each mode shows), the model-learning texts and
// the guiding log's header and records.
#ifndef ZEL_GUIDING_TEXT_H
#define ZEL_GUIDING_TEXT_H

#include <string>

#include <QString>
#include <QVector>

#include "indigo_client.h"

// AGENT_GUIDER_STATS; absent values are 0, an absent FRAME is -1. FRAME and
// PHASE are cut at the int range, and count as absent when they are no number.
struct guider_stats_t {
	int frame, phase;
	double reference_x, reference_y;
	double drift_ra, drift_dec, drift_ra_s, drift_dec_s, drift_x, drift_y;
	double rmse_ra, rmse_dec, rmse_ra_s, rmse_dec_s, corr_ra, corr_dec, dithering;
	double rmse_ra_st, rmse_dec_st, rmse_ra_s_st, rmse_dec_s_st, response_ra, response_dec;
	bool has_rmse_ra_st, has_rmse_dec_st, has_rmse_ra_s_st, has_rmse_dec_s_st, has_response_ra, has_response_dec;
};
guider_stats_t guider_stats_read(const indigo_property *property);

enum { GUIDER_HISTORY_CAP = 120 };

// The nine histories of a guiding run and the last frame number seen.
struct guider_histories {
	QVector<double> drift_ra, drift_dec, drift_ra_s, drift_dec_s, corr_ra, corr_dec, drift_x, drift_y, dither;
	int last_frame = 0;
};
void guider_histories_clear(guider_histories *h);
// One statistics update of a guiding run: a frame of 0 or one below the last
// empties the histories (a new run); a frame above the last appends one point
// to each, dropping the oldest past GUIDER_HISTORY_CAP. Returns true when
// anything changed (the plots need a redraw).
bool guider_histories_add(guider_histories *h, const guider_stats_t &s, bool dithering);

// The drift graph types 0 to 3 (RA/Dec px, RA/Dec arcsec, pulses, X/Y).
struct guider_graph_type {
	const char *title;       // HTML
	const char *x_label, *y_label, *unit;
	double range;            // the graph's y range is -range to range; the target plot's scale
};
// Null for a type outside 0 to 3.
const guider_graph_type *guider_graph_type_of(int type);
// The (red, blue) pair of a type; both null outside 0 to 3.
void guider_graph_series(guider_histories *h, int type, QVector<double> **first, QVector<double> **second);
// The last n values (all when there are no more).
QVector<double> guider_tail(const QVector<double> &values, int n);
// Points the drift graph shows: 54 beside the target plot, else 120.
int guider_graph_points(int layout);

// The statistics labels of one update.
struct guider_stats_texts {
	QString drift, rmse, kind, tooltip, xy, correction;
	bool short_term;
};
// arcsec: the graph shows the arc-second histories while guider_graph is 1.
guider_stats_texts guider_stats_label_texts(const guider_stats_t &s, bool arcsec, int rmse_mode);
// The correction-response tooltip of an axis value.
const char *correction_response_tooltip(double value, bool valid, double good, double warning);

// The correction-mode table of the guide tab's tuning fields.
enum guider_tuning_box {
	TUNE_AGGRESSIVITY_RA, TUNE_I_GAIN_RA, TUNE_HYSTERESIS_AGGRESSIVENESS_RA, TUNE_HYSTERESIS_RA, TUNE_LINEAR_TREND_RA,
	TUNE_PPEC_REACTIVE_RA, TUNE_PPEC_PREDICTION_RA, TUNE_PPEC_PERIOD_RA,
	TUNE_MKGP_REACTIVE_RA, TUNE_MKGP_PREDICTION_RA, TUNE_MKGP_PERIOD_RA, TUNE_MKGP_PERIOD2_RA,
	TUNE_AGGRESSIVITY_DEC, TUNE_I_GAIN_DEC, TUNE_HYSTERESIS_AGGRESSIVENESS_DEC, TUNE_HYSTERESIS_DEC, TUNE_LINEAR_TREND_DEC,
	TUNE_RESIST_SWITCH_AGGRESSIVENESS_DEC, TUNE_RESIST_SWITCH_THRESHOLD_DEC,
	TUNE_BOXES
};
enum { GUIDER_AXIS_RA = 0, GUIDER_AXIS_DEC = 1 };
struct correction_mode_row {
	const char *item;              // null: any other mode
	int code;
	const char *first, *second;    // captions; null leaves them as they are
	bool show_first, show_second;
	unsigned shown;                // bits of guider_tuning_box; the axis's other boxes hide
};
// The row of an axis's mode item that is on.
const correction_mode_row &correction_mode_for(int axis, const char *item);
// Every tuning box of an axis, as bits.
unsigned correction_axis_boxes(int axis);

// The model-learning rows of the calibration tab.
struct model_learning_view {
	QString progress, caption, period, second;
	int period_state, second_state;
	bool show_second;
};
// stats may be null (nothing learnt yet).
model_learning_view guider_model_learning(const indigo_property *stats, bool mkgp);

// The guiding log. The inputs are cached properties of the guider (any may be
// null) and the correction-mode codes.
struct guiding_log_inputs {
	const indigo_property *ccd_list, *guider_list, *mount_coordinates, *detection_mode, *selection, *settings;
	int ra_code, dec_code;
	const char *timestamp;
};
std::string guiding_log_header(const guiding_log_inputs &in);
const char *guiding_log_columns();
std::string guiding_log_record(const char *timestamp, const guider_stats_t &s, bool dithering);

#endif
