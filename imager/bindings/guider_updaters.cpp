// The guide tab's updaters: the guider agent's statistics into the drift
// labels, histories, plots, response bars and guiding log; its selection,
// settings, correction modes, process and detection mode into the tab and
// the guider viewer's overlays; the reset of each property's widgets. GUI
// thread, inside the dispatch; widgets change through the UI-update signals.
#include "imager_window.h"

#include <math.h>
#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "balance_bar.h"
#include "client_match.h"
#include "imager_config.h"
#include "property_cache.h"
#include "spin_config.h"
#include "star_selection.h"
#include "utils.h"

// Rows do nothing until the guide tab's agent widget exists. Any deletion goes to
// reset_guider_widgets by property name, whatever the updater; definitions and changes are routed
// to one updater each.
void ImagerWindow::run_guider_row(int updater, indigo_property *property, dispatch_event event) {
	guide_tab_widgets &g = m_guide;
	if (!g.agent)
		return;
	if (event == ON_DELETE) {
		reset_guider_widgets(property->name);
		return;
	}
	switch (updater) {
	case GUIDER_ROW_STATS: update_agent_guider_stats(property); break;
	case GUIDER_ROW_SELECTION:
		update_agent_guider_selection(property);
		// On definition the selection also runs guider_selection_defined and refreshes the
		// overlays. Passing nullptr makes the overlay updater read the detection mode from the
		// cache.
		if (event == ON_DEFINE) {
			guider_selection_defined(property);
			update_guider_detection_overlays(nullptr, property->device);
		}
		break;
	case GUIDER_ROW_SETTINGS: update_agent_guider_settings(property); break;
	case GUIDER_ROW_CORRECTION_MODE: update_guider_correction_mode_widgets(property); break;
	case GUIDER_ROW_FLIP_REVERSES_DEC: update_agent_guider_check(property, g.reverse_dec); break;
	case GUIDER_ROW_APPLY_DEC_BACKLASH: update_agent_guider_check(property, g.apply_backlash); break;
	case GUIDER_ROW_PROCESS: update_guider_agent_start_process(property); break;
	case GUIDER_ROW_DETECTION_MODE: update_guider_detection_overlays(property, property->device); break;
	case GUIDER_ROW_GAIN_OFFSET:
		for (int i = 0; i < property->count; i++) {
			if (client_match_item(&property->items[i], "GAIN"))
				emit_configure_spinbox(&property->items[i], property->perm, g.gain);
			else if (client_match_item(&property->items[i], "OFFSET"))
				emit_configure_spinbox(&property->items[i], property->perm, g.offset);
		}
		break;
	case GUIDER_ROW_LENS:
		for (int i = 0; i < property->count; i++)
			if (client_match_item(&property->items[i], "FOCAL_LENGTH"))
				emit_configure_double_spinbox(&property->items[i], property->perm, g.focal_length);
		break;
	case GUIDER_ROW_CAMERA_LIST: {
		// No camera chosen: nothing runs, the process buttons are free.
		indigo_item *none = property_cache::get_item(property, "NONE");
		if (!none || !none->sw.value)
			break;
		for (QPushButton *b : { g.calibrate, g.guide, g.preview }) {
			emit set_enabled(b, true);
			emit set_widget_state(b, INDIGO_OK_STATE);
		}
		break;
	}
	case GUIDER_ROW_ABORT: emit set_widget_state(g.stop, property->state); break;
	}
}

// The typed setter is picked with qobject_cast. A box of neither kind is only disabled, not
// zeroed.
static void zero_and_disable(ImagerWindow *w, QAbstractSpinBox *box) {
	if (QDoubleSpinBox *d = qobject_cast<QDoubleSpinBox *>(box))
		emit w->set_spinbox_value(d, 0);
	else if (QSpinBox *s = qobject_cast<QSpinBox *>(box))
		emit w->set_spinbox_value(s, 0);
	emit w->set_enabled(box, false);
}

static void uncheck_and_disable(ImagerWindow *w, QCheckBox *box) {
	emit w->set_checkbox_state(box, Qt::Unchecked);
	emit w->set_enabled(box, false);
}

