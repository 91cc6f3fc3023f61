// The capture tab's updaters: camera cooling, gain, offset, binning,
// dithering, batch and frame settings, the plain preview's progress, the
// agent's object, the process progress and buttons, the idle look without a
// camera, the Abort button's look, disk usage, and their resets. GUI thread,
// inside the dispatch; widgets change through the UI-update signals, the
// progress bars and button icons directly.
#include "imager_window.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "client_match.h"
#include "imager_client.h"
#include "imager_config.h"
#include "property_cache.h"
#include "sequence_item_model.h"
#include "spin_config.h"

namespace {

// Process flags of the imager agent, shared by every imager agent.
bool exposure_batch_running = false;
bool focusing_running = false;
bool preview_running = false;
// This holds the last batch frame seen while busy. -1 means none yet, so the first frame 0 of a
// batch resets the live stack.
int live_stack_frame = -1;

// A null bar is skipped. The format may use QProgressBar's %v and %m for the value and the
// maximum.
void set_bar(QProgressBar *bar, int minimum, int maximum, int value, const char *format) {
	if (!bar)
		return;
	bar->setRange(minimum, maximum);
	bar->setValue(value);
	bar->setFormat(format);
}

void set_icon(QPushButton *button, const char *resource) {
	if (button)
		button->setIcon(QIcon(resource));
}

// Copies the item's min, max and step into the sequence model's limits for one parameter of
// action.
void sequence_range(const char *action, int parameter, const indigo_item &item) {
	SequenceItemModel::instance().setNumericRange(action, parameter, item.number.min, item.number.max);
	SequenceItemModel::instance().setNumericIncrement(action, parameter, item.number.step);
}

}

// Widgets of a property that went away, and the values kept from it.
void ImagerWindow::reset_capture_row(int updater) {
	capture_tab_widgets &w = m_capture_tab;
	SequenceItemModel &model = SequenceItemModel::instance();
	// zero shows 0 and disables the box, which is how a spinbox looks once its property is gone.
	auto zero = [this](QSpinBox *box) {
		emit set_spinbox_value(box, 0);
		emit set_enabled(box, false);
	};
	switch ((capture_updater)updater) {
	case CAPTURE_COOLER:
		emit set_enabled(w.cooler, false);
		emit set_checkbox_checked(w.cooler, false);
		m_capture.cooler_on = false;
		break;
	case CAPTURE_COOLER_POWER:
		emit set_text(w.cooler_power, QString());
		emit set_widget_state(w.cooler_power, INDIGO_OK_STATE);
		break;
	case CAPTURE_TEMPERATURE:
		emit set_text(w.temperature, QString());
		emit set_widget_state(w.temperature, INDIGO_OK_STATE);
		emit set_enabled(w.target_temperature, false);
		m_capture.temperature = 0;
		m_capture.temperature_settable = false;
		// Without a temperature property, the sequence's enable_cooler range falls back to
		// -150..30 in steps of 0.5.
		model.setNumericRange("enable_cooler", 0, -150, 30);
		model.setNumericIncrement("enable_cooler", 0, 0.5);
		break;
	case CAPTURE_DITHER_SKIP:
		zero(w.dither_skip);
		m_capture.exposure = 0;
		break;
	case CAPTURE_GAIN_OFFSET:
		zero(w.gain);
		zero(w.offset);
		// Gain and offset fall back to 0, and their sequence ranges fall back to 0..1000 in steps
		// of 1.
		m_capture.gain = m_capture.offset = 0;
		for (const char *action : { "set_gain", "set_offset" }) {
			model.setNumericRange(action, 0, 0, 1000);
			model.setNumericIncrement(action, 0, 1);
		}
		break;
	case CAPTURE_BIN:
		zero(w.bin_x);
		zero(w.bin_y);
		// The cached binning becomes 1, not 0, while the boxes show 0.
		m_capture.bin_x = m_capture.bin_y = 1;
		break;
	case CAPTURE_DITHERING:
		emit set_checkbox_state(w.dithering, Qt::Unchecked);
		emit set_enabled(w.dithering, false);
		break;
	case CAPTURE_DITHER_SETTINGS:
		zero(w.dither_amount);
		zero(w.dither_settle);
		break;
	case CAPTURE_EXPOSURE_RANGE:
		// Parameter 1 of capture_batch falls back to the range 0..3600 in steps of 1.
		model.setNumericRange("capture_batch", 1, 0, 3600);
		model.setNumericIncrement("capture_batch", 1, 1);
		break;
	case CAPTURE_FRAME:
		for (QSpinBox *box : { w.roi_x, w.roi_y, w.roi_width, w.roi_height })
			zero(box);
		m_capture.width = m_capture.height = 0;
		// Parameters 0 and 1 (left, top) default to 0, and parameters 2 and 3 (width, height)
		// default to 50000, in the order update_ccd_frame uses.
		for (int p = 0; p < 4; p++) {
			model.setNumericIncrement("set_frame", p, 1);
			model.setNumericDefault("set_frame", p, p < 2 ? 0 : 50000);
		}
		break;
	case CAPTURE_DISK_USAGE:
		emit update_server_disk_usage(-1, -1, 0);
		break;
	case CAPTURE_ABORT:
		emit set_widget_state(w.abort, INDIGO_OK_STATE);
		break;
	default:
		break;
	}
}

