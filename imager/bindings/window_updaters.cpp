// The common updaters that several dispatch rows share: the remote image
// file notice, the camera temperature and the pause button. GUI thread;
// widgets change through the UI-update signals.
#include "imager_window.h"

#include <stdio.h>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>

#include "client_match.h"
#include "imager_config.h"

void ImagerWindow::update_ccd_image_file(indigo_property *property) {
	for (int i = 0; i < property->count; i++) {
		if (!client_match_item(&property->items[i], "FILE"))
			continue;
		// The log takes plain text (server text is never markup), so the
		// marker is the symbol alone.
		const char *marker = conf.preview_mode <= 3 ? "●" : "◉";
		char message[4196];
		snprintf(message, sizeof(message), "%s Image saved remotely as: '%s'", marker, property->items[i].text.value);
		window_log(message, INDIGO_OK_STATE);
		return;
	}
}

// On a change only the enabled state of the target follows the permission,
// so the user's entry is not overwritten by the device's running target.
void ImagerWindow::update_ccd_temperature(indigo_property *property, QLineEdit *current, QDoubleSpinBox *target, bool define) {
	indigo_debug("change %s", property->name);
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (!client_match_item(item, "TEMPERATURE"))
			continue;
		indigo_debug("change %s = %f", item->name, item->number.value);
		if (target && define) {
			emit_configure_double_spinbox(item, property->perm, target);
			emit set_spinbox_value(target, item->number.target);
		} else if (target) {
			emit_configure_double_spinbox(nullptr, property->perm, target);
		}
		if (current) {
			char text[512];
			snprintf(text, sizeof(text), "%.1f", item->number.value);
			emit set_text(current, QString::fromUtf8(text));
			emit set_widget_state(current, property->state);
		}
	}
}

void ImagerWindow::update_agent_pause_process(indigo_property *property, QPushButton *button) {
	indigo_debug("Set %s.%s -> state %d", property->device, property->name, property->state);
	if (!button)
		return;
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (!client_match_item(item, "PAUSE_WAIT"))
			continue;
		if (property->state == INDIGO_BUSY_STATE && item->sw.value) {
			emit set_text(button, QString("Resume"));
			button->setStyleSheet("*:enabled {background-color: #343422;} *:!enabled {background-color: #323222;}");
		} else {
			emit set_text(button, QString("Pause"));
			button->setStyleSheet("*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}");
		}
	}
}