// The settings page without settings: every box zero and disabled, the
// correction fields of the proportional-integral mode on both axes.
void ImagerWindow::reset_guider_settings_widgets() {
	guide_tab_widgets &g = m_guide;
	// The boxes are cast to their common base so that integer and double boxes share one list.
	for (QAbstractSpinBox *box : { (QAbstractSpinBox *)g.exposure, (QAbstractSpinBox *)g.delay, (QAbstractSpinBox *)g.calibration_steps,
		     (QAbstractSpinBox *)g.calibration_drift, (QAbstractSpinBox *)g.step0, (QAbstractSpinBox *)g.backlash, (QAbstractSpinBox *)g.angle,
		     (QAbstractSpinBox *)g.speed_ra, (QAbstractSpinBox *)g.speed_dec, (QAbstractSpinBox *)g.min_error, (QAbstractSpinBox *)g.min_pulse,
		     (QAbstractSpinBox *)g.max_pulse, (QAbstractSpinBox *)g.stack })
		zero_and_disable(this, box);
	for (QAbstractSpinBox *box : g.tune)
		zero_and_disable(this, box);
	// The backlash check box is unchecked here but left enabled.
	emit set_checkbox_state(g.apply_backlash, Qt::Unchecked);
	for (QLabel *first : { g.ra_first, g.dec_first }) {
		emit set_text(first, QString("Aggressiveness (%):"));
		emit show_widget(first, true);
	}
	for (QLabel *second : { g.ra_second, g.dec_second }) {
		emit set_text(second, QString("Integral gain:"));
		emit show_widget(second, true);
	}
	// For each axis, only the tune boxes whose bit is in that axis's mask are touched. Each one is
	// shown when the PI_CONTROLLER row's shown mask has the same bit, and hidden otherwise.
	for (int axis : { GUIDER_AXIS_RA, GUIDER_AXIS_DEC }) {
		unsigned pi = correction_mode_for(axis, "PI_CONTROLLER").shown, all = correction_axis_boxes(axis);
		for (int b = 0; b < TUNE_BOXES; b++)
			if (all & (1u << b))
				emit show_widget(g.tune[b], (pi & (1u << b)) != 0);
	}
	emit show_widget(g.stack_caption, true);
	emit show_widget(g.stack, true);
	// The explicit initializer_list type lets labels and other widget types share one loop.
	for (QWidget *w : std::initializer_list<QWidget *>{ g.model_caption, g.model_progress, g.model_reset, g.period_caption, g.period, g.period2 })
		emit show_widget(w, false);
}

// The widgets of a guider property that went away; the whole agent also
// gives back the correction-mode codes and the guiding-logged mark. The
// histories, the process buttons and the drift labels stay.
void ImagerWindow::reset_guider_widgets(const char *property) {
	guide_tab_widgets &g = m_guide;
	if (!g.agent)
		return;
	// all is true for a null or empty name, which means a whole-agent deletion.
	bool all = !property || !*property;
	auto gone = [property](const char *name) { return deletion_rule(property, name); };
	if (gone("CCD_LENS"))
		zero_and_disable(this, g.focal_length);
	if (gone("AGENT_GUIDER_SETTINGS"))
		reset_guider_settings_widgets();
	if (gone("AGENT_GUIDER_FLIP_REVERSES_DEC"))
		uncheck_and_disable(this, g.reverse_dec);
	if (gone("AGENT_GUIDER_SELECTION")) {
		for (QAbstractSpinBox *box : { (QAbstractSpinBox *)g.star_x, (QAbstractSpinBox *)g.star_y, (QAbstractSpinBox *)g.radius, (QAbstractSpinBox *)g.star_count })
			zero_and_disable(this, box);
		emit set_enabled(g.edge_clipping, false);
		emit set_enabled(g.subframe, false);
		emit show_guider_selection(false);
		emit show_guider_extra_selection(false);
		emit show_guider_reference(false);
		emit show_guider_edge_clipping(false);
		emit move_resize_guider_selection(0, 0, 1);
		emit move_guider_reference(0, 0);
		emit resize_guider_edge_clipping(0);
		emit set_guider_label(INDIGO_IDLE_STATE, " Stopped ");
	}
	if (gone("AGENT_START_PROCESS"))
		m_guider_offers_clear_selection = false;
	// Losing either gain or offset zeroes and disables both boxes.
	if (gone("CCD_GAIN") || gone("CCD_OFFSET")) {
		zero_and_disable(this, g.gain);
		zero_and_disable(this, g.offset);
	}
	if (gone("AGENT_ABORT_PROCESS"))
		emit set_widget_state(g.stop, INDIGO_OK_STATE);
	if (gone("AGENT_GUIDER_STATS")) {
		for (BalanceBar *bar : { g.bar_ra, g.bar_dec })
			bar->set_value(0, false);
		// The response labels get empty text and tip, and the model learning view is rebuilt from
		// no statistics.
		emit configure_corr_response(g.response_ra, g.bar_ra, false, QString(), QString());
		emit configure_corr_response(g.response_dec, g.bar_dec, false, QString(), QString());
		update_guider_model_learning(nullptr, false);
	}
	// The correction-mode codes and the logged mark survive a single property's deletion; only a
	// whole-agent deletion sets them to 0.
	if (!all)
		return;
	m_guider_ra_code = m_guider_dec_code = 0;
	m_guiding_logged = 0;
}

