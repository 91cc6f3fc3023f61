// The imager's settings record: the 5184-byte imager_config_t kept whole in
// "<config folder>/zel_imager.conf", its defaults, the start-up read and the
// whole-record write. The file is the record's memory image, little-endian.
#ifndef ZEL_IMAGER_CONFIG_H
#define ZEL_IMAGER_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include "config_path.h"

#define IMAGER_CONFIG_FILE "zel_imager.conf"
#define IMAGER_DEFAULT_TEMPLATE "%o_%-D_%F_%C"
#define IMAGER_AGENT_NAME_SIZE 128
#define IMAGER_TEMPLATE_SIZE 512

struct imager_config_t {
	uint8_t blobs_enabled;               // 0x000, forced to 1 at start
	uint8_t service_discovery;           // 0x001
	uint8_t use_host_suffix;             // 0x002
	uint8_t reserved_003;
	int32_t indigo_log_level;            // 0x004: 1 error, 2 info, 3 debug, 5 trace
	uint8_t use_state_icons;             // 0x008
	uint8_t use_system_locale;           // 0x009
	uint8_t antialias_view;              // 0x00A
	uint8_t reserved_00b;
	int32_t focus_mode;                  // 0x00C
	int32_t imager_stretch;              // 0x010
	uint8_t reserved_014[4];
	int32_t guider_subframe;             // 0x018
	int32_t focuser_subframe;            // 0x01C
	int32_t guider_stretch;              // 0x020
	uint8_t antialias_guide_view;        // 0x024
	uint8_t reserved_025[3];
	int32_t focus_display;               // 0x028
	int32_t guider_graph;                // 0x02C
	uint8_t guider_save_log;             // 0x030
	uint8_t indigo_save_log;             // 0x031
	char image_source1[IMAGER_AGENT_NAME_SIZE]; // 0x032
	char image_source2[IMAGER_AGENT_NAME_SIZE]; // 0x0B2
	uint8_t save_noname_images;          // 0x132
	char data_dir[CONFIG_PATH_SIZE];     // 0x133
	uint8_t reserved_1133;
	int32_t imager_cb;                   // 0x1134
	int32_t guider_cb;                   // 0x1138
	int32_t window_width;                // 0x113C
	int32_t window_height;               // 0x1140
	uint8_t restore_window_size;         // 0x1144
	uint8_t imager_show_reference;       // 0x1145
	char image_source3[IMAGER_AGENT_NAME_SIZE]; // 0x1146
	uint8_t sound_notification_level;    // 0x11C6: 0 none, 2 alerts and warnings, 3 all
	uint8_t save_image_on_server;        // 0x11C7
	uint8_t keep_image_on_server;        // 0x11C8
	uint8_t show_statistics;             // 0x11C9
	uint8_t reserved_11ca[2];
	uint32_t imager_bayer_pattern;       // 0x11CC
	uint8_t require_confirmation;        // 0x11D0
	uint8_t compact_window_layout;       // 0x11D1
	uint8_t reserved_11d2[2];
	int32_t preview_mode;                // 0x11D4
	uint8_t live_stack;                  // 0x11D8
	char filename_template[IMAGER_TEMPLATE_SIZE]; // 0x11D9
	uint8_t reserved_13d9[3];
	int32_t guider_target_plot;          // 0x13DC
	int32_t guide_rmse_mode;             // 0x13E0
	int8_t solver_agent;                 // 0x13E4: 1 Platesolver Agent, else Astrometry Agent
	uint8_t reserved_13e5[91];
};

