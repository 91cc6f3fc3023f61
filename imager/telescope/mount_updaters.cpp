// The telescope tab's mount, site, time and GPS updaters and their resets,
// the object name and the meridian-flip summary. GUI thread; widgets change
// only through the window's UI-update signals.
#include "imager_window.h"

#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "mount_texts.h"
#include "property_cache.h"

namespace {

// Exact name match bounded by INDIGO_NAME_SIZE, the same test the mount text helpers use.
bool is_item(const indigo_item &item, const char *name) {
	return strncmp(item.name, name, INDIGO_NAME_SIZE) == 0;
}

QString text_of(const std::string &text) {
	return QString::fromStdString(text);
}

}

// Routes one property to its mount, site, GPS, rotator or dome updater by row id. define is true
// for a newly defined property and false for a change. The result is true when a row handled the
// property and false for an unknown id.
bool ImagerWindow::run_mount_row(int updater, indigo_property *property, bool define) {
	if (!m_mount_agent_select)
		return false;   // the tab is not built
	switch (updater) {
	case MOUNT_ROW_EQUATORIAL:
		update_mount_equatorial_coordinates(property, define);
		// Only changes are followed, so defining the property never starts a new live stack.
		if (!define)
			follow_slew(property);
		break;
	case MOUNT_ROW_ABORT: emit set_widget_state(m_mount_abort_button, property->state); break;
	case MOUNT_ROW_HORIZONTAL:
		// Horizontal coordinates update both the telescope labels and the dome's telescope
		// position.
		update_mount_horizontal_coordinates(property);
		update_dome_telescope_position(property);
		break;
	case MOUNT_ROW_LST: update_mount_lst_time(property); break;
	case MOUNT_ROW_DISPLAY_COORDINATES: update_agent_mount_display_coordinates(property); break;
	case MOUNT_ROW_SIDE_OF_PIER: update_mount_side_of_pier(property); break;
	case MOUNT_ROW_PARK: update_mount_park(property); break;
	case MOUNT_ROW_HOME: update_mount_home(property); break;
	case MOUNT_ROW_TRACKING: update_mount_tracking(property); break;
	case MOUNT_ROW_SLEW_RATE: update_mount_slew_rate(property); break;
	case MOUNT_ROW_GPS_COORDINATES: update_gps_geographic_coordinates(property); break;
	case MOUNT_ROW_GPS_TIME: update_gps_utc_time(property); break;
	case MOUNT_ROW_GPS_STATUS: update_gps_status(property); break;
	case MOUNT_ROW_SITE_SOURCE: update_site_data_source(property); break;
	case MOUNT_ROW_GEOGRAPHIC: update_geographic_coordinates(property); break;
	case MOUNT_ROW_MOUNT_TIME: update_mount_utc_time(property); break;
	case MOUNT_ROW_HOST_TIME: update_agent_set_host_time(property); break;
	case MOUNT_ROW_MERIDIAN_FLIP: update_meridian_flip_label(property); break;
	// The absolute position passes define through, while a relative move is always handled as a
	// change.
	case MOUNT_ROW_ROTATOR_POSITION: update_rotator_position(property, define); break;
	case MOUNT_ROW_ROTATOR_RELATIVE_MOVE: update_rotator_position(property, false); break;
	case MOUNT_ROW_ROTATOR_DIRECTION: update_rotator_direction(property); break;
	case MOUNT_ROW_DOME_DIMENSION:
		update_dome_dimension(property);
		// Both dome rows refresh the view type after their own update.
		update_dome_view_type();
		break;
	case MOUNT_ROW_DOME_COORDINATES:
		update_dome_horizontal_coordinates(property, define);
		update_dome_view_type();
		break;
	case MOUNT_ROW_DOME_SHUTTER: update_dome_shutter(property); break;
	case MOUNT_ROW_DOME_STEPS: update_dome_steps(property); break;
	case MOUNT_ROW_DOME_PARK: update_dome_park(property); break;
	case MOUNT_ROW_DOME_SLAVING: update_dome_slaving_switch(property); break;
	case MOUNT_ROW_FIELD_DEROTATION: update_field_derotation_switch(property); break;
	case MOUNT_ROW_MOUNT_STATE:
		// The mount state property drives both the derotation state and the dome slaving state.
		update_field_derotation_state(property);
		update_dome_slaving_state(property);
		break;
	case MOUNT_ROW_DOME_OPTICS: update_dome_optics(property); break;
	// Unknown ids return false without touching any widget.
	default: return false;
	}
	return true;
}

