// The focus tab's updaters: focuser position, steps, temperature, mode and
// compensation; the imager agent's star selection, focus estimator, focus
// settings, failure choice and statistics; and the focus rows of the
// dispatch with their reset. GUI thread; widgets change through the
// UI-update signals, except the progress bar, the go-to icon and the focus
// graph, which are set directly.
#include "imager_window.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtConcurrent>

#include "client_match.h"
#include "focus_graph.h"
#include "imager_config.h"
#include "property_cache.h"
#include "sequence_item_model.h"
#include "star_selection.h"

// A server's number as an int: truncated and held within -INT_MAX to INT_MAX,
// so one more or one less still fits; not finite as 0.
static int truncated(double value) {
	// Truncation goes toward zero before the clamp, so 3e9 becomes 2147483647, -5.7 becomes -5 and
	// a NaN or infinity becomes 0.
	return isfinite(value) ? (int)fmax(fmin(trunc(value), 2147483647.0), -2147483647.0) : 0;
}

// Every item is visited once. define only gates the POSITION target and range setup; STEPS and the
// POSITION label are refreshed on every call.
void ImagerWindow::update_focuser_position(indigo_property *property, bool define) {
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (define && client_match_item(item, "POSITION")) {
			indigo_debug("change target %s = %f", item->name, item->number.target);
			// On definition the box takes the item's limits and permission, then its target. The
			// sequence editor's set_focuser_position parameter takes the same min, max and step,
			// so it offers the same bounds as the box.
			emit_configure_spinbox(item, property->perm, m_focus_abs_position);
			emit set_spinbox_value(m_focus_abs_position, item->number.target);
			SequenceItemModel::instance().setNumericRange("set_focuser_position", 0, item->number.min, item->number.max);
			SequenceItemModel::instance().setNumericIncrement("set_focuser_position", 0, item->number.step);
		}
		if (client_match_item(item, "STEPS")) {
			emit set_widget_state(m_focus_steps, property->state);
			indigo_debug("change %s = %f", item->name, item->number.value);
			emit_configure_spinbox(item, property->perm, m_focus_steps);
		}
		if (client_match_item(item, "POSITION")) {
			emit set_widget_state(m_focus_position_label, property->state);
			// The label shows the current value, not the target, right-aligned to 7 characters:
			// 1234.9 shows as "   1234". m_focuser_position keeps the same truncated number.
			int position = truncated(item->number.value);
			char text[50];
			snprintf(text, sizeof(text), "%7d", position);
			emit set_text(m_focus_position_label, QString(text));
			m_focuser_position = position;
		}
	}
	// A busy position property shows the stop icon; any other state shows play.
	m_focus_goto_button->setIcon(QIcon(property->state == INDIGO_BUSY_STATE ? ":resource/stop.png" : ":resource/play.png"));
}

void ImagerWindow::update_focuser_temperature(indigo_property *property) {
	for (int i = 0; i < property->count; i++) {
		if (!client_match_item(&property->items[i], "TEMPERATURE"))
			continue;
		char text[50];
		snprintf(text, sizeof(text), "%.1f", property->items[i].number.value);
		emit set_text(m_focus_temperature, QString(text));
		emit set_widget_state(m_focus_temperature, property->state);
	}
}

void ImagerWindow::update_focuser_mode(indigo_property *property) {
	// With no AUTOMATIC item the box ends unchecked; if several match, the last one wins.
	bool automatic = false;
	for (int i = 0; i < property->count; i++)
		if (client_match_item(&property->items[i], "AUTOMATIC"))
			automatic = property->items[i].sw.value;
	emit set_enabled(m_focus_auto_compensation, true);
	// The box is enabled on every update. A busy property shows the partial state rather than
	// either value.
	if (property->state == INDIGO_BUSY_STATE)
		emit set_checkbox_state(m_focus_auto_compensation, Qt::PartiallyChecked);
	else
		emit set_checkbox_state(m_focus_auto_compensation, automatic ? Qt::Checked : Qt::Unchecked);
}

