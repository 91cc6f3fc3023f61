// Configuration profiles through the window against the observatory's
// Configuration Agent, in both spellings of its name: listed, saved, loaded
// (values and drivers back, with the unload option), removed after
// confirmation; over-long names refused before anything is sent.
#include "window_test.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "device_write_queue.h"
#include "indigo_test_support.h"
#include "property_cache.h"
#include "sequence_item_model.h"
#include "window_sync.h"

namespace {

QComboBox *config_list(QConfigDialog *dialog) {
	return dialog->findChildren<QComboBox *>().value(1);
}

bool lists(QConfigDialog *dialog, const char *name) {
	return config_list(dialog)->findData(QString(name)) >= 0;
}

double batch_exposure() {
	indigo_item *item = property_cache::get_item("Imager Agent", "AGENT_IMAGER_BATCH", "EXPOSURE");
	return item ? item->number.value : -1;
}

void set_batch_exposure(double value) {
	indigo_change_number_property_1(nullptr, "Imager Agent", "AGENT_IMAGER_BATCH", "EXPOSURE", value);
	ASSERT_TRUE(run_events_until([value] { return batch_exposure() == value; })) << value;
}

ConfigItem request(const QString &agent, const QString &name, bool autosave, bool unload) {
	ConfigItem item;
	item.agent = agent;
	item.name = name;
	item.autosave = autosave;
	item.unload_drivers = unload;
	return item;
}

// Index of the first received event holding every part, from from on; -1.
long find_received(fake_server &server, const std::vector<std::string> &parts, size_t from = 0) {
	std::vector<std::string> all = server.events();
	for (size_t i = from; i < all.size(); i++) {
		bool all_there = all[i].find("\"received\"") != std::string::npos;
		for (const std::string &p : parts)
			all_there = all_there && all[i].find(p) != std::string::npos;
		if (all_there)
			return (long)i;
	}
	return -1;
}

} // namespace

class ConfigProfilesTest : public ImagerWindowTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ConfigProfilesTest, SavedLoadedAndRemovedThroughTheAgent) {
	const QString agent = GetParam();
	fake_server server({ "--agents", "--config-agent-name", GetParam() });
	ASSERT_GT(server.port(), 0);
	make_window();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	QConfigDialog *dialog = window->config_dialog();
	// The agent is listed and chosen, its configurations listed with the last
	// loaded one selected.
	ASSERT_TRUE(run_events_until([&] { return dialog->currentAgent() == agent && lists(dialog, "Default"); }));
	EXPECT_EQ(config_list(dialog)->currentText().toStdString(), "Default");
	ASSERT_TRUE(run_events_until([] { return batch_exposure() >= 0; }));

	// Saved with device profiles: the new name is listed and selected.
	set_batch_exposure(7);
	size_t mark = server.event_count();
	emit dialog->requestSaveConfig(request(agent, "Night", true, false));
	ASSERT_TRUE(run_events_until([&] { return lists(dialog, "Night") && config_list(dialog)->currentText() == "Night"; }));
	// The sequence action that loads a configuration offers the same names.
	EXPECT_TRUE(SequenceItemModel::instance().comboOptions("load_config", 0).contains("Night"));
	// (The server logs what it received apart from what it answers: a sync
	// after the answer brings the log up to it.)
	ASSERT_TRUE(server.sync());
	long autosave = find_received(server, { "AGENT_CONFIG_SETUP", "AUTOSAVE_DEVICE_CONFIGS\", \"On" }, mark);
	long save = find_received(server, { "AGENT_CONFIG_SAVE", "\"NAME\", \"Night\"" }, mark);
	EXPECT_GE(autosave, 0);
	EXPECT_GT(save, autosave);

	// Loaded with the unload option: the saved value comes back.
	set_batch_exposure(3);
	mark = server.event_count();
	emit dialog->requestLoadConfig(request(agent, "Night", false, true));
	EXPECT_TRUE(run_events_until([] { return batch_exposure() == 7; }));
	ASSERT_TRUE(server.sync());
	long unload = find_received(server, { "AGENT_CONFIG_SETUP", "UNLOAD_UNUSED_DRIVERS\", \"On" }, mark);
	long load = find_received(server, { "AGENT_CONFIG_LOAD", "\"Night\", \"On\"" }, mark);
	EXPECT_GE(unload, 0);
	EXPECT_GT(load, unload);

	// Removed only after the user says yes.
	QToolButton *remove = dialog->findChildren<QToolButton *>().value(1);
	config_list(dialog)->setCurrentText("Night");
	for (QMessageBox::StandardButton answer : { QMessageBox::No, QMessageBox::Yes }) {
		mark = server.event_count();
		QTimer::singleShot(0, [answer] {
			QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
			if (box)
				box->button(answer)->click();
		});
		remove->click();
		if (answer == QMessageBox::No) {
			ASSERT_NO_FATAL_FAILURE(flush_window_writes(server, agent.toStdString(), "after No"));
			EXPECT_LT(find_received(server, { "AGENT_CONFIG_REMOVE" }, mark), 0);
		}
	}
	EXPECT_TRUE(run_events_until([&] { return !lists(dialog, "Night") && lists(dialog, "Default"); }));
	ASSERT_TRUE(server.sync());
	EXPECT_GE(find_received(server, { "AGENT_CONFIG_REMOVE", "\"NAME\", \"Night\"" }, mark), 0);

	// A name that cannot be an item name is refused whole, never cut.
	mark = server.event_count();
	QString long_name(200, QChar('n'));
	emit dialog->requestSaveConfig(request(agent, long_name, true, false));
	emit dialog->requestLoadConfig(request(agent, long_name, true, false));
	std::string log = window->message_log()->toPlainText().toStdString();
	EXPECT_NE(log.find("Can not save configuration: '" + long_name.toStdString() + "' is longer than 127 bytes"), std::string::npos) << log;
	EXPECT_NE(log.find("Can not load configuration"), std::string::npos) << log;
	ASSERT_NO_FATAL_FAILURE(flush_window_writes(server, agent.toStdString(), "after long names"));
	EXPECT_LT(find_received(server, { "AGENT_CONFIG_" }, mark), 0);

	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}

INSTANTIATE_TEST_SUITE_P(BothSpellings, ConfigProfilesTest, ::testing::Values("Configuration Agent", "Configuration agent"));

// The agent going away takes its lists with it.
TEST_F(ImagerWindowTest, ConfigurationAgentUnloadedLeavesTheDialog) {
	fake_server server({ "--agents" });
	ASSERT_GT(server.port(), 0);
	make_window();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	QConfigDialog *dialog = window->config_dialog();
	ASSERT_TRUE(run_events_until([&] { return dialog->currentAgent() == "Configuration Agent" && lists(dialog, "Default"); }));
	queue_device_write("Server", [] { indigo_change_text_property_1_raw(nullptr, "Server", "UNLOAD", "DRIVER", "indigo_agent_config"); });
	EXPECT_TRUE(run_events_until([&] { return dialog->currentAgent().isEmpty() && config_list(dialog)->count() == 0; }));
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}
