// The configuration manager on its own: agents and configurations listed,
// the options following the current agent's setup, the state colours and the
// requests with the remove confirmation.
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "window_test.h"

#include "config_dialog.h"
#include "indigo_client.h"

namespace {

// Collects the dialog's widgets by type and position in findChildren order: the first combo box is
// taken as the agent list and the second as the configuration list, and likewise for the check
// boxes and tool buttons. value() yields nullptr where fewer widgets exist, and the tests assert
// on these pointers before using them.
struct DialogParts {
	QComboBox *agents, *configs;
	QCheckBox *autosave, *unload;
	QToolButton *save, *remove;
	QPushButton *load;
	explicit DialogParts(QConfigDialog &d) {
		QList<QComboBox *> combos = d.findChildren<QComboBox *>();
		agents = combos.value(0);
		configs = combos.value(1);
		QList<QCheckBox *> boxes = d.findChildren<QCheckBox *>();
		autosave = boxes.value(0);
		unload = boxes.value(1);
		QList<QToolButton *> tools = d.findChildren<QToolButton *>();
		save = tools.value(0);
		remove = tools.value(1);
		load = nullptr;
		// The Load button is found by its text rather than its position, and stays nullptr when no
		// push button reads "Load".
		for (QPushButton *b : d.findChildren<QPushButton *>())
			if (b->text() == "Load")
				load = b;
	}
};

// Builds an agent's setup that always carries the name "Zel_default"; only the agent and the two
// flags vary between calls.
ConfigItem setup(const char *agent, bool autosave, bool unload) {
	ConfigItem item;
	item.agent = agent;
	item.name = "Zel_default";
	item.autosave = autosave;
	item.unload_drivers = unload;
	return item;
}

} // namespace

TEST_F(ImagerWindowTest, ConfigDialogAgentsAndTheirSetup) {
	QConfigDialog dialog;
	DialogParts p(dialog);
	ASSERT_TRUE(p.agents && p.configs && p.autosave && p.unload);
	EXPECT_EQ(dialog.windowTitle().toStdString(), "Configuration manager");
	EXPECT_EQ(p.agents->count() + p.configs->count(), 0);
	QSignalSpy changed(&dialog, &QConfigDialog::agentChanged);

	// The first agent added becomes current and stays current when the second arrives; the spy
	// still counts one agentChanged per distinct agent added, two in all.
	emit dialog.addAgent(setup("Configuration Agent", true, true));
	emit dialog.addAgent(setup("Configuration agent @ dome", false, false));
	EXPECT_EQ(p.agents->count(), 2);
	EXPECT_EQ(dialog.currentAgent().toStdString(), "Configuration Agent");
	EXPECT_EQ(changed.count(), 2);
	// A listed agent that is current resets the options from its setup ...
	emit dialog.addAgent(setup("Configuration Agent", true, false));
	// A name already listed is updated in place, not added again, so the list still holds two
	// entries.
	EXPECT_EQ(p.agents->count(), 2);
	EXPECT_TRUE(p.autosave->isChecked());
	EXPECT_FALSE(p.unload->isChecked());
	// ... one that is not current changes nothing visible.
	emit dialog.addAgent(setup("Configuration agent @ dome", false, true));
	EXPECT_TRUE(p.autosave->isChecked());
	EXPECT_FALSE(p.unload->isChecked());
	EXPECT_EQ(dialog.currentAgent().toStdString(), "Configuration Agent");

	// An unknown agent leaves the selection; a known one is chosen and told.
	changed.clear();
	// No listed agent has this name ("Configuration Agent" has no host part), so neither the
	// selection nor the spy changes.
	emit dialog.setActiveAgent("Configuration Agent @ nowhere");
	EXPECT_EQ(dialog.currentAgent().toStdString(), "Configuration Agent");
	EXPECT_TRUE(changed.isEmpty());
	emit dialog.setActiveAgent("Configuration agent @ dome");
	EXPECT_EQ(dialog.currentAgent().toStdString(), "Configuration agent @ dome");
	// Told once: each telling asks the server for the agent's lists.
	ASSERT_EQ(changed.count(), 1);
	// The signal's first argument is the name of the newly chosen agent.
	EXPECT_EQ(changed.last().at(0).toString().toStdString(), "Configuration agent @ dome");

	// Removing the current agent tells the new current one.
	changed.clear();
	// The second removal finds nothing, so it must neither shrink the list nor signal again;
	// exactly one agentChanged names the agent left.
	emit dialog.removeAgent("Configuration agent @ dome");
	emit dialog.removeAgent("Configuration agent @ dome");
	EXPECT_EQ(p.agents->count(), 1);
	ASSERT_EQ(changed.count(), 1);
	EXPECT_EQ(changed.last().at(0).toString().toStdString(), "Configuration Agent");
	// Clearing the agents also resets the options: autosave, checked from the first agent's setup,
	// reads unchecked afterwards.
	emit dialog.clearAgents();
	EXPECT_EQ(p.agents->count(), 0);
	EXPECT_FALSE(p.autosave->isChecked());
}