void ImagerWindow::update_focuser_compensation(indigo_property *property) {
	indigo_debug("Set %s", property->name);
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		indigo_debug("Set %s = %f", item->name, item->number.value);
		if (client_match_item(item, "COMPENSATION"))
			emit_configure_spinbox(item, property->perm, m_focus_compensation_steps);
	}
}

void ImagerWindow::update_agent_imager_selection(indigo_property *property) {
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (client_match_item(item, "X"))
			emit_configure_double_spinbox(item, property->perm, m_focus_star_x);
		else if (client_match_item(item, "Y"))
			emit_configure_double_spinbox(item, property->perm, m_focus_star_y);
		else if (client_match_item(item, "COUNT"))
			emit_configure_spinbox(item, property->perm, m_focus_star_count_box);
		else if (client_match_item(item, "RADIUS"))
			emit_configure_spinbox(item, property->perm, m_focus_star_radius);
	}
	// The overlay geometry is read from the whole property after the boxes are configured, so the
	// viewer's main and extra selection markers follow the same update.
	star_selection s = read_star_selection(property);
	emit move_resize_focuser_extra_selection(s.extra, s.size);
	emit move_resize_focuser_selection(s.x, s.y, s.size);
}

void ImagerWindow::update_agent_imager_focus_estimator(indigo_property *property) {
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		// Only switched-on items with a known estimator name count; focus_estimator_value gives a
		// negative number for the rest. Each accepted item sets the graph type, clears that
		// estimator's history and switches the frames, so with several on, the last one wins.
		if (!item->sw.value)
			continue;
		int estimator = focus_estimator_value(item->name);
		if (estimator < 0)
			continue;
		bool u_curve = strcmp(item->name, "U_CURVE") == 0;
		set_focus_graph_type(estimator);
		QVector<double> *history = focus_history_of(&m_focus, focus_graph_for_estimator(estimator));
		if (history)
			history->clear();
		// Estimator values 1, 2 and 3 each show exactly one result frame; any other value hides
		// all three.
		emit show_widget(m_focus_hfd_frame, estimator == 1);
		emit show_widget(m_focus_contrast_frame, estimator == 2);
		emit show_widget(m_focus_bahtinov_frame, estimator == 3);
		// U_CURVE swaps the two step boxes for the sample boxes and relabels the captions;
		// reset_focus_widgets restores the iterative layout.
		emit set_text(m_focus_initial_label, QString(u_curve ? "Sample step:" : "Initial step:"));
		emit set_text(m_focus_final_label, QString(u_curve ? "Samples:" : "Final step:"));
		emit show_widget(m_focus_initial_step, !u_curve);
		emit show_widget(m_focus_final_step, !u_curve);
		emit show_widget(m_focus_ucurve_step, u_curve);
		emit show_widget(m_focus_ucurve_samples, u_curve);
		m_focus_graph->redraw_data(focus_graph_history ? *focus_graph_history : QVector<double>());
	}
}

void ImagerWindow::update_agent_imager_focus(indigo_property *property) {
	indigo_debug("Set %s", property->name);
	// The table maps item names to integer spin boxes, and an item matching no entry is ignored.
	// BACKLASH_OVERSHOOT_FACTOR is handled first because its box is a double spin box.
	struct { const char *item; QSpinBox *box; } boxes[] = {
		{ "ITERATIVE_INITIAL", m_focus_initial_step }, { "ITERATIVE_FINAL", m_focus_final_step },
		{ "U_CURVE_SAMPLES", m_focus_ucurve_samples }, { "U_CURVE_STEP", m_focus_ucurve_step },
		{ "BACKLASH", m_focus_backlash }, { "STACK", m_focus_stacking },
	};
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (client_match_item(item, "BACKLASH_OVERSHOOT_FACTOR")) {
			emit_configure_double_spinbox(item, property->perm, m_focus_bl_overshoot);
			continue;
		}
		for (auto &b : boxes)
			if (client_match_item(item, b.item))
				emit_configure_spinbox(item, property->perm, b.box);
	}
}