// A slew starts a new live stack, once: the flag stays set while the
// coordinates are busy. Shared by all mounts.
void ImagerWindow::follow_slew(indigo_property *property) {
	// Function-static, so a single flag serves every window. Trace for states ok, busy, busy, ok,
	// busy: the live stack is reset on the second and fifth updates only.
	static bool slew_seen = false;
	bool busy = property->state == INDIGO_BUSY_STATE;
	if (busy && !slew_seen)
		reset_live_stack();
	slew_seen = busy;
}

void ImagerWindow::update_mount_equatorial_coordinates(indigo_property *property, bool define) {
	indigo_debug("change %s", property->name);
	double ra = 0, dec = 0, ra_target = 0, dec_target = 0;
	// A missing RA or DEC keeps its value and target at 0, and a repeated item overwrites the
	// earlier one.
	for (int i = 0; i < property->count; i++) {
		const indigo_item &item = property->items[i];
		if (is_item(item, "RA")) {
			ra = item.number.value;
			ra_target = item.number.target;
			indigo_debug("change %s = %f", item.name, ra);
		} else if (is_item(item, "DEC")) {
			dec = item.number.value;
			dec_target = item.number.target;
			indigo_debug("change %s = %f", item.name, dec);
		}
	}
	// The inputs are filled from the targets only when the property is first defined and both
	// fields are empty, so text the user has typed is never overwritten.
	if (define && m_mount_ra_input->text().isEmpty() && m_mount_dec_input->text().isEmpty()) {
		emit set_text(m_mount_ra_input, text_of(mount_sexagesimal(ra_target, "%d:%02d:%04.1f")));
		emit set_text(m_mount_dec_input, text_of(mount_sexagesimal(dec_target, "%d:%02d:%04.1f")));
	}
	// The members keep the current position, not the targets.
	m_mount_ra = ra;
	m_mount_dec = dec;
	// The LCD formats differ from the input format above; their separators serve only the display.
	emit set_lcd(m_mount_ra_lcd, text_of(mount_sexagesimal(ra, "%d: %02d:%04.1f")), property->state);
	emit set_lcd(m_mount_dec_lcd, text_of(mount_sexagesimal(dec, "%d' %02d %04.1f")), property->state);
	emit set_widget_state(m_mount_goto_button, property->state);
	emit set_widget_state(m_mount_sync_button, property->state);
	// Sync stays disabled for as long as the coordinates are busy.
	emit set_enabled(m_mount_sync_button, property->state != INDIGO_BUSY_STATE);
}

void ImagerWindow::update_mount_horizontal_coordinates(indigo_property *property) {
	indigo_debug("change %s", property->name);
	double az = 0, alt = 0;
	for (int i = 0; i < property->count; i++) {
		const indigo_item &item = property->items[i];
		if (is_item(item, "AZ"))
			az = item.number.value;
		else if (is_item(item, "ALT"))
			alt = item.number.value;
	}
	// A property that has items but no ALT reads altitude 0 and so shows alert; both labels share
	// the same state.
	int state = altitude_widget_state(property->count > 0, alt);
	emit set_text(m_mount_az_label, text_of(mount_azimuth_text(az)));
	emit set_text(m_mount_alt_label, text_of(mount_degree_text(alt)));
	emit set_widget_state(m_mount_az_label, state);
	emit set_widget_state(m_mount_alt_label, state);
}

void ImagerWindow::update_dome_telescope_position(indigo_property *property) {
	double az = 0, alt = 0;
	for (int i = 0; i < property->count; i++) {
		if (is_item(property->items[i], "AZ"))
			az = property->items[i].number.value;
		else if (is_item(property->items[i], "ALT"))
			alt = property->items[i].number.value;
	}
	// 0 is sent for whichever of AZ and ALT the property lacks.
	emit set_dome_telescope(az, alt);
}