TEST_F(ImagerWindowTest, ConfigDialogConfigurationsAndStateColours) {
	QConfigDialog dialog;
	DialogParts p(dialog);
	// "Night" is added twice but listed once, which gives two entries.
	for (const char *name : { "Default", "Night", "Night" })
		emit dialog.addConfig(name);
	EXPECT_EQ(p.configs->count(), 2);
	emit dialog.setActiveConfig("Night");
	EXPECT_EQ(p.configs->currentText().toStdString(), "Night");
	// An unknown name becomes the edited text.
	emit dialog.setActiveConfig("Typed");
	EXPECT_EQ(p.configs->currentText().toStdString(), "Typed");
	EXPECT_EQ(p.configs->count(), 2);
	// Removing a name that is not listed is a no-op, so only "Night" goes and one entry remains.
	emit dialog.removeConfig("Night");
	emit dialog.removeConfig("Absent");
	EXPECT_EQ(p.configs->count(), 1);

	// Each state maps to a stylesheet: 2 gives busy, 3 gives alert, and every other value tried
	// (0, 1 and 7) gives idle. A failure prints the row's state.
	struct { int state; const char *style; } colours[] = {
		{ 2, CONFIG_STYLE_BUSY }, { 3, CONFIG_STYLE_ALERT }, { 0, CONFIG_STYLE_IDLE }, { 1, CONFIG_STYLE_IDLE }, { 7, CONFIG_STYLE_IDLE },
	};
	for (auto &c : colours) {
		emit dialog.setState(c.state);
		EXPECT_EQ(p.configs->styleSheet().toStdString(), c.style) << c.state;
	}
	// The alert style is set just before clearing, so the idle check proves that clearConfigs
	// resets the colour.
	emit dialog.setState(3);
	emit dialog.clearConfigs();
	EXPECT_EQ(p.configs->count(), 0);
	EXPECT_EQ(p.configs->styleSheet().toStdString(), CONFIG_STYLE_IDLE);
}

// Answers the next modal question box with the given button.
static void answer_question(QMessageBox::StandardButton button) {
	// The zero-delay timer fires inside the event loop that the modal box runs, so this must be
	// called before the click that opens the box. If no box is up yet, the lambda schedules itself
	// again for the next pass.
	QTimer::singleShot(0, [button]() {
		QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
		if (!box) {
			answer_question(button);
			return;
		}
		box->button(button)->click();
	});
}

TEST_F(ImagerWindowTest, ConfigDialogRequestsCarryTheChoiceAndRemoveAsksFirst) {
	QConfigDialog dialog;
	DialogParts p(dialog);
	emit dialog.addAgent(setup("Configuration Agent", false, false));
	emit dialog.addConfig("Default");
	// The save request must carry the edited text rather than the listed "Default", and the
	// checked autosave box rather than the agent's setup, which had autosave off.
	p.configs->setEditText("Typed name");
	p.autosave->setChecked(true);
	QSignalSpy saved(&dialog, &QConfigDialog::requestSaveConfig);
	QSignalSpy loaded(&dialog, &QConfigDialog::requestLoadConfig);
	QSignalSpy removed(&dialog, &QConfigDialog::requestRemoveConfig);
	p.save->click();
	ASSERT_EQ(saved.count(), 1);
	ConfigItem item = saved.at(0).at(0).value<ConfigItem>();
	EXPECT_EQ(item.agent.toStdString(), "Configuration Agent");
	EXPECT_EQ(item.name.toStdString(), "Typed name");
	EXPECT_TRUE(item.autosave);
	EXPECT_FALSE(item.unload_drivers);

	p.unload->setChecked(true);
	ASSERT_NE(p.load, nullptr);
	// Qt presses a default or auto-default button on Enter in a dialog, so Load must be neither.
	EXPECT_FALSE(p.load->isDefault() || p.load->autoDefault());
	p.load->click();
	ASSERT_EQ(loaded.count(), 1);
	EXPECT_TRUE(loaded.at(0).at(0).value<ConfigItem>().unload_drivers);

	// No sends nothing; Yes sends the remove.
	answer_question(QMessageBox::No);
	// The answer is given inside the click's modal loop, so the spy's count is final once click
	// returns.
	p.remove->click();
	EXPECT_EQ(removed.count(), 0);
	answer_question(QMessageBox::Yes);
	p.remove->click();
	ASSERT_EQ(removed.count(), 1);
	// The confirmed remove names the edited text, as save did.
	EXPECT_EQ(removed.at(0).at(0).value<ConfigItem>().name.toStdString(), "Typed name");
}

TEST(ConfigDialog, SetupReadFromTheAgentsProperty) {
	// Each case lists switch items with their values, followed by the two flags expected. Items
	// with other names are ignored, and an absent item reads as off.
	struct { std::vector<std::pair<const char *, bool>> items; bool autosave, unload; } cases[] = {
		{ { { "AUTOSAVE_DEVICE_CONFIGS", true }, { "UNLOAD_UNUSED_DRIVERS", false } }, true, false },
		{ { { "UNLOAD_UNUSED_DRIVERS", true } }, false, true },
		{ { { "OTHER", true } }, false, false },
		{ {}, false, false },
	};
	for (auto &c : cases) {
		// The property is built in a zero-filled buffer that has room for its items after the
		// header.
		std::vector<char> memory(sizeof(indigo_property) + c.items.size() * sizeof(indigo_item) + 1);
		indigo_property *property = (indigo_property *)memory.data();
		snprintf(property->device, sizeof(property->device), "%s", "Configuration agent @ dome");
		snprintf(property->name, sizeof(property->name), "%s", "AGENT_CONFIG_SETUP");
		property->count = (int)c.items.size();
		for (size_t i = 0; i < c.items.size(); i++) {
			snprintf(property->items[i].name, sizeof(property->items[i].name), "%s", c.items[i].first);
			property->items[i].sw.value = c.items[i].second;
		}
		ConfigItem item;
		// Both flags start true, so a case expecting false shows that the reader clears them.
		item.autosave = item.unload_drivers = true;
		read_agent_config_setup(property, &item);
		// The agent is taken from the property's device name.
		EXPECT_EQ(item.agent.toStdString(), "Configuration agent @ dome");
		EXPECT_EQ(item.name.toStdString(), "Zel_default");
		EXPECT_EQ(item.autosave, c.autosave) << c.items.size();
		EXPECT_EQ(item.unload_drivers, c.unload) << c.items.size();
	}
}
