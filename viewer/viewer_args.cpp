// Command line parsing for the viewer and the plate solver.
#include "viewer_args.h"

#include <ctype.h>
#include <limits.h>
#include <string.h>

#include "indigo_base.h"

// Digits stop adding once value exceeds INT_MAX + 1, so the long long cannot overflow and the
// clamps decide: "-2147483648" gives INT_MIN, "99999999999" gives INT_MAX, "12abc" gives 12 and
// "abc" gives 0.
int parse_leading_int(const char *text) {
	while (isspace((unsigned char)*text))
		text++;
	bool negative = *text == '-';
	if (*text == '-' || *text == '+')
		text++;
	long long value = 0;
	for (; isdigit((unsigned char)*text); text++)
		if (value <= (long long)INT_MAX + 1)
			value = value * 10 + (*text - '0');
	if (negative)
		value = -value;
	if (value > INT_MAX)
		return INT_MAX;
	if (value < INT_MIN)
		return INT_MIN;
	return (int)value;
}

// Takes path as the file to open when it fits last_file.
static void set_file(viewer_config_t *config, const char *path) {
	size_t length = strlen(path);
	// The terminator needs one more byte, so a path as long as the array is refused and last_file
	// keeps its earlier value.
	if (length >= sizeof(config->last_file)) {
		indigo_error("File path is too long (%zu bytes, at most %zu), not opened", length, sizeof(config->last_file) - 1);
		return;
	}
	memcpy(config->last_file, path, length + 1);
}

void parse_viewer_args(int argc, const char *const *argv, bool allow_inspection, viewer_config_t *config, viewer_options *options) {
	// A -f or -s with no value after it, and any other word starting with '-', is ignored; a later
	// file name replaces an earlier one.
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		if (!strcmp(arg, "-I")) {
			if (allow_inspection)
				options->inspection = true;
		} else if (!strcmp(arg, "-f") && i + 1 < argc) {
			set_file(config, argv[++i]);
		} else if (!strcmp(arg, "-s") && i + 1 < argc) {
			options->save_seconds = parse_leading_int(argv[++i]);
		} else if (!strcmp(arg, "-vv")) {
			config->log_level = 3;
		} else if (!strcmp(arg, "-v")) {
			config->log_level = 2;
		} else if (arg[0] != '-') {
			set_file(config, arg);
		}
	}
}