void ImagerWindow::update_agent_imager_focus_failure(indigo_property *property) {
	// The box is enabled even when no RESTORE item exists; in that case its checked state stays as
	// it was.
	emit set_enabled(m_focus_fail_return, true);
	for (int i = 0; i < property->count; i++) {
		if (client_match_item(&property->items[i], "RESTORE")) {
			emit set_checkbox_checked(m_focus_fail_return, property->items[i].sw.value);
			return;
		}
	}
}

namespace {
// What one statistics update read.
struct imager_stats_values {
	double hfd = 0, contrast = 0, bahtinov = 0, elapsed = 0;
	int frame = 0, phase = 0;
};
}

// The focus half of update_agent_imager_stats.
void ImagerWindow::update_focus_imager_stats(indigo_property *property) {
	// One routine serves both the statistics and AGENT_START_PROCESS. The property that arrived is
	// used as given and the other is looked up in the property cache; if either is missing nothing
	// is shown.
	const char *device = property->device;
	indigo_item *batch_exposure = property_cache::get_item(device, "AGENT_IMAGER_BATCH", "EXPOSURE");
	// Without a cached batch exposure the total defaults to 1 second.
	double total = batch_exposure ? batch_exposure->number.target : 1;
	bool given_process = strcmp(property->name, "AGENT_START_PROCESS") == 0;
	indigo_property *stats = given_process ? property_cache::get(device, "AGENT_IMAGER_STATS") : property;
	indigo_property *process = given_process ? property : property_cache::get(device, "AGENT_START_PROCESS");
	if (!stats || !process)
		return;
	// The flag is only ever set here; reset_focus_widgets clears it when AGENT_START_PROCESS goes
	// away.
	for (int i = 0; i < process->count; i++)
		if (client_match_item(&process->items[i], "CLEAR_SELECTION"))
			m_imager_offers_clear_selection = true;
	bool busy = process->state == INDIGO_BUSY_STATE;
	// While busy, the three process flags are refreshed from the switch items. When idle they keep
	// their last values, so the branches below can close the run that just ended.
	if (busy) {
		for (int i = 0; i < process->count; i++) {
			indigo_item *item = &process->items[i];
			if (client_match_item(item, "EXPOSURE")) {
				indigo_property *pause = property_cache::get(device, "AGENT_PAUSE_PROCESS");
				indigo_item *wait = pause ? property_cache::get_item(pause, "PAUSE_WAIT") : nullptr;
				indigo_item *paused = pause ? property_cache::get_item(pause, "PAUSE") : nullptr;
				// A batch counts only if EXPOSURE is on, AGENT_PAUSE_PROCESS is cached, and
				// neither PAUSE_WAIT nor PAUSE is on. A paused batch therefore falls through to
				// the focusing or idle branches below.
				m_focus_process_batch = item->sw.value && pause && !(wait && wait->sw.value) && !(paused && paused->sw.value);
			} else if (client_match_item(item, "FOCUSING")) {
				m_focus_process_focusing = item->sw.value;
			} else if (client_match_item(item, "PREVIEW")) {
				m_focus_process_preview = item->sw.value;
			}
		}
		m_imager_batch_running = m_focus_process_batch;
	} else {
		m_imager_batch_running = false;
	}

	imager_stats_values v;
	double drift_x = 0, drift_y = 0;
	// The star count starts at 3 on every update and keeps that value unless the statistics carry
	// MAX_STARS_TO_USE.
	m_focus_star_count = 3;
	char text[50];
	for (int i = 0; i < stats->count; i++) {
		indigo_item *item = &stats->items[i];
		double value = item->number.value;
		if (client_match_item(item, "FWHM")) {
			snprintf(text, sizeof(text), "%.2f", value);
			emit set_text(m_focus_fwhm_value, QString(text));
		} else if (client_match_item(item, "HFD")) {
			v.hfd = value;
			snprintf(text, sizeof(text), "%.2f / %.2f", value, m_focus.best_hfd);
			emit set_text(m_focus_hfd_value, QString(text));
		} else if (client_match_item(item, "BAHTINOV_ERROR")) {
			v.bahtinov = value;
			snprintf(text, sizeof(text), "%.2f / %.2f", value, m_focus.best_bahtinov);
			emit set_text(m_focus_bahtinov_value, QString(text));
		} else if (client_match_item(item, "PEAK")) {
			snprintf(text, sizeof(text), "%d", truncated(value));
			emit set_text(m_focus_peak_value, QString(text));
		} else if (client_match_item(item, "RMS_CONTRAST")) {
			v.contrast = value;
			snprintf(text, sizeof(text), "%.4f / %.4f", 100 * value, 100 * m_focus.best_contrast);
			emit set_text(m_focus_contrast_value, QString(text));
		} else if (client_match_item(item, "DRIFT_X")) {
			drift_x = value;
		} else if (client_match_item(item, "DRIFT_Y")) {
			drift_y = value;
		} else if (client_match_item(item, "EXPOSURE")) {
			// EXPOSURE holds the time still to go. With a 10 s batch exposure and 3 s left,
			// elapsed is 7.
			v.elapsed = total - value;
		} else if (client_match_item(item, "FRAME")) {
			v.frame = truncated(value);
		} else if (client_match_item(item, "PHASE")) {
			v.phase = truncated(value);
		} else if (client_match_item(item, "MAX_STARS_TO_USE")) {
			m_focus_star_count = truncated(value);
			// If the tools tab at index 2 is showing, it is refreshed so that it picks up the new
			// star count.
			if (m_tools_tabbar && m_tools_tabbar->currentIndex() == 2)
				on_tab_changed(2);
		}
	}
	snprintf(text, sizeof(text), "%+.2f, %+.2f", drift_x, drift_y);
	emit set_text(m_focus_drift_value, QString(text));
	// Outside phases 0, 2, 3 and 5 the total becomes 0, so the busy progress range collapses to
	// 0..0 in those phases.
	if (v.phase != 0 && v.phase != 2 && v.phase != 3 && v.phase != 5)
		total = 0;

	// A batch keeps both focus buttons disabled while the process is busy. Once it is not, they
	// are enabled and the flag is cleared, so the next update takes the last branch.
	if (m_focus_process_batch) {
		emit set_widget_state(m_focus_button, 1);
		emit set_widget_state(m_focus_preview_button, 1);
		emit set_enabled(m_focus_button, !busy);
		emit set_enabled(m_focus_preview_button, !busy);
		if (!busy)
			m_focus_process_batch = false;
	} else if (m_focus_process_focusing || m_focus_process_preview) {
		// Samples join the histories only during focusing or preview. The graph is redrawn only
		// when focus_histories_add returns true.
		if (focus_histories_add(&m_focus, v.frame, v.hfd, v.contrast, v.bahtinov))
			redraw_focus_graph();
		emit set_widget_state(m_focus_preview_button, 1);
		update_focus_process(process, busy, total, v.elapsed);
	} else {
		emit set_enabled(m_focus_button, true);
		emit set_enabled(m_focus_preview_button, true);
	}
	// The focus button shows the process state only when AGENT_START_PROCESS itself triggered this
	// call.
	if (given_process)
		emit set_widget_state(m_focus_button, process->state);
}

