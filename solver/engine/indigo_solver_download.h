// Index download: the address of an index file, the download of one index into
// a ".part" file, its check and installation, and the removal of partial
// downloads left by an earlier run. The HTTP(S) client is libcurl.
#ifndef ZEL_INDIGO_SOLVER_DOWNLOAD_H
#define ZEL_INDIGO_SOLVER_DOWNLOAD_H

#include <atomic>
#include <stddef.h>

// Environment variable holding the address of the folder of published index
// files, used when no base address is given.
#define INDIGO_SOLVER_INDEX_URL_VARIABLE "ZEL_SOLVER_INDEX_URL"

// Size of a URL buffer, terminator included.
#define INDIGO_SOLVER_URL_SIZE 4096

// Bytes read from the server at most per chunk.
#define INDIGO_SOLVER_DOWNLOAD_CHUNK 65536

// "%s%s%s" of the base, "/" unless the base ends with one, and the bare index
// file name. The base is the given one when not empty, else the value of
// INDIGO_SOLVER_INDEX_URL_VARIABLE. Returns the length of the URL, or -1 (buffer
// emptied) when no base is known or the name of the scale cannot be made. A
// result that does not fit is cut; a length of size - 1 or more means it was.
int indigo_solver_index_url(char *buffer, size_t size, const char *base, float scale);

// Downloads the index of a scale into folder: "<final>.part" first, installed
// under its final name only when the transfer is complete and the file is the
// index it should be. On failure returns false with a static reason text; no
// ".part" file is left. abort may be null.
bool indigo_solver_download_index(const char *folder, const char *base, float scale, const std::atomic<bool> *abort, const char **reason);

// The file is an index of exactly this scale with stars and quads, and it passes
// every check of the index reader.
bool indigo_solver_check_index_file(const char *path, float scale);

// Removes the ".part" file of each standard scale in folder.
void indigo_solver_remove_partial_downloads(const char *folder);

// Connect and stall limits of a transfer, seconds (defaults 30 and 60): a
// transfer that moves less than one byte a second for the stall time fails.
void indigo_solver_set_download_timeouts(long connect_seconds, long stall_seconds);

#endif
