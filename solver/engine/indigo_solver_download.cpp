// Index download: one GET through libcurl streamed into "<index>.part", checked
// whole, then renamed to the index's final name.
#include "indigo_solver_download.h"
#include "indigo_base.h"
#include "indigo_solver_index.h"

#include <curl/curl.h>
#include <errno.h>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Appended to the final path for the file being written. The part buffers add sizeof(PART_SUFFIX),
// which includes the terminator.
#define PART_SUFFIX ".part"
// The longest wait per poll while no data arrives, so an abort is noticed after about this long.
#define POLL_MS 100

static const char *REASON_TOO_LONG = "the URL is too long";
static const char *REASON_NO_ADDRESS = "the address of the index files is unknown, set " INDIGO_SOLVER_INDEX_URL_VARIABLE;
static const char *REASON_FAILED = "the download failed";
static const char *REASON_WRITE = "the index file can't be written";
static const char *REASON_INSTALL = "the index file can't be installed";
static const char *REASON_INVALID = "the downloaded file is not a valid index";
static const char *REASON_ABORTED = "aborted";

// Atomic so the setter can run while a download reads the values in configure.
static std::atomic<long> connect_timeout(30);
static std::atomic<long> stall_timeout(60);

void indigo_solver_set_download_timeouts(long connect_seconds, long stall_seconds) {
	// A value of 0 or less restores the default.
	connect_timeout = connect_seconds > 0 ? connect_seconds : 30;
	stall_timeout = stall_seconds > 0 ? stall_seconds : 60;
}

// A null or empty base falls back to the environment variable. The return value is the snprintf
// length, which exceeds size - 1 when the URL was cut off; the caller checks for this.
int indigo_solver_index_url(char *buffer, size_t size, const char *base, float scale) {
	if (!buffer || size == 0)
		return -1;
	buffer[0] = 0;
	if (!base || !*base)
		base = getenv(INDIGO_SOLVER_INDEX_URL_VARIABLE);
	if (!base || !*base) {
		indigo_error("%s: %s is not set, the address of the index files is unknown", __FUNCTION__, INDIGO_SOLVER_INDEX_URL_VARIABLE);
		return -1;
	}
	char name[64];
	if (!indigo_solver_index_file_name(name, sizeof(name), nullptr, scale))
		return -1;
	// The base is non-empty here, so its last character exists. The check avoids a double slash.
	const char *separator = base[strlen(base) - 1] == '/' ? "" : "/";
	return snprintf(buffer, size, "%s%s%s", base, separator, name);
}

// The cheap header checks come first: the scale must be exactly equal and both counts non-zero. A
// full load follows and is freed at once, so true means the file really loads.
bool indigo_solver_check_index_file(const char *path, float scale) {
	FILE *file = path ? fopen(path, "rb") : nullptr;
	if (!file)
		return false;
	SolverIndexHeader header;
	bool ok = indigo_solver_index_read_header(file, &header);
	fclose(file);
	if (!ok || header.scale != scale || header.star_count == 0 || header.quad_count == 0)
		return false;
	SolverCatalog catalog;
	if (!indigo_solver_load_index(path, &catalog))
		return false;
	indigo_solver_free_catalog(&catalog);
	return true;
}

void indigo_solver_remove_partial_downloads(const char *folder) {
	for (int i = 0; i < INDIGO_SOLVER_STANDARD_SCALE_COUNT; i++) {
		// The name is built within INDIGO_SOLVER_PATH_SIZE bytes, so the strcat of the suffix fits
		// the larger buffer. Only the standard scales' names are checked.
		char path[INDIGO_SOLVER_PATH_SIZE + sizeof(PART_SUFFIX)];
		if (!indigo_solver_index_file_name(path, INDIGO_SOLVER_PATH_SIZE, folder, indigo_solver_standard_indexes[i].scale))
			continue;
		strcat(path, PART_SUFFIX);
		if (indigo_uni_is_readable(path))
			indigo_uni_remove(path);
	}
}

// ---- the transfer ---------------------------------------------------------------

// What the transfer callbacks share with the routine.
struct FetchState {
	CURL *curl;
	const char *part_path;
	const std::atomic<bool> *abort;
	FILE *file;
	unsigned long long bytes;
	// Setting this before returning 0 from write_chunk lets fetch_index report the specific reason
	// instead of a generic failure.
	const char *reason;          // set by a callback that stopped the transfer
};