void ImagerWindow::run_capture_row(indigo_property *property, int updater, dispatch_event event) {
	// Nothing happens until the capture tab has an agent. ON_DELETE only resets, so the updaters
	// below never receive a deleted property.
	if (!m_capture_tab.agent)
		return;
	if (event == ON_DELETE) {
		reset_capture_row(updater);
		return;
	}
	switch ((capture_updater)updater) {
	case CAPTURE_COOLER: update_ccd_cooler(property); break;
	case CAPTURE_COOLER_POWER: update_ccd_cooler_power(property); break;
	case CAPTURE_TEMPERATURE:
		// The temperature widgets are updated first. The first TEMPERATURE item then sets the
		// sequence range, on define only, and its target and writability are cached.
		update_ccd_temperature(property, m_capture_tab.temperature, m_capture_tab.target_temperature, event == ON_DEFINE);
		for (int i = 0; i < property->count; i++) {
			if (client_match_item(&property->items[i], "TEMPERATURE")) {
				if (event == ON_DEFINE)
					sequence_range("enable_cooler", 0, property->items[i]);
				m_capture.temperature = property->items[i].number.target;
				m_capture.temperature_settable = property->perm != INDIGO_RO_PERM;
				break;
			}
		}
		break;
	case CAPTURE_BATCH:
		// A batch change only refreshes the cached exposure. Other events configure the widgets,
		// but only when the cache holds no property under this device and name.
		if (event == ON_CHANGE)
			keep_batch_exposure(property);
		else if (!property_cache::get(property->device, property->name))
			update_agent_imager_batch(property);
		break;
	case CAPTURE_DITHER_SKIP: update_dither_frames_to_skip(property); break;
	case CAPTURE_GAIN_OFFSET: update_imager_gain_offset(property); break;
	case CAPTURE_BIN: update_ccd_bin(property); break;
	case CAPTURE_DITHERING: update_dithering_feature(property); break;
	case CAPTURE_DITHER_SETTINGS: update_capture_dithering_settings(property); break;
	case CAPTURE_EXPOSURE_RANGE: update_ccd_exposure_range(property); break;
	case CAPTURE_EXPOSURE_PROGRESS: {
		// The plain preview look applies only while AGENT_START_PROCESS exists and is not busy,
		// and the client runs no exposure on this device. Otherwise the process updaters own the
		// bars and buttons.
		indigo_property *process = property_cache::get(property->device, "AGENT_START_PROCESS");
		if (process && process->state != INDIGO_BUSY_STATE && !IndigoClient::instance()->is_exposure_running(property->device))
			update_ccd_exposure_progress(property);
		break;
	}
	case CAPTURE_FRAME: update_ccd_frame(property, event == ON_DEFINE); break;
	case CAPTURE_OBJECT:
		update_object_name(property);
		if (event == ON_DEFINE) {
			write_values v;
			// On define, the local-mode prefix becomes the configured template plus _idx%3I_%M,
			// cut to 511 characters. The template is read with strnlen because the field may lack
			// a terminator.
			v.texts = { (std::string(conf.filename_template, strnlen(conf.filename_template, sizeof(conf.filename_template))) + "_idx%3I_%M").substr(0, 511) };
			indigo_debug("Setting prefix to: %s", v.texts[0].c_str());
			change_ccd_local_mode_prefix(property->device, v);
		}
		break;
	case CAPTURE_STATS: update_agent_imager_stats(property); break;
	case CAPTURE_PAUSE:
		update_agent_pause_process(property, m_capture_tab.pause);
		break;
	case CAPTURE_DISK_USAGE: update_agent_imager_disk_usage(property); break;
	case CAPTURE_DOWNLOAD_FILE: update_remote_download_file(property); break;
	case CAPTURE_CAMERA_LIST: camera_list_defined(property); break;
	case CAPTURE_ABORT: emit set_widget_state(m_capture_tab.abort, property->state); break;
	}
}

