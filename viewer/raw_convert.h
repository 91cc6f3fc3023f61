// INDIGO RAW files to FITS files beside them: whole-file reading, safe
// writing (temporary file renamed into place) and the per-file conversion.
#ifndef ZEL_RAW_CONVERT_H
#define ZEL_RAW_CONVERT_H

#include <stddef.h>

// Name of the FITS file for a raw file: the file name's last "." and what
// follows replaced by ".fits", or ".fits" appended when the name has none.
// False when the result does not fit out_size bytes.
bool raw_fits_output_path(const char *path, char *out, size_t out_size);

// Reads a whole file into *buffer (reallocated to size + 1 bytes when not null,
// allocated otherwise). Returns 0, or -1 with errno set (ENOENT for an empty
// path, EFBIG for a file larger than an int can count).
int read_whole_file(const char *path, char **buffer, int *size);

// Writes size bytes to path through a temporary file in the same folder that
// is flushed and renamed over it (safe_write.h: a new file gets 0666 less the
// umask, a replaced one keeps its mode). Returns 0 or -1; on failure path is
// untouched and no temporary file remains.
int write_whole_file(const char *path, const char *data, int size);

// Converts one raw file into the FITS file of raw_fits_output_path, which
// replaces a file of that name. A FITS name that is the source itself is
// refused. Returns 0, or -1 when the file cannot be read, converted or written.
int convert_raw_file(const char *path);

#endif
