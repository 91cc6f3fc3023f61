// Test helpers of the imager client: a receiver on the test's main thread that
// plays the window's part (records by value, fills and empties the property
// cache, frees the copies) and a fixture with fake servers.
#ifndef ZEL_TEST_BRIDGE_FIXTURE_H
#define ZEL_TEST_BRIDGE_FIXTURE_H

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imager_client.h"
#include "indigo_test_support.h"

// One signal as the receiver saw it; everything copied.
struct bridge_event {
	std::string kind;  // define, change, delete, message, remove_preview
	std::string device, name, message, item;
	bool has_device = false, has_name = false, has_message = false;
	int state = 0, type = 0, count = 0;
	std::vector<std::string> items;  // name=value
};

class bridge_receiver : public QObject {
	Q_OBJECT
public:
	std::vector<bridge_event> events;  // main thread only
	int slow_ms = 0;                   // the GUI thread is this busy per define or change
	std::function<void(indigo_property *)> on_blocking;  // runs inside the blocking slots

	// Connects the way the window does: define and change blocking-queued,
	// the rest queued.
	void attach(IndigoClient *client);
	// Events of kind (all kinds when empty), in order.
	std::vector<bridge_event> of_kind(const std::string &kind) const;

public slots:
	void on_define(indigo_property *property, char *message);
	void on_change(indigo_property *property, char *message);
	void on_delete(indigo_property *property, char *message);
	void on_message(char *device, char *name, int state, char *message);
	void on_remove_preview(indigo_property *property, indigo_item *item);

private:
	void record(const char *kind, indigo_property *property, char *message);
};

// Runs the main thread's events until cond holds (true) or a long safety
// timeout passes (false).
bool pump_until(const std::function<bool()> &cond, int timeout_ms = 30000);

class BridgeTest : public ::testing::Test {
protected:
	static void SetUpTestSuite();
	void SetUp() override;
	void TearDown() override;
	// Connects the bridge to a server; returns the entry.
	indigo_server_entry *connect(fake_server &server, const char *name = "fake");
	// Waits until the receiver saw a define or change of device.name (state
	// given or -1 for any) after event index from; returns its index or -1.
	int wait_for(const char *kind, const char *device, const char *name, size_t from = 0, int state = -1);

	IndigoClient *client = nullptr;
	std::unique_ptr<bridge_receiver> receiver;
	std::vector<indigo_server_entry *> entries;
};

#endif
