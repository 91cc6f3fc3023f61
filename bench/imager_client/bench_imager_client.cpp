// IndigoClient with three fake servers of 600 properties (5 items each):
// the time from connecting until every property has reached a slot on the GUI
// thread and the property cache, and the updates per second delivered to a GUI
// thread busy 20 ms per event; beside each, the same stream read by the layer
// alone (callbacks that only count) in the same run.
#include "zel_bench.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdlib.h>
#include <string>
#include <unordered_set>

#include "imager_client.h"
#include "indigo_test_support.h"
#include "property_cache.h"

namespace {

// 3 servers x 600 properties is 1800 properties of 5 items each.
const int server_count = 3;
const int property_count = 600;
const int item_count = 5;
const char *const agents[] = { "Imager Agent", "Guider Agent", "Mount Agent" };

using clock_type = std::chrono::steady_clock;

std::string def_xml(int i) {
	// Property Pi belongs to agents[i % 3], so each server spreads its 600 properties over three
	// device names.
	std::string xml = std::string("<defNumberVector device='") + agents[i % 3] + "' name='P" + std::to_string(i) + "' state='Idle' perm='rw'>";
	for (int k = 0; k < item_count; k++)
		xml += "<defNumber name='V" + std::to_string(k) + "' format='%g' min='0' max='1e9' step='1'>0</defNumber>";
	return xml + "</defNumberVector>";
}

std::string set_xml(int i, int value) {
	std::string xml = std::string("<setNumberVector device='") + agents[i % 3] + "' name='P" + std::to_string(i) + "' state='Ok'>";
	for (int k = 0; k < item_count; k++)
		xml += "<oneNumber name='V" + std::to_string(k) + "'>" + std::to_string(value) + "</oneNumber>";
	return xml + "</setNumberVector>";
}

// The three servers, defined once for the whole run.
std::vector<std::unique_ptr<fake_server>> &servers() {
	// The servers, the application and the client settings are set up only on the first call.
	// Every benchmark calls this before its loop, so setup never falls inside a timing.
	static std::vector<std::unique_ptr<fake_server>> list;
	if (list.empty()) {
		setenv("ZEL_SOURCE_DIR", ZEL_BENCH_SOURCE_DIR, 0);
		static int argc = 1;
		static char name[] = "bench_imager_client";
		static char *argv[] = { name, nullptr };
		// The QCoreApplication is made on the heap and never deleted, so it lives for the whole
		// process.
		new QCoreApplication(argc, argv);
		indigo_client_set_timing(60000, 60000, 2000);
		indigo_use_host_suffix = true;
		indigo_set_log_level(INDIGO_LOG_ERROR);
		for (int s = 0; s < server_count; s++) {
			list.push_back(std::make_unique<fake_server>());
			for (int i = 0; i < property_count; i++)
				list.back()->command("{\"cmd\": \"define\", \"xml\": \"" + def_xml(i) + "\"}");
			list.back()->sync();
		}
	}
	return list;
}

// Each server sends rounds of updates of every property, many per command.
void stream_updates(int rounds) {
	for (auto &server : servers())
		for (int r = 0; r < rounds; r++) {
			std::string text;
			for (int i = 0; i < property_count; i++)
				text += set_xml(i, r) + "\\n";
			// Each round is one raw command per server carrying all 600 updates, so one round over
			// three servers is 1800 updates.
			server->command("{\"cmd\": \"raw\", \"text\": \"" + text + "\"}");
		}
}

std::vector<indigo_server_entry *> connect_all() {
	std::vector<indigo_server_entry *> entries;
	for (int s = 0; s < server_count; s++) {
		indigo_server_entry *entry = nullptr;
		indigo_connect_server(("s" + std::to_string(s)).c_str(), "127.0.0.1", servers()[s]->port(), &entry, nullptr);
		entries.push_back(entry);
	}
	return entries;
}

// Clearing the list after disconnecting keeps a second call from disconnecting the same entries
// again.
void disconnect_all(std::vector<indigo_server_entry *> &entries) {
	for (auto *e : entries)
		indigo_disconnect_server(e);
	entries.clear();
}

// The GUI side: the window's part, with a cost per event.
class gui_receiver : public QObject {
public:
	int defined = 0, changed = 0;
	// Pointers to distinct properties seen, so a definition delivered twice still counts once
	// toward the total.
	std::unordered_set<indigo_property *> records;
	int busy_ms = 0;
	void on_define(indigo_property *property, char *message) {
		// The slots free the message, and on_delete also frees the property, so ownership passes
		// to the receiver with each signal.
		free(message);
		defined++;
		records.insert(property);
		property_cache::create(property);
	}
	void on_change(indigo_property *property, char *message) {
		free(message);
		// The sleep runs on the GUI thread and stands for the window's cost per update.
		if (busy_ms)
			QThread::msleep((unsigned long)busy_ms);
		changed++;
		property_cache::create(property);
	}
	void on_delete(indigo_property *property, char *message) {
		property_cache::remove(property);
		free(property);
		free(message);
	}
};

// Both waits give up after a minute, so a lost event ends the run with an error.
bool pump_until(const std::function<bool()> &cond) {
	// Each pass waits up to 10 ms for events before checking cond again, so cond is checked about
	// every 10 ms or sooner.
	auto deadline = clock_type::now() + std::chrono::seconds(60);
	while (!cond()) {
		if (clock_type::now() > deadline)
			return false;
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
	}
	return true;
}

// Polls the atomic every 200 µs without running the event loop, because the layer's callbacks
// count on their own threads.
bool wait_count(const std::atomic<int> &count, int wanted) {
	auto deadline = clock_type::now() + std::chrono::seconds(60);
	while (count.load() < wanted) {
		if (clock_type::now() > deadline)
			return false;
		QThread::usleep(200);
	}
	return true;
}

struct bridge_session {
	gui_receiver receiver;
	std::vector<indigo_server_entry *> entries;
	bridge_session() {
		IndigoClient *c = IndigoClient::instance();
		// BlockingQueuedConnection makes the emitting thread wait until the slot has finished on
		// the receiver's thread. A busy receiver therefore slows the stream itself. Deletions are
		// queued and do not wait.
		QObject::connect(c, &IndigoClient::property_defined, &receiver, &gui_receiver::on_define, Qt::BlockingQueuedConnection);
		QObject::connect(c, &IndigoClient::property_changed, &receiver, &gui_receiver::on_change, Qt::BlockingQueuedConnection);
		QObject::connect(c, &IndigoClient::property_deleted, &receiver, &gui_receiver::on_delete, Qt::QueuedConnection);
		c->start("Zel Imager");
	}
	// The servers are disconnected first. The event loop then runs for about 200 ms (20 x 10 ms)
	// so pending blocking emits and queued deletions are served. Only then is the client stopped
	// and its signals detached from the receiver, before the receiver is destroyed.
	~bridge_session() {
		disconnect_all(entries);
		for (int i = 0; i < 20; i++)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
		IndigoClient::instance()->stop();
		QCoreApplication::processEvents();
		QObject::disconnect(IndigoClient::instance(), nullptr, &receiver, nullptr);
	}
};

// The layer alone: a client whose callbacks only count.
std::atomic<int> layer_defined{ 0 }, layer_changed{ 0 };
// Atomic because the layer's reader threads write these values while the benchmark thread reads
// them.
std::atomic<int> layer_busy_ms{ 0 };

indigo_result count_define(indigo_client *, indigo_device *, indigo_property *, const char *) {
	layer_defined++;
	return INDIGO_OK;
}

indigo_result count_update(indigo_client *, indigo_device *, indigo_property *, const char *) {
	// The sleep runs on the reader thread that delivers the update, which holds up that thread's
	// further reading.
	if (layer_busy_ms)
		QThread::msleep((unsigned long)layer_busy_ms.load());
	layer_changed++;
	return INDIGO_OK;
}

indigo_result enumerate_all(indigo_client *client) {
	// When attached, the client asks for every property, so definitions already known are
	// delivered as well.
	indigo_enumerate_properties(client, &INDIGO_ALL_PROPERTIES);
	return INDIGO_OK;
}

// The positional initializer wires enumerate_all, count_define and count_update into the client,
// and the trailing nulls leave the remaining callbacks unset.
indigo_client counting_client = { "counter", false, nullptr, INDIGO_OK, INDIGO_VERSION_CURRENT, nullptr, enumerate_all, count_define, count_update, nullptr, nullptr, nullptr };

struct layer_session {
	std::vector<indigo_server_entry *> entries;
	layer_session() {
		// Both counters are reset before the layer starts, so each session counts only its own
		// stream.
		layer_defined = 0;
		layer_changed = 0;
		indigo_start();
		indigo_attach_client(&counting_client);
	}
	// Tears down in the reverse order of the constructor: connections, then the client, then the
	// layer.
	~layer_session() {
		disconnect_all(entries);
		indigo_detach_client(&counting_client);
		indigo_stop();
	}
};

// 1800, the number of definitions and of updates in one round.
const int total = server_count * property_count;

void BM_connect_until_cached_bridge(benchmark::State &state) {
	servers();
	for (auto _ : state) {
		bridge_session session;
		QThread::msleep(100);  // the attach has run: no enumeration doubles the stream
		auto start = clock_type::now();
		session.entries = connect_all();
		// Success needs all 1800 distinct properties at the receiver and at least as many keys in
		// the cache. A timeout after 60 s also records an error.
		if (!pump_until([&] { return (int)session.receiver.records.size() >= total; }) || property_cache::keys().size() < total)
			state.SkipWithError("the cache missed properties");
		// Manual time runs from the first connect. Building the session and the 100 ms pause are
		// not included.
		state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - start).count());
	}
	state.counters["properties"] = total;
}

