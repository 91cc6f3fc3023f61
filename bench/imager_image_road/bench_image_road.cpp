// The image road in the window: from the agent's CCD_IMAGE turning ok to the
// file saved and the picture shown, for 16, 26 and 62 MP 16-bit frames served
// by the fake server; beside it in the same run a libcurl fetch of the same
// URL (on one kept handle, and with a new handle and buffer each time as the
// layer fetches) and a memcpy of the frame. Counters: fetch_ms (ok to data in memory),
// saved_ms, shown_ms, and gui_stall_ms, the longest the GUI thread went
// without serving a 1 ms timer meanwhile.
#include "zel_bench.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <string.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "blob_download.h"
#include "imager_client.h"
#include "imager_config.h"
#include "imager_window.h"
#include "imageviewer.h"
#include "indigo_base.h"
#include "indigo_test_support.h"
#include "property_cache.h"
#include "utils.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct frame_size {
	int width, height;
};
// 4656 x 3520 = 16,389,120, 6248 x 4176 = 26,091,648 and 9576 x 6388 = 61,171,488 pixels.
const frame_size sizes[] = { { 4656, 3520 }, { 6248, 4176 }, { 9576, 6388 } };

std::string fits_frame(int width, int height) {
	std::string header;
	// Each card is padded with spaces to 80 characters.
	auto card = [&](const std::string &text) { header += text + std::string(80 - text.size(), ' '); };
	card("SIMPLE  =                    T");
	card("BITPIX  =                   16");
	card("NAXIS   =                    2");
	// The number is right-aligned in a 20-character field, so it ends in column 30.
	card("NAXIS1  = " + std::string(20 - std::to_string(width).size(), ' ') + std::to_string(width));
	card("NAXIS2  = " + std::string(20 - std::to_string(height).size(), ' ') + std::to_string(height));
	card("END");
	// Six cards (480 bytes) fill one 2880-byte block, with spaces after them.
	header.resize(2880, ' ');
	std::string data((size_t)width * height * 2, '\0');
	uint32_t seed = 12345;
	for (size_t i = 0; i < data.size(); i += 2) {
		// A linear congruential step. The high byte 0x08 + (seed >> 30) lies in 0x08..0x0B, so the
		// big-endian samples lie in 2048..3071.
		seed = seed * 1664525u + 1013904223u;
		data[i] = (char)(0x08 + (seed >> 30));
		data[i + 1] = (char)(seed >> 16);
	}
	// Zero-pads the data to a 2880 multiple. For the 16 MP frame, 32,778,240 bytes become
	// 32,780,160.
	data.resize((data.size() + 2879) / 2880 * 2880, '\0');
	return header + data;
}

// One window, one server, for the whole run.
struct road {
	std::string dir;
	std::unique_ptr<fake_server> server;
	ImagerWindow *window = nullptr;
	QComboBox *combo = nullptr;
	// These two are atomic because threads other than the GUI thread stamp them. saved_ns and
	// shown_ns are set in slots on the GUI thread.
	std::atomic<long long> ok_ns{ 0 }, fetched_ns{ 0 };
	long long saved_ns = 0, shown_ns = 0;
	QString night;

