// Property dispatch: definitions, changes and deletions reach the window here
// on the GUI thread. Servers get their agents loaded and their version
// checked; agents join their selectors; properties of the selected agents
// run the rows of the dispatch table. Device writes leave through the
// per-agent queues, never from this thread.
#include "imager_window.h"

#include <stdlib.h>
#include <string.h>

#include <QComboBox>
#include <QMutexLocker>
#include <QTabWidget>
#include <QThread>

#include "device_write_queue.h"
#include "imager_config.h"
#include "property_cache.h"
#include "related_agents.h"
#include "sequence_item_model.h"
#include "server_rules.h"
#include "solver_switch.h"

static const selected_agent_kind selector_of_agent[] = {
	SELECTED_IMAGER_AGENT, SELECTED_GUIDER_AGENT, SELECTED_MOUNT_AGENT, SELECTED_SOLVER_AGENT, SELECTED_SCRIPTING_AGENT
};

void ImagerWindow::track_selector(selector_slot slot, QComboBox *combo) {
	if (slot >= 0 && slot < SELECTOR_SLOTS)
		m_selectors[slot] = combo;
}

void ImagerWindow::on_property_define(indigo_property *property, char *message) {
	property_define(property, message);
	property_cache::create(property);
	// Solver agent switch: after the cache holds the list.
	if (is_server_device(property->device) && strcmp(property->name, "DRIVERS") == 0)
		solver_switch().server_drivers_defined(property);
	char solver[INDIGO_NAME_SIZE] = "";
	if (!get_selected_solver_agent(solver))
		return;
	indigo_debug("SELECTED SOLVER AGENT = %s", solver);
	if (strcmp(property->name, "FILTER_RELATED_AGENT_LIST") == 0 && strcmp(property->device, solver) == 0)
		relate_defined_solver(solver);
}

// A solver's list arrived: the selected mount becomes its partner, and its
// camera is the imager of a running sequence, else the stored image source.
// The changes go through the solver's queue in this order.
void ImagerWindow::relate_defined_solver(const char *solver) {
	char mount[INDIGO_NAME_SIZE] = "", imager[INDIGO_NAME_SIZE] = "", scripting[INDIGO_NAME_SIZE] = "";
	get_selected_mount_agent(mount);
	get_selected_imager_agent(imager);
	get_selected_scripting_agent(scripting);
	if (*mount)
		set_related_agent(solver, mount);
	bool cached = false;
	if (*scripting && *imager && property_cache::copy_busy(scripting, "SEQUENCE_STATE", &cached))
		change_solver_related_agent(imager);
	else
		apply_solver_source_relation();
}

void ImagerWindow::property_define(indigo_property *property, char *) {
	memset(m_selection, 0, sizeof(m_selection));
	indigo_debug("[PROPERTY DEFINE] %s(): %s.%s\n", "property_define", property->device, property->name);
	if (is_server_device(property->device)) {
		server_define(property);
		return;
	}
	register_agent(property->device);
	config_define(property); // configuration profiles
	agent_kind kind = AGENT_NONE;
	if (!selection_scan(property->device, &kind))
		return;
	run_rows(property, kind, ON_DEFINE);
	if (kind == AGENT_SOLVER)
		solver_property(property, ON_DEFINE);
}

// LOAD once per server, INFO's version warning on the first definition.
void ImagerWindow::server_define(indigo_property *property) {
	if (strcmp(property->name, "LOAD") == 0) {
		if (property_cache::get(property->device, "LOAD"))
			return;
		bool load[SERVER_DRIVERS];
		server_drivers_to_load(property_cache::get(property->device, "DRIVERS"), load);
		if (!m_known_servers.contains(property->device))
			m_known_servers.append(property->device);
		start_driver_load(property->device, load);
		return;
	}
	if (strcmp(property->name, "INFO") == 0) {
		on_tab_changed(m_tools_tabbar ? m_tools_tabbar->currentIndex() : 0);
		indigo_item *item = property_cache::get_item(property, "VERSION");
		const char *version = item ? item->text.value : "";
		if (indigo_version_recent_enough(version) || property_cache::get(property->device, "INFO"))
			return;
		char text[512];
		snprintf(text, sizeof(text), "WARNING: Some features will not work on '%.127s' running Indigo %.200s as Zel requires 3.0-5 or newer!", property->device, version);
		window_log(text, INDIGO_BUSY_STATE);
	}
}

