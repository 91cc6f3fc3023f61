// Test helpers of the imager client.
#include "bridge_fixture.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <stdlib.h>

#include "handoff_sync.h"
#include "property_cache.h"

namespace {

// The GUI thread's event dispatch, marked for ThreadSanitizer as the end of
// Qt's hand-off from the emitting thread.
class test_application : public QCoreApplication {
public:
	test_application(int &argc, char **argv) : QCoreApplication(argc, argv) {}
	bool notify(QObject *receiver, QEvent *event) override {
		zel_handoff_acquire();
		// Acquire comes before the dispatch and release after it, so everything a slot does for
		// this event falls inside the marked span.
		bool result = QCoreApplication::notify(receiver, event);
		zel_handoff_release();
		return result;
	}
};

// Renders an item's value by the vector type. Text prefers long_value when it is set, numbers use
// %g (1.5 gives "1.5", 0.0000001 gives "1e-07"), lights become their integer value, and any other
// type yields the blob url.
std::string item_text(const indigo_property *p, const indigo_item *item) {
	char buffer[64];
	switch (p->type) {
	case INDIGO_TEXT_VECTOR:
		return item->text.long_value ? item->text.long_value : item->text.value;
	case INDIGO_NUMBER_VECTOR:
		snprintf(buffer, sizeof(buffer), "%g", item->number.value);
		return buffer;
	case INDIGO_SWITCH_VECTOR:
		return item->sw.value ? "On" : "Off";
	case INDIGO_LIGHT_VECTOR:
		return std::to_string((int)item->light.value);
	default:
		return item->blob.url;
	}
}

} // namespace

// Define and change slots leave the property unfreed, and the blocking connection makes the
// emitting thread wait until they return. The other three slots free what they receive, so those
// signals can simply be queued.
void bridge_receiver::attach(IndigoClient *client) {
	connect(client, &IndigoClient::property_defined, this, &bridge_receiver::on_define, Qt::BlockingQueuedConnection);
	connect(client, &IndigoClient::property_changed, this, &bridge_receiver::on_change, Qt::BlockingQueuedConnection);
	connect(client, &IndigoClient::property_deleted, this, &bridge_receiver::on_delete, Qt::QueuedConnection);
	connect(client, &IndigoClient::message_received_v3, this, &bridge_receiver::on_message, Qt::QueuedConnection);
	connect(client, &IndigoClient::remove_preview, this, &bridge_receiver::on_remove_preview, Qt::QueuedConnection);
}

// Returns copies, so a caller can keep the list while more events arrive.
std::vector<bridge_event> bridge_receiver::of_kind(const std::string &kind) const {
	std::vector<bridge_event> list;
	for (auto &e : events)
		if (kind.empty() || e.kind == kind)
			list.push_back(e);
	return list;
}

// Takes ownership of message and frees it after copying. Each item becomes "name=value": a switch
// item ON that is set gives "ON=On".
void bridge_receiver::record(const char *kind, indigo_property *property, char *message) {
	bridge_event e;
	e.kind = kind;
	e.device = property->device;
	e.name = property->name;
	e.has_device = e.has_name = true;
	e.state = property->state;
	e.type = property->type;
	e.count = property->count;
	for (int i = 0; i < property->count; i++)
		e.items.push_back(std::string(property->items[i].name) + "=" + item_text(property, &property->items[i]));
	e.has_message = message != nullptr;
	if (message)
		e.message = message;
	events.push_back(e);
	free(message);
}

// on_blocking and the slow_ms sleep run while the emitter is still blocked, which lets a test make
// the GUI thread look busy.
void bridge_receiver::on_define(indigo_property *property, char *message) {
	record("define", property, message);
	if (on_blocking)
		on_blocking(property);
	if (slow_ms)
		QThread::msleep((unsigned long)slow_ms);
	property_cache::create(property);
}

void bridge_receiver::on_change(indigo_property *property, char *message) {
	record("change", property, message);
	if (on_blocking)
		on_blocking(property);
	if (slow_ms)
		QThread::msleep((unsigned long)slow_ms);
	property_cache::create(property);
}

