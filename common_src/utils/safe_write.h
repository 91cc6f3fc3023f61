// The one writer of the files the programs save for the user (frames,
// converted images, settings, lists): the bytes go whole into a temporary
// file beside the destination, flushed, which then takes the destination's
// name, so no reader ever sees half a file and a failed write keeps the old
// one. A new file gets the mode any new file of the user gets (0666 less the
// umask, applied by the system); a file that is replaced keeps its mode.
#ifndef ZEL_SAFE_WRITE_H
#define ZEL_SAFE_WRITE_H

#include <stddef.h>

#include <string>

// Writes size bytes to a new temporary file named prefix followed by six
// random characters, and flushes it; *temp gets its path. False, with errno
// set, on any failure; nothing is left behind then.
bool write_temporary_file(const std::string &prefix, const void *data, size_t size, std::string *temp);

// Gives the finished temporary file the name path, never replacing a file
// there (false with errno EEXIST then; the temporary file stays).
bool claim_file_name(const char *temp, const char *path);

// Replaces path whole (or creates it). False, with errno set, on any failure;
// path is untouched and no temporary file remains then.
bool write_file_replacing(const char *path, const void *data, size_t size);

// Creates path whole; false with errno EEXIST when a file has that name.
bool write_new_file(const char *path, const void *data, size_t size);

// Writes size bytes to fd, retrying short and interrupted writes; false with
// errno set (ENOSPC when the file takes no more).
bool write_all(int fd, const void *data, size_t size);

#endif