// The five agents load in a fixed order; loads of all servers share one lock.
void ImagerWindow::start_driver_load(const char *server, const bool load[SERVER_DRIVERS]) {
	std::string name = server;
	std::vector<const char *> drivers;
	for (int i = 0; i < SERVER_DRIVERS; i++)
		if (load[i])
			drivers.push_back(server_driver_names[i]);
	queue_device_write(name, [name, drivers]() {
		static QMutex load_mutex;
		QMutexLocker lock(&load_mutex);
		for (const char *driver : drivers) {
			const char *item = "DRIVER";
			indigo_change_text_property(nullptr, name.c_str(), "LOAD", 1, &item, &driver);
		}
	});
}

void ImagerWindow::register_agent(const char *device) {
	agent_kind kind = agent_kind_of(device);
	if (kind < AGENT_IMAGER || kind > AGENT_SCRIPTING)
		return;
	QComboBox *combo = m_agent_combo[selector_of_agent[kind]];
	if (combo)
		on_add_combobox_item(combo, QString::fromUtf8(device), QString::fromUtf8(device));
}

// Fills the buffers of the kinds up to the device's own; false when the
// device is no selected agent of any kind the window shows.
bool ImagerWindow::selection_scan(const char *device, agent_kind *kind) {
	typedef bool (ImagerWindow::*getter)(char *) const;
	static const getter getters[] = {
		&ImagerWindow::get_selected_imager_agent, &ImagerWindow::get_selected_guider_agent,
		&ImagerWindow::get_selected_mount_agent, &ImagerWindow::get_selected_solver_agent,
		&ImagerWindow::get_selected_scripting_agent
	};
	agent_kind own = agent_kind_of(device);
	for (int k = AGENT_IMAGER; k <= AGENT_SCRIPTING; k++) {
		if ((this->*getters[k])(m_selection[k]) && own == k) {
			*kind = own;
			return strncmp(device, m_selection[k], INDIGO_NAME_SIZE) == 0;
		}
	}
	// The configuration dialog's agent comes with the dialog.
	return false;
}

void ImagerWindow::run_rows(indigo_property *property, agent_kind kind, dispatch_event event) {
	for (const dispatch_row *row : find_dispatch_rows(kind, property->name, event)) {
		// (the focus and guide tabs' resets name their own rules)
		if (event == ON_DELETE && row->updater != UPDATE_FOCUS && row->updater != UPDATE_GUIDER)
			deletion_rule(property->name, row->property);
		switch (row->updater) {
		case UPDATE_SELECTOR: run_selector_row(*row, property, event); break;
		case UPDATE_IMAGE_FILE: image_file_changed(property); break;
		case UPDATE_MOUNT: run_mount_row(row->widget, property, event == ON_DEFINE); break;   // telescope tab
		case UPDATE_FOCUS: run_focus_row(row, property, event); break;
		case UPDATE_CAPTURE: run_capture_row(property, row->widget, event); break;   // capture tab
		case UPDATE_SEQUENCE: run_sequence_row(property, row->widget, event); break;   // sequence tab
		case UPDATE_GUIDER: run_guider_row(row->widget, property, event); break;   // guide tab
		case UPDATE_PREVIEW_MODE: {
			bool on = row->widget == PREVIEW_ROW_IMAGER ? conf.preview_mode > 3 : conf.preview_mode != 0;
			change_ccd_preview(property->device, write_values{ {}, {}, {}, on ? "ENABLED" : "DISABLED" });
			break;
		}
		}
	}
}