void ImagerWindow::update_mount_lst_time(indigo_property *property) {
	indigo_debug("change %s", property->name);
	QString text;
	// Without a TIME item the text stays empty, which clears the label; when several TIME items
	// arrive, the last one wins.
	for (int i = 0; i < property->count; i++)
		if (is_item(property->items[i], "TIME"))
			text = text_of(mount_sexagesimal(property->items[i].number.value, "%02d:%02d:%02d"));
	emit set_text(m_mount_lst_label, text);
	emit set_widget_state(m_mount_lst_label, property->state);
}

void ImagerWindow::update_agent_mount_display_coordinates(indigo_property *property) {
	indigo_debug("change %s", property->name);
	display_coordinates_view view = display_coordinates(property);
	// The parallactic and derotation labels may not exist. Each is written only when its label
	// exists and its item arrived; otherwise it keeps its old text.
	if (view.has_parallactic && m_parallactic_angle_label)
		emit set_text(m_parallactic_angle_label, text_of(view.parallactic_text));
	if (view.has_derotation && m_derotation_rate_label)
		emit set_text(m_derotation_rate_label, text_of(view.derotation_text));
	// The transit text is always written, and it is empty when TIME_TO_TRANSIT was absent.
	emit set_text(m_mount_transit_label, text_of(view.transit_text));
	emit set_widget_state(m_mount_transit_label, view.transit_state);
	m_mount_transit_label->setToolTip(text_of(view.tooltip));
}

void ImagerWindow::update_mount_side_of_pier(indigo_property *property) {
	indigo_debug("change %s", property->name);
	// Text, state and side number all come from side_of_pier, including the alert state when no
	// side is on.
	side_of_pier_view view = side_of_pier(property);
	emit set_text(m_mount_side_of_pier_label, view.text);
	emit set_widget_state(m_mount_side_of_pier_label, view.state);
	emit set_dome_side_of_pier(view.side);
}

// The three mount switches: enabled, the property's state, then the rule.
static void show_mount_switch(ImagerWindow *window, QCheckBox *box, mount_switch_kind kind, indigo_property *property) {
	indigo_debug("change %s", property->name);
	mount_switch_view view = mount_switch(kind, property);
	// Enabling comes first, so a box disabled by the deletion reset becomes usable again once its
	// property returns.
	emit window->set_enabled(box, true);
	emit window->set_widget_state(box, property->state);
	emit window->set_checkbox_state(box, view.check_state);
	// A null text (tracking while busy) leaves the box's current text in place.
	if (view.text)
		emit window->set_text(box, QString::fromUtf8(view.text));
}

void ImagerWindow::update_mount_park(indigo_property *property) {
	show_mount_switch(this, m_mount_park_cbox, MOUNT_SWITCH_PARK, property);
}

void ImagerWindow::update_mount_home(indigo_property *property) {
	show_mount_switch(this, m_mount_home_cbox, MOUNT_SWITCH_HOME, property);
}

void ImagerWindow::update_mount_tracking(indigo_property *property) {
	show_mount_switch(this, m_mount_track_cbox, MOUNT_SWITCH_TRACKING, property);
}

void ImagerWindow::update_agent_set_host_time(indigo_property *property) {
	indigo_debug("change %s", property->name);
	emit set_enabled(m_mount_sync_time_cbox, true);
	bool on = false;
	// Without a MOUNT item the box is unchecked; when several are present, the last MOUNT item
	// decides.
	for (int i = 0; i < property->count; i++)
		if (is_item(property->items[i], "MOUNT"))
			on = property->items[i].sw.value;
	emit set_checkbox_state(m_mount_sync_time_cbox, on ? 2 : 0);
}

