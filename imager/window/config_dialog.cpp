// QConfigDialog: the agent and configuration lists, the options and the
// requests. Debug lines go to the INDIGO log.
#include "config_dialog.h"

#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "indigo_client.h"

// Fills a ConfigItem from an agent's property. Both flags start false, so a switch missing from
// the property reads as off, and items with any other name are ignored. The configuration name is
// always set to the fixed name here, whatever the property holds.
void read_agent_config_setup(indigo_property *property, ConfigItem *item) {
	item->agent = QString::fromUtf8(property->device);
	item->name = "Zel_default";
	item->autosave = false;
	item->unload_drivers = false;
	for (int i = 0; i < property->count; i++) {
		const indigo_item &it = property->items[i];
		if (strcmp(it.name, "AUTOSAVE_DEVICE_CONFIGS") == 0)
			item->autosave = it.sw.value;
		else if (strcmp(it.name, "UNLOAD_UNUSED_DRIVERS") == 0)
			item->unload_drivers = it.sw.value;
	}
}

static void debug_line(const char *format, const QString &text) {
	// The UTF-8 QByteArray is a temporary that lives until the end of the whole statement, so
	// constData stays valid while indigo_debug formats it.
	indigo_debug(format, text.toUtf8().constData());
}

// Shows its text while the resources hold no such icon.
static QToolButton *tool_button(const char *icon, const char *text, const char *tooltip) {
	QToolButton *button = new QToolButton;
	QIcon image(icon);
	// A file-backed icon that fails to load reports no available sizes, and in that case the
	// button falls back to the translated text label.
	if (image.availableSizes().isEmpty())
		button->setText(QObject::tr(text));
	else
		button->setIcon(image);
	button->setToolTip(QObject::tr(tooltip));
	return button;
}