static bool aborted(const std::atomic<bool> *abort) {
	// A null flag means the transfer is never aborted.
	return abort && abort->load();
}

// The final status after redirects; logs and fails unless it is 200.
static bool status_is_ok(CURL *curl) {
	long status = 0;
	// A failed query counts as status 0, which is not 200.
	if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
		status = 0;
	if (status == 200)
		return true;
	indigo_error("%s: HTTP status %lu", "fetch_index", (unsigned long)status);
	return false;
}

static bool create_part_file(FetchState *state) {
	// "wb" truncates any leftover part file from an earlier attempt.
	state->file = fopen(state->part_path, "wb");
	if (state->file)
		return true;
	indigo_error("%s: failed to create %s (%s)", "fetch_index", state->part_path, strerror(errno));
	state->reason = REASON_WRITE;
	return false;
}

// One chunk of the body: the status is checked and the file created before the
// first; the abort flag is checked after each.
static size_t write_chunk(char *data, size_t size, size_t count, void *user) {
	FetchState *state = (FetchState *)user;
	size_t length = size * count;
	// Because the file is created on the first chunk, the body of a non-200 response is never
	// written.
	if (!state->file) {
		if (!status_is_ok(state->curl)) {
			state->reason = REASON_FAILED;
			return 0;
		}
		if (!create_part_file(state))
			return 0;
	}
	if (fwrite(data, 1, length, state->file) != length) {
		indigo_error("%s: failed to write %s", "fetch_index", state->part_path);
		state->reason = REASON_WRITE;
		return 0;
	}
	state->bytes += length;
	// The abort is checked after the write, so the chunk is still counted in bytes.
	if (aborted(state->abort)) {
		state->reason = REASON_FAILED;
		return 0;
	}
	return length;
}

static void global_init() {
	static std::once_flag once;
	// call_once keeps libcurl's global init to a single run even when downloads start from several
	// threads.
	std::call_once(once, []() { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The GET itself: redirects followed, TLS verified, no cache either way, proxy
// from the environment. Runs until done, failed or aborted; the abort flag is
// also seen while no data arrives.
static CURLcode perform(CURL *curl, const std::atomic<bool> *abort) {
	// The multi interface is used so the loop can look at the abort flag between polls. result
	// starts as CURLE_ABORTED_BY_CALLBACK, so breaking out on abort reports that code, and
	// fetch_index does not log it.
	CURLM *multi = curl_multi_init();
	if (!multi)
		return CURLE_OUT_OF_MEMORY;
	curl_multi_add_handle(multi, curl);
	CURLcode result = CURLE_ABORTED_BY_CALLBACK;
	int running = 1;
	while (running) {
		if (curl_multi_perform(multi, &running) != CURLM_OK) {
			result = CURLE_FAILED_INIT;
			break;
		}
		if (!running) {
			int left;
			CURLMsg *message;
			// Takes the result from this handle's DONE message.
			while ((message = curl_multi_info_read(multi, &left)))
				if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
					result = message->data.result;
			break;
		}
		if (aborted(abort))
			break;
		curl_multi_poll(multi, nullptr, 0, POLL_MS, nullptr);
	}
	// The handle is removed before the multi handle is cleaned up.
	curl_multi_remove_handle(multi, curl);
	curl_multi_cleanup(multi);
	return result;
}

// Returns the header list, which libcurl uses during the transfer, so the caller frees it only
// after the transfer. Redirects are limited to http and https. A rate below 1 byte per second for
// the stall time ends the transfer, and NOSIGNAL keeps timeouts off signals in threaded use.
static curl_slist *configure(CURL *curl, const char *url, FetchState *state) {
	curl_slist *headers = curl_slist_append(nullptr, "Cache-Control: no-cache, no-store");
	headers = curl_slist_append(headers, "Pragma: no-cache");
	curl_easy_setopt(curl, CURLOPT_URL, url);
	curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
	curl_easy_setopt(curl, CURLOPT_USERAGENT, "INDIGO Solver");
	curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
	curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
	curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
	curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
	curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
	curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout.load());
	curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
	curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_timeout.load());
	curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, (long)INDIGO_SOLVER_DOWNLOAD_CHUNK);
	curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_chunk);
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, state);
	return headers;
}