void BM_connect_until_cached_layer_alone(benchmark::State &state) {
	servers();
	for (auto _ : state) {
		layer_session session;
		QThread::msleep(100);
		auto start = clock_type::now();
		session.entries = connect_all();
		// Here success is only the count of definitions that reached the counting callback.
		if (!wait_count(layer_defined, total))
			state.SkipWithError("definitions lost");
		state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - start).count());
	}
	state.counters["properties"] = total;
}

// Updates per second reaching the GUI thread, which is busy 20 ms per event.
void BM_updates_to_busy_gui_bridge(benchmark::State &state) {
	// The first argument is how many updates must reach the GUI before the clock stops, 100 as
	// registered.
	const int wanted = (int)state.range(0);
	servers();
	double seconds = 0;
	long delivered = 0;
	for (auto _ : state) {
		bridge_session session;
		session.entries = connect_all();
		// Definitions arrive while the receiver is not busy, so only the updates pay the 20 ms.
		pump_until([&] { return (int)session.receiver.records.size() >= total; });
		session.receiver.busy_ms = 20;
		auto start = clock_type::now();
		stream_updates(1);
		// With one GUI thread at 20 ms per update, 100 updates need at least about 2 s. delivered
		// / seconds is then near 50 per second.
		if (!pump_until([&] { return session.receiver.changed >= wanted; }))
			state.SkipWithError("updates lost");
		double s = std::chrono::duration<double>(clock_type::now() - start).count();
		state.SetIterationTime(s);
		seconds += s;
		// changed may pass wanted slightly before the check sees it, so the count actually
		// delivered is added.
		delivered += session.receiver.changed;
		session.receiver.busy_ms = 0;
		// With the cost removed, the rest of the round is drained untimed before the session is
		// destroyed.
		pump_until([&] { return session.receiver.changed >= total; });
	}
	state.counters["updates_per_s"] = delivered / seconds;
}

