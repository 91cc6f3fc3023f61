// The configuration manager: a Configuration Agent, a configuration name and
// the two options, turned into load, save and remove requests. It knows no
// INDIGO: the window fills it from the agent's properties and sends the
// requests; ConfigItem carries the choice between them.
#ifndef ZEL_CONFIG_DIALOG_H
#define ZEL_CONFIG_DIALOG_H

#include <QDialog>
#include <QMetaType>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QToolButton;
struct indigo_property;

struct ConfigItem {
	QString agent;
	QString name;
	bool autosave = false;
	bool unload_drivers = false;
};
Q_DECLARE_METATYPE(ConfigItem)

// The setup of a Configuration Agent as a ConfigItem: the property's device,
// "Zel_default", and the flags of AUTOSAVE_DEVICE_CONFIGS and
// UNLOAD_UNUSED_DRIVERS (false when absent).
void read_agent_config_setup(indigo_property *property, ConfigItem *item);

class QConfigDialog : public QDialog {
	Q_OBJECT
public:
	explicit QConfigDialog(QWidget *parent = nullptr);
	// The agent combo box's current text.
	QString currentAgent() const;

signals:
	void requestSaveConfig(ConfigItem item);
	void requestLoadConfig(ConfigItem item);
	void requestRemoveConfig(ConfigItem item);
	void addAgent(ConfigItem item);
	void removeAgent(QString agentName);
	void setActiveAgent(QString agentName);
	void setActiveConfig(QString configName);
	void agentChanged(QString agentName);
	void addConfig(QString configName);
	void removeConfig(QString configName);
	void clearAgents();
	void clearConfigs();
	void setState(int state);

public slots:
	void onSetActiveAgent(QString agentName);
	void onSetActiveConfig(QString configName);
	void onAddAgent(ConfigItem item);
	void onRemoveAgent(QString agentName);
	void onAddConfig(QString configName);
	void onRemoveConfig(QString configName);
	void onClearAgents();
	void onClearConfigs();
	void onSetState(int state);
	void onAgentChangedCB(int index);
	void onSaveConfigCB();
	void onLoadConfigCB();
	void onRemoveConfigCB();
	void onCloseCB();

private:
	ConfigItem currentItem() const;

	QComboBox *m_agent_select;
	QComboBox *m_config_select;
	QToolButton *m_save_button;
	QToolButton *m_remove_button;
	QCheckBox *m_autosave;
	QCheckBox *m_unload_drivers;
	QDialogButtonBox *m_buttons;
};

// Style sheets of the configuration combo box by state.
#define CONFIG_STYLE_IDLE "*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}"
#define CONFIG_STYLE_BUSY "*:enabled {background-color: #343422;} *:!enabled {background-color: #323222;}"
#define CONFIG_STYLE_ALERT "*:enabled { background-color: #342424;} *:!enabled { background-color: #322424;}"

#endif
