// Helpers shared by the command-line tools: number arguments and whole files.
#ifndef ZEL_TOOL_SUPPORT_H
#define ZEL_TOOL_SUPPORT_H

#include <stdint.h>
#include <vector>

// Reads count comma-separated finite numbers that fill the whole text.
bool tool_numbers(const char *text, double *values, int count);

// As tool_numbers; on anything else says "<program>: bad argument '<text>'" and
// exits with status 2.
void tool_numbers_argument(const char *program, const char *text, double *values, int count);

// Appends the whole file to bytes; false when it cannot be opened or read.
bool tool_read_file(const char *path, std::vector<uint8_t> *bytes);

#endif