// The same stream through the layer alone, with callbacks that only count,
// and with callbacks busy 20 ms each on the reader threads.
void BM_updates_layer_alone(benchmark::State &state) {
	const int wanted = (int)state.range(0);
	// The second argument is the callback cost in ms on the reader threads: 20 for the throttled
	// run and 0 for the full stream.
	const int busy = (int)state.range(1);
	servers();
	double seconds = 0;
	long delivered = 0;
	for (auto _ : state) {
		layer_session session;
		session.entries = connect_all();
		if (!wait_count(layer_defined, total))
			state.SkipWithError("definitions lost");
		layer_busy_ms = busy;
		auto start = clock_type::now();
		stream_updates(1);
		if (!wait_count(layer_changed, wanted))
			state.SkipWithError("updates lost");
		double s = std::chrono::duration<double>(clock_type::now() - start).count();
		state.SetIterationTime(s);
		seconds += s;
		delivered += layer_changed.load();
		layer_busy_ms = 0;
		// Drains the rest of the round at no cost before the layer stops.
		wait_count(layer_changed, total);
	}
	state.counters["updates_per_s"] = delivered / seconds;
}

} // namespace

// The counts are fixed because each iteration reconnects all three servers and may wait up to a
// minute on failure.
BENCHMARK(BM_connect_until_cached_bridge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_connect_until_cached_layer_alone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_updates_to_busy_gui_bridge)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_updates_layer_alone)->Args({ 100, 20 })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
// total updates at no cost measures the rate of the whole 1800-update round through the layer.
BENCHMARK(BM_updates_layer_alone)->Args({ total, 0 })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
