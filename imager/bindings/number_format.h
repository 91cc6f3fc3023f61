// Number texts from a server's printf format. A format is used only when it
// holds exactly one floating conversion (flags, width and precision bounded)
// amid plain text; anything else is written with "%g". Formats ending in 'm'
// are sexagesimal and go through indigo_dtos with its default format.
#ifndef ZEL_NUMBER_FORMAT_H
#define ZEL_NUMBER_FORMAT_H

#include <stddef.h>

bool number_format_is_safe(const char *format);
// Writes value into out (size bytes, always terminated) and returns out.
char *format_number(char *out, size_t size, const char *format, double value);
bool number_format_is_sexagesimal(const char *format);

#endif
