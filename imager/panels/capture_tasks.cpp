// The capture tab's actions: each slot reads its widgets and the property
// cache on the GUI thread, then sends through the agent's ordered queue, so
// the requests of one action reach the agent in order and no pool thread
// reads a widget or writes a window member.
#include "imager_window.h"

#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include "capture_text.h"
#include "device_write_queue.h"
#include "imager_config.h"
#include "property_cache.h"
#include "utils.h"

namespace {

// Wraps an item name as the one value of a switch write by passing its UTF-8 text and the on flag
// to chosen.
write_values item_on(const QString &item, bool on = true) {
	return chosen(item.toUtf8().constData(), on);
}

// Abort and start triggers carry no item, so they are sent with this empty value set.
write_values no_values() {
	return write_values();
}

// A property missing from the cache counts as not busy, so an agent that never reported it is
// treated as idle.
bool busy(const char *agent, const char *property) {
	indigo_property *p = property_cache::get(agent, property);
	return p && p->state == INDIGO_BUSY_STATE;
}

}

// The chosen agent of a kind in a 128-byte buffer; empty when none.
#define SELECTED(kind, buffer, label) \
	char buffer[INDIGO_NAME_SIZE] = ""; \
	get_selected_##kind##_agent(buffer); \
	indigo_debug("SELECTED " label " AGENT = %s", buffer)

// Logs only the agent when item is a null QString; otherwise logs both the agent and the item.
static void log_selected(const char *agent, const QString &item = QString()) {
	if (item.isNull())
		indigo_debug("[SELECTED] %s '%s'\n", "operator()", agent);
	else
		indigo_debug("[SELECTED] %s '%s' '%s'\n", "operator()", agent, item.toUtf8().constData());
}

void ImagerWindow::on_agent_selected(int) {
	SELECTED(imager, agent, "IMAGER");
	if (!*agent)
		return;
	// A zeroed record that names only the agent as its device stands for the agent in the two
	// calls below, and is freed right after them. If calloc fails, nothing is removed and nothing
	// is enumerated.
	indigo_property *record = (indigo_property *)calloc(1, sizeof(indigo_property));
	if (!record)
		return;
	snprintf(record->device, sizeof(record->device), "%s", agent);
	property_delete(record);
	property_cache::remove(record);
	free(record);
	// name selects the agent's ordered queue. The enumeration itself asks every device for all its
	// properties.
	std::string name = agent;
	// The enumeration may wait on the network: it leaves through the queue.
	queue_device_write(name, [] { indigo_enumerate_properties(nullptr, &INDIGO_ALL_PROPERTIES); });
}

void ImagerWindow::on_camera_selected(int) {
	SELECTED(imager, agent, "IMAGER");
	QString item = combo_item_name(m_capture_tab.camera);
	// The "No camera" entry, or an entry without a name, selects NONE in the agent's camera list.
	if (m_capture_tab.camera->currentText() == "No camera" || item.isEmpty())
		item = "NONE";
	log_selected(agent, item);
	// Name and text are captured by value because agent is a stack buffer and the lambda runs
	// later from the queue.
	std::string name = agent;
	QByteArray text = item.toUtf8();
	queue_device_write(name, [name, text] { indigo_change_switch_property_1(nullptr, name.c_str(), "FILTER_CCD_LIST", text.constData(), true); });
}

void ImagerWindow::on_wheel_selected(int) {
	SELECTED(imager, agent, "IMAGER");
	QString item = combo_item_name(m_capture_tab.wheel);
	if (m_capture_tab.wheel->currentText() == "No wheel" || item.isEmpty())
		item = "NONE";
	log_selected(agent, item);
	std::string name = agent;
	QByteArray text = item.toUtf8();
	queue_device_write(name, [name, text] { indigo_change_switch_property_1(nullptr, name.c_str(), "FILTER_WHEEL_LIST", text.constData(), true); });
}

void ImagerWindow::on_ccd_mode_selected(int) {
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	change_ccd_mode(agent, item_on(combo_item_name(m_capture_tab.ccd_mode)));
}