void ImagerWindow::update_mount_slew_rate(indigo_property *property) {
	indigo_debug("change %s", property->name);
	// The box order must match the rate order of slew_rate_index: GUIDE, CENTERING, FIND, MAX.
	QCheckBox *boxes[] = { m_mount_guide_rate_cbox, m_mount_center_rate_cbox, m_mount_find_rate_cbox, m_mount_max_rate_cbox };
	// All boxes are cleared first, so a rate that was switched off does not stay checked.
	for (QCheckBox *box : boxes) {
		emit set_enabled(box, true);
		emit set_checkbox_state(box, 0);
	}
	int rate = slew_rate_index(property);
	// A result of -1 (no rate on) leaves all four boxes unchecked.
	if (rate >= 0)
		emit set_checkbox_state(boxes[rate], 2);
}

void ImagerWindow::update_gps_geographic_coordinates(indigo_property *property) {
	indigo_debug("change %s", property->name);
	double latitude = 0, longitude = 0, elevation = 0;
	for (int i = 0; i < property->count; i++) {
		const indigo_item &item = property->items[i];
		if (is_item(item, "LATITUDE"))
			latitude = item.number.value;
		else if (is_item(item, "LONGITUDE"))
			longitude = item.number.value;
		else if (is_item(item, "ELEVATION"))
			elevation = item.number.value;
	}
	emit set_text(m_gps_longitude_label, text_of(mount_degree_text(longitude)));
	emit set_text(m_gps_latitude_label, text_of(mount_degree_text(latitude)));
	// Elevation shows up to six significant digits, so 1234.5678 becomes 1234.57.
	emit set_text(m_gps_elevation_label, QString::number(elevation, 'g', 6));
	emit set_widget_state(m_gps_longitude_label, property->state);
	emit set_widget_state(m_gps_latitude_label, property->state);
	emit set_widget_state(m_gps_elevation_label, property->state);
}

void ImagerWindow::update_geographic_coordinates(indigo_property *property) {
	indigo_debug("change %s", property->name);
	bool latitude_sent = false;
	for (int i = 0; i < property->count; i++) {
		const indigo_item &item = property->items[i];
		if (is_item(item, "LONGITUDE")) {
			// The label shows the current value, while the input shows the target in the typed
			// d:mm:ss.s form.
			emit set_text(m_site_longitude_label, text_of(mount_degree_text(item.number.value)));
			emit set_widget_state(m_site_longitude_label, property->state);
			emit set_lineedit_text(m_site_longitude_input, text_of(mount_sexagesimal(item.number.target, "%d:%02d:%04.1f")));
		} else if (is_item(item, "LATITUDE")) {
			emit set_text(m_site_latitude_label, text_of(mount_degree_text(item.number.value)));
			emit set_widget_state(m_site_latitude_label, property->state);
			emit set_lineedit_text(m_site_latitude_input, text_of(mount_sexagesimal(item.number.target, "%d:%02d:%04.1f")));
			// Only the first LATITUDE item goes to the dome, even if the property repeats it.
			if (!latitude_sent)
				emit set_dome_latitude(item.number.value);
			latitude_sent = true;
		}
	}
}

// The site inputs are the user's only while the host is the source.
void ImagerWindow::update_site_data_source(indigo_property *property) {
	// Both inputs are disabled when HOST is off or absent.
	bool host = false;
	for (int i = 0; i < property->count; i++)
		if (is_item(property->items[i], "HOST"))
			host = property->items[i].sw.value;
	emit set_enabled(m_site_latitude_input, host);
	emit set_enabled(m_site_longitude_input, host);
}

static void show_utc_time(ImagerWindow *window, QLabel *label, indigo_property *property) {
	indigo_debug("change %s", property->name);
	// Only TIME items write text. Without one, the label keeps its old text but still takes the
	// property's state.
	for (int i = 0; i < property->count; i++)
		if (is_item(property->items[i], "TIME"))
			emit window->set_text(label, QString::fromUtf8(indigo_get_text_item_value(&property->items[i])));
	emit window->set_widget_state(label, property->state);
}

void ImagerWindow::update_gps_utc_time(indigo_property *property) {
	show_utc_time(this, m_gps_utc_time_label, property);
}

void ImagerWindow::update_mount_utc_time(indigo_property *property) {
	show_utc_time(this, m_site_utc_time_label, property);
}