	road() {
		setenv("ZEL_SOURCE_DIR", ZEL_BENCH_SOURCE_DIR, 0);
		setenv("QT_QPA_PLATFORM", "offscreen", 0);
		static int argc = 1;
		static char name[] = "bench_image_road";
		static char *argv[] = { name, nullptr };
		new QApplication(argc, argv);
		indigo_set_log_level(INDIGO_LOG_ERROR);
		indigo_set_http_blob_limits(1LL << 31, 10, 60);
		char made[] = "/tmp/zel_bench_road_XXXXXX";
		// mkdtemp fills in the template in place. If it fails, the run falls back to /tmp.
		dir = mkdtemp(made) ? made : "/tmp";
		snprintf(config_folder, sizeof(config_folder), "%s", dir.c_str());
		imager_config_defaults(&conf);
		// Saved images go under the temp directory's data folder.
		snprintf(conf.data_dir, sizeof(conf.data_dir), "%s/data", dir.c_str());
		server.reset(new fake_server());
		// The agent's start-process switch is Busy with EXPOSURE On. The client then reports an
		// exposure running, which the wait below needs before the first frame.
		server->command("{\"cmd\": \"define\", \"xml\": \"<defSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Busy' perm='rw' rule='AtMostOne'>"
			"<defSwitch name='EXPOSURE'>On</defSwitch></defSwitchVector>\"}");
		server->command("{\"cmd\": \"define\", \"xml\": \"<defBLOBVector device='Imager Agent' name='CCD_IMAGE' state='Idle' perm='ro'><defBLOB name='IMAGE'/></defBLOBVector>\"}");
		window = new ImagerWindow;
		combo = new QComboBox;
		combo->addItem("Imager Agent", "Imager Agent");
		window->track_agent_combo(SELECTED_IMAGER_AGENT, combo);
		window->capture().object = "M42";
		IndigoClient *client = IndigoClient::instance();
		// DirectConnection runs the lambda on the emitting thread, so ok_ns is stamped when the
		// download starts rather than when the GUI loop reaches it.
		QObject::connect(client, &IndigoClient::imager_download_started, client, [this]() { ok_ns = now(); }, Qt::DirectConnection);
		// Fetched: the item's data are in memory, before the download task
		// builds its preview.
		blob_work_begin inner = blob_item_work_begin();
		// Wraps whatever item-work factory was set before. Each item stamps fetched_ns and then
		// runs the earlier work, if there is any, so the normal download path is unchanged.
		set_blob_item_work([this, inner](blob_stream_kind stream) {
			blob_item_work work = inner ? inner(stream) : blob_item_work();
			return [this, work](const indigo_property *property, const indigo_item *item) {
				fetched_ns = now();
				if (work)
					work(property, item);
			};
		});
		QObject::connect(window->message_log(), &QTextEdit::textChanged, [this]() {
			// Only the first matching change is stamped, because saved_ns is non-zero afterwards
			// until the next iteration resets it.
			if (!saved_ns && window->message_log()->toPlainText().contains("Image saved locally"))
				saved_ns = now();
		});
		QObject::connect(window->imager_viewer(), &ImageViewer::setImage, [this]() { shown_ns = now(); });
		indigo_server_entry *entry = nullptr;
		indigo_connect_server("bench", "127.0.0.1", server->port(), &entry, nullptr);
		// Waits, for at most 5 minutes, until the image property is cached and the exposure shows
		// as running, so the first update is handled as a finished exposure.
		pump([] { return property_cache::get("Imager Agent", "CCD_IMAGE") && IndigoClient::instance()->is_exposure_running("Imager Agent"); });
		char folder[4096];
		// The output folder read here is where the benchmark deletes saved images between
		// iterations.
		get_output_dir(folder, conf.data_dir);
		night = QString::fromUtf8(folder);
	}
	static long long now() {
		// Steady-clock nanoseconds. Zero is used throughout as "not stamped yet".
		return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
	}
	template <typename F> void pump(F done) {
		QElapsedTimer safety;
		safety.start();
		// Each pass processes events for at most 5 ms. After 300,000 ms it returns whether or not
		// done() holds.
		while (!done() && safety.elapsed() < 300000)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
	}
	std::string url(const std::string &path) {
		return "http://127.0.0.1:" + std::to_string(server->port()) + path;
	}
};

road &the_road() {
	// The road is built on first use and never deleted, so its destructor never runs.
	static road *r = new road;
	return *r;
}

// The frame of a size, served by the fake server at /blob/frameN.fits.
const std::string &served_frame(int index) {
	static std::string frames[3];
	// index must be 0..2. Each frame is built and uploaded to the server as base64 only once, and
	// sync follows before the path is used.
	if (frames[index].empty()) {
		frames[index] = fits_frame(sizes[index].width, sizes[index].height);
		std::string path = "/blob/frame" + std::to_string(index) + ".fits";
		the_road().server->command("{\"cmd\": \"blob\", \"path\": \"" + path + "\", \"data\": \"" + base64(frames[index]) + "\"}");
		the_road().server->sync();
	}
	return frames[index];
}

void BM_image_road(benchmark::State &state) {
	road &r = the_road();
	const std::string &frame = served_frame((int)state.range(0));
	std::string path = "/blob/frame" + std::to_string(state.range(0)) + ".fits";
	// An Ok update that carries the frame's size and URL, so the client fetches it over HTTP.
	std::string update = "<setBLOBVector device='Imager Agent' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='" +
		std::to_string(frame.size()) + "' url='" + r.url(path) + "'/></setBLOBVector>";
	double fetch_ms = 0, saved_ms = 0, shown_ms = 0, stall_ms = 0;
	for (auto _ : state) {
		r.ok_ns = 0;
		r.fetched_ns = 0;
		r.saved_ns = r.shown_ns = 0;
		// Clearing the log removes the earlier "Image saved locally" line, which would otherwise
		// match at once.
		r.window->message_log()->clear();
		long long last_tick = road::now(), stall = 0;
		QTimer ticker;
		ticker.setInterval(1);
		// The 1 ms ticker runs on the GUI thread, so the longest gap between ticks is the longest
		// time the thread was blocked.
		QObject::connect(&ticker, &QTimer::timeout, [&]() {
			long long t = road::now();
			stall = std::max(stall, t - last_tick);
			last_tick = t;
		});
		ticker.start();
		r.server->command("{\"cmd\": \"raw\", \"text\": \"" + update + "\"}");
		r.pump([&] { return r.saved_ns && r.shown_ns; });
		ticker.stop();
		// The iteration lasts from ok to the later of saved and shown. For example, shown at 150
		// ms and saved at 180 ms give 0.18 s. The 1e-9 floor keeps the manual time positive.
		double seconds = (std::max(r.saved_ns, r.shown_ns) - r.ok_ns) / 1e9;
		state.SetIterationTime(seconds > 0 ? seconds : 1e-9);
		fetch_ms += (r.fetched_ns - r.ok_ns) / 1e6;
		saved_ms += (r.saved_ns - r.ok_ns) / 1e6;
		shown_ms += (r.shown_ns - r.ok_ns) / 1e6;
		// The stall is the maximum over iterations, while the three times are summed and averaged
		// below.
		stall_ms = std::max(stall_ms, stall / 1e6);
		// Removes this iteration's saved files, so the next save starts in an empty folder.
		for (const QString &f : QDir(r.night).entryList(QDir::Files))
			QFile::remove(r.night + f);
	}
	double n = (double)state.iterations();
	state.counters["fetch_ms"] = fetch_ms / n;
	state.counters["saved_ms"] = saved_ms / n;
	state.counters["shown_ms"] = shown_ms / n;
	state.counters["gui_stall_ms"] = stall_ms;
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)frame.size());
}

