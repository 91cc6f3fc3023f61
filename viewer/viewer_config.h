// Settings record of the viewer and the plate solver: the 4232-byte
// viewer_config_t written whole to "<config folder>/zel_viewer.conf" (or
// "zel_platesolver.conf"), its defaults, reading and safe writing.
#ifndef ZEL_VIEWER_CONFIG_H
#define ZEL_VIEWER_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include "config_path.h"
#include "image_preview.h"

#define VIEWER_PATH_SIZE CONFIG_PATH_SIZE

// The record is a file format: every field sits at a fixed offset, little-endian.
struct viewer_config_t {
	int32_t log_level;              // 0: INDIGO log level of the run that wrote it
	uint8_t reserved_4;
	uint8_t reopen_last_file;       // 5
	uint8_t antialiasing;           // 6
	uint8_t reserved_7;
	int32_t stretch_level;          // 8: preset 0-4
	int32_t color_balance;          // 12: 0 per channel, 1 green's for all
	char last_file[VIEWER_PATH_SIZE]; // 16: UTF-8, NUL-terminated
	int32_t window_width;           // 4112
	int32_t window_height;          // 4116
	uint8_t restore_window_size;    // 4120
	uint8_t show_statistics;        // 4121
	uint8_t reserved_4122[2];
	uint32_t bayer_pattern;         // 4124: pixel-format code, 0 until chosen
	uint8_t show_image_center;      // 4128
	uint8_t show_deep_sky;          // 4129: plate solver overlay
	uint8_t show_stars;             // 4130: plate solver overlay
	uint8_t reserved_4131[101];
};

static_assert(sizeof(viewer_config_t) == 4232, "viewer_config_t is 4232 bytes");
static_assert(offsetof(viewer_config_t, log_level) == 0, "log_level");
static_assert(offsetof(viewer_config_t, reopen_last_file) == 5, "reopen_last_file");
static_assert(offsetof(viewer_config_t, antialiasing) == 6, "antialiasing");
static_assert(offsetof(viewer_config_t, stretch_level) == 8, "stretch_level");
static_assert(offsetof(viewer_config_t, color_balance) == 12, "color_balance");
static_assert(offsetof(viewer_config_t, last_file) == 16, "last_file");
static_assert(offsetof(viewer_config_t, window_width) == 4112, "window_width");
static_assert(offsetof(viewer_config_t, window_height) == 4116, "window_height");
static_assert(offsetof(viewer_config_t, restore_window_size) == 4120, "restore_window_size");
static_assert(offsetof(viewer_config_t, show_statistics) == 4121, "show_statistics");
static_assert(offsetof(viewer_config_t, bayer_pattern) == 4124, "bayer_pattern");
static_assert(offsetof(viewer_config_t, show_image_center) == 4128, "show_image_center");
static_assert(offsetof(viewer_config_t, show_deep_sky) == 4129, "show_deep_sky");
static_assert(offsetof(viewer_config_t, show_stars) == 4130, "show_stars");
static_assert(offsetof(viewer_config_t, reserved_4131) == 4131, "reserved tail");

// Process-wide: the record and its file path (config_folder in config_path.h).
extern viewer_config_t viewer_config;
extern char viewer_config_path[VIEWER_PATH_SIZE];

// Zero record with log level 2, stretch 3 and restore-window-size on.
void viewer_config_defaults(viewer_config_t *config);

// Reads up to sizeof(viewer_config_t) bytes of path over config; a missing or
// short file leaves the rest as it was. False when the file cannot be opened.
bool read_viewer_config_file(const char *path, viewer_config_t *config);

// Writes the whole record to a temporary file beside path, flushes it to disk
// and renames it over path. False (path untouched, no temporary left) on failure.
bool write_viewer_config_file(const char *path, const viewer_config_t *config);

// The same for the process-wide record and viewer_config_path.
bool read_viewer_config();
bool write_viewer_config();

// Steps of start-up before the command line: the configuration folder (made
// with its parents), the defaults, the record file file_name read over them,
// last_file emptied unless reopen_last_file, log_level 1.
void load_viewer_config(const char *file_name);

// The three preview fields of the record as one stretch_config_t.
stretch_config_t viewer_stretch_config(const viewer_config_t *config);

#endif