void ImagerWindow::redraw_focus_graph() {
	// Nothing is drawn with no history or an empty one. The y axis keeps its range when
	// focus_graph_range returns false.
	if (!focus_graph_history || focus_graph_history->isEmpty())
		return;
	double low = 0, high = 1;
	if (focus_graph_range(*focus_graph_history, &low, &high))
		m_focus_graph->set_yaxis_range(low, high);
	m_focus_graph->redraw_data(*focus_graph_history);
}

void ImagerWindow::update_focus_process(indigo_property *process, bool busy, double total, double elapsed) {
	// While busy the bar counts whole seconds: total 10.0 and elapsed 7.4 give range 0..10 at 7.
	// The preview button stays disabled and the focus button enabled.
	if (busy) {
		emit set_enabled(m_focus_button, true);
		emit set_enabled(m_focus_preview_button, false);
		m_focus_progress->setRange(0, truncated(total));
		m_focus_progress->setValue(truncated(elapsed));
		m_focus_progress->setFormat("Focusing: %v of %m seconds elapsed...");
		return;
	}
	emit set_enabled(m_focus_button, true);
	emit set_enabled(m_focus_preview_button, true);
	// On leaving busy, OK shows a full bar marked complete and any other state a stopped bar. Both
	// process flags are then cleared, so later idle updates enable both buttons.
	if (process->state == INDIGO_OK_STATE) {
		m_focus_progress->setRange(0, 100);
		m_focus_progress->setValue(100);
		m_focus_progress->setFormat("Focusing: Complete");
	} else {
		m_focus_progress->setRange(0, 1);
		m_focus_progress->setValue(0);
		m_focus_progress->setFormat("Focusing: Stopped");
	}
	m_focus_process_focusing = m_focus_process_preview = false;
}