// Arc-second drift needs the guide scope's focal length: without it the
// graph falls back to pixels, with it returns to arc-seconds (the stored
// setting stays). A focal length is set from 1 mm on.
static bool check_guider_units(QVector<double> *shown, const guider_histories &h, bool focal_length_set) {
	// The graph counts as arc-seconds when the first shown series is the RA arc-second history,
	// judged by address. A change is reported only with setting 1: for example, no focal length
	// while arc-seconds are shown returns true.
	bool arcsec = shown == &h.drift_ra_s;
	if (conf.guider_graph != 1)
		return false;
	if (!focal_length_set && arcsec) {
		indigo_log("Guider focal length not set will use pixels");
		return true;
	}
	if (focal_length_set && !arcsec) {
		indigo_log("Focal length set will use arcseconds");
		return true;
	}
	return false;
}

void ImagerWindow::update_agent_guider_stats(indigo_property *property) {
	indigo_debug("change %s", property->name);
	guider_stats_t s = guider_stats_read(property);
	// The box holds the server's focal length, however large.
	const bool focal_length_set = spin_int(guider_focal_length()) >= 1;
	// The focal length counts as set from 1 up. On a reported change the graph type follows it (1
	// when set, 0 when not) and the plots are redrawn.
	if (check_guider_units(m_guider_series[0], m_guider_history, focal_length_set)) {
		set_guider_graph_type(focal_length_set ? 1 : 0);
		redraw_guider_plots();
	}
	indigo_property *process = property_cache::get(property->device, "AGENT_START_PROCESS");
	bool dithering = s.dithering != 0;
	// While the GUIDING switch is on, the logged mark is set, the label shows dithering or
	// guiding, and the sample joins the histories. The plots redraw only when guider_histories_add
	// returns true.
	if (process && indigo_get_switch(process, "GUIDING")) {
		m_guiding_logged = 1;
		if (dithering)
			emit set_guider_label(2, " Dithering... ");
		else
			emit set_guider_label(1, " Guiding... ");
		if (guider_histories_add(&m_guider_history, s, dithering))
			redraw_guider_plots();
	}
	if (process && process->state == INDIGO_BUSY_STATE) {
		emit move_guider_reference(s.reference_x, s.reference_y);
		// A record is written only while busy: after a run was marked, with a log open and saving
		// on, from frame 2 and outside phase 9. Each record is flushed at once.
		if (m_guiding_logged && m_guider_log && conf.guider_save_log && s.frame > 1 && s.phase != 9) {
			char timestamp[255];
			get_timestamp(timestamp);
			std::string record = guiding_log_record(timestamp, s, dithering);
			fputs(record.c_str(), m_guider_log);
			fflush(m_guider_log);
		}
	} else if (process) {
		// An idle process moves the reference marker to 0,0; with no cached process the marker
		// stays where it is.
		emit move_guider_reference(0, 0);
	}
	show_guider_statistics(s, property);
}