// The exposure the file names carry follows every batch change.
void ImagerWindow::keep_batch_exposure(indigo_property *property) {
	// A batch without an EXPOSURE item leaves the cached exposure unchanged.
	if (indigo_item *exposure = property_cache::get_item(property, "EXPOSURE"))
		m_capture.exposure = exposure->number.value;
}

// No camera chosen ("NONE" on): nothing runs, so the bars are idle and the
// buttons that start something are free.
void ImagerWindow::camera_list_defined(indigo_property *property) {
	indigo_item *none = property_cache::get_item(property, "NONE");
	// Returns unless the NONE item exists and is on, leaving every widget as it was.
	if (!none || !none->sw.value)
		return;
	capture_tab_widgets &w = m_capture_tab;
	set_bar(w.exposure_bar, 0, 1, 0, "Exposure: Idle");
	set_bar(w.process_bar, 0, 1, 0, "Process: Idle");
	// Any of these buttons may be null and is then skipped.
	for (QPushButton *button : { w.preview, w.expose, m_sequence_tab.run }) {
		if (!button)
			continue;
		emit set_enabled(button, true);
		emit set_widget_state(button, INDIGO_OK_STATE);
	}
	set_icon(w.expose, ":resource/record.png");
	set_icon(m_sequence_tab.run, ":resource/record.png");
}

void ImagerWindow::update_ccd_cooler(indigo_property *property) {
	indigo_debug("change %s", property->name);
	// The checkbox is enabled on every update. The first ON item sets both the check and the
	// cached cooler flag.
	emit set_enabled(m_capture_tab.cooler, true);
	for (int i = 0; i < property->count; i++) {
		if (client_match_item(&property->items[i], "ON")) {
			emit set_checkbox_checked(m_capture_tab.cooler, property->items[i].sw.value);
			m_capture.cooler_on = property->items[i].sw.value;
			return;
		}
	}
}

void ImagerWindow::update_ccd_cooler_power(indigo_property *property) {
	indigo_debug("change %s", property->name);
	// Every POWER item is shown, each one overwriting the last. A value of 42.37 shows as 42.4%.
	for (int i = 0; i < property->count; i++) {
		if (!client_match_item(&property->items[i], "POWER"))
			continue;
		char text[64];
		snprintf(text, sizeof(text), "%.1f%%", property->items[i].number.value);
		emit set_text(m_capture_tab.cooler_power, QString::fromUtf8(text));
		emit set_widget_state(m_capture_tab.cooler_power, property->state);
	}
}

