// INDIGO layer, base services: the logging, sexagesimal, file, MD5 and version
// calls of the INDIGO client library, offered by the same names as a C API.
#ifndef ZEL_INDIGO_BASE_H
#define ZEL_INDIGO_BASE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- logging ----------------------------------------------------------------

typedef enum {
	INDIGO_LOG_PLAIN = 0,
	INDIGO_LOG_ERROR = 1,
	INDIGO_LOG_INFO = 2,
	INDIGO_LOG_DEBUG = 3,
	INDIGO_LOG_TRACE_BUS = 4,
	INDIGO_LOG_TRACE = 5
} indigo_log_levels;

// Sets the level above which messages are dropped (default INDIGO_LOG_INFO).
void indigo_set_log_level(indigo_log_levels level);
indigo_log_levels indigo_get_log_level(void);

// printf-style; one line on standard error per call, with a time stamp.
// Nothing is formatted when the level is off. Safe from any thread.
void indigo_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void indigo_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void indigo_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
void indigo_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Between start and stop, the first message indigo_error gets on this thread
// (whatever the level) is kept; captured returns it, empty when there was none.
void indigo_error_capture_start(void);
void indigo_error_capture_stop(void);
const char *indigo_error_captured(void);

// ---- sexagesimal text ---------------------------------------------------------

// Formats value (hours or degrees) as sexagesimal text with a printf format of up
// to three fields, whole units, minutes and seconds, e.g. "%d:%02d:%05.2f"; null
// format means that one. Rounds at the last printed digit before splitting, keeps
// the sign of values between -1 and 0. The text stays valid for the next 15 calls
// on the same thread.
char *indigo_dtos(double value, const char *format);

// Reads "d:m:s", "d m s", "d:m", plain decimals, each with an optional sign.
// Returns NaN for text it cannot read (empty, no number, or anything left over).
double indigo_stod(const char *string);

// ---- process ----------------------------------------------------------------

extern int indigo_main_argc;
extern const char **indigo_main_argv;

void indigo_usleep(unsigned int delay);
void indigo_get_version(int *major, int *minor, int *build);

// ---- files ------------------------------------------------------------------

// Maps the whole file read-only. An empty file maps to a non-null base of size 0.
// Returns false (errno and indigo_last_windows_error() tell why) on failure.
bool indigo_uni_map_file(const char *path, void **data, size_t *size);
void indigo_uni_unmap_file(void *data, size_t size);
// Lets the resident pages of [data, data + size) go when the range lies inside
// a mapping made by indigo_uni_map_file (they are read from the file again when
// next touched); any other memory is left alone. True when the range is mapped.
bool indigo_uni_drop_mapped_pages(const void *data, size_t size);
bool indigo_uni_is_readable(const char *path);
bool indigo_uni_remove(const char *path);

// Text of the last system error of this thread (errno on Linux).
const char *indigo_last_windows_error(void);

// MD5 of the first limit bytes of file (from its start) as 32 lower-case hex
// digits into digest (33 bytes). The file position is restored. Returns false
// when the file cannot be read.
bool indigo_md5_file_partial(char *digest, FILE *file, size_t limit);

#ifdef __cplusplus
}
#endif

#endif
