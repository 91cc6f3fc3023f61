// The window and a fake server catching up with each other: what the window
// sent has reached the server, what the server sent has been handled by the
// window, and the definitions a connection brings are over. Needs the
// window's test support and zel_indigo_test_support.
#ifndef ZEL_WINDOW_SYNC_H
#define ZEL_WINDOW_SYNC_H

#include <string>

#include <QTextEdit>
#include <QThreadPool>

#include "device_write_queue.h"
#include "indigo_test_support.h"
#include "window_test.h"

// Every task the window started and every write it queued has reached the
// server: a mark sent after them through the agent's queue has arrived.
inline void flush_window_writes(fake_server &server, const std::string &agent, const std::string &mark) {
	QThreadPool::globalInstance()->waitForDone();
	wait_device_writes();
	size_t from = server.event_count();
	queue_device_write(agent, [agent, mark] { indigo_change_text_property_1_raw(nullptr, agent.c_str(), "FLUSH_MARK", "M", mark.c_str()); });
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"FLUSH_MARK\"", "\"" + mark + "\"" }, 60000, from).empty()) << mark;
}

// Everything the server sent so far has been handled by the window: a
// message sent after it shows in the window's log.
inline bool window_handled_server(ImagerWindow *window, fake_server &server, const std::string &mark) {
	server.command("{\"cmd\": \"message\", \"device\": \"Server\", \"message\": " + json_string(mark) + "}");
	return run_events_until([&] { return window->message_log()->toPlainText().contains(QString::fromStdString(mark)); });
}

// A recording client beside the window, detached when it goes: what the
// servers sent, in the order the layer delivered it. (The window's handlers
// need this thread: poll rec with no timeout while the window's events run.)
// The layer calls the detach callback later, on its own thread: the client
// stays until it has.
struct attached_recorder {
	recording_client rec;
	attached_recorder() { EXPECT_EQ(indigo_attach_client(&rec.client), INDIGO_OK); }
	~attached_recorder() {
		size_t mark = rec.size();
		if (indigo_detach_client(&rec.client) == INDIGO_OK) {
			EXPECT_GE(rec.wait_kind("detach", nullptr, nullptr, 60000, mark), 0);
		}
	}
};

// The definitions of a new connection are over. Each driver the window
// loads and each agent it selects asks for the property lists again, and
// the definitions make it load, select and send more. One round: what the
// window queued reaches the server (which answers a request before it reads
// the next), then the window handles all the server sent. Settled once a
// round's writes are only its mark: handling the round before queued
// nothing, so nothing more was asked and all answers have been handled.
inline bool settle_connection(ImagerWindow *window, fake_server &server, const std::string &agent) {
	static int marks = 0;
	auto mark = [](const char *what) { return std::string(what) + " " + std::to_string(++marks) + "."; };
	auto received_since = [&](size_t from) {
		int count = 0;
		std::vector<std::string> events = server.events();
		for (size_t i = from; i < events.size(); i++)
			count += events[i].find("\"received\"") != std::string::npos;
		return count;
	};
	for (int round = 0; round < 20; round++) {
		size_t from = server.event_count();
		flush_window_writes(server, agent, mark("settle"));
		if (::testing::Test::HasFatalFailure())
			return false;
		int received = received_since(from);
		if (!window_handled_server(window, server, mark("settling")))
			return false;
		if (round > 0 && received == 1)
			return true;
	}
	return false;
}

#endif
