// Polar alignment: what the selected solver agent's AGENT_PLATESOLVER_PA_STATE
// and AGENT_PLATESOLVER_PA_SETTINGS do to the "Polar align" page and the
// error overlay, on definition, change and deletion.
#include "imager_window.h"

#include <stdio.h>
#include <string.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>

#include "polar_view_geometry.h"
#include "spin_config.h"

// Texts and overlay action of the STATE codes.
static const char *polar_state_text(int code) {
	// Indexed by the STATE code 0 to 6; -1 (no STATE item) and any other out-of-range code read as
	// "Idle".
	static const char *const texts[] = { "Idle", "Slewing to initial position", "Measuring point 1", "Measuring point 2", "Measuring point 3",
		"Recalculating", "In progress" };
	return code >= 0 && code <= 6 ? texts[code] : "Idle";
}

enum polar_overlay_action { OVERLAY_UNCHANGED, OVERLAY_RESET, OVERLAY_SHOWN };

// Codes 0 to 2 clear the overlay and 6 shows the new error. Codes 3 to 5 and -1 keep what it
// shows, so the last error stays up through measuring points 2 and 3 and recalculation.
static polar_overlay_action overlay_action(int code) {
	if (code >= 0 && code <= 2)
		return OVERLAY_RESET;
	return code == 6 ? OVERLAY_SHOWN : OVERLAY_UNCHANGED;
}

// Deletions are handled in reset_polar_widgets, not here. Any state update enables Stop, and once
// the state property is not busy and its code is 0, solve_images_off is called for the property's
// device.
void ImagerWindow::polar_property(indigo_property *property, dispatch_event event) {
	if (event != ON_DEFINE && event != ON_CHANGE)
		return;
	if (strcmp(property->name, "AGENT_PLATESOLVER_PA_STATE") == 0) {
		if (m_polar.stop)
			emit set_enabled(m_polar.stop, true);
		int code = update_agent_platesolver_pa_state(property);
		if (property->state != INDIGO_BUSY_STATE && code == 0)
			solve_images_off(property->device);
	} else if (strcmp(property->name, "AGENT_PLATESOLVER_PA_SETTINGS") == 0) {
		update_agent_platesolver_pa_settings(property);
	}
}

int ImagerWindow::update_agent_platesolver_pa_state(indigo_property *property) {
	indigo_debug("change %s", property->name);
	int state = property->state;
	// Start and Recalculate mirror the property state and stay disabled while it is busy.
	for (QPushButton *b : { m_solver_peers.pa_start, m_solver_peers.pa_recalculate }) {
		if (!b)
			continue;
		emit set_widget_state(b, state);
		emit set_enabled(b, state != INDIGO_BUSY_STATE);
	}
	// Missing items keep these defaults; -1 marks a property without STATE, which leaves the
	// overlay alone.
	int code = -1;
	double polar = 0, alt = 0, az = 0;
	bool up = false, clockwise = false, warning = false;
	for (int i = 0; i < property->count; i++) {
		const indigo_item *item = &property->items[i];
		double v = item->number.value;
		if (strcmp(item->name, "STATE") == 0)
			code = spin_int(v);
		else if (strcmp(item->name, "POLAR_ERROR") == 0)
			polar = v;
		else if (strcmp(item->name, "ALT_CORRECTION_UP") == 0)
			up = v != 0;
		else if (strcmp(item->name, "AZ_CORRECTION_CW") == 0)
			clockwise = v != 0;
		else if (strcmp(item->name, "ALT_POLAR_ERROR") == 0)
			alt = v;
		else if (strcmp(item->name, "AZ_POLAR_ERROR") == 0)
			az = v;
		else if (strcmp(item->name, "ACCURACY_WARNING") == 0)
			warning = v != 0;
	}
	char az_text[100] = "N/A", alt_text[100] = "N/A", polar_text[100] = "N/A";
	// Texts stay "N/A" for code 0 or -1 and while busy. Code 5 or an OK state shows numbers,
	// anything else "Error". Items are scaled by 60 into arc-minutes, so az 0.5 with clockwise set
	// gives "+30.00'  move C.W. ↻".
	if (code > 0 && state != INDIGO_BUSY_STATE) {
		if (code == 5 || state == INDIGO_OK_STATE) {
			snprintf(az_text, sizeof(az_text), "%+.2f'  move %s", az * 60, clockwise ? "C.W. ↻" : "C.C.W. ↺");
			snprintf(alt_text, sizeof(alt_text), "%+.2f'  move %s", alt * 60, up ? "Up ↑" : "Down ↓");
			snprintf(polar_text, sizeof(polar_text), "%.2f'", polar * 60);
		} else {
			snprintf(az_text, sizeof(az_text), "Error");
			snprintf(alt_text, sizeof(alt_text), "Error");
			snprintf(polar_text, sizeof(polar_text), "Error");
		}
	}
	switch (overlay_action(code)) {
	case OVERLAY_RESET:
		set_polar_error(0, 0);
		set_polar_error_valid(false);
		set_polar_accuracy_warning(false);
		break;
	case OVERLAY_SHOWN:
		set_polar_error(az * 60, alt * 60);
		set_polar_error_valid(true);
		set_polar_accuracy_warning(warning);
		break;
	default:
		break;
	}
	// Grey for an OK state with code 0 or any other state, green for OK otherwise, orange while
	// busy and red on alert.
	const char *led = "led-grey";
	if (state == INDIGO_OK_STATE)
		led = code == 0 ? "led-grey" : "led-green";
	else if (state == INDIGO_BUSY_STATE)
		led = "led-orange";
	else if (state == INDIGO_ALERT_STATE)
		led = "led-red";
	char status[100];
	snprintf(status, sizeof(status), "<img src=\":resource/%s.png\"> %s", led, polar_state_text(code));
	if (m_polar.status)
		emit set_text(m_polar.status, QString::fromUtf8(status));
	struct {
		QLabel *label;
		const char *text;
	} labels[] = { { m_polar.az_error, az_text }, { m_polar.alt_error, alt_text }, { m_polar.total_error, polar_text } };
	for (auto &l : labels)
		if (l.label)
			emit set_text(l.label, QString::fromUtf8(l.text));
	// The code lets polar_property detect the idle state.
	return code;
}

