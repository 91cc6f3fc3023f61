// The sequence tab against a scripted Scripting Agent: an upload still
// waiting when the window closes ends without reaching the window or starting
// anything; a running sequence whose text opens a box is loaded after the
// definition handler, so the server is not held while the box is open.
#include "window_test.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "device_write_queue.h"
#include "indigo_test_support.h"
#include "property_cache.h"

namespace {

const char *const SCRIPTING = "Scripting Agent";

void define(fake_server &server, const std::string &xml) {
	server.command(xml_command("define", xml));
}

// The agent's lists; on_load names the script listed there (label).
void define_script_lists(fake_server &server, const char *on_load) {
	define(server, std::string("<defSwitchVector device='Scripting Agent' name='AGENT_SCRIPTING_ON_LOAD_SCRIPT' state='Ok' perm='rw' rule='AnyOfMany'>"
		"<defSwitch name='AGENT_SCRIPTING_SCRIPT_0' label='") + on_load + "'>Off</defSwitch></defSwitchVector>");
	define(server, "<defTextVector device='Scripting Agent' name='AGENT_SCRIPTING_ADD_SCRIPT' state='Ok' perm='rw'>"
		"<defText name='NAME'></defText><defText name='SCRIPT'></defText></defTextVector>");
}

bool received(fake_server &server, size_t mark, const char *property) {
	std::vector<std::string> all = server.events();
	for (size_t i = mark; i < all.size(); i++)
		if (all[i].find("\"event\": \"received\"") != std::string::npos && all[i].find(std::string("\"name\": \"") + property + "\"") != std::string::npos)
			return true;
	return false;
}

class SequenceServerTest : public ImagerWindowTest {
protected:
	void connect_window() {
		make_window();
		ASSERT_EQ(indigo_connect_server("scripted", "127.0.0.1", server->port(), &entry, nullptr), INDIGO_OK);
	}
	void TearDown() override {
		window.reset();
		wait_device_writes();
		if (entry)
			indigo_disconnect_server(entry);
		server.reset();
		property_cache::clear();
		ImagerWindowTest::TearDown();
	}
	std::unique_ptr<fake_server> server{ new fake_server };
	indigo_server_entry *entry = nullptr;
};

}

// The agent takes the script and never lists it, so the upload waits; the
// window closes meanwhile. The upload stops, touches nothing of the window
// (a sanitizer would report it) and starts nothing.
TEST_F(SequenceServerTest, ClosingTheWindowEndsAWaitingUploadWithoutTouchingIt) {
	define_script_lists(*server, "Other");
	define(*server, "<defSwitchVector device='Scripting Agent' name='AGENT_SCRIPTING_EXECUTE_SCRIPT' state='Ok' perm='rw' rule='AnyOfMany'>"
		"<defSwitch name='AGENT_SCRIPTING_SCRIPT_0' label='Other'>Off</defSwitch></defSwitchVector>");
	connect_window();
	ASSERT_TRUE(run_events_until([this] {
		return window->sequence_tab().agent->currentText() == SCRIPTING && property_cache::get(SCRIPTING, "AGENT_SCRIPTING_ADD_SCRIPT");
	}));
	size_t mark = server->event_count();
	window->sequence_tab().run->click();
	ASSERT_TRUE(run_events_until([&] { return received(*server, mark, "AGENT_SCRIPTING_ADD_SCRIPT"); }));

	window.reset();
	// Whatever the upload posted to the window would be delivered now. The
	// window stops the client layer as it closes: once the server has seen the
	// connection end, it has logged every request sent on it.
	QCoreApplication::sendPostedEvents();
	ASSERT_FALSE(server->wait_event({ "\"event\": \"closed\"" }, 60000, mark).empty());
	EXPECT_FALSE(received(*server, mark, "AGENT_SCRIPTING_EXECUTE_SCRIPT")) << "nothing starts after the window closed";
}

// A running sequence defined on connection whose text the editor shows with
// a box: the box opens only once the server's reader goes on (a property
// defined after SEQUENCE_STATE reaches the window while the box is open).
TEST_F(SequenceServerTest, BoxesOfALoadedRunningSequenceOpenAfterTheHandler) {
	struct {
		const char *script, *title;
	} cases[] = {
		{ "var sequence = new Sequence(\"far\");\nsequence.set_gain(99999);\nsequence.start();\n", "Sequence Values" },
		{ "var sequence = new Sequence(\"bad\");\nsequence.no_such_action(1);\nsequence.start();\n", "Validation Error" },
	};
	for (auto &c : cases) {
		server.reset(new fake_server);
		define_script_lists(*server, "ZelSequence");
		define(*server, std::string("<defTextVector device='Scripting Agent' name='AGENT_SCRIPTING_SCRIPT_0' label='ZelSequence' state='Ok' perm='rw'>"
			"<defText name='NAME'>ZelSequence</defText><defText name='SCRIPT'>") + c.script + "</defText></defTextVector>");
		define(*server, "<defNumberVector device='Scripting Agent' name='SEQUENCE_STATE' state='Busy' perm='ro'>"
			"<defNumber name='STEP' format='%g' min='-1' max='1000' step='1'>0</defNumber></defNumberVector>");
		define(*server, "<defTextVector device='Scripting Agent' name='MARK' state='Ok' perm='rw'><defText name='M'>x</defText></defTextVector>");

		// The box is held open until the property defined after SEQUENCE_STATE
		// reaches the window; a server held by the box never sends it, and the
		// box closes after a minute (as run_events_until gives up).
		QString title;
		bool mark_seen = false;
		QElapsedTimer open;
		QTimer poll;
		QObject::connect(&poll, &QTimer::timeout, [&] {
			QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
			if (!box)
				return;
			if (title.isEmpty())
				open.start();
			title = box->windowTitle();
			mark_seen = property_cache::get(SCRIPTING, "MARK") != nullptr;
			if (mark_seen || open.elapsed() > 60000)
				box->close();
		});
		poll.start(10);
		connect_window();
		ASSERT_TRUE(run_events_until([&] { return !title.isEmpty() && !QApplication::activeModalWidget(); })) << c.title;
		poll.stop();
		EXPECT_EQ(title.toStdString(), c.title);
		EXPECT_TRUE(mark_seen) << c.title << ": the server was held while the box was open";
		window.reset();
		indigo_disconnect_server(entry);
		entry = nullptr;
		property_cache::clear();
	}
}