void ImagerWindow::update_gps_status(indigo_property *property) {
	indigo_debug("change %s", property->name);
	int state = 0;
	const indigo_item *item = gps_status_item(property, &state);
	// When every light is idle, or the property has no items, the label keeps its previous text
	// and state.
	if (!item)
		return;
	// The label shows the item's label, not its name.
	emit set_text(m_gps_status_label, QString::fromUtf8(item->label));
	emit set_widget_state(m_gps_status_label, state);
}

// Gathers the imager's features and batch and the scripting agent's flipper
// state, whichever of them the property is, the others from the cache.
void ImagerWindow::update_meridian_flip_label(indigo_property *property) {
	if (!m_meridian_flip_label)
		return;
	// Any of the three may stay null; meridian_flip_text shows OFF when the flipper is missing or
	// the feature is off.
	const indigo_property *features = nullptr, *batch = nullptr, *flipper = nullptr;
	char scripting[INDIGO_NAME_SIZE] = "", imager[INDIGO_NAME_SIZE] = "";
	// Without a selected scripting agent no flipper is looked up, so the summary reads OFF.
	bool have_scripting = get_selected_scripting_agent(scripting);
	if (strcmp(property->name, "AGENT_PROCESS_FEATURES") == 0) {
		features = property;
		// The batch and features are looked up on the same device as the property that changed.
		batch = property_cache::get(property->device, "AGENT_IMAGER_BATCH");
		flipper = have_scripting ? property_cache::get(scripting, "FLIPPER_STATE") : nullptr;
	} else if (strcmp(property->name, "AGENT_IMAGER_BATCH") == 0) {
		batch = property;
		features = property_cache::get(property->device, "AGENT_PROCESS_FEATURES");
		flipper = have_scripting ? property_cache::get(scripting, "FLIPPER_STATE") : nullptr;
	} else if (strcmp(property->name, "FLIPPER_STATE") == 0) {
		flipper = property;
		// When the flipper changes, the imager properties come from the selected imager agent, if
		// there is one.
		if (get_selected_imager_agent(imager)) {
			features = property_cache::get(imager, "AGENT_PROCESS_FEATURES");
			batch = property_cache::get(imager, "AGENT_IMAGER_BATCH");
		}
	}
	// For any other property name all three stay null and the label shows OFF.
	emit set_text(m_meridian_flip_label, text_of(meridian_flip_text(features, batch, flipper)));
}