void ImagerWindow::show_guider_statistics(const guider_stats_t &s, indigo_property *property) {
	guide_tab_widgets &g = m_guide;
	// This is the same test as check_guider_units: arc-seconds only with setting 1 and the RA
	// arc-second series shown.
	bool arcsec = conf.guider_graph == 1 && m_guider_series[0] == &m_guider_history.drift_ra_s;
	guider_stats_texts t = guider_stats_label_texts(s, arcsec, conf.guide_rmse_mode);
	emit set_text(g.drift, t.drift);
	emit set_text(g.rmse, t.rmse);
	emit set_text(g.rmse_kind, t.kind);
	emit set_tooltip(g.rmse, t.tooltip);
	emit set_tooltip(g.rmse_kind, t.tooltip);
	emit set_text(g.xy, t.xy);
	emit set_text(g.correction, t.correction);
	// Model learning uses the Multi Kernel GP view when the RA correction code is 6.
	update_guider_model_learning(property, m_guider_ra_code == 6);

	bool both = s.has_response_ra && s.has_response_dec;
	// The bars take the values even when invalid. They count as valid only with both axes reported
	// and a frame above 99, that is from frame 100.
	bool valid = both && s.frame > 99;
	g.bar_ra->set_value(s.response_ra, valid);
	g.bar_dec->set_value(s.response_dec, valid);
	// If either axis lacks the response metric, both labels show Not reported and the per-axis
	// texts below are skipped.
	if (!both) {
		const QString text = "<span style='color:#999;'>Not reported</span>";
		const QString tip = "The guider agent does not report the correction response metric.";
		emit configure_corr_response(g.response_ra, g.bar_ra, false, text, tip);
		emit configure_corr_response(g.response_dec, g.bar_dec, false, text, tip);
		return;
	}
	struct { QLabel *label; BalanceBar *bar; double value; } axes[] = {
		{ g.response_ra, g.bar_ra, s.response_ra }, { g.response_dec, g.bar_dec, s.response_dec } };
	for (auto &a : axes) {
		const char *tip = correction_response_tooltip(a.value, valid, a.bar->good_threshold(), a.bar->warning_threshold());
		emit configure_corr_response(a.label, a.bar, true, format_correction_response(a.bar, a.value, valid), QString::fromUtf8(tip));
	}
}

void ImagerWindow::update_agent_guider_selection(indigo_property *property) {
	indigo_debug("change %s", property->name);
	guide_tab_widgets &g = m_guide;
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (client_match_item(item, "X"))
			emit_configure_double_spinbox(item, property->perm, g.star_x);
		else if (client_match_item(item, "Y"))
			emit_configure_double_spinbox(item, property->perm, g.star_y);
		else if (client_match_item(item, "COUNT"))
			emit_configure_spinbox(item, property->perm, g.star_count);
		else if (client_match_item(item, "RADIUS"))
			emit_configure_spinbox(item, property->perm, g.radius);
		else if (client_match_item(item, "EDGE_CLIPPING"))
			emit_configure_spinbox(item, property->perm, g.edge_clipping);
	}
	star_selection s = read_star_selection(property);
	emit move_resize_guider_extra_selection(s.extra, s.size);
	emit move_resize_guider_selection(s.x, s.y, s.size);
	emit resize_guider_edge_clipping(s.edge_clipping);
}