void ImagerWindow::update_dither_frames_to_skip(indigo_property *property) {
	indigo_debug("change %s", property->name);
	for (int i = 0; i < property->count; i++)
		if (client_match_item(&property->items[i], "FRAMES_TO_SKIP_BEFORE_DITHER"))
			emit_configure_spinbox(&property->items[i], property->perm, m_capture_tab.dither_skip);
}

void ImagerWindow::update_imager_gain_offset(indigo_property *property) {
	indigo_debug("change %s", property->name);
	for (int i = 0; i < property->count; i++) {
		indigo_item &item = property->items[i];
		// Gain and offset each configure their box, set their sequence action's range, and cache
		// their value through spin_int.
		if (client_match_item(&item, "GAIN")) {
			emit_configure_spinbox(&item, property->perm, m_capture_tab.gain);
			sequence_range("set_gain", 0, item);
			m_capture.gain = spin_int(item.number.value);
		} else if (client_match_item(&item, "OFFSET")) {
			emit_configure_spinbox(&item, property->perm, m_capture_tab.offset);
			sequence_range("set_offset", 0, item);
			m_capture.offset = spin_int(item.number.value);
		}
	}
}

void ImagerWindow::update_ccd_bin(indigo_property *property) {
	indigo_debug("change %s", property->name);
	for (int i = 0; i < property->count; i++) {
		indigo_item &item = property->items[i];
		if (client_match_item(&item, "HORIZONTAL")) {
			emit_configure_spinbox(&item, property->perm, m_capture_tab.bin_x);
			m_capture.bin_x = spin_int(item.number.value);
		} else if (client_match_item(&item, "VERTICAL")) {
			emit_configure_spinbox(&item, property->perm, m_capture_tab.bin_y);
			m_capture.bin_y = spin_int(item.number.value);
		}
	}
}

void ImagerWindow::update_dithering_feature(indigo_property *property) {
	indigo_debug("change %s", property->name);
	emit set_enabled(m_capture_tab.dithering, true);
	// The box starts unchecked, so a missing or off ENABLE_DITHERING item leaves it unchecked.
	emit set_checkbox_state(m_capture_tab.dithering, Qt::Unchecked);
	for (int i = 0; i < property->count; i++) {
		if (client_match_item(&property->items[i], "ENABLE_DITHERING")) {
			if (property->items[i].sw.value)
				emit set_checkbox_state(m_capture_tab.dithering, Qt::Checked);
			return;
		}
	}
}

void ImagerWindow::update_capture_dithering_settings(indigo_property *property) {
	indigo_debug("change %s", property->name);
	for (int i = 0; i < property->count; i++) {
		indigo_item &item = property->items[i];
		if (client_match_item(&item, "DITHERING_MAX_AMOUNT"))
			emit_configure_spinbox(&item, property->perm, m_capture_tab.dither_amount);
		else if (client_match_item(&item, "DITHERING_SETTLE_TIME_LIMIT"))
			emit_configure_spinbox(&item, property->perm, m_capture_tab.dither_settle);
	}
}

void ImagerWindow::update_agent_imager_batch(indigo_property *property) {
	indigo_debug("Set %s", property->name);
	for (int i = 0; i < property->count; i++) {
		indigo_item &item = property->items[i];
		indigo_debug("Set %s = %f", item.name, item.number.value);
		// Only EXPOSURE is cached. DELAY and COUNT just configure their spinboxes.
		if (client_match_item(&item, "EXPOSURE")) {
			emit_configure_double_spinbox(&item, property->perm, m_capture_tab.exposure);
			m_capture.exposure = item.number.value;
		} else if (client_match_item(&item, "DELAY")) {
			emit_configure_double_spinbox(&item, property->perm, m_capture_tab.delay);
		} else if (client_match_item(&item, "COUNT")) {
			emit_configure_spinbox(&item, property->perm, m_capture_tab.frame_count);
		}
	}
}