// The transfer into the ".part" file. Returns null on a complete body (every
// byte announced received), else the reason.
static const char *fetch_index(const char *url, const char *part_path, const std::atomic<bool> *abort) {
	indigo_debug("%s: GET %s", "fetch_index", url);
	global_init();
	CURL *curl = curl_easy_init();
	if (!curl) {
		indigo_error("%s: curl_easy_init() failed (%s)", "fetch_index", indigo_last_windows_error());
		return REASON_FAILED;
	}
	FetchState state = { curl, part_path, abort, nullptr, 0, nullptr };
	curl_slist *headers = configure(curl, url, &state);
	CURLcode result = perform(curl, abort);
	// A reason set by a callback takes priority over libcurl's result code.
	const char *reason = state.reason;
	if (!reason && result != CURLE_OK) {
		if (result != CURLE_ABORTED_BY_CALLBACK)
			indigo_error("%s: %s failed (%s)", "fetch_index", url, curl_easy_strerror(result));
		reason = REASON_FAILED;
	}
	// With an empty body the write callback never runs. The status is still checked here, and an
	// empty part file is created for install to judge.
	if (!reason && !state.file && (!status_is_ok(curl) || !create_part_file(&state)))      // empty body
		reason = state.reason ? state.reason : REASON_FAILED;
	curl_off_t announced = -1;
	// The length is -1 when the server announced none, and then the check is skipped.
	if (!reason && curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0 && (unsigned long long)announced != state.bytes) {
		indigo_error("%s: %llu of %lld bytes received", "fetch_index", state.bytes, (long long)announced);
		reason = REASON_FAILED;
	}
	// A failed fclose can lose buffered data, but it only becomes the reason when nothing failed
	// earlier.
	if (state.file && fclose(state.file) != 0 && !reason) {
		indigo_error("%s: failed to write %s", "fetch_index", part_path);
		reason = REASON_WRITE;
	}
	curl_easy_cleanup(curl);
	curl_slist_free_all(headers);
	return reason;
}

// Checks the complete ".part" file and moves it to its final name.
static const char *install(const char *part_path, const char *final_path, const char *url, float scale) {
	// Validating before the rename means a truncated or wrong file never gets the final name.
	if (!indigo_solver_check_index_file(part_path, scale)) {
		indigo_error("%s: %s is not a valid index of %g°", "indigo_solver_download_index", url, scale);
		return REASON_INVALID;
	}
	if (rename(part_path, final_path) != 0) {
		indigo_error("%s: failed to rename %s (%s)", "indigo_solver_download_index", part_path, strerror(errno));
		return REASON_INSTALL;
	}
	return nullptr;
}

bool indigo_solver_download_index(const char *folder, const char *base, float scale, const std::atomic<bool> *abort, const char **reason) {
	// A static sink lets callers pass a null reason pointer.
	static const char *unused;
	if (!reason)
		reason = &unused;
	*reason = nullptr;
	char final_path[INDIGO_SOLVER_PATH_SIZE], part_path[INDIGO_SOLVER_PATH_SIZE + sizeof(PART_SUFFIX)], url[INDIGO_SOLVER_URL_SIZE];
	if (!indigo_solver_index_file_name(final_path, sizeof(final_path), folder, scale)) {
		*reason = REASON_WRITE;
		return false;
	}
	snprintf(part_path, sizeof(part_path), "%s%s", final_path, PART_SUFFIX);
	int length = indigo_solver_index_url(url, sizeof(url), base, scale);
	if (length < 0) {
		*reason = REASON_NO_ADDRESS;
		return false;
	}
	// A length of INDIGO_SOLVER_URL_SIZE - 1 or more is rejected, which covers both a cut-off URL
	// and an exact fit.
	if (length >= INDIGO_SOLVER_URL_SIZE - 1) {
		*reason = REASON_TOO_LONG;
		return false;
	}
	// The abort flag is checked before the fetch and again before the install.
	const char *failure = aborted(abort) ? REASON_ABORTED : fetch_index(url, part_path, abort);
	if (!failure)
		failure = aborted(abort) ? REASON_ABORTED : install(part_path, final_path, url, scale);
	if (!failure)
		return true;
	// Any failure removes the part file. The reported reason becomes "aborted" whenever the flag
	// is set by then, even if another failure happened first.
	indigo_uni_remove(part_path);
	*reason = aborted(abort) ? REASON_ABORTED : failure;
	return false;
}
