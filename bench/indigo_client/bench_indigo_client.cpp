// INDIGO client layer: definitions and updates read from a server's stream
// into records, with the callbacks delivered to one client, beside the floor
// of a plain expat parser (no work in its handlers) reading the same bytes.
// The definitions are a new connection's: their records' memory comes from
// the system each round.
// Rates are in items_per_second: properties defined, or vectors updated.
// A 100 MB BLOB fetched by URL, over many rounds (median, p90 and max of the
// rounds), beside the floor of a plain socket read of the same answer into
// one buffer that is used again each round.
#include "indigo_bus.h"
#include "zel_bench.h"

#include <arpa/inet.h>
#include <expat.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const int devices = 20, properties = 1800, updates = 20000;

std::string property_name(int p) {
	static const char *stems[] = { "CCD_EXPOSURE", "CCD_TEMPERATURE", "FOCUSER_POSITION", "MOUNT_EQUATORIAL_COORDINATES", "WHEEL_SLOT", "CONFIG_PROCESS" };
	return std::string(stems[p % 6]) + "_" + std::to_string(p);
}

std::string device_name(int p) {
	return "Device Simulator " + std::to_string(p % devices);
}

// 1,800 properties over 20 devices: numbers, switches, texts and lights.
const std::string &definitions() {
	static std::string xml;
	if (!xml.empty())
		return xml;
	for (int p = 0; p < properties; p++) {
		std::string head = "device='" + device_name(p) + "' name='" + property_name(p) + "' group='Main' label='Property " + std::to_string(p) + "' state='Idle' perm='rw'";
		switch (p % 4) {
		case 0:
			xml += "<defNumberVector " + head + ">\n";
			for (int i = 0; i < 4; i++)
				xml += "  <defNumber name='ITEM_" + std::to_string(i) + "' label='Item " + std::to_string(i) + "' format='%g' min='-1000' max='1000' step='0.5'>" + std::to_string(i * 1.25) + "</defNumber>\n";
			xml += "</defNumberVector>\n";
			break;
		case 1:
			xml += "<defSwitchVector " + head + " rule='OneOfMany'>\n";
			for (int i = 0; i < 3; i++)
				xml += "  <defSwitch name='OPTION_" + std::to_string(i) + "' label='Option " + std::to_string(i) + "'>" + (i ? "Off" : "On") + "</defSwitch>\n";
			xml += "</defSwitchVector>\n";
			break;
		case 2:
			xml += "<defTextVector " + head + ">\n  <defText name='NAME' label='Name'>Simulator " + std::to_string(p) + "</defText>\n  <defText name='PATH' label='Path'>/home/user/images</defText>\n</defTextVector>\n";
			break;
		case 3:
			xml += "<defLightVector " + head + ">\n  <defLight name='STATUS' label='Status'>Ok</defLight>\n</defLightVector>\n";
			break;
		}
	}
	return xml;
}

// Updates of the number vectors, as a mount or focuser sends them.
const std::string &update_stream() {
	static std::string xml;
	if (!xml.empty())
		return xml;
	for (int u = 0; u < updates; u++) {
		int p = (u * 4 * 37) % properties;
		p -= p % 4;
		xml += "<setNumberVector device='" + device_name(p) + "' name='" + property_name(p) + "' state='Busy' timeout='60'>\n";
		for (int i = 0; i < 4; i++)
			xml += "  <oneNumber name='ITEM_" + std::to_string(i) + "'>" + std::to_string(u * 0.001 + i) + "</oneNumber>\n";
		xml += "</setNumberVector>\n";
	}
	return xml;
}

indigo_result ignore(indigo_client *, indigo_device *, indigo_property *property, const char *) {
	benchmark::DoNotOptimize(property->items[0].name[0]);
	return INDIGO_OK;
}

indigo_client bench_client = { "bench", false, nullptr, INDIGO_OK, INDIGO_VERSION_2_0, nullptr, nullptr, ignore, ignore, ignore, ignore, nullptr };