void ImagerWindow::update_ccd_exposure_range(indigo_property *property) {
	indigo_debug("Set %s.%s", property->device, property->name);
	// The value is read before the range is reapplied and emitted back afterwards, so the spinbox
	// ends on the value it had.
	double kept = m_capture_tab.preview_exposure->value();
	for (int i = 0; i < property->count; i++) {
		indigo_item &item = property->items[i];
		indigo_debug("Set %s = %f", item.name, item.number.value);
		if (client_match_item(&item, "EXPOSURE")) {
			emit_configure_double_spinbox(&item, property->perm, m_capture_tab.preview_exposure);
			sequence_range("capture_batch", 1, item);
		}
	}
	emit set_spinbox_value(m_capture_tab.preview_exposure, kept);
}

// A plain preview: both Preview buttons stop it while it runs, and nothing
// else may start meanwhile.
void ImagerWindow::update_ccd_exposure_progress(indigo_property *property) {
	capture_tab_widgets &w = m_capture_tab;
	// While busy, both Preview buttons become stop buttons, and Expose, the sequence's Run and the
	// focus button are disabled. Any of these may be null.
	bool busy = property->state == INDIGO_BUSY_STATE;
	for (QPushButton *preview : { w.preview, m_focus_preview_button })
		set_icon(preview, busy ? ":resource/stop.png" : ":resource/play.png");
	for (QPushButton *button : { w.expose, m_sequence_tab.run, m_focus_button })
		if (button)
			emit set_enabled(button, !busy);
	if (busy) {
		indigo_item *item = property_cache::get_item(property, "EXPOSURE");
		// The value counts down, so elapsed is the target minus the value: a target of 30 with 12
		// left gives 18 of 30. Without the item, the bar shows 0 of 1.
		int target = item ? spin_int(item->number.target) : 1;
		int elapsed = item ? spin_int(item->number.target - item->number.value) : 0;
		set_bar(w.exposure_bar, 0, target, elapsed, "Preview: %v of %m seconds elapsed...");
		set_bar(w.process_bar, 0, 1, 0, "Preview in progress...");
	} else if (property->state == INDIGO_OK_STATE) {
		set_bar(w.exposure_bar, 0, 100, 100, "Preview: Complete");
		set_bar(w.process_bar, 0, 100, 100, "Process: Complete");
	} else {
		set_bar(w.exposure_bar, 0, 1, 0, "Exposure: Aborted");
		set_bar(w.process_bar, 0, 1, 0, "Process: Aborted");
	}
	// The Preview buttons take the property's state last, after their icons and the bars.
	for (QPushButton *preview : { w.preview, m_focus_preview_button })
		if (preview)
			emit set_widget_state(preview, property->state);
}

void ImagerWindow::update_ccd_frame(indigo_property *property, bool define) {
	indigo_debug("Set %s", property->name);
	// Absent items leave steps at 1, minimums at 0 and maximums at 1000.
	double x_step = 1, x_min = 0, y_step = 1, y_min = 0, w_step = 1, w_max = 1000, h_step = 1, h_max = 1000;
	for (int i = 0; i < property->count; i++) {
		indigo_item &item = property->items[i];
		indigo_debug("Set %s = %f", item.name, item.number.value);
		if (client_match_item(&item, "LEFT")) {
			emit_configure_spinbox(&item, property->perm, m_capture_tab.roi_x);
			x_min = trunc(item.number.min);
			x_step = trunc(item.number.step);
		} else if (client_match_item(&item, "TOP")) {
			emit_configure_spinbox(&item, property->perm, m_capture_tab.roi_y);
			y_min = trunc(item.number.min);
			y_step = trunc(item.number.step);
		} else if (client_match_item(&item, "WIDTH")) {
			emit_configure_spinbox(&item, property->perm, m_capture_tab.roi_width);
			w_max = trunc(item.number.max);
			w_step = trunc(item.number.step);
			m_capture.width = spin_int(item.number.value);
		} else if (client_match_item(&item, "HEIGHT")) {
			emit_configure_spinbox(&item, property->perm, m_capture_tab.roi_height);
			h_max = trunc(item.number.max);
			h_step = trunc(item.number.step);
			m_capture.height = spin_int(item.number.value);
		}
	}
	// Only a define pushes steps and defaults into set_frame, in LEFT, TOP, WIDTH, HEIGHT order.
	// The defaults are the left and top minimums and the width and height maximums.
	if (!define)
		return;
	SequenceItemModel &model = SequenceItemModel::instance();
	const double steps[] = { x_step, y_step, w_step, h_step }, defaults[] = { x_min, y_min, w_max, h_max };
	for (int p = 0; p < 4; p++) {
		model.setNumericIncrement("set_frame", p, steps[p]);
		model.setNumericDefault("set_frame", p, defaults[p]);
	}
}