// Fill on definition (and, for the dithering strategies only, on change),
// select on change, clear on deletion; the sequence action's options follow.
void ImagerWindow::run_selector_row(const dispatch_row &row, indigo_property *property, dispatch_event event) {
	if (event == ON_DELETE) {
		clear_selector_row(row);
		return;
	}
	QComboBox *combo = m_selectors[row.widget];
	bool refill = event == ON_DEFINE || row.widget == SELECTOR_DITHERING_STRATEGY;
	if (combo && refill)
		fill_combobox_from_switch(property, combo);
	else if (combo)
		select_combobox_from_switch(property, combo);
	if (row.action && event == ON_DEFINE)
		update_sequence_action_options(property, row.action);
	keep_capture_label(row.widget, property);
}

void ImagerWindow::clear_selector_row(const dispatch_row &row) {
	if (m_selectors[row.widget])
		emit clear_combobox(m_selectors[row.widget]);
	if (row.action)
		SequenceItemModel::instance().clearComboOptions(row.action, 0);
	keep_capture_label(row.widget, nullptr);
}

// The remote file name is known only while the file notice is ok.
void ImagerWindow::image_file_changed(indigo_property *property) {
	m_capture.remote_file.clear();
	if (property->state != INDIGO_OK_STATE)
		return;
	if (indigo_item *file = property_cache::get_item(property, "FILE"))
		m_capture.remote_file = QString::fromUtf8(file->text.value);
	update_ccd_image_file(property);
}

// The frame type and filter the file-name template reads: the label of the
// first item on (with none on, the last one stays), empty when the property
// went away.
void ImagerWindow::keep_capture_label(int selector, const indigo_property *property) {
	QString *kept = selector == SELECTOR_FRAME_TYPE ? &m_capture.frame_type : selector == SELECTOR_FILTER ? &m_capture.filter : nullptr;
	if (!kept)
		return;
	if (!property)
		kept->clear();
	for (int i = 0; property && i < property->count; i++) {
		if (property->items[i].sw.value) {
			*kept = QString::fromUtf8(property->items[i].label);
			break;
		}
	}
}

void ImagerWindow::on_property_change(indigo_property *property, char *) {
	property_change(property);
	// Stored whatever the scan says, so the cache never goes stale.
	property_cache::create(property);
	if (is_server_device(property->device) && strcmp(property->name, "DRIVERS") == 0)
		continue_solver_driver_switch(property);
	if (!m_solver_relation_deferred || property->state == INDIGO_BUSY_STATE)
		return;
	if (strcmp(property->name, "AGENT_PLATESOLVER_WCS") && strcmp(property->name, "AGENT_PLATESOLVER_PA_STATE"))
		return;
	char solver[INDIGO_NAME_SIZE] = "";
	if (get_selected_solver_agent(solver) && strcmp(solver, property->device) == 0)
		apply_solver_source_relation();
}

void ImagerWindow::property_change(indigo_property *property) {
	memset(m_selection, 0, sizeof(m_selection));
	indigo_debug("[PROPERTY CHANGE] %s(): %s.%s\n", "on_property_change", property->device, property->name);
	config_change(property); // configuration profiles
	agent_kind kind = AGENT_NONE;
	if (is_server_device(property->device) || !selection_scan(property->device, &kind))
		return;
	run_rows(property, kind, ON_CHANGE);
	if (kind == AGENT_SOLVER)
		solver_property(property, ON_CHANGE);
}

// Owns the header-only copy. The bridge has already dropped the cache entry
// inside the layer's delete callback; dropping it again is harmless.
void ImagerWindow::on_property_delete(indigo_property *property, char *) {
	if (!property)
		return;
	bool known = agent_kind_of(property->device) != AGENT_NONE || is_server_device(property->device);
	if (known) {
		property_delete(property);
		if (property->name[0] == 0 && is_server_device(property->device))
		{
			m_known_servers.removeAll(QString::fromUtf8(property->device));
			forget_server(property->device);
		}
		if (property->name[0] == 0 || strcmp(property->name, "INFO") == 0) {
			on_tab_changed(m_tools_tabbar ? m_tools_tabbar->currentIndex() : 0);
			remove_from_agent_selectors(property->device);
		}
	}
	property_cache::remove(property);
	free(property);
}