void start_layer() {
	static bool started = [] {
		indigo_set_log_level(INDIGO_LOG_ERROR);
		indigo_start();
		indigo_attach_client(&bench_client);
		return true;
	}();
	(void)started;
}

std::shared_ptr<server_conn> new_connection() {
	auto conn = std::make_shared<server_conn>();
	conn->name = "bench";
	conn->host = "127.0.0.1";
	conn->port = 7624;
	return conn;
}

// Feeds the stream in pieces of 64 KB, as the socket gives it.
void feed(server_conn &conn, xml_stream_parser &parser, const std::string &xml) {
	for (size_t done = 0; done < xml.size(); done += 65536)
		if (!conn.receive(parser, xml.data() + done, std::min<size_t>(65536, xml.size() - done)))
			abort();
}

// The definitions of a new connection, the records' allocation included: a
// connection takes its records' memory from the system. After each round the
// records are freed and that memory given back (outside the timing), so the
// next round does not find it in place.
void layer_define(benchmark::State &state) {
	start_layer();
	const std::string &xml = definitions();
	for (auto _ : state) {
		auto conn = new_connection();
		xml_stream_parser parser = server_conn::make_parser();
		feed(*conn, parser, xml);
		state.PauseTiming();
		conn->drop_all_devices();
		indigo_bus::get().reap(true);
		conn.reset();
		malloc_trim(0);
		state.ResumeTiming();
	}
	state.SetItemsProcessed((int64_t)state.iterations() * properties);
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)xml.size());
}

void layer_update(benchmark::State &state) {
	start_layer();
	auto conn = new_connection();
	xml_stream_parser parser = server_conn::make_parser();
	feed(*conn, parser, definitions());
	const std::string &xml = update_stream();
	for (auto _ : state)
		feed(*conn, parser, xml);
	state.SetItemsProcessed((int64_t)state.iterations() * updates);
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)xml.size());
	conn->drop_all_devices();
	indigo_bus::get().reap(true);
}

// The floor: expat reads the same bytes (inside one root element, which expat
// needs) with handlers that only count.
struct expat_counts {
	long elements = 0, text = 0;
};

void expat_floor(benchmark::State &state, const std::string &xml, int64_t items) {
	for (auto _ : state) {
		expat_counts counts;
		XML_Parser parser = XML_ParserCreate(nullptr);
		XML_SetUserData(parser, &counts);
		XML_SetElementHandler(parser, [](void *user, const XML_Char *, const XML_Char **) { ((expat_counts *)user)->elements++; }, [](void *, const XML_Char *) {});
		XML_SetCharacterDataHandler(parser, [](void *user, const XML_Char *, int length) { ((expat_counts *)user)->text += length; });
		XML_Parse(parser, "<stream>", 8, 0);
		for (size_t done = 0; done < xml.size(); done += 65536)
			if (XML_Parse(parser, xml.data() + done, (int)std::min<size_t>(65536, xml.size() - done), 0) != XML_STATUS_OK)
				abort();
		XML_Parse(parser, "</stream>", 9, 1);
		XML_ParserFree(parser);
		benchmark::DoNotOptimize(counts.elements + counts.text);
	}
	state.SetItemsProcessed((int64_t)state.iterations() * items);
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)xml.size());
}

void expat_floor_define(benchmark::State &state) {
	expat_floor(state, definitions(), properties);
}

void expat_floor_update(benchmark::State &state) {
	expat_floor(state, update_stream(), updates);
}

// ---- BLOB fetch ------------------------------------------------------------

const size_t blob_size = 100u << 20;

bool send_all(int fd, const char *data, size_t size) {
	while (size > 0) {
		ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
		if (n <= 0)
			return false;
		data += n;
		size -= (size_t)n;
	}
	return true;
}

// A loopback server that takes the layer's INDIGO connection (and says
// nothing on it) and answers every HTTP GET with the same 100 MB body.
struct blob_server {
	int port = 0;
	std::string body = std::string(blob_size, 'b');

