// Whole-file replacement that never leaves a half-written file behind.
#ifndef ZEL_SAFE_WRITE_H
#define ZEL_SAFE_WRITE_H

#include <stddef.h>

// Writes size bytes to a temporary file beside path, flushes it and renames it
// over path, so a failed write keeps the old file whole. The new file keeps the
// old one's permission bits (0644 when there was none). False, with errno set,
// on any failure; the temporary file is removed then.
bool write_file_replacing(const char *path, const void *data, size_t size);

// Writes size bytes to fd, retrying short and interrupted writes; false with
// errno set (ENOSPC when the file takes no more).
bool write_all(int fd, const void *data, size_t size);

#endif
