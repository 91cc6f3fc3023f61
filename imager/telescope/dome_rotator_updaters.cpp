// The telescope tab's rotator, dome and field-derotation updaters and their
// resets; they feed the dome and rotator views through the window's UI-update
// signals. GUI thread.
#include "imager_window.h"

#include <math.h>
#include <string.h>

#include <cmath>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QToolButton>

#include "rotator_view.h"
#include "sequence_item_model.h"

namespace {

// Compares at most INDIGO_NAME_SIZE bytes, the length of indigo's name fields.
bool is_item(const indigo_item &item, const char *name) {
	return strncmp(item.name, name, INDIGO_NAME_SIZE) == 0;
}

// Parameter 0 of a sequence action takes the item's range, and its step
// (always, or when above 0); a range the server got wrong is not taken.
void follow_item_range(const char *action, const indigo_item &item, bool any_step) {
	// If either bound is NaN or infinite, or min is above max (for example min 10, max 5), the
	// action keeps its previous range and step.
	const double min = item.number.min, max = item.number.max, step = item.number.step;
	if (!std::isfinite(min) || !std::isfinite(max) || min > max)
		return;
	// Sets parameter 0 of the named sequence action; "set_rotator_angle" and "dome_slew" are the
	// two callers.
	SequenceItemModel::instance().setNumericRange(action, 0, min, max);
	// With any_step a step of 0 is taken; without it, 0 is skipped and the previous increment
	// stays.
	if (std::isfinite(step) && (any_step || step > 0))
		SequenceItemModel::instance().setNumericIncrement(action, 0, step);
}

// Returns the first item with that name, or null; callers skip their work on null or read it as
// off.
const indigo_item *first_item(const indigo_property *property, const char *name) {
	for (int i = 0; i < property->count; i++)
		if (is_item(property->items[i], name))
			return &property->items[i];
	return nullptr;
}

// Shows stop while a move is busy, because a click at that time aborts it.
const char *goto_icon(bool busy) {
	return busy ? ":resource/stop.png" : ":resource/play.png";
}

// The dome view's size while the dome's own is unknown.
const double default_dome_radius = 1.5, default_dome_shutter_width = 1.5;

}

// Handles both the POSITION and the RELATIVE_MOVE items. Only a definition pushes the target and
// range into the position spin box and the sequence action, so later updates do not overwrite what
// the user is typing. Every update refreshes the label, dial limits, target marker and pointer.
void ImagerWindow::update_rotator_position(indigo_property *property, bool define) {
	indigo_debug("change %s", property->name);
	bool busy = property->state == INDIGO_BUSY_STATE;
	// Every position update enables dial picking; only the ROTATOR_POSITION reset disables it.
	emit set_rotator_pick_enabled(true);
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (define && is_item(*item, "POSITION")) {
			indigo_debug("change target %s = %f", item->name, item->number.target);
			emit_configure_double_spinbox(item, property->perm, m_rotator_position);
			emit set_spinbox_value(m_rotator_position, item->number.target);
			follow_item_range("set_rotator_angle", *item, true);
		}
		if (is_item(*item, "RELATIVE_MOVE")) {
			emit set_widget_state(m_rotator_relative_move, property->state);
			indigo_debug("change %s = %f", item->name, item->number.value);
			emit_configure_double_spinbox(item, property->perm, m_rotator_relative_move);
			// The box shows only the magnitude because the minus and plus buttons supply the sign;
			// a value of -15 is shown as 15.
			emit set_spinbox_value(m_rotator_relative_move, fabs(item->number.value));
		} else if (is_item(*item, "POSITION")) {
			emit set_widget_state(m_rotator_position_label, property->state);
			emit set_text(m_rotator_position_label, QString::asprintf("%.3f°", item->number.value));
			emit set_rotator_limits(item->number.min, item->number.max);
			emit set_rotator_target(item->number.target);
			emit set_rotator_position(item->number.value, busy);
		}
	}
	// Emitted after the loop, even when neither item was found.
	emit set_button_icon(m_rotator_move_button, goto_icon(busy));
}