void ImagerWindow::update_agent_guider_settings(indigo_property *property) {
	indigo_debug("Set %s", property->name);
	guide_tab_widgets &g = m_guide;
	struct { const char *item; QAbstractSpinBox *box; } boxes[] = {
		{ "EXPOSURE", g.exposure }, { "DELAY", g.delay }, { "MAX_CALIBRATION_STEPS", g.calibration_steps },
		{ "MIN_CALIBRATION_DRIFT", g.calibration_drift }, { "STEP0", g.step0 }, { "BACKLASH", g.backlash }, { "ANGLE", g.angle },
		{ "SPEED_RA", g.speed_ra }, { "SPEED_DEC", g.speed_dec }, { "MIN_ERROR", g.min_error }, { "MIN_PULSE", g.min_pulse },
		{ "MAX_PULSE", g.max_pulse }, { "STACK", g.stack },
		{ "AGGRESSIVITY_RA", g.tune[TUNE_AGGRESSIVITY_RA] }, { "AGGRESSIVITY_DEC", g.tune[TUNE_AGGRESSIVITY_DEC] },
		{ "I_GAIN_RA", g.tune[TUNE_I_GAIN_RA] }, { "I_GAIN_DEC", g.tune[TUNE_I_GAIN_DEC] },
		{ "HYSTERESIS_AGGRESSIVENESS_RA", g.tune[TUNE_HYSTERESIS_AGGRESSIVENESS_RA] },
		{ "HYSTERESIS_AGGRESSIVENESS_DEC", g.tune[TUNE_HYSTERESIS_AGGRESSIVENESS_DEC] },
		{ "HYSTERESIS_HYSTERESIS_RA", g.tune[TUNE_HYSTERESIS_RA] }, { "HYSTERESIS_HYSTERESIS_DEC", g.tune[TUNE_HYSTERESIS_DEC] },
		{ "LINEAR_TREND_AGGRESSIVENESS_RA", g.tune[TUNE_LINEAR_TREND_RA] }, { "LINEAR_TREND_AGGRESSIVENESS_DEC", g.tune[TUNE_LINEAR_TREND_DEC] },
		{ "RESIST_SWITCH_AGGRESSIVENESS_DEC", g.tune[TUNE_RESIST_SWITCH_AGGRESSIVENESS_DEC] },
		{ "RESIST_SWITCH_FAST_THRESHOLD_DEC", g.tune[TUNE_RESIST_SWITCH_THRESHOLD_DEC] },
		{ "PPEC_REACTIVE_GAIN_RA", g.tune[TUNE_PPEC_REACTIVE_RA] }, { "PPEC_PREDICTION_GAIN_RA", g.tune[TUNE_PPEC_PREDICTION_RA] },
		{ "PPEC_PERIOD_RA", g.tune[TUNE_PPEC_PERIOD_RA] },
		{ "MKGP_REACTIVE_GAIN_RA", g.tune[TUNE_MKGP_REACTIVE_RA] }, { "MKGP_PREDICTION_GAIN_RA", g.tune[TUNE_MKGP_PREDICTION_RA] },
		{ "MKGP_PERIOD_RA", g.tune[TUNE_MKGP_PERIOD_RA] }, { "MKGP_PERIOD2_RA", g.tune[TUNE_MKGP_PERIOD2_RA] },
	};
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		for (auto &b : boxes) {
			if (!client_match_item(item, b.item))
				continue;
			indigo_debug("Set %s = %f", item->name, item->number.value);
			// The box's concrete type decides which configurer runs.
			if (QDoubleSpinBox *d = qobject_cast<QDoubleSpinBox *>(b.box))
				emit_configure_double_spinbox(item, property->perm, d);
			else if (QSpinBox *s = qobject_cast<QSpinBox *>(b.box))
				emit_configure_spinbox(item, property->perm, s);
			// A step0 minimum of 0 shows Auto in place of the minimum value, through the spin
			// box's special value text; any other minimum clears it.
			if (b.box == g.step0)
				emit set_special_value_text(g.step0, item->number.min == 0 ? QString("Auto") : QString());
		}
	}
}