void ImagerWindow::run_focus_row(const dispatch_row *row, indigo_property *property, dispatch_event event) {
	// Rows are ignored until the focus graph exists. Every focus row sends a deletion to the same
	// reset, keyed by property name.
	if (!m_focus_graph)
		return;
	if (event == ON_DELETE) {
		reset_focus_widgets(property->name);
		return;
	}
	bool define = event == ON_DEFINE;
	switch ((focus_row)row->widget) {
	case FOCUS_ROW_POSITION:
		update_focuser_position(property, define);
		break;
	case FOCUS_ROW_STEPS:
		// The steps row reuses the position updater with define false. Only STEPS and the position
		// label are refreshed; the position box's target and range stay.
		update_focuser_position(property, false);
		break;
	case FOCUS_ROW_TEMPERATURE:
	case FOCUS_ROW_MODE:
	case FOCUS_ROW_COMPENSATION:
		if (row->widget == FOCUS_ROW_TEMPERATURE)
			update_focuser_temperature(property);
		else if (row->widget == FOCUS_ROW_MODE)
			update_focuser_mode(property);
		else
			update_focuser_compensation(property);
		// Any of temperature, mode or compensation shows the compensation frame;
		// reset_focus_widgets hides it again when any of them goes away.
		emit show_widget(m_focus_compensation_frame, true);
		break;
	case FOCUS_ROW_SELECTION: {
		update_agent_imager_selection(property);
		if (!define)
			break;
		emit set_enabled(m_focus_subframe, true);
		indigo_item *subframe = property_cache::get_item(property, "SUBFRAME");
		// This runs on definition only. The agent's SUBFRAME is compared with five times the combo
		// index, so index 2 matches a value of 10; on a mismatch the combo's choice is sent.
		if (subframe && truncated(subframe->number.value) != 5 * m_focus_subframe->currentIndex())
			send_focus_subframe("change_agent_imager_selection_subframe");   // the chosen entry wins over the agent's
		break;
	}
	case FOCUS_ROW_FOCUS:
		update_agent_imager_focus(property);
		break;
	case FOCUS_ROW_ESTIMATOR:
		update_agent_imager_focus_estimator(property);
		break;
	case FOCUS_ROW_FAILURE:
		update_agent_imager_focus_failure(property);
		break;
	case FOCUS_ROW_STATS:
		break;   // both halves run from the capture row (update_agent_imager_stats)
	case FOCUS_ROW_ABORT:
		emit set_widget_state(m_focus_abort_button, property->state);
		break;
	case FOCUS_ROW_CAMERA: {
		// No camera: nothing can run, the focusing bar is idle.
		indigo_item *none = property_cache::get_item(property, "NONE");
		// Only a NONE item that is switched on counts; otherwise the bar and buttons are left
		// alone.
		if (!none || !none->sw.value)
			break;
		m_focus_progress->setRange(0, 1);
		m_focus_progress->setValue(0);
		m_focus_progress->setFormat("Focusing: Idle");
		for (QPushButton *button : { m_focus_button, m_focus_preview_button }) {
			emit set_enabled(button, true);
			emit set_widget_state(button, INDIGO_OK_STATE);
		}
		break;
	}
	}
}

// There are two overloads because set_spinbox_value takes the typed box. Each zeroes the value,
// then disables the box.
static void zero_and_disable(ImagerWindow *w, QSpinBox *box) {
	emit w->set_spinbox_value(box, 0);
	emit w->set_enabled(box, false);
}

