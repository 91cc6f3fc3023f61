// Configuration profiles: the configuration dialog, its requests sent to the
// Configuration Agent in the agent's write queue, the dialog filled from the
// agent's properties, and the Settings menu's choice of the agent that
// belongs to the selected imager agent's host.
#include "imager_window.h"

#include <string.h>

#include "device_write_queue.h"
#include "sequence_item_model.h"
#include "server_rules.h"

// Configuration names become item names: longer ones are refused, never cut.
static bool config_names_fit(ImagerWindow *window, const char *request, const QByteArray &agent, const QByteArray &name) {
	if (agent.size() < INDIGO_NAME_SIZE && name.size() < INDIGO_NAME_SIZE)
		return true;
	const QByteArray &bad = agent.size() < INDIGO_NAME_SIZE ? name : agent;
	QString text = QString("Can not %1 configuration: '%2' is longer than %3 bytes").arg(request).arg(QString::fromUtf8(bad)).arg(INDIGO_NAME_SIZE - 1);
	window->window_log(text.toUtf8().constData(), INDIGO_ALERT_STATE);
	return false;
}

// Asks the agent's server for these properties of the agent again, after the
// writes already queued for it.
static void queue_enumerate(const std::string &agent, std::vector<const char *> names) {
	queue_device_write(agent, [agent, names]() {
		for (const char *name : names) {
			indigo_property request = {};
			snprintf(request.device, sizeof(request.device), "%s", agent.c_str());
			snprintf(request.name, sizeof(request.name), "%s", name);
			indigo_enumerate_properties(nullptr, &request);
		}
	});
}

void ImagerWindow::on_load_config(ConfigItem item) {
	QByteArray agent = item.agent.toUtf8(), name = item.name.toUtf8();
	indigo_debug("[LOAD CONFIG] %s, %d\n", agent.constData(), item.unload_drivers);
	if (!config_names_fit(this, "load", agent, name))
		return;
	write_values unload, load;
	unload.switches = { item.unload_drivers };
	load.item = name.toStdString();
	change_agent_config_unload(agent.constData(), unload);
	change_agent_config_load(agent.constData(), load);
}

void ImagerWindow::on_save_config(ConfigItem item) {
	QByteArray agent = item.agent.toUtf8(), name = item.name.toUtf8();
	indigo_debug("[SAVE CONFIG] %s, %d\n", agent.constData(), item.autosave);
	if (!config_names_fit(this, "save", agent, name))
		return;
	write_values autosave, save;
	autosave.switches = { item.autosave };
	save.texts = { name.toStdString() };
	change_agent_config_autosave(agent.constData(), autosave);
	change_agent_config_save(agent.constData(), save);
}

void ImagerWindow::on_delete_config(ConfigItem item) {
	QByteArray agent = item.agent.toUtf8(), name = item.name.toUtf8();
	indigo_debug("[DELETE CONFIG] %s, %d\n", agent.constData(), item.autosave);
	if (!config_names_fit(this, "remove", agent, name))
		return;
	write_values remove;
	remove.texts = { name.toStdString() };
	change_agent_config_remove(agent.constData(), remove);
	queue_enumerate(agent.toStdString(), { "AGENT_CONFIG_LAST_CONFIG" });
}

void ImagerWindow::on_config_agent_changed(QString agent) {
	QByteArray name = agent.toUtf8();
	if (name.isEmpty() || name.size() >= INDIGO_NAME_SIZE)
		return;
	queue_enumerate(name.toStdString(), { "AGENT_CONFIG_LOAD", "AGENT_CONFIG_LAST_CONFIG", "AGENT_CONFIG_SETUP" });
}

bool ImagerWindow::get_config_dialog_agent(char *agent) const {
	if (!m_config_dialog || !agent)
		return false;
	snprintf(agent, INDIGO_NAME_SIZE, "%s", m_config_dialog->currentAgent().toUtf8().constData());
	return true;
}

// The configuration agent of the selected imager agent's host: with a host
// suffix "Configuration Agent <suffix>", then the same with a lower-case a;
// without one "Configuration Agent", or "Configuration agent" when only that
// one is listed.
void ImagerWindow::select_service_config_agent() {
	char imager[INDIGO_NAME_SIZE] = "";
	get_selected_imager_agent(imager);
	const char *at = strchr(imager, '@');
	if (at && at > imager) {
		QString suffix = QString::fromUtf8(at).trimmed();
		QString upper = "Configuration Agent " + suffix;
		emit m_config_dialog->setActiveAgent(upper);
		indigo_debug("CONFIG: %s\n", upper.toUtf8().constData());
		emit m_config_dialog->setActiveAgent("Configuration agent " + suffix);
		return;
	}
	emit m_config_dialog->setActiveAgent("Configuration Agent");
	if (m_config_dialog->currentAgent() != "Configuration Agent")
		emit m_config_dialog->setActiveAgent("Configuration agent");
}

void ImagerWindow::on_service_config_act() {
	select_service_config_agent();
	m_config_dialog->show();
	m_config_dialog->raise();
	m_config_dialog->activateWindow();
}

// The dialog's lists follow its current agent's properties.
static bool is_config_agent(const char *device) {
	return agent_kind_of(device) == AGENT_CONFIGURATION;
}

void ImagerWindow::config_define(indigo_property *property) {
	if (!m_config_dialog || !is_config_agent(property->device))
		return;
	if (strcmp(property->name, "AGENT_CONFIG_SETUP") == 0) {
		ConfigItem item;
		read_agent_config_setup(property, &item);
		emit m_config_dialog->addAgent(item);
	}
	char current[INDIGO_NAME_SIZE] = "";
	if (!get_config_dialog_agent(current) || strcmp(current, property->device) != 0)
		return;
	if (strcmp(property->name, "AGENT_CONFIG_LOAD") == 0) {
		emit m_config_dialog->clearConfigs();
		QStringList names;
		for (int i = 0; i < property->count; i++) {
			names.append(QString::fromUtf8(property->items[i].name));
			emit m_config_dialog->addConfig(names.last());
		}
		SequenceItemModel::instance().setComboOptions("load_config", 0, names);
	} else if (strcmp(property->name, "AGENT_CONFIG_LAST_CONFIG") == 0) {
		config_change(property);
	}
}

void ImagerWindow::config_change(indigo_property *property) {
	if (!m_config_dialog || !is_config_agent(property->device))
		return;
	if (strcmp(property->name, "AGENT_CONFIG_SETUP") == 0) {
		ConfigItem item;
		read_agent_config_setup(property, &item);
		emit m_config_dialog->addAgent(item);
		return;
	}
	char current[INDIGO_NAME_SIZE] = "";
	if (strcmp(property->name, "AGENT_CONFIG_LAST_CONFIG") || !get_config_dialog_agent(current) || strcmp(current, property->device))
		return;
	if (property->count > 0)
		emit m_config_dialog->setActiveConfig(QString::fromUtf8(indigo_get_text_item_value(&property->items[0])));
	emit m_config_dialog->setState(property->state);
}

// The setup or the whole agent going: its lists go with it.
void ImagerWindow::config_delete(indigo_property *property) {
	if (!m_config_dialog || !is_config_agent(property->device))
		return;
	if (!deletion_rule(property->name, "AGENT_CONFIG_SETUP"))
		return;
	char current[INDIGO_NAME_SIZE] = "";
	if (get_config_dialog_agent(current) && strcmp(current, property->device) == 0)
		emit m_config_dialog->clearConfigs();
	emit m_config_dialog->removeAgent(QString::fromUtf8(property->device));
}