void ImagerWindow::update_guider_correction_mode_widgets(indigo_property *property) {
	indigo_debug("change %s", property->name);
	guide_tab_widgets &g = m_guide;
	// One routine serves both axes. The RA property name picks RA and any other name Dec, which
	// selects that axis's labels and code member.
	bool ra = strcmp(property->name, "AGENT_GUIDER_CORRECTION_MODE_RA") == 0;
	int axis = ra ? GUIDER_AXIS_RA : GUIDER_AXIS_DEC;
	QLabel *first = ra ? g.ra_first : g.dec_first, *second = ra ? g.ra_second : g.dec_second;
	// code refers to the member, so the last switched-on item sets it; with no item on it keeps
	// its previous value.
	int &code = ra ? m_guider_ra_code : m_guider_dec_code;
	bool pi_on = false;
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (!item->sw.value)
			continue;
		const correction_mode_row &row = correction_mode_for(axis, item->name);
		code = row.code;
		// Code 1 marks the PI controller on this axis.
		pi_on = pi_on || row.code == 1;
		if (row.first)
			emit set_text(first, QString::fromUtf8(row.first));
		if (row.second)
			emit set_text(second, QString::fromUtf8(row.second));
		emit show_widget(first, row.show_first);
		emit show_widget(second, row.show_second);
		unsigned all = correction_axis_boxes(axis);
		for (int b = 0; b < TUNE_BOXES; b++)
			if (all & (1u << b))
				emit show_widget(g.tune[b], (row.shown & (1u << b)) != 0);
		// Codes 5 and 6 on RA use a learned model: 6 takes the Multi Kernel GP captions and 5 the
		// Predictive PEC ones.
		if (ra && (row.code == 5 || row.code == 6)) {
			bool mkgp = row.code == 6;
			emit set_text(g.model_caption, mkgp ? "Multi Kernel GP:" : "Predictive PEC:");
			emit set_tooltip(g.model_reset, mkgp ? "Reset learned Multi Kernel GP model" : "Reset learned Predictive PEC model");
			update_guider_model_learning(property_cache::get(property->device, "AGENT_GUIDER_STATS"), mkgp);
		}
	}
	// On RA the model widgets are shown for codes 5 and 6, and the second period only for 6. A Dec
	// update leaves them alone.
	if (ra) {
		bool model = code == 5 || code == 6;
		for (QWidget *w : std::initializer_list<QWidget *>{ g.model_caption, g.model_progress, g.model_reset, g.period_caption, g.period })
			emit show_widget(w, model);
		emit show_widget(g.period2, code == 6);
	}
	QComboBox *other = ra ? g.dec_mode : g.ra_mode;
	// The stack box appears when either axis uses the PI controller. This axis is judged by its
	// switched-on items, the other by its combo's current data.
	bool stack = pi_on || other->currentData().toString() == "PI_CONTROLLER";
	emit show_widget(g.stack_caption, stack);
	emit show_widget(g.stack, stack);
}

void ImagerWindow::update_guider_model_learning(indigo_property *stats, bool mkgp) {
	guide_tab_widgets &g = m_guide;
	model_learning_view v = guider_model_learning(stats, mkgp);
	emit set_text(g.model_progress, v.progress);
	emit set_text(g.period_caption, v.caption);
	emit set_text(g.period, v.period);
	emit set_widget_state(g.period, v.period_state);
	emit show_widget(g.period2, v.show_second);
	// The second period's text and state are set only when it is shown.
	if (!v.show_second)
		return;
	emit set_text(g.period2, v.second);
	emit set_widget_state(g.period2, v.second_state);
}

void ImagerWindow::update_agent_guider_check(indigo_property *property, QCheckBox *box) {
	indigo_debug("change %s", property->name);
	emit set_enabled(box, true);
	// Values 0 and 2 are Qt::Unchecked and Qt::Checked. The box is unchecked first, then checked
	// if any matching ENABLED item is on.
	emit set_checkbox_state(box, 0);
	for (int i = 0; i < property->count; i++)
		if (client_match_item(&property->items[i], "ENABLED") && property->items[i].sw.value) {
			emit set_checkbox_state(box, 2);
			break;
		}
}

// Appends the end of a logged run ("Guiding finished" / "Process failed").
static void log_guiding_end(FILE *log, int *logged, const char *format) {
	// Nothing is written unless a log is open, saving is on and a run was marked. The mark is
	// cleared first, so each marked run gets at most one closing line.
	if (!log || !conf.guider_save_log || !*logged)
		return;
	*logged = 0;
	char timestamp[255];
	get_timestamp(timestamp);
	fprintf(log, format, timestamp);
	fflush(log);
}

