// INDIGO layer, client side: BLOB data fetched over HTTP from the server that
// published them, with a size cap, connect and stall timeouts, an overall
// deadline that grows with the size, and an abort for disconnect and stop.
#include "indigo_bus.h"

#include <chrono>
#include <cstring>
#include <list>
#include <curl/curl.h>
#include <sys/mman.h>

namespace {

std::mutex limits_mutex;
long long max_blob_size = 1LL << 30;
long connect_timeout_s = 5;
long stall_timeout_s = 10;

// A fetch must reach this rate on average, after a fixed allowance.
long long min_bytes_per_second = 256 * 1024;
long deadline_base_s = 20;

std::once_flag curl_once;

struct fetch_buffer {
	char *data = nullptr;
	size_t size = 0, capacity = 0;
	long long limit = 0;
	long long expected = 0;  // the announced size, 0 when unknown
	bool too_large = false;
	bool stalled = false;
	bool late = false;
	long stall_ms = 0;
	std::chrono::steady_clock::time_point start, last_data;
	// Response headers: how many Content-Length and Transfer-Encoding lines,
	// and whether one of them could not be read.
	int content_lengths = 0, transfer_encodings = 0;
	bool bad_header = false;
	long long content_length = -1;
	long long deadline_for = -1, deadline = 0;  // size the deadline was taken for, and it (ms)
};

// A fetch in progress, so that disconnect and stop can end it.
struct active_fetch {
	std::string host;
	int port;
	std::atomic<bool> aborted{ false };
};
std::mutex active_mutex;
std::list<active_fetch> active_fetches;

// Milliseconds a fetch of size bytes may take in all.
long long deadline_ms(long long size) {
	std::lock_guard<std::mutex> guard(limits_mutex);
	return deadline_base_s * 1000 + size * 1000 / min_bytes_per_second;
}

struct progress_state {
	fetch_buffer *buffer;
	active_fetch *fetch;
};

// Ends a transfer that was aborted, in which no byte arrived for the stall
// time, or that took longer than its size allows.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
	progress_state *state = (progress_state *)user;
	fetch_buffer *b = state->buffer;
	if (state->fetch->aborted)
		return 1;
	auto now = std::chrono::steady_clock::now();
	if (b->size > 0 && now - b->last_data > std::chrono::milliseconds(b->stall_ms)) {
		b->stalled = true;
		return 1;
	}
	// The size announced by the item or the headers; without one, what has
	// arrived so far and a megabyte more, so a trickle cannot last.
	long long size = b->expected > 0 ? b->expected : b->content_length >= 0 ? b->content_length : (long long)b->size + (1 << 20);
	if (size != b->deadline_for) {
		b->deadline_for = size;
		b->deadline = deadline_ms(size);
	}
	if (now - b->start > std::chrono::milliseconds(b->deadline)) {
		b->late = true;
		return 1;
	}
	return 0;
}

bool header_is(const char *line, size_t size, const char *name) {
	size_t n = strlen(name);
	return size > n && strncasecmp(line, name, n) == 0 && line[n] == ':';
}

// Reads the headers that say how long the body is; a second Content-Length,
// one that is not a plain number, or one beside a Transfer-Encoding make the
// answer ambiguous.
size_t on_header(char *line, size_t one, size_t count, void *user) {
	fetch_buffer *b = (fetch_buffer *)user;
	size_t n = one * count;
	if (n >= 5 && strncmp(line, "HTTP/", 5) == 0) {
		b->content_lengths = b->transfer_encodings = 0;
		b->content_length = -1;
		b->bad_header = false;
	} else if (header_is(line, n, "Content-Length")) {
		b->content_lengths++;
		std::string value(line + 15, n - 15);
		size_t first = value.find_first_not_of(" \t");
		size_t last = value.find_last_not_of(" \t\r\n");
		value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
		if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
			b->bad_header = true;
		else
			b->content_length = atoll(value.c_str());
	} else if (header_is(line, n, "Transfer-Encoding"))
		b->transfer_encodings++;
	return n;
}

// Asks for large pages under a big buffer: a fresh block of a frame's size
// otherwise costs one page fault for every 4 KiB the fetch writes.
void back_with_large_pages(char *data, size_t size) {
	const uintptr_t huge = 2 << 20;
	if (size < 4 * huge)
		return;
	uintptr_t start = ((uintptr_t)data + huge - 1) & ~(huge - 1), end = ((uintptr_t)data + size) & ~(huge - 1);
	if (end > start)
		madvise((void *)start, end - start, MADV_HUGEPAGE);
}

size_t on_data(char *chunk, size_t one, size_t count, void *user) {
	fetch_buffer *b = (fetch_buffer *)user;
	size_t n = one * count;
	if ((long long)(b->size + n) > b->limit) {
		b->too_large = true;
		return 0;
	}
	if (b->size + n > b->capacity) {
		// The announced size at once (the body is read into one block), else doubling.
		long long announced = b->content_length > 0 ? b->content_length : b->expected;
		size_t capacity = std::max(b->size + n, b->capacity * 2 + 65536);
		if (announced > 0 && announced <= b->limit && (size_t)announced >= b->size + n && b->capacity < (size_t)announced)
			capacity = (size_t)announced;
		char *data = (char *)realloc(b->data, capacity);
		if (!data)
			return 0;
		b->data = data;
		b->capacity = capacity;
		back_with_large_pages(data, capacity);
	}
	memcpy(b->data + b->size, chunk, n);
	b->size += n;
	b->last_data = std::chrono::steady_clock::now();
	return n;
}

} // namespace

void indigo_set_http_blob_limits(long long max_size, long connect_timeout, long stall_timeout) {
	std::lock_guard<std::mutex> guard(limits_mutex);
	if (max_size > 0)
		max_blob_size = max_size;
	if (connect_timeout > 0)
		connect_timeout_s = connect_timeout;
	if (stall_timeout > 0)
		stall_timeout_s = stall_timeout;
}