void ImagerWindow::on_frame_type_selected(int) {
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	change_ccd_frame_type(agent, item_on(combo_item_name(m_capture_tab.frame_type)));
}

void ImagerWindow::on_filter_selected(int) {
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	change_agent_wheel_filter(agent, item_on(combo_item_name(m_capture_tab.filter)));
}

void ImagerWindow::on_ccd_image_format_selected(int) {
	QString format = combo_item_name(m_capture_tab.image_format);
	// RAW only triggers a warning in the window log; the format is still sent below.
	if (format == "RAW")
		window_log("Warning: Indigo RAW format is for internal use, aquired images will not be auto saved.", INDIGO_OK_STATE);
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	change_ccd_image_format(agent, item_on(format));
}

// The object of the exposures, and the agent's file-name prefix with it.
// GUI thread: sets the window's object name first.
static void send_object_name(const char *agent, const QString &text, QString *object_name) {
	// Example: an empty text, spaces or "unknown" all become "unknown", and " M16 " becomes "M16".
	// The window's object name is set even when the agent has no cached CCD_LOCAL_MODE and nothing
	// is sent.
	QString trimmed = text.trimmed();
	bool unknown = trimmed.isEmpty() || trimmed == "unknown";
	*object_name = unknown ? QString("unknown") : trimmed;
	indigo_property *mode = property_cache::get(agent, "CCD_LOCAL_MODE");
	if (!mode)
		return;
	// The object is cut to 511 bytes of UTF-8. The template is read with strnlen, so even a
	// template that fills its whole buffer without a terminator stays within the buffer.
	std::string object = object_name->toUtf8().left(511).constData();
	std::string file_template = std::string(conf.filename_template, strnlen(conf.filename_template, sizeof(conf.filename_template)));
	// When the local mode has an OBJECT item, one write sends both the object and the file
	// template. The template gains "_idx%3I_%M" and is cut to 511 bytes.
	if (property_cache::get_item(mode, "OBJECT")) {
		indigo_debug("LOCAL_MODE property has OBJECT item");
		write_values v;
		v.texts = { object, (file_template + "_idx%3I_%M").substr(0, 511) };
		ImagerWindow::change_ccd_local_mode_object(agent, v);
		return;
	}
	indigo_debug("LOCAL_MODE property does not have OBJECT item");
	// Otherwise the object goes into a FITS header in single quotes, so M16 is sent as {"OBJECT",
	// "'M16'"}. local_mode_prefix then builds the file prefix from the template and the object.
	write_values header;
	header.texts = { "OBJECT", "'" + object + "'" };
	ImagerWindow::change_ccd_set_fits_header(agent, header);
	std::string prefix = local_mode_prefix(file_template, object);
	indigo_debug("Setting prefix to: %s", prefix.c_str());
	write_values v;
	v.texts = { prefix };
	ImagerWindow::change_ccd_local_mode_prefix(agent, v);
}

void ImagerWindow::on_object_name_changed(const QString &object_name) {
	indigo_debug("CALLED: %s\n", "on_object_name_changed");
	// When sanitizing leaves the text unchanged, the name is sent at once; otherwise the box is
	// rewritten below.
	std::string clean = sanitize_object_name(object_name.toUtf8().constData());
	QString cleaned = QString::fromUtf8(clean.c_str());
	if (cleaned == object_name) {
		SELECTED(imager, agent, "IMAGER");
		send_object_name(agent, cleaned, &m_capture.object);
		return;
	}
	int cursor = m_capture_tab.object->cursorPosition();
	// The slot is disconnected around setText so the rewrite does not call it again. The cursor is
	// clamped because the cleaned text may be shorter.
	disconnect(m_capture_tab.object, &QLineEdit::textChanged, this, &ImagerWindow::on_object_name_changed);
	m_capture_tab.object->setText(cleaned);
	m_capture_tab.object->setCursorPosition(qMin(cursor, cleaned.size()));
	connect(m_capture_tab.object, &QLineEdit::textChanged, this, &ImagerWindow::on_object_name_changed);
}

void ImagerWindow::on_exposure_start_stop(bool clicked) {
	exposure_start_stop(clicked, false);
}

