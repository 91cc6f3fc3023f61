// The window on a live (fake) server: definitions reach the window and the
// property cache, server messages reach the log as plain text, and the window
// goes away cleanly while the server is still connected.
#include "window_test.h"

#include <QCoreApplication>
#include <QTextEdit>

#include "indigo_test_support.h"
#include "property_cache.h"

TEST_F(ImagerWindowTest, ServerDefinitionsAndMessagesReachTheWindow) {
	fake_server server({ "--agents" });
	ASSERT_GT(server.port(), 0);
	make_window();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("fake", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	EXPECT_TRUE(run_events_until([] { return property_cache::get("Configuration Agent", "AGENT_CONFIG_LAST_CONFIG") != nullptr; }));
	EXPECT_NE(property_cache::get("Imager Agent", "AGENT_IMAGER_BATCH"), nullptr);

	server.command("{\"cmd\": \"message\", \"device\": \"Imager Agent\", \"message\": \"Batch <b>complete</b>\"}");
	QTextEdit *log = window->message_log();
	EXPECT_TRUE(run_events_until([&] { return log->toPlainText().contains("Imager Agent: Batch <b>complete</b>"); })) << log->toPlainText().toStdString();

	// Destroyed while connected: the client stops, nothing reaches the window after.
	window.reset();
	server.command("{\"cmd\": \"message\", \"device\": \"Imager Agent\", \"message\": \"after\"}");
	server.sync();
	indigo_disconnect_server(entry);
	QCoreApplication::processEvents();
}