// Item order does not matter. COMPENSATE_REFRACTION enables the checkbox, Start and Recalculate
// whatever its value, and then sets the check from that value.
void ImagerWindow::update_agent_platesolver_pa_settings(indigo_property *property) {
	indigo_debug("change %s", property->name);
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (strcmp(item->name, "EXPOSURE") == 0 && m_polar.exposure) {
			emit_configure_double_spinbox(item, property->perm, m_polar.exposure);
		} else if (strcmp(item->name, "HA_MOVE") == 0 && m_polar.ha_move) {
			emit_configure_double_spinbox(item, property->perm, m_polar.ha_move);
		} else if (strcmp(item->name, "COMPENSATE_REFRACTION") == 0) {
			for (QWidget *w : { (QWidget *)m_polar.refraction, (QWidget *)m_solver_peers.pa_start, (QWidget *)m_solver_peers.pa_recalculate })
				if (w)
					emit set_enabled(w, true);
			if (m_polar.refraction)
				emit set_checkbox_checked(m_polar.refraction, item->number.value != 0);
		}
	}
}

// A deleted property of the selected solver, or the whole agent (empty name).
void ImagerWindow::reset_polar_widgets(const char *name) {
	// Clears the readouts, returns the status to the idle markup, and resets the overlay to a
	// zero, invalid error with no warning.
	if (deletion_rule(name, "AGENT_PLATESOLVER_PA_STATE")) {
		for (QLabel *l : { m_polar.az_error, m_polar.alt_error, m_polar.total_error })
			if (l)
				emit set_text(l, "");
		if (m_polar.status)
			emit set_text(m_polar.status, "<img src=\":resource/led-grey.png\"> Idle");
		set_polar_error(0, 0);
		set_polar_error_valid(false);
		set_polar_accuracy_warning(false);
	}
	if (deletion_rule(name, "AGENT_PLATESOLVER_PA_SETTINGS")) {
		// All six controls are disabled; HA move returns to 0 and the refraction box is unchecked,
		// while the exposure keeps its value.
		for (QWidget *w : { (QWidget *)m_polar.exposure, (QWidget *)m_polar.ha_move, (QWidget *)m_solver_peers.pa_start,
			     (QWidget *)m_solver_peers.pa_recalculate, (QWidget *)m_polar.stop, (QWidget *)m_polar.refraction })
			if (w)
				emit set_enabled(w, false);
		if (m_polar.ha_move)
			emit set_spinbox_value(m_polar.ha_move, 0);
		if (m_polar.refraction)
			emit set_checkbox_checked(m_polar.refraction, false);
	}
}