void ImagerWindow::property_delete(indigo_property *property) {
	memset(m_selection, 0, sizeof(m_selection));
	indigo_debug("[REMOVE REMOVE REMOVE REMOVE REMOVE] %s.%s\n", property->device, property->name);
	agent_kind kind = AGENT_NONE;
	bool selected = selection_scan(property->device, &kind);
	// The scan ends the deletion for a device of no kind shown, unless the
	// configuration dialog has an agent; an agent of a kind not chosen goes on
	// and meets no rule.
	char config[INDIGO_NAME_SIZE] = "";
	bool config_agent = get_config_dialog_agent(config) && config[0];
	if (kind == AGENT_NONE && agent_kind_of(property->device) != AGENT_CONFIGURATION && !config_agent)
		return;
	indigo_debug("[REMOVE REMOVE REMOVE REMOVE] %s.%s\n", property->device, property->name);
	config_delete(property); // configuration profiles
	if (!selected)
		return;
	if (kind == AGENT_SOLVER && property->name[0] == 0)
		m_solver_relation_deferred = false;
	reset_telescope_widgets(kind, property->name);   // telescope tab
	reset_sequence_widgets(kind, property->name);    // sequence tab
	if (kind == AGENT_SOLVER)
		solver_property_delete(property);
	if (property->name[0]) {
		run_rows(property, kind, ON_DELETE);
		return;
	}
	// Whole device: every selector of the kind; the dithering list comes from
	// the guider but goes with the imager.
	for (const dispatch_row &row : dispatch_rows())
		if (row.agent == kind && (row.events & ON_DELETE) && row.updater == UPDATE_SELECTOR && row.widget != SELECTOR_DITHERING_STRATEGY &&
			deletion_rule(property->name, row.property))
			clear_selector_row(row);
	if (kind == AGENT_IMAGER && m_selectors[SELECTOR_DITHERING_STRATEGY] && deletion_rule(property->name, "AGENT_GUIDER_DITHERING_STRATEGY"))
		emit clear_combobox(m_selectors[SELECTOR_DITHERING_STRATEGY]);
	if (kind == AGENT_IMAGER)
		reset_focus_widgets(nullptr);
	if (kind == AGENT_GUIDER)
		reset_guider_widgets(nullptr);   // guide tab
	// Capture tab: every row of the kind resets its widgets.
	for (const dispatch_row &row : dispatch_rows())
		if (row.agent == kind && row.updater == UPDATE_CAPTURE && (row.events & ON_DELETE) && deletion_rule(property->name, row.property))
			run_capture_row(property, row.widget, ON_DELETE);
}

void ImagerWindow::reset_agent_widgets(const char *device) {
	if (!device)
		return;
	QByteArray name(device, (int)strnlen(device, INDIGO_NAME_SIZE - 1));
	auto reset = [this, name]() {
		indigo_property *record = (indigo_property *)calloc(1, sizeof(indigo_property));
		if (!record)
			return;
		memcpy(record->device, name.constData(), (size_t)name.size());
		property_delete(record);
		free(record);
	};
	if (QThread::currentThread() == thread())
		reset();
	else
		QMetaObject::invokeMethod(this, reset, Qt::QueuedConnection);
}

void ImagerWindow::remove_from_agent_selectors(const char *device) {
	static const char *const kinds[] = { "imager", "guider", "mount", "solver", "scripting" };
	QString name = QString::fromUtf8(device);
	for (int k = 0; k < SELECTED_AGENT_KINDS; k++) {
		QComboBox *combo = m_agent_combo[k];
		int index = combo ? combo->findData(name) : -1;
		if (index < 0) {
			indigo_debug("[NOT FOUND %s agent] %s\n", kinds[k], device);
			continue;
		}
		bool current = combo->currentIndex() == index;
		emit remove_combobox_item(combo, index);
		if (current) {
			emit set_combobox_current_index(combo, 0);
			refresh_selected_agent((selected_agent_kind)k);
		}
		indigo_debug("[REMOVE %s agent] %s\n", kinds[k], device);
	}
}
