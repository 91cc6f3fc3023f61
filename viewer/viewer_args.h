// Command line of the viewer and the plate solver: -f FILE, -s SECONDS, -v,
// -vv, -I (viewer only) and a bare file name.
#ifndef ZEL_VIEWER_ARGS_H
#define ZEL_VIEWER_ARGS_H

#include "viewer_config.h"

struct viewer_options {
	bool inspection = false;        // -I
	int save_seconds = 0;           // -s; the view is saved when above 0
};

// Reads argv[1..argc-1] left to right into config (last_file, log_level) and
// options. A file path that does not fit last_file is refused with a message.
// allow_inspection is false in the plate solver, which ignores -I.
void parse_viewer_args(int argc, const char *const *argv, bool allow_inspection, viewer_config_t *config, viewer_options *options);

// The number at the start of text as C's atoi reads it (sign, digits, 0 when
// none), clamped to the int range instead of overflowing.
int parse_leading_int(const char *text);

#endif