QConfigDialog::QConfigDialog(QWidget *parent) : QDialog(parent) {
	// Registering ConfigItem lets signals that carry it, such as addAgent, be delivered through
	// queued connections, which copy their arguments.
	qRegisterMetaType<ConfigItem>("ConfigItem");
	setWindowTitle(tr("Configuration manager"));
	QFrame *frame = new QFrame;
	QGridLayout *grid = new QGridLayout(frame);

	QLabel *warning = new QLabel(tr("Warning: This feature is experimental"));
	warning->setStyleSheet("color: #E00000; font: 8pt;");
	warning->setToolTip(tr("<p>This feature is experimental and may change. Backward and forward compatibility is not guaranted for the time being.</p>"));
	grid->addWidget(warning, 0, 0, 1, 4);

	m_agent_select = new QComboBox;
	m_agent_select->setMinimumWidth(300);
	grid->addWidget(m_agent_select, 1, 0, 1, 4);

	QLabel *label = new QLabel(tr("Configuration:"));
	label->setStyleSheet("font-weight: bold;");
	grid->addWidget(label, 2, 0, 1, 4);
	m_config_select = new QComboBox;
	m_config_select->setEditable(true);
	m_config_select->setStyleSheet(CONFIG_STYLE_IDLE);
	grid->addWidget(m_config_select, 3, 0, 1, 2);
	m_save_button = tool_button(":resource/save.png", "Save", "<p>Save the current state to the selected configuration</p>");
	grid->addWidget(m_save_button, 3, 2);
	m_remove_button = tool_button(":resource/delete.png", "Remove", "<p>Remove selected configuration</p>");
	grid->addWidget(m_remove_button, 3, 3);

	m_autosave = new QCheckBox(tr("Save device profiles"));
	m_autosave->setToolTip(tr("<p>Save device specific properties to the selected profiles. If unchecked, device properties like gain, resolution etc., will not be saved.</p>"));
	grid->addWidget(m_autosave, 4, 0, 1, 4);
	m_unload_drivers = new QCheckBox(tr("Unload unused drivers"));
	m_unload_drivers->setToolTip(tr("<p>Unload all drivers not needed by the configuration being loaded</p>"));
	grid->addWidget(m_unload_drivers, 5, 0, 1, 4);

	m_buttons = new QDialogButtonBox;
	QPushButton *load = m_buttons->addButton(tr("Load"), QDialogButtonBox::ActionRole);
	QPushButton *close = m_buttons->addButton(tr("Close"), QDialogButtonBox::ActionRole);
	// Auto-default is turned off so that pressing Enter in the editable configuration box does not
	// trigger Load or Close.
	load->setAutoDefault(false);
	close->setAutoDefault(false);

	QVBoxLayout *layout = new QVBoxLayout(this);
	layout->addWidget(frame);
	layout->addWidget(m_buttons);

	// Every update arrives as a signal connected to this dialog's own slot. With Qt's automatic
	// connection type, a signal emitted from another thread is queued, and its slot runs on the
	// dialog's thread.
	connect(this, &QConfigDialog::addAgent, this, &QConfigDialog::onAddAgent);
	connect(this, &QConfigDialog::removeAgent, this, &QConfigDialog::onRemoveAgent);
	connect(this, &QConfigDialog::setActiveAgent, this, &QConfigDialog::onSetActiveAgent);
	connect(this, &QConfigDialog::setActiveConfig, this, &QConfigDialog::onSetActiveConfig);
	connect(this, &QConfigDialog::addConfig, this, &QConfigDialog::onAddConfig);
	connect(this, &QConfigDialog::removeConfig, this, &QConfigDialog::onRemoveConfig);
	connect(this, &QConfigDialog::clearAgents, this, &QConfigDialog::onClearAgents);
	connect(this, &QConfigDialog::clearConfigs, this, &QConfigDialog::onClearConfigs);
	connect(this, &QConfigDialog::setState, this, &QConfigDialog::onSetState);
	// The agent list uses currentIndexChanged, so code-driven changes also reach onAgentChangedCB
	// unless a QSignalBlocker is active, as it is in the add, remove and select slots.
	connect(m_agent_select, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QConfigDialog::onAgentChangedCB);
	connect(m_save_button, &QToolButton::clicked, this, &QConfigDialog::onSaveConfigCB);
	connect(m_remove_button, &QToolButton::clicked, this, &QConfigDialog::onRemoveConfigCB);
	connect(load, &QPushButton::clicked, this, &QConfigDialog::onLoadConfigCB);
	connect(close, &QPushButton::clicked, this, &QConfigDialog::onCloseCB);
}

QString QConfigDialog::currentAgent() const {
	return m_agent_select->currentText();
}

ConfigItem QConfigDialog::currentItem() const {
	ConfigItem item;
	item.agent = m_agent_select->currentText();
	// The configuration box is editable, so this returns whatever name is typed there, including
	// one not in the list, which is how a new configuration name reaches Save.
	item.name = m_config_select->currentText();
	item.autosave = m_autosave->isChecked();
	item.unload_drivers = m_unload_drivers->isChecked();
	return item;
}

void QConfigDialog::onSetActiveAgent(QString agentName) {
	// Agent entries store their name as item data, and findData matches on that data. An agent
	// that is not listed is ignored without a log line.
	int index = m_agent_select->findData(agentName);
	if (index < 0)
		return;
	debug_line("[SELECTING] %s\n", agentName);
	{
		// Told once, below.
		QSignalBlocker quiet(m_agent_select);
		m_agent_select->setCurrentIndex(index);
	}
	// Emitted even when the agent was already selected, so listeners are told once per request
	// either way.
	emit agentChanged(agentName);
}

void QConfigDialog::onSetActiveConfig(QString configName) {
	debug_line("[SELECTING] %s\n", configName);
	m_config_select->setCurrentText(configName);
}

