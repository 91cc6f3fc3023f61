/*
 * Turns a double into text with a server-supplied format: a format ending in 'm' goes through
 * indigo_dtos, one that passes number_format_is_safe goes to snprintf unchanged, and anything
 * else, null included, falls back to "%g".
 */
#include "number_format.h"

#include <stdio.h>
#include <string.h>

#include "indigo_base.h"

// Reads up to two digits; false when there are more.
static bool small_number(const char *&p) {
	int digits = 0;
	while (*p >= '0' && *p <= '9') {
		p++;
		if (++digits > 2)
			return false;
	}
	return true;
}

bool number_format_is_safe(const char *format) {
	if (!format)
		return false;
	int conversions = 0;
	for (const char *p = format; *p; p++) {
		if (*p != '%')
			continue;
		p++;
		// %% is a literal percent and counts as no conversion.
		if (*p == '%')
			continue;
		while (*p && strchr("-+ #0", *p))
			p++;
		if (!small_number(p))
			return false;
		if (*p == '.') {
			p++;
			if (!small_number(p))
				return false;
		}
		if (!*p || !strchr("feEgG", *p))
			return false;
		conversions++;
	}
	// Plain text with no conversion fails too, as does "%5.2f %f" with two.
	return conversions == 1;
}

bool number_format_is_sexagesimal(const char *format) {
	size_t n = format ? strlen(format) : 0;
	return n > 0 && format[n - 1] == 'm';
}

char *format_number(char *out, size_t size, const char *format, double value) {
	if (!out || size == 0)
		return out;
	if (number_format_is_sexagesimal(format))
		snprintf(out, size, "%s", indigo_dtos(value, nullptr));
	else if (number_format_is_safe(format))
		snprintf(out, size, format, value);
	else
		snprintf(out, size, "%g", value);
	return out;
}
