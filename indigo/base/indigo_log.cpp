// Logging to standard error: one line per call, time stamped, whole lines only.
#include "indigo_base.h"

#include <atomic>
#include <errno.h>
#include <mutex>
#include <stdarg.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// program_name reads these to prefix each line; while argc is 0 the prefix falls back to "zel".
int indigo_main_argc = 0;
const char **indigo_main_argv = nullptr;

// Atomic so that a level set on one thread is seen by loggers on others. A message is dropped when
// its level is above this value.
static std::atomic<int> log_level{INDIGO_LOG_INFO};
static std::mutex log_mutex;

void indigo_set_log_level(indigo_log_levels level) {
	log_level.store(level);
}

indigo_log_levels indigo_get_log_level(void) {
	return (indigo_log_levels)log_level.load();
}

static const char *program_name() {
	if (indigo_main_argc > 0 && indigo_main_argv && indigo_main_argv[0]) {
		const char *slash = strrchr(indigo_main_argv[0], '/');
		return slash ? slash + 1 : indigo_main_argv[0];
	}
	return "zel";
}

// Formats "HH:MM:SS.uuuuuu name: message\n" into one buffer and writes it at once.
static void log_line(const char *format, va_list args) {
	char line[8192];
	struct timeval tv;
	gettimeofday(&tv, nullptr);
	struct tm tm;
	localtime_r(&tv.tv_sec, &tm);
	// The time has microsecond resolution from gettimeofday, in local time.
	int n = snprintf(line, sizeof(line), "%02d:%02d:%02d.%06ld %s: ", tm.tm_hour, tm.tm_min, tm.tm_sec, (long)tv.tv_usec, program_name());
	if (n < 0)
		return;
	size_t used = (size_t)n;
	int m = vsnprintf(line + used, sizeof(line) - used, format, args);
	if (m >= 0)
		used = used + (size_t)m < sizeof(line) - 1 ? used + (size_t)m : sizeof(line) - 2;
	// Trailing newlines are stripped so that each call ends in exactly one, whether or not the
	// format ended in "\n".
	while (used > 0 && line[used - 1] == '\n')
		used--;
	line[used++] = '\n';
	// The lock is taken only around the write, so lines from several threads stay whole while
	// formatting runs unlocked.
	std::lock_guard<std::mutex> lock(log_mutex);
	fwrite(line, 1, used, stderr);
	fflush(stderr);
}

// The level is tested before va_start, so nothing is formatted when the level is off. For example,
// at the default INFO (2), debug (3) returns at once.
#define LOG_AT(level)                        \
	if (log_level.load() < (level))          \
		return;                              \
	va_list args;                            \
	va_start(args, format);                  \
	log_line(format, args);                  \
	va_end(args);

static thread_local bool capturing = false;
static thread_local char captured[512];

void indigo_error_capture_start(void) {
	capturing = true;
	captured[0] = 0;
}

void indigo_error_capture_stop(void) {
	capturing = false;
}

const char *indigo_error_captured(void) {
	return captured;
}

// Keeps the first error message of a capture, trailing newlines cut.
static void capture_error(const char *format, va_list args) {
	// The capture is truncated at 511 bytes.
	vsnprintf(captured, sizeof(captured), format, args);
	size_t n = strlen(captured);
	while (n > 0 && captured[n - 1] == '\n')
		captured[--n] = 0;
}

void indigo_error(const char *format, ...) {
	// The capture comes before the level test, so an error is captured even when errors are not
	// printed. Only the first message is kept, because later ones see captured non-empty.
	if (capturing && !captured[0]) {
		va_list args;
		va_start(args, format);
		capture_error(format, args);
		va_end(args);
	}
	LOG_AT(INDIGO_LOG_ERROR)
}
void indigo_log(const char *format, ...) { LOG_AT(INDIGO_LOG_INFO) }
void indigo_debug(const char *format, ...) { LOG_AT(INDIGO_LOG_DEBUG) }
void indigo_trace(const char *format, ...) { LOG_AT(INDIGO_LOG_TRACE) }

void indigo_usleep(unsigned int delay) {
	// For example, 1500000 µs becomes 1 s and 500000000 ns.
	struct timespec ts = { (time_t)(delay / 1000000), (long)(delay % 1000000) * 1000 };
	// On EINTR, nanosleep has stored the time left in ts, so the loop sleeps only the remainder.
	while (nanosleep(&ts, &ts) == -1 && errno == EINTR)
		;
}

void indigo_get_version(int *major, int *minor, int *build) {
	if (major)
		*major = 2;
	if (minor)
		*minor = 0;
	if (build)
		*build = 300;
}
