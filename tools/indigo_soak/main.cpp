// zel_indigo_soak HOST PORT SECONDS: stays connected to one INDIGO server for
// SECONDS, puts every BLOB into URL mode and fetches each new URL (one at a
// time, on a thread of its own), and prints a line every 10 s:
// "t=S rss_kb=N held_bytes=N retired=N defines=N updates=N deletes=N messages=N fetched=N failed=N".
#include "indigo_client.h"
#include "indigo_client_internal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Counters are bumped by the client callbacks and read by the main loop's report, hence atomic.
std::atomic<long> defines{ 0 }, updates{ 0 }, deletes{ 0 }, messages{ 0 }, fetched{ 0 }, failed{ 0 };
std::mutex queue_mutex;
std::condition_variable queue_cv;
std::deque<indigo_item> queue;  // at most one waiting fetch, the newest
// Guarded by queue_mutex together with the queue.
bool quit = false;

// Linux only: the VmRSS line of /proc/self/status, in kB; -1 when the file or the line is missing.
long rss_kb() {
	FILE *f = fopen("/proc/self/status", "r");
	if (!f)
		return -1;
	char line[256];
	long kb = -1;
	while (fgets(line, sizeof(line), f))
		if (sscanf(line, "VmRSS: %ld", &kb) == 1)
			break;
	fclose(f);
	return kb;
}

// Only vectors in the OK state with a URL are queued. Each such item clears the queue first, so
// only the newest item waits and earlier ones are dropped.
void queue_blobs(indigo_property *property) {
	if (property->type != INDIGO_BLOB_VECTOR || property->state != INDIGO_OK_STATE)
		return;
	std::lock_guard<std::mutex> guard(queue_mutex);
	for (int i = 0; i < property->count; i++)
		if (property->items[i].blob.url[0]) {
			queue.clear();
			queue.push_back(property->items[i]);
			// The copy carries no value pointer, so whatever buffer the fetch fills belongs to
			// this copy and is freed after it.
			queue.back().blob.value = nullptr;
			queue_cv.notify_all();
		}
}

void fetch_loop() {
	for (;;) {
		indigo_item item;
		{
			std::unique_lock<std::mutex> lock(queue_mutex);
			// The quit check comes first, so a waiting item is dropped on shutdown. The fetch runs
			// outside the lock, so callbacks can keep queueing.
			queue_cv.wait(lock, [] { return quit || !queue.empty(); });
			if (quit)
				return;
			item = queue.front();
			queue.pop_front();
		}
		if (indigo_populate_http_blob_item(&item)) {
			fetched++;
			free(item.blob.value);
		} else
			failed++;
	}
}

indigo_result on_define(indigo_client *client, indigo_device *, indigo_property *property, const char *) {
	defines++;
	// Each BLOB vector is switched to URL mode as soon as it is defined; URLs already present are
	// queued at once.
	if (property->type == INDIGO_BLOB_VECTOR)
		indigo_enable_blob(client, property, INDIGO_ENABLE_BLOB_URL);
	queue_blobs(property);
	return INDIGO_OK;
}

indigo_result on_update(indigo_client *, indigo_device *, indigo_property *property, const char *) {
	updates++;
	// Read every value, so a record in a bad state shows under ASan.
	volatile size_t sum = 0;
	for (int i = 0; i < property->count; i++)
		sum += strlen(property->items[i].name) + (property->type == INDIGO_TEXT_VECTOR ? strlen(indigo_get_text_item_value(&property->items[i])) : 0);
	queue_blobs(property);
	return INDIGO_OK;
}

indigo_result on_delete(indigo_client *, indigo_device *, indigo_property *, const char *) {
	deletes++;
	return INDIGO_OK;
}

indigo_result on_message(indigo_client *, indigo_device *, indigo_property *, const char *) {
	messages++;
	return INDIGO_OK;
}

indigo_client client = { "soak", false, nullptr, INDIGO_OK, INDIGO_VERSION_2_0, nullptr, nullptr, on_define, on_update, on_delete, on_message, nullptr };

} // namespace

int main(int argc, char **argv) {
	if (argc != 4) {
		fprintf(stderr, "usage: zel_indigo_soak HOST PORT SECONDS\n");
		return 2;
	}
	// atoi gives 0 for text that is not a number, which leads to one report at t=0.
	int seconds = atoi(argv[3]);
	indigo_set_log_level(INDIGO_LOG_ERROR);
	indigo_client_set_timing(1000, 60000, 1000);
	indigo_set_http_blob_limits(64 << 20, 5, 5);
	indigo_client_set_fetch_deadline(5, 256 * 1024);
	indigo_start();
	indigo_attach_client(&client);
	indigo_server_entry *entry = nullptr;
	bool connected = false;
	// The fetcher is not started yet, so nothing needs joining on this exit.
	if (indigo_connect_server("soak", argv[1], atoi(argv[2]), &entry, &connected) != INDIGO_OK)
		return 1;
	std::thread fetcher(fetch_loop);
	auto start = std::chrono::steady_clock::now();
	// Reports are sent at fixed offsets from the start, so sleep_until does not drift; SECONDS=25
	// reports at 0, 10 and 20.
	for (int t = 0; t <= seconds; t += 10) {
		std::this_thread::sleep_until(start + std::chrono::seconds(t));
		printf("t=%d rss_kb=%ld held_bytes=%zu retired=%zu defines=%ld updates=%ld deletes=%ld messages=%ld fetched=%ld failed=%ld\n", t, rss_kb(), indigo_client_held_bytes(), indigo_client_retired_count(),
			defines.load(), updates.load(), deletes.load(), messages.load(), fetched.load(), failed.load());
		// Each line is flushed so it shows at once when the output is piped.
		fflush(stdout);
	}
	indigo_stop();
	{
		std::lock_guard<std::mutex> guard(queue_mutex);
		// Set under the mutex and notified, so a waiting fetcher wakes and leaves; a fetch in
		// progress finishes before the join returns.
		quit = true;
		queue_cv.notify_all();
	}
	fetcher.join();
	return 0;
}