void ImagerWindow::update_guider_agent_start_process(indigo_property *property) {
	guide_tab_widgets &g = m_guide;
	// The offer flag is only set here; reset_guider_widgets clears it when AGENT_START_PROCESS
	// goes away.
	for (int i = 0; i < property->count; i++)
		if (strcmp(property->items[i].name, "CLEAR_SELECTION") == 0)
			m_guider_offers_clear_selection = true;
	// While busy, the first switched-on item among CALIBRATION, GUIDING and PREVIEW picks the
	// active button. That button takes the property's state and stays enabled; the other two show
	// state 1 and are disabled.
	if (property->state == INDIGO_BUSY_STATE) {
		for (int i = 0; i < property->count; i++) {
			indigo_item *item = &property->items[i];
			indigo_debug("Set %s = %f", item->name, item->sw.value ? 1.0 : 0.0);
			if (!item->sw.value)
				continue;
			QPushButton *active = nullptr;
			if (client_match_item(item, "CALIBRATION")) {
				active = g.calibrate;
				emit set_guider_label(2, " Calibrating... ");
			} else if (client_match_item(item, "GUIDING")) {
				active = g.guide;
				emit set_guider_label(1, " Guiding... ");
				// The header is written once per run. The mark stops repeats on later busy updates
				// and lets the stats updater append records.
				if (m_guider_log && conf.guider_save_log && !m_guiding_logged) {
					m_guiding_logged = 1;
					write_guiding_log_header(property->device);
				}
			} else if (client_match_item(item, "PREVIEW")) {
				active = g.preview;
				emit set_guider_label(2, " Preview... ");
			} else {
				continue;
			}
			for (QPushButton *b : { g.preview, g.calibrate, g.guide }) {
				emit set_widget_state(b, b == active ? property->state : 1);
				emit set_enabled(b, b == active);
			}
			break;
		}
		return;
	}
	// Outside busy, all three buttons take the process state. Alert counts as a failed run and any
	// other state as stopped; either closes the log run if one was marked.
	for (QPushButton *b : { g.preview, g.calibrate, g.guide })
		emit set_widget_state(b, property->state);
	if (property->state == INDIGO_ALERT_STATE) {
		emit set_guider_label(3, " Process failed ");
		log_guiding_end(m_guider_log, &m_guiding_logged, "Process failed at %s\n");
	} else {
		emit set_guider_label(0, " Stopped ");
		log_guiding_end(m_guider_log, &m_guiding_logged, "Guiding finished at %s\n");
	}
	for (QPushButton *b : { g.preview, g.calibrate, g.guide })
		emit set_enabled(b, true);
	// With the process no longer busy, the reference marker returns to 0,0.
	emit move_guider_reference(0, 0);
}

void ImagerWindow::update_guider_detection_overlays(indigo_property *property, const char *device) {
	if (!property)
		property = property_cache::get(device, "AGENT_GUIDER_DETECTION_MODE");
	if (!property)
		return;
	// Selection and weighted selection both show the selection, extra selection and reference
	// overlays. Edge clipping shows only for DONUTS when no selection mode is on.
	bool selection = indigo_get_switch(property, "SELECTION") || indigo_get_switch(property, "WEIGHTED_SELECTION");
	bool edge_clipping = !selection && indigo_get_switch(property, "DONUTS");
	emit show_guider_selection(selection);
	emit show_guider_extra_selection(selection);
	emit show_guider_reference(selection);
	emit show_guider_edge_clipping(edge_clipping);
}

void ImagerWindow::write_guiding_log_header(const char *device) {
	if (!m_guider_log)
		return;
	char timestamp[255];
	get_timestamp(timestamp);
	// The inputs are zero-initialised, so any member not filled below is null. Each property comes
	// from the cache and may be missing.
	guiding_log_inputs in = {};
	in.ccd_list = property_cache::get(device, "FILTER_CCD_LIST");
	in.guider_list = property_cache::get(device, "FILTER_GUIDER_LIST");
	in.mount_coordinates = property_cache::get(device, "AGENT_GUIDER_MOUNT_COORDINATES");
	in.detection_mode = property_cache::get(device, "AGENT_GUIDER_DETECTION_MODE");
	in.selection = property_cache::get(device, "AGENT_GUIDER_SELECTION");
	in.settings = property_cache::get(device, "AGENT_GUIDER_SETTINGS");
	in.ra_code = m_guider_ra_code;
	in.dec_code = m_guider_dec_code;
	in.timestamp = timestamp;
	std::string header = guiding_log_header(in);
	fputs(header.c_str(), m_guider_log);
	fflush(m_guider_log);
}
