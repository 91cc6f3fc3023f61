// INDIGO layer, client side: BLOB data fetched over HTTP from the server that
// published them, with a size cap and connect and stall timeouts.
#include "indigo_bus.h"

#include <chrono>
#include <cstring>
#include <curl/curl.h>

namespace {

std::mutex limits_mutex;
long long max_blob_size = 1LL << 30;
long connect_timeout_s = 5;
long stall_timeout_s = 10;

std::once_flag curl_once;

struct fetch_buffer {
	char *data = nullptr;
	size_t size = 0, capacity = 0;
	long long limit = 0;
	bool too_large = false;
	bool stalled = false;
	long stall_ms = 0;
	std::chrono::steady_clock::time_point last_data;
};

// Ends a transfer in which no byte arrived for the stall time.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
	fetch_buffer *b = (fetch_buffer *)user;
	if (b->size > 0 && std::chrono::steady_clock::now() - b->last_data > std::chrono::milliseconds(b->stall_ms)) {
		b->stalled = true;
		return 1;
	}
	return 0;
}

size_t on_data(char *chunk, size_t one, size_t count, void *user) {
	fetch_buffer *b = (fetch_buffer *)user;
	size_t n = one * count;
	if ((long long)(b->size + n) > b->limit) {
		b->too_large = true;
		return 0;
	}
	if (b->size + n > b->capacity) {
		size_t capacity = std::max(b->size + n, b->capacity * 2 + 65536);
		char *data = (char *)realloc(b->data, capacity);
		if (!data)
			return 0;
		b->data = data;
		b->capacity = capacity;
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
	buffer.stall_ms = stall_timeout * 1000;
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
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
	curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
	curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
	curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &buffer);
	CURLcode rc = curl_easy_perform(curl);
	long status = 0;
	curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
	curl_easy_cleanup(curl);
	if (rc != CURLE_OK || status != 200) {
		if (buffer.stalled)
			indigo_error("BLOB %s not fetched: no data for %ld s", url, stall_timeout);
		else if (buffer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
			indigo_error("BLOB %s is larger than %lld bytes, not fetched", url, limit);
		else
			indigo_error("BLOB %s not fetched: %s (HTTP status %ld)", url, rc != CURLE_OK ? (*error ? error : curl_easy_strerror(rc)) : "bad status", status);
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