// The region of the four ROI boxes, for every start that sends a frame.
void ImagerWindow::send_capture_frame(const char *agent) {
	const capture_tab_widgets &c = m_capture_tab;
	change_ccd_frame(agent, numbers({ (double)c.roi_x->value(), (double)c.roi_y->value(), (double)c.roi_width->value(), (double)c.roi_height->value() }));
}

// Batch and region of an exposure start or a preview.
void ImagerWindow::send_batch_settings(const char *agent) {
	const capture_tab_widgets &c = m_capture_tab;
	// Values go in the order exposure, delay, frame count; a count of -1 is the ∞ of the
	// frame-count box.
	change_agent_imager_batch(agent, numbers({ c.exposure->value(), c.delay->value(), (double)c.frame_count->value() }));
	send_capture_frame(agent);
}

void ImagerWindow::exposure_start_stop(bool, bool sequence) {
	indigo_debug("CALLED: %s\n", "exposure_start_stop");
	SELECTED(imager, agent, "IMAGER");
	SELECTED(scripting, scripting, "SCRIPTING");
	indigo_debug("start_stop: %s %s", agent, scripting);
	// The same button stops whatever is running. With sequence set, a busy SEQUENCE_STATE of the
	// scripting agent is aborted; without it, a busy AGENT_START_PROCESS of the imager agent is.
	// Either way nothing new starts in this call.
	if (sequence && busy(scripting, "SEQUENCE_STATE")) {
		change_agent_abort_process(scripting, no_values());
		indigo_debug("Sequence is running, aborting it.");
		return;
	}
	if (!sequence && busy(agent, "AGENT_START_PROCESS")) {
		change_agent_abort_process(agent, no_values());
		indigo_debug("Exposure is running, aborting it.");
		return;
	}
	// Every setting goes through the agent's ordered queue ahead of the start request below, so
	// batch, frame, object and upload mode reach the agent before the start.
	relate_selected_agents();
	send_batch_settings(agent);
	send_object_name(agent, m_capture_tab.object->text(), &m_capture.object);
	// Upload mode is BOTH whenever images are saved on the server or preview_mode is above 3, and
	// that branch also applies the preview mode. Otherwise it is CLIENT.
	if (conf.save_image_on_server || conf.preview_mode > 3) {
		apply_preview_mode(agent);
		change_ccd_upload_mode(agent, item_on("BOTH"));
	} else {
		change_ccd_upload_mode(agent, item_on("CLIENT"));
	}
	if (!sequence) {
		change_agent_start_process_exposure(agent, no_values());
		return;
	}
	start_sequence(agent, scripting);   // sequence tab
}

// An exposure of the agent's own runs outside any process (a preview): the
// Preview buttons abort it.
bool ImagerWindow::single_exposure_busy(const char *agent) {
	// Example: with the process present and idle and the exposure present and busy, the result is
	// true. If either property is missing from the cache, the result is false.
	bool process_present = false, exposure_present = false;
	bool process_busy = property_cache::copy_busy(agent, "AGENT_START_PROCESS", &process_present);
	bool exposure_busy = property_cache::copy_busy(agent, "CCD_EXPOSURE", &exposure_present);
	return process_present && exposure_present && !process_busy && exposure_busy;
}

void ImagerWindow::on_preview_start_stop(bool) {
	indigo_debug("CALLED: %s\n", "on_preview_start_stop");
	SELECTED(imager, agent, "IMAGER");
	// A second press during a preview aborts that exposure instead of starting another.
	if (single_exposure_busy(agent)) {
		change_ccd_abort_exposure(agent, no_values());
		return;
	}
	reset_live_stack();
	apply_preview_mode(agent);
	relate_selected_agents();
	send_object_name(agent, m_capture_tab.object->text(), &m_capture.object);
	send_batch_settings(agent);
	// Unlike exposure_start_stop, a preview always uploads to the client only. The CCD exposure
	// with the preview time is sent last, after all the settings.
	change_ccd_upload_mode(agent, item_on("CLIENT"));
	change_ccd_exposure(agent, numbers({ m_capture_tab.preview_exposure->value() }));
}