static void zero_and_disable(ImagerWindow *w, QDoubleSpinBox *box) {
	emit w->set_spinbox_value(box, 0);
	emit w->set_enabled(box, false);
}

// The focus tab after its property (or, with null or an empty name, the
// whole imager agent) went away. GUI thread.
void ImagerWindow::reset_focus_widgets(const char *property) {
	if (!m_focus_graph)
		return;
	// gone asks deletion_rule whether this deletion reaches each property name's reset. A
	// whole-agent deletion can reset every group below, a single property only its own.
	auto gone = [property](const char *name) { return deletion_rule(property, name); };
	if (gone("FOCUSER_POSITION")) {
		emit set_text(m_focus_position_label, QString("0"));
		emit set_widget_state(m_focus_position_label, INDIGO_OK_STATE);
		// With no focuser position, the sequence editor's parameter falls back to 0 through 100000
		// in steps of 1.
		SequenceItemModel::instance().setNumericRange("set_focuser_position", 0, 0, 100000);
		SequenceItemModel::instance().setNumericIncrement("set_focuser_position", 0, 1);
		m_focuser_position = 0;
	}
	if (gone("FOCUSER_STEPS"))
		zero_and_disable(this, m_focus_steps);
	if (gone("FOCUSER_TEMPERATURE")) {
		emit set_text(m_focus_temperature, QString());
		// The compensation frame is hidden directly, not by signal, when any of the temperature,
		// compensation or mode properties goes away.
		m_focus_compensation_frame->hide();
	}
	if (gone("FOCUSER_COMPENSATION")) {
		emit set_spinbox_value(m_focus_compensation_steps, 0);
		m_focus_compensation_frame->hide();
	}
	if (gone("FOCUSER_MODE")) {
		emit set_checkbox_checked(m_focus_auto_compensation, false);
		emit set_enabled(m_focus_auto_compensation, false);
		m_focus_compensation_frame->hide();
	}
	if (gone("AGENT_IMAGER_FOCUS_ESTIMATOR")) {
		// The graph type returns to the stored display setting, and the HFD frame becomes the only
		// visible result frame.
		set_focus_graph_type(conf.focus_display);
		emit show_widget(m_focus_hfd_frame, true);
		emit show_widget(m_focus_contrast_frame, false);
		emit show_widget(m_focus_bahtinov_frame, false);
	}
	if (gone("AGENT_IMAGER_FOCUS_FAILURE")) {
		emit set_checkbox_checked(m_focus_fail_return, false);
		emit set_enabled(m_focus_fail_return, false);
	}
	if (gone("AGENT_IMAGER_SELECTION")) {
		zero_and_disable(this, m_focus_star_x);
		zero_and_disable(this, m_focus_star_y);
		zero_and_disable(this, m_focus_star_radius);
		zero_and_disable(this, m_focus_star_count_box);
		emit set_enabled(m_focus_subframe, false);
	}
	if (gone("AGENT_IMAGER_FOCUS")) {
		for (QSpinBox *box : { m_focus_initial_step, m_focus_final_step, m_focus_backlash, m_focus_stacking, m_focus_ucurve_step, m_focus_ucurve_samples })
			zero_and_disable(this, box);
		zero_and_disable(this, m_focus_bl_overshoot);
		emit set_text(m_focus_initial_label, QString("Initial step:"));
		emit set_text(m_focus_final_label, QString("Final step:"));
		emit show_widget(m_focus_initial_step, true);
		emit show_widget(m_focus_final_step, true);
		emit show_widget(m_focus_ucurve_step, false);
		emit show_widget(m_focus_ucurve_samples, false);
	}
	if (gone("AGENT_ABORT_PROCESS"))
		emit set_widget_state(m_focus_abort_button, INDIGO_OK_STATE);
	// Once cleared, the flag stays off until a later AGENT_START_PROCESS offers CLEAR_SELECTION
	// again.
	if (gone("AGENT_START_PROCESS"))
		m_imager_offers_clear_selection = false;
}