// The deletion reset: a named property resets its own widgets, an empty name
// (the whole device) every widget of the agent's kind.
void ImagerWindow::reset_telescope_widgets(agent_kind kind, const char *property) {
	// deletion_rule decides, for each property name, whether this deletion covers it; each block
	// below runs only when it does.
	auto gone = [property](const char *name) { return deletion_rule(property, name); };
	// The imager's meridian-flip reset runs before the mount-only return, because the batch
	// belongs to the imager agent.
	if (kind == AGENT_IMAGER && gone("AGENT_IMAGER_BATCH") && m_meridian_flip_label)
		emit set_text(m_meridian_flip_label, "Meridian flip: <b>OFF</b>");
	// Nothing else is reset when the mount tab was never built.
	if (kind != AGENT_MOUNT || !m_mount_agent_select)
		return;
	// Dome and rotator widgets are reset for the same property name before the mount rows.
	reset_dome_rotator_widgets(property);
	const QString zero_degrees = text_of(mount_degree_text(0));
	const QString zero_dms = text_of(mount_sexagesimal(0, "%d:%02d:%04.1f"));
	if (gone("AGENT_ABORT_PROCESS"))
		emit set_widget_state(m_mount_abort_button, INDIGO_OK_STATE);
	if (gone("MOUNT_EQUATORIAL_COORDINATES")) {
		// The LCDs get literal zero texts laid out like the equatorial updater's formats, and the
		// stored position is zeroed with them.
		emit set_lcd(m_mount_ra_lcd, "0: 00:00.0", INDIGO_IDLE_STATE);
		emit set_lcd(m_mount_dec_lcd, "0' 00 00.0", INDIGO_IDLE_STATE);
		m_mount_ra = 0;
		m_mount_dec = 0;
		// The target inputs are emptied, so the next define fills them again.
		emit set_text(m_mount_ra_input, QString());
		emit set_text(m_mount_dec_input, QString());
	}
	if (gone("MOUNT_HORIZONTAL_COORDINATES")) {
		// The LST and transit labels are reset along with the horizontal coordinates. The first
		// two take zero degrees and the other two a zero time.
		QLabel *labels[] = { m_mount_az_label, m_mount_alt_label, m_mount_lst_label, m_mount_transit_label };
		for (int i = 0; i < 4; i++) {
			emit set_text(labels[i], i < 2 ? zero_degrees : text_of(mount_sexagesimal(0, "%d:%02d:%02d")));
			emit set_widget_state(labels[i], INDIGO_IDLE_STATE);
		}
		// The transit tooltip is emptied as well.
		emit set_tooltip(m_mount_transit_label, QString());
	}
	// Pointers to members let one loop set each switch box back to its idle text, unchecked and
	// disabled.
	static const struct {
		const char *property, *text;
		QCheckBox *ImagerWindow::*box;
	} switches[] = {
		{ "MOUNT_PARK", "Park", &ImagerWindow::m_mount_park_cbox },
		{ "MOUNT_HOME", "Go home", &ImagerWindow::m_mount_home_cbox },
		{ "MOUNT_TRACKING", "Tracking", &ImagerWindow::m_mount_track_cbox },
	};
	for (const auto &s : switches) {
		if (!gone(s.property))
			continue;
		emit set_checkbox_state(this->*s.box, 0);
		emit set_text(this->*s.box, QString::fromUtf8(s.text));
		emit set_enabled(this->*s.box, false);
	}
	if (gone("MOUNT_SLEW_RATE")) {
		for (QCheckBox *box : { m_mount_guide_rate_cbox, m_mount_center_rate_cbox, m_mount_find_rate_cbox, m_mount_max_rate_cbox }) {
			emit set_enabled(box, false);
			emit set_checkbox_state(box, 0);
		}
	}
	if (gone("MOUNT_SIDE_OF_PIER")) {
		emit set_text(m_mount_side_of_pier_label, "Side of pier: Unknown");
		emit set_widget_state(m_mount_side_of_pier_label, INDIGO_IDLE_STATE);
		emit set_dome_side_of_pier(0);
	}
	// GPS latitude and longitude reset to the colon form, not to the degree form their updater
	// writes.
	if (gone("GPS_GEOGRAPHIC_COORDINATES")) {
		for (QLabel *label : { m_gps_latitude_label, m_gps_longitude_label }) {
			emit set_text(label, zero_dms);
			emit set_widget_state(label, INDIGO_IDLE_STATE);
		}
		emit set_text(m_gps_elevation_label, "0");
		emit set_widget_state(m_gps_elevation_label, INDIGO_IDLE_STATE);
	}
	if (gone("GPS_UTC_TIME")) {
		emit set_text(m_gps_utc_time_label, QString());
		emit set_widget_state(m_gps_utc_time_label, INDIGO_IDLE_STATE);
	}
	if (gone("GPS_STATUS")) {
		emit set_text(m_gps_status_label, "Unknown");
		emit set_widget_state(m_gps_status_label, INDIGO_IDLE_STATE);
	}
	if (gone("GEOGRAPHIC_COORDINATES")) {
		for (QLabel *label : { m_site_latitude_label, m_site_longitude_label }) {
			emit set_text(label, zero_dms);
			emit set_widget_state(label, INDIGO_IDLE_STATE);
		}
		// The site inputs are emptied and disabled; update_site_data_source enables them again.
		for (QLineEdit *input : { m_site_latitude_input, m_site_longitude_input }) {
			emit set_lineedit_text(input, QString());
			emit set_enabled(input, false);
		}
	}
	if (gone("MOUNT_UTC_TIME")) {
		emit set_text(m_site_utc_time_label, QString());
		emit set_widget_state(m_site_utc_time_label, INDIGO_IDLE_STATE);
	}
	// The host-time box stays unchecked and disabled until update_agent_set_host_time enables it.
	if (gone("AGENT_SET_HOST_TIME")) {
		emit set_checkbox_state(m_mount_sync_time_cbox, 0);
		emit set_enabled(m_mount_sync_time_cbox, false);
	}
}
