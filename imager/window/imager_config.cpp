// Settings record: defaults, the start-up read with its repairs, and the
// whole-record write through a temporary file renamed into place.
#include "imager_config.h"
#include "safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

imager_config_t conf;

void imager_config_defaults(imager_config_t *config) {
	memset(config, 0, sizeof(*config));
	config->blobs_enabled = 1;
	config->service_discovery = 1;
	config->use_host_suffix = 1;
	config->indigo_log_level = 2;
	config->imager_stretch = 3;
	config->guider_stretch = 2;
	config->focus_display = 1;
	config->restore_window_size = 1;
	config->sound_notification_level = 3;
	snprintf(config->filename_template, sizeof(config->filename_template), "%s", IMAGER_DEFAULT_TEMPLATE);
}

// The fields a short file can cut in half, by offset and width.
struct config_field {
	size_t offset, size;
	bool string;
};

#define FIELD(name) { offsetof(imager_config_t, name), sizeof(((imager_config_t *)nullptr)->name), false }
#define STRING(name) { offsetof(imager_config_t, name), sizeof(((imager_config_t *)nullptr)->name), true }
static const config_field config_fields[] = {
	FIELD(indigo_log_level), FIELD(focus_mode), FIELD(imager_stretch), FIELD(guider_subframe),
	FIELD(focuser_subframe), FIELD(guider_stretch), FIELD(focus_display), FIELD(guider_graph),
	STRING(image_source1), STRING(image_source2), STRING(data_dir), FIELD(imager_cb), FIELD(guider_cb),
	FIELD(window_width), FIELD(window_height), STRING(image_source3), FIELD(imager_bayer_pattern),
	FIELD(preview_mode), STRING(filename_template), FIELD(guider_target_plot), FIELD(guide_rmse_mode),
};
#undef FIELD
#undef STRING

// Ends text within its field of size bytes.
static void end_string(char *text, size_t size) {
	if (!memchr(text, 0, size))
		text[size - 1] = 0;
}

bool read_imager_config_file(const char *path, imager_config_t *config) {
	FILE *file = path && *path ? fopen(path, "rb") : nullptr;
	if (!file)
		return false;
	imager_config_t read_in;
	size_t n = fread(&read_in, 1, sizeof(read_in), file);
	fclose(file);
	imager_config_t defaults = *config;
	memcpy(config, &read_in, n);
	// A field cut by the end of a short file keeps its default, unless it is
	// a string whose end was read.
	for (const config_field &f : config_fields) {
		if (f.offset < n && f.offset + f.size > n) {
			char *field = (char *)config + f.offset;
			if (!f.string || !memchr(field, 0, n - f.offset))
				memcpy(field, (const char *)&defaults + f.offset, f.size);
		}
	}
	end_string(config->image_source1, sizeof(config->image_source1));
	end_string(config->image_source2, sizeof(config->image_source2));
	end_string(config->image_source3, sizeof(config->image_source3));
	end_string(config->data_dir, sizeof(config->data_dir));
	end_string(config->filename_template, sizeof(config->filename_template));
	if (!config->filename_template[0])
		snprintf(config->filename_template, sizeof(config->filename_template), "%s", IMAGER_DEFAULT_TEMPLATE);
	if (config->indigo_log_level < 0 || config->indigo_log_level > 5)
		config->indigo_log_level = defaults.indigo_log_level;
	config->blobs_enabled = 1;
	return true;
}

bool write_imager_config_file(const char *path, const imager_config_t *config) {
	return write_file_replacing(path, config, sizeof(*config));
}

// Path of the record file; empty when the folder is unknown or too long.
static void conf_path(char *path) {
	path[0] = 0;
	if (config_folder[0])
		format_config_path(path, config_folder, IMAGER_CONFIG_FILE);
}

void load_conf() {
	imager_config_defaults(&conf);
	char path[CONFIG_PATH_SIZE];
	conf_path(path);
	read_imager_config_file(path, &conf);
	conf.blobs_enabled = 1;
}

void write_conf() {
	char path[CONFIG_PATH_SIZE];
	conf_path(path);
	write_imager_config_file(path, &conf);
}
