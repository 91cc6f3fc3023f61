// Number arguments and whole files for the command-line tools.
#include "tool_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

// Each number but the last must be followed by a comma and the last by the end of the text:
// "1.5,2" with count 2 passes, "1.5,2," and "1.5" fail, as do infinities and NaN. Values parsed
// before a failure are already written.
bool tool_numbers(const char *text, double *values, int count) {
	const char *p = text;
	for (int i = 0; i < count; i++) {
		char *end;
		values[i] = strtod(p, &end);
		if (end == p || !isfinite(values[i]) || (i < count - 1 ? *end != ',' : *end != 0))
			return false;
		p = end + 1;
	}
	return true;
}

void tool_numbers_argument(const char *program, const char *text, double *values, int count) {
	if (!tool_numbers(text, values, count)) {
		fprintf(stderr, "%s: bad argument '%s'\n", program, text);
		exit(2);
	}
}

// Appends in 64 KiB chunks without clearing bytes; after a read error the chunks read so far
// remain.
bool tool_read_file(const char *path, std::vector<uint8_t> *bytes) {
	FILE *f = fopen(path, "rb");
	if (!f)
		return false;
	uint8_t buffer[65536];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
		bytes->insert(bytes->end(), buffer, buffer + n);
	bool ok = !ferror(f);
	fclose(f);
	return ok;
}