void ImagerWindow::update_rotator_direction(indigo_property *property) {
	indigo_debug("change %s", property->name);
	// Each direction update enables the box. The REVERSED item both checks it and reverses the
	// dial; if the item is absent, both stay as they were.
	emit set_enabled(m_rotator_reverse_cbox, true);
	if (const indigo_item *item = first_item(property, "REVERSED")) {
		emit set_checkbox_checked(m_rotator_reverse_cbox, item->sw.value);
		emit set_rotator_reversed(item->sw.value);
	}
}

void ImagerWindow::update_dome_dimension(indigo_property *property) {
	indigo_debug("change %s", property->name);
	static const char *const names[6] = { "RADIUS", "SHUTTER_WIDTH", "MOUNT_PIVOT_OFFSET_NS", "MOUNT_PIVOT_OFFSET_EW", "MOUNT_PIVOT_VERTICAL_OFFSET", "MOUNT_PIVOT_OTA_OFFSET" };
	double v[6] = {};
	// Items are matched by name, so their order does not matter; a missing item stays 0. A
	// property without RADIUS therefore gives radius 0, which means no dimensions.
	for (int i = 0; i < property->count; i++)
		for (int n = 0; n < 6; n++)
			if (is_item(property->items[i], names[n]))
				v[n] = property->items[i].number.value;
	// Only sets the flag: this does not choose the view type again, so update_dome_view_type must
	// be called for the flag to take effect.
	m_dome_dimensions_known = true;
	// The opening counts as wide when it is at least the dome's diameter: with radius 2.5, a width
	// of 5 gives a wide opening and 4.9 a slit. A radius of 0 is never wide.
	m_dome_wide_shutter = v[0] > 0 && v[1] >= 2 * v[0];
	emit set_dome_dimensions(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Dimensions and azimuth: a slit or a wide opening. Dimensions alone: a dome
// that does not turn. An azimuth without dimensions: a slit dome of the
// default size at that azimuth, so nothing is drawn from values never set.
// Nothing: the default dome, open, at 0.
void ImagerWindow::update_dome_view_type() {
	// Types as in dome_model: 0 slit, 1 half-sphere opening, 2 shells without rotation.
	if (m_dome_dimensions_known && m_dome_azimuth_known) {
		emit set_dome_type(m_dome_wide_shutter ? 1 : 0);
	} else if (m_dome_dimensions_known) {
		emit set_dome_type(2);
		// A dome that does not turn is drawn at azimuth 0 and shown as not moving.
		emit set_dome_azimuth(0, false);
	} else if (m_dome_azimuth_known) {
		// The default size replaces any dimensions drawn earlier, and the azimuth stays whatever
		// the coordinates updater last set.
		emit set_dome_dimensions(default_dome_radius, default_dome_shutter_width, 0, 0, 0, 0);
		emit set_dome_type(0);
	} else {
		emit set_dome_type(2);
		emit set_dome_dimensions(default_dome_radius, default_dome_shutter_width, 0, 0, 0, 0);
		emit set_dome_azimuth(0, false);
		emit set_dome_shutter(1.0, false);
	}
}

// Every update marks the azimuth as known, but choosing the view type again is left to
// update_dome_view_type. Only the AZ item is used. Its spin box and "dome_slew" range are
// configured only on a definition that is not busy, and only a step above 0 is taken.
void ImagerWindow::update_dome_horizontal_coordinates(indigo_property *property, bool define) {
	indigo_debug("change %s", property->name);
	bool busy = property->state == INDIGO_BUSY_STATE;
	m_dome_azimuth_known = true;
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (!is_item(*item, "AZ"))
			continue;
		emit set_dome_azimuth(item->number.value, busy);
		emit set_text(m_dome_azimuth_label, QString::asprintf("%.2f°", item->number.value));
		emit set_widget_state(m_dome_azimuth_label, property->state);
		// Enabled on every update, so the box becomes usable once the dome has reported its
		// coordinates.
		emit set_enabled(m_dome_azimuth, true);
		if (define && !busy) {
			emit_configure_double_spinbox(item, property->perm, m_dome_azimuth);
			follow_item_range("dome_slew", *item, false);
		}
		emit set_widget_state(m_dome_azimuth, property->state);
		emit set_widget_state(m_dome_goto_button, property->state);
		emit set_button_icon(m_dome_goto_button, goto_icon(busy));
	}
}

void ImagerWindow::update_dome_shutter(indigo_property *property) {
	indigo_debug("change %s", property->name);
	bool busy = property->state == INDIGO_BUSY_STATE;
	// Only OPENED is read; if it is missing or off, the shutter counts as closed.
	const indigo_item *item = first_item(property, "OPENED");
	bool open = item && item->sw.value;
	emit set_enabled(m_dome_shutter_cbox, true);
	emit set_widget_state(m_dome_shutter_cbox, property->state);
	emit set_dome_shutter(open ? 1.0 : 0.0, busy);
	// While busy, OPENED gives the direction of travel: busy with OPENED on reads "Opening...".
	emit set_text(m_dome_shutter_cbox, busy ? (open ? "Opening..." : "Closing...") : (open ? "Shutter open" : "Shutter closed"));
	// The check state is 1 while busy, 2 when open and 0 when closed, so a moving shutter shows as
	// partly checked.
	emit set_checkbox_state(m_dome_shutter_cbox, busy ? 1 : open ? 2 : 0);
}

// Uses only STEPS, stopping at the first match. It enables and configures the box but leaves its
// value alone, so the user's entered step survives updates.
void ImagerWindow::update_dome_steps(indigo_property *property) {
	indigo_debug("change %s", property->name);
	for (int i = 0; i < property->count; i++) {
		if (!is_item(property->items[i], "STEPS"))
			continue;
		emit set_enabled(m_dome_relative_move, true);
		emit set_widget_state(m_dome_relative_move, property->state);
		emit_configure_double_spinbox(&property->items[i], property->perm, m_dome_relative_move);
		return;
	}
}

void ImagerWindow::update_dome_park(indigo_property *property) {
	indigo_debug("change %s", property->name);
	bool busy = property->state == INDIGO_BUSY_STATE;
	// The same scheme as the shutter: only PARKED is read, and a missing or off item counts as
	// unparked.
	const indigo_item *item = first_item(property, "PARKED");
	bool parked = item && item->sw.value;
	emit set_enabled(m_dome_park_cbox, true);
	emit set_widget_state(m_dome_park_cbox, property->state);
	emit set_text(m_dome_park_cbox, busy ? (parked ? "Parking..." : "Unparking...") : (parked ? "Parked" : "Unparked"));
	emit set_checkbox_state(m_dome_park_cbox, busy ? 1 : parked ? 2 : 0);
}

namespace {

// Per feature: the item in AGENT_PROCESS_FEATURES, the dedicated switch property, the light item
// in the state property, and the status texts for ok, off, busy and failed.
struct feature_rule {
	const char *feature, *property, *light;
	const char *ok, *off, *busy, *failed;
};

// Dome slaving. Its light item has the same name as its switch property; this is the name looked
// up inside the state property.
const feature_rule slaving = { "ENABLE_DOME_SLAVING", "DOME_SLAVING", "DOME_SLAVING", "<img src=\":resource/led-green.png\"> Slaved",
	"<img src=\":resource/led-grey.png\"> Not slaved", "<img src=\":resource/led-orange.png\"> Slewing", "<img src=\":resource/led-red.png\"> Failed" };
const feature_rule derotation = { "ENABLE_FIELD_DEROTATION", "AGENT_FIELD_DEROTATION", "FIELD_DEROTATION", "<img src=\":resource/led-green.png\"> Derotating",
	"<img src=\":resource/led-grey.png\"> Stopped", "<img src=\":resource/led-orange.png\"> Rotating", "<img src=\":resource/led-red.png\"> Failed" };

// The feature item or the dedicated switch sets the check box; the switch
// also the status label.
void show_feature_switch(ImagerWindow *window, const feature_rule &rule, indigo_property *property, QCheckBox *box, QLabel *status) {
	// Only AGENT_PROCESS_FEATURES or the rule's own switch is accepted; any other property is
	// ignored. Either one sets the check box from its item (the feature item, or ENABLED).
	bool features = strcmp(property->name, "AGENT_PROCESS_FEATURES") == 0;
	if (!features && strcmp(property->name, rule.property) != 0)
		return;
	const indigo_item *item = first_item(property, features ? rule.feature : "ENABLED");
	if (!item)
		return;
	emit window->set_enabled(box, true);
	emit window->set_checkbox_checked(box, item->sw.value);
	// The features property has no state for this one feature, so the status label is left alone.
	if (features)
		return;
	// For the dedicated switch, an alert state shows failed whatever the item says; otherwise
	// ENABLED on shows ok and off shows off.
	const char *text = property->state == INDIGO_ALERT_STATE ? rule.failed : item->sw.value ? rule.ok : rule.off;
	emit window->set_text(status, QString::fromUtf8(text));
}

void show_feature_state(ImagerWindow *window, const feature_rule &rule, indigo_property *property, QLabel *status) {
	// The status follows the light item's state: busy gives the busy text, alert gives failed, ok
	// gives ok, and any other state (such as idle) gives off.
	const indigo_item *item = first_item(property, rule.light);
	if (!item)
		return;
	int light = item->light.value;
	const char *text = light == INDIGO_BUSY_STATE ? rule.busy : light == INDIGO_ALERT_STATE ? rule.failed : light == INDIGO_OK_STATE ? rule.ok : rule.off;
	emit window->set_text(status, QString::fromUtf8(text));
}

}

// Slaving and derotation share one routine each for the switch and the state and differ only in
// their rule and widgets.
void ImagerWindow::update_dome_slaving_switch(indigo_property *property) {
	show_feature_switch(this, slaving, property, m_dome_slaving_cbox, m_dome_slaving_status_label);
}

void ImagerWindow::update_field_derotation_switch(indigo_property *property) {
	show_feature_switch(this, derotation, property, m_derotation_cbox, m_derotation_status_label);
}

void ImagerWindow::update_dome_slaving_state(indigo_property *property) {
	show_feature_state(this, slaving, property, m_dome_slaving_status_label);
}

void ImagerWindow::update_field_derotation_state(indigo_property *property) {
	show_feature_state(this, derotation, property, m_derotation_status_label);
}

// Each value is the item's number divided by 100, and a missing item stays 0. PHYSICAL_LENGTH is
// used as the tube length when above 0; otherwise FOCAL_LENGTH is. For example, physical 0 and
// focal 1000 send 10.
void ImagerWindow::update_dome_optics(indigo_property *property) {
	double aperture = 0, focal_length = 0, physical_length = 0;
	for (int i = 0; i < property->count; i++) {
		const indigo_item &item = property->items[i];
		if (is_item(item, "APERTURE"))
			aperture = item.number.value / 100;
		else if (is_item(item, "FOCAL_LENGTH"))
			focal_length = item.number.value / 100;
		else if (is_item(item, "PHYSICAL_LENGTH"))
			physical_length = item.number.value / 100;
	}
	emit set_dome_optics(aperture, physical_length > 0 ? physical_length : focal_length);
}

// The deletion reset of the dome and rotator widgets (named property or, for
// an empty name, all of them).
void ImagerWindow::reset_dome_rotator_widgets(const char *property) {
	// Does nothing until both views exist, since the widgets below are created together with them.
	if (!m_dome_view || !m_rotator_view)
		return;
	auto gone = [property](const char *name) { return deletion_rule(property, name); };
	const char *idle = "<img src=\":resource/led-grey.png\"> Idle";
	// Dimension and coordinate deletions first clear their known flags; the view type is then
	// chosen once for both, so the view falls back to the cases in update_dome_view_type.
	bool dimension = gone("DOME_DIMENSION"), coordinates = gone("DOME_HORIZONTAL_COORDINATES");
	if (dimension)
		m_dome_dimensions_known = false;
	if (coordinates) {
		m_dome_azimuth_known = false;
		emit set_text(m_dome_azimuth_label, "0.00°");
		emit set_widget_state(m_dome_azimuth_label, INDIGO_OK_STATE);
		emit set_spinbox_value(m_dome_azimuth, 0);
		emit set_enabled(m_dome_azimuth, false);
		emit set_widget_state(m_dome_azimuth, INDIGO_OK_STATE);
		emit set_widget_state(m_dome_goto_button, INDIGO_OK_STATE);
		emit set_button_icon(m_dome_goto_button, goto_icon(false));
		// Restores the dome slew action to 0 to 360 in steps of 1.
		SequenceItemModel::instance().setNumericRange("dome_slew", 0, 0, 360);
		SequenceItemModel::instance().setNumericIncrement("dome_slew", 0, 1);
	}
	if (dimension || coordinates)
		update_dome_view_type();
	if (gone("DOME_SHUTTER")) {
		emit set_dome_shutter(0.0, false);
		emit set_text(m_dome_shutter_cbox, "Shutter closed");
		emit set_checkbox_state(m_dome_shutter_cbox, 0);
		emit set_widget_state(m_dome_shutter_cbox, INDIGO_OK_STATE);
		emit set_enabled(m_dome_shutter_cbox, false);
	}
	if (gone("DOME_STEPS")) {
		emit set_spinbox_value(m_dome_relative_move, 0);
		emit set_widget_state(m_dome_relative_move, INDIGO_OK_STATE);
		emit set_enabled(m_dome_relative_move, false);
	}
	if (gone("DOME_PARK")) {
		emit set_text(m_dome_park_cbox, "Unparked");
		emit set_checkbox_state(m_dome_park_cbox, 0);
		emit set_widget_state(m_dome_park_cbox, INDIGO_OK_STATE);
		emit set_enabled(m_dome_park_cbox, false);
	}
	// A features deletion resets both slaving and derotation, since either check box may be driven
	// by a feature item.
	if (gone("DOME_SLAVING") || gone("AGENT_PROCESS_FEATURES")) {
		emit set_checkbox_state(m_dome_slaving_cbox, 0);
		emit set_enabled(m_dome_slaving_cbox, false);
		emit set_text(m_dome_slaving_status_label, "<img src=\":resource/led-grey.png\"> Not slaved");
	}
	if (gone("ROTATOR_POSITION")) {
		emit set_text(m_rotator_position_label, "0.000°");
		emit set_widget_state(m_rotator_position_label, INDIGO_OK_STATE);
		emit set_rotator_position(0, false);
		emit set_rotator_limits(0, 360);
		emit set_rotator_target_visible(false);
		emit set_rotator_pick_enabled(false);
		emit set_button_icon(m_rotator_move_button, goto_icon(false));
		// Restores the rotator angle action to -180 to 360 in steps of 10.
		SequenceItemModel::instance().setNumericRange("set_rotator_angle", 0, -180, 360);
		SequenceItemModel::instance().setNumericIncrement("set_rotator_angle", 0, 10);
	}
	if (gone("ROTATOR_RELATIVE_MOVE")) {
		emit set_spinbox_value(m_rotator_relative_move, 0);
		emit set_enabled(m_rotator_relative_move, false);
	}
	if (gone("ROTATOR_DIRECTION")) {
		emit set_checkbox_state(m_rotator_reverse_cbox, 0);
		emit set_enabled(m_rotator_reverse_cbox, false);
	}
	if (gone("AGENT_FIELD_DEROTATION") || gone("AGENT_PROCESS_FEATURES")) {
		emit set_checkbox_state(m_derotation_cbox, 0);
		emit set_enabled(m_derotation_cbox, false);
		emit set_text(m_derotation_status_label, idle);
	}
	// Losing the mount state resets only the derotation status text; the check box keeps its
	// state.
	if (gone("AGENT_MOUNT_STATE"))
		emit set_text(m_derotation_status_label, idle);
}