size_t to_string_sink(char *data, size_t size, size_t count, void *out) {
	((std::string *)out)->append(data, size * count);
	// Returning the full byte count tells libcurl all the data was taken. A smaller return would
	// abort the transfer.
	return size * count;
}

// libcurl alone fetching the same URL into memory.
void BM_curl_fetch(benchmark::State &state) {
	road &r = the_road();
	std::string path = "/blob/frame" + std::to_string(state.range(0)) + ".fits";
	std::string expected_size = std::to_string(served_frame((int)state.range(0)).size());
	// One handle is kept across iterations, so libcurl may reuse its connection. Setup and cleanup
	// stay outside the timed span.
	CURL *curl = curl_easy_init();
	std::string body;
	curl_easy_setopt(curl, CURLOPT_URL, r.url(path).c_str());
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, to_string_sink);
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
	for (auto _ : state) {
		// The same string is emptied and reused, unlike the fresh variant, which makes a new one
		// each time.
		body.clear();
		auto t0 = clock_type::now();
		curl_easy_perform(curl);
		state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
	}
	// Only the last fetch's size is checked against the served frame.
	if (std::to_string(body.size()) != expected_size)
		state.SkipWithError("curl fetched another size");
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)body.size());
	curl_easy_cleanup(curl);
}

// libcurl as the layer uses it: a new handle (and connection) and a new
// buffer for every fetch, same URL.
void BM_curl_fetch_fresh(benchmark::State &state) {
	road &r = the_road();
	std::string path = "/blob/frame" + std::to_string(state.range(0)) + ".fits";
	size_t size = 0;
	for (auto _ : state) {
		std::string body;
		// The timed span covers creating the handle, connecting, fetching and cleanup.
		auto t0 = clock_type::now();
		CURL *curl = curl_easy_init();
		curl_easy_setopt(curl, CURLOPT_URL, r.url(path).c_str());
		curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, to_string_sink);
		curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
		curl_easy_perform(curl);
		curl_easy_cleanup(curl);
		state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
		size = body.size();
	}
	if (std::to_string(size) != std::to_string(served_frame((int)state.range(0)).size()))
		state.SkipWithError("curl fetched another size");
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

// The layer's fetch alone (what the download task calls), same URL.
void BM_layer_fetch(benchmark::State &state) {
	road &r = the_road();
	// Makes sure the frame is served before the first fetch.
	served_frame((int)state.range(0));
	std::string path = "/blob/frame" + std::to_string(state.range(0)) + ".fits";
	long size = 0;
	for (auto _ : state) {
		indigo_item item;
		// The item is zeroed and only its URL is set. The fetch fills in blob.value and blob.size,
		// and the loop frees the value.
		memset(&item, 0, sizeof(item));
		snprintf(item.blob.url, sizeof(item.blob.url), "%s", r.url(path).c_str());
		auto t0 = clock_type::now();
		if (!indigo_populate_http_blob_item(&item))
			state.SkipWithError("fetch failed");
		state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
		size = item.blob.size;
		free(item.blob.value);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

void BM_frame_memcpy(benchmark::State &state) {
	const frame_size size = sizes[state.range(0)];
	// Copies the pixel bytes plus one 2880-byte header. For index 0 that is 32,781,120 bytes,
	// slightly less than the file's 32,783,040 because the data padding is left out.
	zel_memcpy_floor(state, (size_t)size.width * size.height * 2 + 2880);
}

} // namespace

// Each size: the road first (it serves the frame), then curl, then memcpy.
BENCHMARK(BM_image_road)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_curl_fetch)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_curl_fetch_fresh)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_layer_fetch)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
// The memcpy floor uses real time rather than the manual times of the fetch runs.
BENCHMARK(BM_frame_memcpy)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