void QConfigDialog::onAddAgent(ConfigItem item) {
	int index = m_agent_select->findData(item.agent);
	if (index < 0) {
		{
			QSignalBlocker quiet(m_agent_select);
			// Adding the first item to an empty combo makes it current. The emit below then
			// reports it, and for later additions it repeats the agent that was already selected.
			m_agent_select->addItem(QIcon(), item.agent, item.agent);
		}
		debug_line("[ADD] %s\n", item.agent);
		emit agentChanged(m_agent_select->currentText());
	} else if (index == m_agent_select->currentIndex()) {
		// The checkboxes are updated only by a repeat of the selected agent. Adding a new agent
		// leaves them as they were.
		m_autosave->setCheckState(item.autosave ? Qt::Checked : Qt::Unchecked);
		m_unload_drivers->setCheckState(item.unload_drivers ? Qt::Checked : Qt::Unchecked);
		debug_line("[DUPLICATE SELECTED] %s\n", item.agent);
	} else {
		debug_line("[DUPLICATE] %s\n", item.agent);
	}
}

void QConfigDialog::onRemoveAgent(QString agentName) {
	int index = m_agent_select->findData(agentName);
	if (index < 0) {
		debug_line("[NOT FOUND] %s\n", agentName);
		return;
	}
	{
		QSignalBlocker quiet(m_agent_select);
		m_agent_select->removeItem(index);
	}
	debug_line("[REMOVE] %s\n", agentName);
	// After a removal Qt chooses the new current entry, and the text is empty when the list
	// becomes empty, so listeners may receive an empty agent name.
	emit agentChanged(m_agent_select->currentText());
}

void QConfigDialog::onAddConfig(QString configName) {
	// Duplicates are detected by item data. A repeated name leaves the list unchanged.
	if (m_config_select->findData(configName) < 0) {
		m_config_select->addItem(QIcon(), configName, configName);
		debug_line("[ADD] %s\n", configName);
	} else {
		debug_line("[DUPLICATE Updating data] %s\n", configName);
	}
}

void QConfigDialog::onRemoveConfig(QString configName) {
	int index = m_config_select->findData(configName);
	if (index < 0) {
		debug_line("[NOT FOUND] %s\n", configName);
		return;
	}
	m_config_select->removeItem(index);
	debug_line("[REMOVE] %s\n", configName);
}

void QConfigDialog::onClearAgents() {
	// clear() is not blocked here, so it fires currentIndexChanged, and onAgentChangedCB then
	// emits agentChanged with an empty name.
	m_agent_select->clear();
	m_autosave->setCheckState(Qt::Unchecked);
	m_unload_drivers->setCheckState(Qt::Unchecked);
}

void QConfigDialog::onClearConfigs() {
	m_config_select->clear();
	m_config_select->setStyleSheet(CONFIG_STYLE_IDLE);
}

void QConfigDialog::onSetState(int state) {
	// State 2 selects the busy style, state 3 the alert style, and every other value, such as 0 or
	// 1, the idle style.
	const char *style = state == 2 ? CONFIG_STYLE_BUSY : state == 3 ? CONFIG_STYLE_ALERT : CONFIG_STYLE_IDLE;
	m_config_select->setStyleSheet(style);
}

void QConfigDialog::onAgentChangedCB(int) {
	emit agentChanged(m_agent_select->currentText());
}

void QConfigDialog::onSaveConfigCB() {
	emit requestSaveConfig(currentItem());
}

void QConfigDialog::onLoadConfigCB() {
	emit requestLoadConfig(currentItem());
}

void QConfigDialog::onRemoveConfigCB() {
	ConfigItem item = currentItem();
	// Names come from the server: shown as text, never as markup.
	QString text = "Congiguration <b>" + item.name.toHtmlEscaped() + "</b> from <b>" + item.agent.toHtmlEscaped() + "</b> is about to be removed<br><br>" + "Do you want to continue?";
	// No is the default button, so pressing Enter or dismissing the box keeps the configuration,
	// and the request is emitted only on an explicit Yes.
	if (QMessageBox::question(this, tr("Remove Configuration"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
		emit requestRemoveConfig(item);
}

void QConfigDialog::onCloseCB() {
	// Same as the window close button: the dialog is closed, and nothing is saved or loaded.
	close();
}