#define IMAGER_CONFIG_AT(field, offset) static_assert(offsetof(imager_config_t, field) == offset, #field)
static_assert(sizeof(imager_config_t) == 5184, "imager_config_t is 5184 bytes");
IMAGER_CONFIG_AT(blobs_enabled, 0x000);
IMAGER_CONFIG_AT(service_discovery, 0x001);
IMAGER_CONFIG_AT(use_host_suffix, 0x002);
IMAGER_CONFIG_AT(indigo_log_level, 0x004);
IMAGER_CONFIG_AT(use_state_icons, 0x008);
IMAGER_CONFIG_AT(use_system_locale, 0x009);
IMAGER_CONFIG_AT(antialias_view, 0x00A);
IMAGER_CONFIG_AT(focus_mode, 0x00C);
IMAGER_CONFIG_AT(imager_stretch, 0x010);
IMAGER_CONFIG_AT(guider_subframe, 0x018);
IMAGER_CONFIG_AT(focuser_subframe, 0x01C);
IMAGER_CONFIG_AT(guider_stretch, 0x020);
IMAGER_CONFIG_AT(antialias_guide_view, 0x024);
IMAGER_CONFIG_AT(focus_display, 0x028);
IMAGER_CONFIG_AT(guider_graph, 0x02C);
IMAGER_CONFIG_AT(guider_save_log, 0x030);
IMAGER_CONFIG_AT(indigo_save_log, 0x031);
IMAGER_CONFIG_AT(image_source1, 0x032);
IMAGER_CONFIG_AT(image_source2, 0x0B2);
IMAGER_CONFIG_AT(save_noname_images, 0x132);
IMAGER_CONFIG_AT(data_dir, 0x133);
IMAGER_CONFIG_AT(imager_cb, 0x1134);
IMAGER_CONFIG_AT(guider_cb, 0x1138);
IMAGER_CONFIG_AT(window_width, 0x113C);
IMAGER_CONFIG_AT(window_height, 0x1140);
IMAGER_CONFIG_AT(restore_window_size, 0x1144);
IMAGER_CONFIG_AT(imager_show_reference, 0x1145);
IMAGER_CONFIG_AT(image_source3, 0x1146);
IMAGER_CONFIG_AT(sound_notification_level, 0x11C6);
IMAGER_CONFIG_AT(save_image_on_server, 0x11C7);
IMAGER_CONFIG_AT(keep_image_on_server, 0x11C8);
IMAGER_CONFIG_AT(show_statistics, 0x11C9);
IMAGER_CONFIG_AT(imager_bayer_pattern, 0x11CC);
IMAGER_CONFIG_AT(require_confirmation, 0x11D0);
IMAGER_CONFIG_AT(compact_window_layout, 0x11D1);
IMAGER_CONFIG_AT(preview_mode, 0x11D4);
IMAGER_CONFIG_AT(live_stack, 0x11D8);
IMAGER_CONFIG_AT(filename_template, 0x11D9);
IMAGER_CONFIG_AT(guider_target_plot, 0x13DC);
IMAGER_CONFIG_AT(guide_rmse_mode, 0x13E0);
IMAGER_CONFIG_AT(solver_agent, 0x13E4);
IMAGER_CONFIG_AT(reserved_13e5, 0x13E5);
#undef IMAGER_CONFIG_AT

// The process-wide record.
extern imager_config_t conf;

// Zero record with the defaults set.
void imager_config_defaults(imager_config_t *config);

// Reads path over config (which holds the defaults): a missing file changes
// nothing; a short file only the fields it holds whole (a number cut by its end
// keeps its default, a string only when its end was read); a longer one gives
// its first 5184 bytes. Then every
// string field ends within its field, an empty template gets the default back,
// a log level outside 0..5 the default, and blobs_enabled is 1. False when the
// file cannot be opened.
bool read_imager_config_file(const char *path, imager_config_t *config);

// Writes the whole record to a temporary file beside path and renames it over
// path, so the old file stays whole when the write fails. False on failure.
bool write_imager_config_file(const char *path, const imager_config_t *config);

// Start-up: defaults, then "zel_imager.conf" of config_folder read over them.
void load_conf();

// Writes the process-wide record to "zel_imager.conf"; nothing is reported
// when it cannot be written.
void write_conf();

#endif