void indigo_client_set_fetch_deadline(long base_seconds, long long min_rate) {
	std::lock_guard<std::mutex> guard(limits_mutex);
	if (base_seconds > 0)
		deadline_base_s = base_seconds;
	if (min_rate > 0)
		min_bytes_per_second = min_rate;
}

long long indigo_client_blob_limit(void) {
	std::lock_guard<std::mutex> guard(limits_mutex);
	return max_blob_size;
}

bool indigo_client_split_url(const char *url, std::string *host, int *port, std::string *path) {
	static const char scheme[] = "http://";
	if (!url || strncmp(url, scheme, sizeof(scheme) - 1) != 0)
		return false;
	const char *p = url + sizeof(scheme) - 1;
	const char *slash = strchr(p, '/');
	std::string authority(p, slash ? (size_t)(slash - p) : strlen(p));
	*path = slash ? slash : "/";
	if (authority.find('@') != std::string::npos || authority.empty())
		return false;
	size_t colon;
	if (authority[0] == '[') {
		size_t close = authority.find(']');
		if (close == std::string::npos)
			return false;
		*host = authority.substr(1, close - 1);
		colon = authority[close + 1] == ':' ? close + 1 : std::string::npos;
		if (close + 1 < authority.size() && colon == std::string::npos)
			return false;
	} else {
		colon = authority.find(':');
		*host = authority.substr(0, colon);
	}
	*port = 80;
	if (colon != std::string::npos) {
		std::string digits = authority.substr(colon + 1);
		if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
			return false;
		*port = atoi(digits.c_str());
	}
	return !host->empty() && *port > 0 && *port <= 65535;
}

bool indigo_populate_http_blob_item(indigo_item *item) {
	if (!item || item->blob.value) {
		indigo_error("indigo_populate_http_blob_item(): the item must have no data");
		return false;
	}
	char url[sizeof(item->blob.url)];
	bounded_copy(url, item->blob.url, sizeof(url));
	std::string host, path;
	int port;
	if (!indigo_client_split_url(url, &host, &port, &path) || !indigo_client_is_server_address(host, port)) {
		indigo_error("BLOB URL '%s' does not point at a connected server, not fetched", url);
		return false;
	}
	long long limit;
	long connect_timeout, stall_timeout;
	{
		std::lock_guard<std::mutex> guard(limits_mutex);
		limit = max_blob_size;
		connect_timeout = connect_timeout_s;
		stall_timeout = stall_timeout_s;
	}
	std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
	CURL *curl = curl_easy_init();
	if (!curl)
		return false;
	fetch_buffer buffer;
	buffer.limit = limit;
	buffer.expected = item->blob.size > 0 ? item->blob.size : 0;
	buffer.stall_ms = stall_timeout * 1000;
	buffer.start = buffer.last_data = std::chrono::steady_clock::now();
	active_fetch *fetch;
	{
		std::lock_guard<std::mutex> guard(active_mutex);
		active_fetches.emplace_back();
		fetch = &active_fetches.back();
		fetch->host = host;
		fetch->port = port;
	}
	progress_state progress = { &buffer, fetch };
	char error[CURL_ERROR_SIZE] = "";
	curl_easy_setopt(curl, CURLOPT_URL, url);
	curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
	curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
	curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
	curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout);
	curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
	curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_timeout);
	curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)limit);
	curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
	curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
	curl_easy_setopt(curl, CURLOPT_HEADERDATA, &buffer);
	curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
	curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
	curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
	CURLcode rc = curl_easy_perform(curl);
	long status = 0;
	curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
	curl_easy_cleanup(curl);
	bool aborted = fetch->aborted;
	{
		std::lock_guard<std::mutex> guard(active_mutex);
		for (auto it = active_fetches.begin(); it != active_fetches.end(); ++it)
			if (&*it == fetch) {
				active_fetches.erase(it);
				break;
			}
	}
	const char *why = nullptr;
	if (aborted)
		why = "the connection to its server was closed";
	else if (buffer.stalled)
		why = "no data for the stall time";
	else if (buffer.late)
		why = "the transfer took longer than its size allows";
	else if (buffer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
		indigo_error("BLOB %s is larger than %lld bytes, not fetched", url, limit);
		free(buffer.data);
		return false;
	} else if (rc != CURLE_OK || status != 200) {
		indigo_error("BLOB %s not fetched: %s (HTTP status %ld)", url, rc != CURLE_OK ? (*error ? error : curl_easy_strerror(rc)) : "bad status", status);
		free(buffer.data);
		return false;
	} else if (buffer.content_lengths > 1 || buffer.bad_header || (buffer.content_lengths && buffer.transfer_encodings))
		why = "the answer's length headers are ambiguous";
	else if (buffer.content_length >= 0 && (long long)buffer.size != buffer.content_length)
		why = "the body differs from its Content-Length";
	else if (buffer.expected > 0 && (long long)buffer.size != buffer.expected)
		why = "the body differs from the size the server announced";
	if (why) {
		indigo_error("BLOB %s not fetched: %s", url, why);
		free(buffer.data);
		return false;
	}
	if (!buffer.data)
		buffer.data = (char *)malloc(1);
	if (!buffer.data)
		return false;
	item->blob.value = buffer.data;
	item->blob.size = (long)buffer.size;
	return true;
}

void indigo_client_abort_fetches(const char *host, int port) {
	std::lock_guard<std::mutex> guard(active_mutex);
	for (auto &fetch : active_fetches)
		if (!host || (fetch.port == port && strcasecmp(fetch.host.c_str(), host) == 0))
			fetch.aborted = true;
}