	blob_server() {
		int listener = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		if (listener < 0 || bind(listener, (sockaddr *)&address, sizeof(address)) != 0 || listen(listener, 8) != 0 ||
			getsockname(listener, (sockaddr *)&address, &length) != 0)
			abort();
		port = ntohs(address.sin_port);
		std::thread([this, listener] {
			for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0;)
				std::thread([this, fd] { serve(fd); }).detach();
		}).detach();
	}
	void serve(int fd) {
		char request[4096];
		ssize_t n = recv(fd, request, sizeof(request), 0);
		if (n >= 4 && memcmp(request, "GET ", 4) == 0) {
			std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
			if (send_all(fd, head.data(), head.size()))
				send_all(fd, body.data(), body.size());
		} else {
			while (n > 0)
				n = recv(fd, request, sizeof(request), 0);
		}
		close(fd);
	}
	std::string url() const {
		return "http://127.0.0.1:" + std::to_string(port) + "/blob/frame.fits";
	}
};

blob_server &the_blob_server() {
	static blob_server *server = [] {
		start_layer();
		indigo_set_http_blob_limits(1LL << 30, 10, 30);
		blob_server *s = new blob_server;
		indigo_server_entry *entry = nullptr;
		if (indigo_connect_server("blob bench", "127.0.0.1", s->port, &entry, nullptr) != INDIGO_OK)
			abort();
		return s;
	}();
	return *server;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The layer's fetch, as the download task calls it: a new item each round.
void layer_blob_fetch(benchmark::State &state) {
	blob_server &server = the_blob_server();
	for (auto _ : state) {
		indigo_item item = {};
		snprintf(item.blob.url, sizeof(item.blob.url), "%s", server.url().c_str());
		item.blob.size = (long)blob_size;
		auto t0 = std::chrono::steady_clock::now();
		if (!indigo_populate_http_blob_item(&item) || item.blob.size != (long)blob_size) {
			state.SkipWithError("fetch failed");
			break;
		}
		state.SetIterationTime(seconds_since(t0));
		free(item.blob.value);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)blob_size);
}

// The floor: the same GET read off a plain socket into one buffer whose pages
// are in memory already.
void socket_floor_blob_fetch(benchmark::State &state) {
	blob_server &server = the_blob_server();
	static std::vector<char> buffer(blob_size + 4096, 0);
	const std::string request = "GET /blob/frame.fits HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		int fd = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons((uint16_t)server.port);
		size_t got = 0;
		if (fd >= 0 && connect(fd, (sockaddr *)&address, sizeof(address)) == 0 && send_all(fd, request.data(), request.size()))
			for (ssize_t n; got < buffer.size() && (n = recv(fd, buffer.data() + got, buffer.size() - got, 0)) > 0;)
				got += (size_t)n;
		if (fd >= 0)
			close(fd);
		state.SetIterationTime(seconds_since(t0));
		if (got < blob_size) {
			state.SkipWithError("short read");
			break;
		}
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)blob_size);
}

double percentile(const std::vector<double> &v, double p) {
	std::vector<double> sorted(v);
	std::sort(sorted.begin(), sorted.end());
	return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, (size_t)(p * (double)(sorted.size() - 1) + 0.5))];
}

// One fetch a repetition, so the statistics are over single rounds.
void blob_rounds(benchmark::internal::Benchmark *b) {
	b->UseManualTime()->Iterations(1)->Repetitions(60)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
	b->ComputeStatistics("p90", [](const std::vector<double> &v) { return percentile(v, 0.9); });
	b->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK(layer_define)->Unit(benchmark::kMillisecond);
BENCHMARK(expat_floor_define)->Unit(benchmark::kMillisecond);
BENCHMARK(layer_update)->Unit(benchmark::kMillisecond);
BENCHMARK(expat_floor_update)->Unit(benchmark::kMillisecond);
BENCHMARK(layer_blob_fetch)->Apply(blob_rounds);
BENCHMARK(socket_floor_blob_fetch)->Apply(blob_rounds);
