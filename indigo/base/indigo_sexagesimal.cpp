// Sexagesimal text: indigo_dtos formats hours or degrees, indigo_stod reads them back.
#include "indigo_base.h"

#include <ctype.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {

// One printf conversion found in a format.
struct conversion {
	size_t start, end;      // [start, end) in the format
	bool is_float;          // f, e, g (else an integer conversion)
	int precision;          // digits after the point (6 when not given), 0 for integers
	std::string flags;
	int width;
};

// Finds up to three conversions of format; returns their count or -1 when an
// unsupported conversion appears.
int parse_format(const char *format, conversion *conv) {
	int n = 0;
	for (size_t i = 0; format[i]; i++) {
		if (format[i] != '%')
			continue;
		if (format[i + 1] == '%') {
			i++;
			continue;
		}
		if (n == 3)
			return -1;
		conversion &c = conv[n];
		c.start = i++;
		c.flags.clear();
		while (format[i] && strchr("-+ 0#", format[i]))
			c.flags += format[i++];
		c.width = 0;
		while (isdigit((unsigned char)format[i]))
			c.width = c.width * 10 + (format[i++] - '0');
		c.precision = -1;
		if (format[i] == '.') {
			i++;
			c.precision = 0;
			while (isdigit((unsigned char)format[i]))
				c.precision = c.precision * 10 + (format[i++] - '0');
		}
		while (format[i] == 'l' || format[i] == 'h')
			i++;
		char type = format[i];
		if (type == 'd' || type == 'i') {
			c.is_float = false;
			c.precision = 0;
		} else if (type == 'f' || type == 'F' || type == 'e' || type == 'g') {
			c.is_float = true;
			if (c.precision < 0)
				c.precision = 6;
			if (c.precision > 9)
				c.precision = 9;
		} else {
			return -1;
		}
		c.end = i + 1;
		n++;
	}
	return n;
}

// The first field with its sign handled here, so -0.5 h prints as "-0".
std::string format_first_field(const conversion &c, bool negative, uint64_t whole) {
	std::string digits = std::to_string(whole);
	std::string sign;
	if (negative)
		sign = "-";
	else if (c.flags.find('+') != std::string::npos)
		sign = "+";
	else if (c.flags.find(' ') != std::string::npos)
		sign = " ";
	size_t len = sign.size() + digits.size();
	if ((size_t)c.width > len) {
		size_t pad = c.width - len;
		if (c.flags.find('-') != std::string::npos)
			return sign + digits + std::string(pad, ' ');
		if (c.flags.find('0') != std::string::npos)
			return sign + std::string(pad, '0') + digits;
		return std::string(pad, ' ') + sign + digits;
	}
	return sign + digits;
}

std::string format_piece(const char *format, size_t start, size_t end) {
	return std::string(format + start, end - start);
}

// Fields after the first must be integers but for the last one.
bool layout_supported(const conversion *conv, int n) {
	if (n < 1 || n > 3)
		return false;
	if (n == 1)
		return true;
	if (conv[0].is_float)
		return false;
	return n == 2 || !conv[1].is_float;
}

}  // namespace

char *indigo_dtos(double value, const char *format) {
	static thread_local char ring[16][128];
	static thread_local int next = 0;
	char *out = ring[next];
	next = (next + 1) % 16;
	if (!format)
		format = "%d:%02d:%05.2f";
	conversion conv[3];
	int n = parse_format(format, conv);
	if (!layout_supported(conv, n) || !isfinite(value) || fabs(value) > 1e12) {
		snprintf(out, 128, "%g", value);
		return out;
	}
	// Scale to ticks of the last printed digit, round once, then split.
	uint64_t p10 = 1;
	for (int i = 0; i < conv[n - 1].precision; i++)
		p10 *= 10;
	uint64_t per_unit = n == 1 ? 1 : n == 2 ? 60 : 3600;
	// a nudge of a few ulps keeps 59.95 s, computed as 59.9499999..., rounding up
	double scaled = fabs(value) * (double)per_unit * (double)p10;
	uint64_t ticks = (uint64_t)llround(scaled + scaled * 1e-14);
	bool negative = value < 0 && ticks > 0;
	if (n == 1) {
		double v = (double)ticks / (double)p10;
		snprintf(out, 128, format, negative ? -v : v);
		return out;
	}
	uint64_t unit_ticks = per_unit * p10;
	uint64_t whole = ticks / unit_ticks;
	uint64_t rest = ticks % unit_ticks;
	std::string text = format_piece(format, 0, conv[0].start);
	text += format_first_field(conv[0], negative, whole);
	std::string tail = format_piece(format, conv[0].end, strlen(format));
	char buf[128];
	if (n == 2) {
		if (conv[1].is_float)
			snprintf(buf, sizeof(buf), tail.c_str(), (double)rest / (double)p10);
		else
			snprintf(buf, sizeof(buf), tail.c_str(), (int)(rest / p10));
	} else {
		uint64_t minute_ticks = 60 * p10;
		int minutes = (int)(rest / minute_ticks);
		uint64_t second_ticks = rest % minute_ticks;
		if (conv[2].is_float)
			snprintf(buf, sizeof(buf), tail.c_str(), minutes, (double)second_ticks / (double)p10);
		else
			snprintf(buf, sizeof(buf), tail.c_str(), minutes, (int)(second_ticks / p10));
	}
	text += buf;
	snprintf(out, 128, "%s", text.c_str());
	return out;
}

// Reads one unsigned decimal number at *p (digits with an optional fraction).
static bool read_number(const char **p, double *value) {
	const char *s = *p;
	if (!isdigit((unsigned char)*s) && !(*s == '.' && isdigit((unsigned char)s[1])))
		return false;
	char *end = nullptr;
	*value = strtod(s, &end);   // the C locale is in force in our programs; digits and '.' only follow
	for (const char *q = s; q < end; q++)
		if (!isdigit((unsigned char)*q) && *q != '.')
			return false;
	*p = end;
	return true;
}

double indigo_stod(const char *string) {
	if (!string)
		return NAN;
	const char *p = string;
	while (isspace((unsigned char)*p))
		p++;
	bool negative = false;
	if (*p == '-' || *p == '+') {
		negative = *p == '-';
		p++;
	}
	double fields[3] = { 0, 0, 0 };
	int n = 0;
	while (n < 3) {
		if (!read_number(&p, &fields[n]))
			return NAN;
		n++;
		const char *q = p;
		while (*q == ' ' || *q == '\t')
			q++;
		if (*q == ':')
			q++;
		else if (q == p)
			break;           // no separator: the number ends the text
		while (*q == ' ' || *q == '\t')
			q++;
		p = q;
		if (!*q)
			break;
	}
	while (isspace((unsigned char)*p))
		p++;
	if (*p)
		return NAN;
	double value = fields[0] + fields[1] / 60.0 + fields[2] / 3600.0;
	return negative ? -value : value;
}