// The agent's object is the window's object name; an imager download start
// takes it again, trimmed.
void ImagerWindow::update_object_name(indigo_property *property) {
	// Each OBJECT item overwrites the cached name, so the last match wins.
	for (int i = 0; i < property->count; i++)
		if (client_match_item(&property->items[i], "OBJECT"))
			m_capture.object = QString::fromUtf8(property->items[i].text.value);
}

// The imager statistics: the capture half, then the focus half.
void ImagerWindow::update_agent_imager_stats(indigo_property *property) {
	update_capture_imager_stats(property);
	update_focus_imager_stats(property);
}

// The capture half of the imager statistics: process flags, the exposure
// and batch progress, the capture buttons and the sequence's Run. The focus
// tab shows the rest.
void ImagerWindow::update_capture_imager_stats(indigo_property *property) {
	capture_tab_widgets &w = m_capture_tab;
	// Run lives on the sequence tab and may be null.
	auto enable_run = [this](bool on) {
		if (m_sequence_tab.run)
			emit set_enabled(m_sequence_tab.run, on);
	};
	// The exposure bar's maximum is the batch's EXPOSURE target, or 1 without that item.
	indigo_item *exposure_item = property_cache::get_item(property->device, "AGENT_IMAGER_BATCH", "EXPOSURE");
	double total = exposure_item ? exposure_item->number.target : 1;
	bool given_process = strcmp(property->name, "AGENT_START_PROCESS") == 0;
	// Either property may trigger this method, and the other one comes from the cache. Without
	// both, nothing changes.
	indigo_property *stats = strcmp(property->name, "AGENT_IMAGER_STATS") == 0 ? property : property_cache::get(property->device, "AGENT_IMAGER_STATS");
	indigo_property *process = given_process ? property : property_cache::get(property->device, "AGENT_START_PROCESS");
	if (!stats || !process)
		return;
	bool busy = process->state == INDIGO_BUSY_STATE;
	if (busy) {
		indigo_property *pause = property_cache::get(property->device, "AGENT_PAUSE_PROCESS");
		// A missing pause property counts as paused, as does a PAUSE_WAIT or PAUSE item being on.
		// A paused batch is not marked as running.
		bool paused = !pause;
		for (int i = 0; pause && i < pause->count; i++)
			if ((client_match_item(&pause->items[i], "PAUSE_WAIT") || client_match_item(&pause->items[i], "PAUSE")) && pause->items[i].sw.value)
				paused = true;
		// The flags persist across calls. The non-busy branches below clear them.
		for (int i = 0; i < process->count; i++) {
			indigo_item &item = process->items[i];
			if (client_match_item(&item, "EXPOSURE"))
				exposure_batch_running = item.sw.value && !paused;
			else if (client_match_item(&item, "FOCUSING"))
				focusing_running = item.sw.value;
			else if (client_match_item(&item, "PREVIEW"))
				preview_running = item.sw.value;
		}
		m_imager_batch_running = exposure_batch_running;
	} else {
		m_imager_batch_running = false;
	}
	double elapsed = 0, frame_number = 0;
	int frames = 0, phase = 0;
	// elapsed is the total minus the remaining EXPOSURE value.
	for (int i = 0; i < stats->count; i++) {
		indigo_item &item = stats->items[i];
		if (client_match_item(&item, "EXPOSURE"))
			elapsed = total - item.number.value;
		else if (client_match_item(&item, "FRAME"))
			frame_number = item.number.value;
		else if (client_match_item(&item, "FRAMES"))
			frames = spin_int(item.number.value);
		else if (client_match_item(&item, "PHASE"))
			phase = spin_int(item.number.value);
	}
	// The frame under way, and the frames done before it.
	int frame = spin_int(frame_number), done = frame > INT_MIN ? frame - 1 : frame;
	// The INT_MIN guard keeps frame - 1 from overflowing, so FRAME 3 gives frame 3 and done 2.
	// Phases other than 0, 2, 3 and 5 set the exposure bar's maximum to 0.
	if (phase != 0 && phase != 2 && phase != 3 && phase != 5)
		total = 0;
	if (exposure_batch_running) {
		emit set_widget_state(w.preview, INDIGO_OK_STATE);
		if (busy) {
			// A frame of 0 after any other last frame, including -1, resets the live stack once as
			// the batch starts.
			if (frame == 0 && live_stack_frame != 0)
				reset_live_stack();
			live_stack_frame = frame;
			set_icon(w.expose, ":resource/stop.png");
			emit set_enabled(w.expose, true);
			enable_run(true);
			emit set_enabled(w.preview, false);
			set_bar(w.exposure_bar, 0, spin_int(total), spin_int(elapsed), "Exposure: %v of %m seconds elapsed...");
			// A negative FRAMES count gives no total, so the current frame serves as the bar's
			// maximum.
			if (frames < 0)
				set_bar(w.process_bar, 0, frame, done, "Batch: exposure %v complete...");
			else
				set_bar(w.process_bar, 0, frames, done, "Batch: exposure %v of %m complete...");
			indigo_debug("frames total = %d", frames);
		} else if (process->state == INDIGO_OK_STATE) {
			set_icon(w.expose, ":resource/record.png");
			emit set_enabled(w.expose, true);
			enable_run(true);
			emit set_enabled(w.preview, true);
			set_bar(w.exposure_bar, 0, 100, 100, "Exposure: Complete");
			set_bar(w.process_bar, 0, 100, 100, "Batch: Complete");
			exposure_batch_running = false;
		} else {
			set_icon(w.expose, ":resource/record.png");
			emit set_enabled(w.expose, true);
			enable_run(true);
			emit set_enabled(w.preview, true);
			set_bar(w.exposure_bar, 0, 1, 0, "Exposure: Aborted");
			set_bar(w.process_bar, 0, frames, done, frames < 0 ? "Batch: exposure %v complete" : "Batch: exposure %v of %m complete");
			exposure_batch_running = false;
		}
		mirror_imager_progress();   // the sequence tab's bars show the batch too
	} else if (focusing_running || preview_running) {
		emit set_widget_state(w.preview, INDIGO_OK_STATE);
		emit set_widget_state(w.expose, INDIGO_OK_STATE);
		emit set_enabled(w.preview, !busy);
		emit set_enabled(w.expose, !busy);
		enable_run(!busy);
		if (!busy)
			focusing_running = preview_running = false;
	} else {
		// None of the tracked processes is running, so every flag clears and live_stack_frame
		// returns to -1.
		set_icon(w.expose, ":resource/record.png");
		emit set_enabled(w.expose, true);
		enable_run(true);
		emit set_enabled(w.preview, true);
		exposure_batch_running = focusing_running = preview_running = false;
		live_stack_frame = -1;
	}
	// Only an AGENT_START_PROCESS update colours Expose with the process state.
	if (given_process)
		emit set_widget_state(w.expose, process->state);
}