// record copies the fields before the property is freed, and the cache entry is removed before the
// free too.
void bridge_receiver::on_delete(indigo_property *property, char *message) {
	record("delete", property, message);
	property_cache::remove(property);
	free(property);
}

// A null pointer becomes an empty string, and the has_ flags keep null apart from empty. All three
// strings are freed here.
void bridge_receiver::on_message(char *device, char *name, int state, char *message) {
	bridge_event e;
	e.kind = "message";
	e.has_device = device != nullptr;
	e.has_name = name != nullptr;
	e.device = device ? device : "";
	e.name = name ? name : "";
	e.state = state;
	e.has_message = message != nullptr;
	e.message = message ? message : "";
	events.push_back(e);
	free(device);
	free(name);
	free(message);
}

// has_device and has_name stay false for this kind. Both the property and the item copy are freed.
void bridge_receiver::on_remove_preview(indigo_property *property, indigo_item *item) {
	bridge_event e;
	e.kind = "remove_preview";
	e.device = property->device;
	e.name = property->name;
	e.count = property->count;
	e.item = item->name;
	events.push_back(e);
	free(property);
	free(item);
}

// The condition is tested after each pass and before the deadline, so a condition met on the last
// pass still returns true. A timeout of 0 still runs one pass.
bool pump_until(const std::function<bool()> &cond, int timeout_ms) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	for (;;) {
		QCoreApplication::processEvents();
		if (cond())
			return true;
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		QThread::usleep(500);
	}
}

// argc and argv are static because QCoreApplication keeps references to them for its lifetime. The
// application is made once and reused by later suites.
void BridgeTest::SetUpTestSuite() {
	static int argc = 1;
	static char name[] = "test_imager_client";
	static char *argv[] = { name, nullptr };
	if (!QCoreApplication::instance())
		new test_application(argc, argv);
}

void BridgeTest::SetUp() {
	indigo_client_set_timing(200, 60000, 1000);
	indigo_use_host_suffix = false;
	client = IndigoClient::instance();
	client->m_blobs_enabled = true;
	client->set_blob_decision(nullptr);
	receiver = std::make_unique<bridge_receiver>();
	// Attaching before start means no signal from the client is emitted unconnected.
	receiver->attach(client);
	client->start("Zel Imager");
}

void BridgeTest::TearDown() {
	for (auto *e : entries)
		indigo_disconnect_server(e);
	// Drain: the notices of the disconnection reach the receiver (which frees
	// their copies) before it goes.
	pump_until([] { return false; }, 300);
	client->stop();
	QCoreApplication::processEvents();
	// Queued calls posted before the disconnect are still delivered. The next pass runs them so
	// their copies are freed before the receiver is destroyed.
	QObject::disconnect(client, nullptr, receiver.get(), nullptr);
	QCoreApplication::processEvents();
	receiver.reset();
	indigo_use_host_suffix = false;
}

indigo_server_entry *BridgeTest::connect(fake_server &server, const char *name) {
	indigo_server_entry *entry = nullptr;
	// EXPECT_EQ does not stop the test, so the entry is recorded even when the connect fails.
	EXPECT_EQ(indigo_connect_server(name, "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	entries.push_back(entry);
	return entry;
}

// Each pass rescans from index from and returns the first match; after the default 30 s it gives
// -1. Passing an earlier events.size() as from, for example 3, skips events 0 to 2, so a test can
// wait for a later change only.
int BridgeTest::wait_for(const char *kind, const char *device, const char *name, size_t from, int state) {
	int found = -1;
	pump_until([&] {
		for (size_t i = from; i < receiver->events.size(); i++) {
			const bridge_event &e = receiver->events[i];
			if (e.kind == kind && e.device == device && e.name == name && (state < 0 || e.state == state)) {
				found = (int)i;
				return true;
			}
		}
		return false;
	});
	return found;
}
