// Settings record: defaults, reading, and writing through a temporary file
// renamed into place so that a crash or a full disk never truncates it.
#include "viewer_config.h"
#include "safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "indigo_base.h"

viewer_config_t viewer_config;
char viewer_config_path[VIEWER_PATH_SIZE];

void viewer_config_defaults(viewer_config_t *config) {
	memset(config, 0, sizeof(*config));
	config->log_level = 2;
	config->stretch_level = 3;
	config->restore_window_size = 1;
}

bool read_viewer_config_file(const char *path, viewer_config_t *config) {
	FILE *file = path && *path ? fopen(path, "rb") : nullptr;
	if (!file)
		return false;
	(void)!fread(config, 1, sizeof(*config), file);
	fclose(file);
	// A foreign or damaged file may leave the path without its end.
	config->last_file[VIEWER_PATH_SIZE - 1] = 0;
	return true;
}

bool write_viewer_config_file(const char *path, const viewer_config_t *config) {
	return write_file_replacing(path, config, sizeof(*config));
}

bool read_viewer_config() {
	return read_viewer_config_file(viewer_config_path, &viewer_config);
}

bool write_viewer_config() {
	return write_viewer_config_file(viewer_config_path, &viewer_config);
}

void load_viewer_config(const char *file_name) {
	init_config_folder();
	viewer_config_defaults(&viewer_config);
	if (config_folder[0])
		format_config_path(viewer_config_path, config_folder, file_name);
	read_viewer_config();
	if (!viewer_config.reopen_last_file)
		viewer_config.last_file[0] = 0;
	viewer_config.log_level = 1;
}

stretch_config_t viewer_stretch_config(const viewer_config_t *config) {
	return make_stretch_config((uint8_t)config->stretch_level, (uint8_t)config->color_balance, config->bayer_pattern);
}