void ImagerWindow::on_pause(bool) {
	indigo_debug("CALLED: %s\n", "on_pause");
	SELECTED(imager, agent, "IMAGER");
	indigo_property *pause = property_cache::get(agent, "AGENT_PAUSE_PROCESS");
	// Nothing is sent when the agent has not reported AGENT_PAUSE_PROCESS or the property has no
	// items.
	if (!pause || pause->count < 1)
		return;
	change_agent_pause_process_wait(agent, item_on("PAUSE_WAIT"));
}

void ImagerWindow::on_abort(bool) {
	indigo_debug("CALLED: %s\n", "on_abort");
	SELECTED(scripting, scripting, "SCRIPTING");
	// Abort works from the outermost run inward: first a running sequence, then the agent's
	// process, and otherwise a plain exposure abort, which is sent even when no exposure is known
	// to be running.
	if (busy(scripting, "SEQUENCE_STATE")) {
		change_agent_abort_process(scripting, no_values());
		indigo_debug("Sequence is running, aborting it.");
		return;
	}
	SELECTED(imager, agent, "IMAGER");
	if (busy(agent, "AGENT_START_PROCESS")) {
		change_agent_abort_process(agent, no_values());
		indigo_debug("Process is running, aborting it.");
		return;
	}
	change_ccd_abort_exposure(agent, no_values());
	indigo_debug("Exposure is running, aborting it.");
}

void ImagerWindow::on_cooler_onoff(bool) {
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	// The state is read from the check box, not from the signal's argument.
	change_ccd_cooler(agent, item_on(m_capture_tab.cooler->isChecked() ? "ON" : "OFF"));
}

void ImagerWindow::on_temperature_set(double) {
	indigo_debug("CALLED: %s\n", "on_temperature_set");
	SELECTED(imager, agent, "IMAGER");
	change_ccd_temperature(agent, numbers({ m_capture_tab.target_temperature->value() }));
}

void ImagerWindow::on_imager_dithering_enable(int state) {
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	std::string name = agent;
	// Any state other than Unchecked, including partially checked, enables dithering.
	bool on = state != Qt::Unchecked;
	queue_device_write(name, [name, on] { indigo_change_switch_property_1(nullptr, name.c_str(), "AGENT_PROCESS_FEATURES", "ENABLE_DITHERING", on); });
}

void ImagerWindow::on_dither_strategy_selected(int) {
	// The strategy and the dithering values go to the guider agent, even though their widgets sit
	// on the capture tab.
	SELECTED(guider, agent, "GUIDER");
	indigo_debug("[MODE CHANGE SELECTED] %s '%s'\n", "operator()", agent);
	change_agent_guider_dithering_strategy(agent, item_on(combo_item_name(m_capture_tab.dither_strategy)));
}

void ImagerWindow::on_agent_guider_dithering_changed(int) {
	SELECTED(guider, agent, "GUIDER");
	log_selected(agent);
	// The amount and settle timeout are sent together, in that order, whichever box changed.
	change_agent_guider_settings_dithering(agent, numbers({ (double)m_capture_tab.dither_amount->value(), (double)m_capture_tab.dither_settle->value() }));
}

void ImagerWindow::on_agent_imager_dithering_changed(int) {
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	// Skip frames goes to the imager agent's batch, not to the guider.
	change_agent_imager_batch_frames_to_skip(agent, numbers({ (double)m_capture_tab.dither_skip->value() }));
}

void ImagerWindow::on_agent_imager_gain_changed(int) {
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	change_ccd_gain(agent, numbers({ (double)m_capture_tab.gain->value() }));
}

void ImagerWindow::on_agent_imager_offset_changed(int) {
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	change_ccd_offset(agent, numbers({ (double)m_capture_tab.offset->value() }));
}

void ImagerWindow::on_agent_imager_binning_changed(int) {
	SELECTED(imager, agent, "IMAGER");
	log_selected(agent);
	// X and Y binning are always sent as a pair, whichever box changed.
	change_ccd_bin(agent, numbers({ (double)m_capture_tab.bin_x->value(), (double)m_capture_tab.bin_y->value() }));
}
