// Conversion of INDIGO RAW files to FITS files beside them.
#include "raw_convert.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "indigo_base.h"
#include "indigo_raw_fits.h"
#include "safe_write.h"
#include "viewer_config.h"

// The extension is searched only in the last path component, so "/a.b/img" becomes "/a.b/img.fits"
// and "/x/img.raw" becomes "/x/img.fits"; keep plus sizeof(".fits"), which counts the terminator,
// must fit out_size.
bool raw_fits_output_path(const char *path, char *out, size_t out_size) {
	const char *slash = strrchr(path, '/');
	const char *name = slash ? slash + 1 : path;
	const char *dot = strrchr(name, '.');
	size_t keep = dot ? (size_t)(dot - path) : strlen(path);
	if (keep + sizeof(".fits") > out_size) {
		if (out_size)
			out[0] = 0;
		return false;
	}
	memcpy(out, path, keep);
	memcpy(out + keep, ".fits", sizeof(".fits"));
	return true;
}

int read_whole_file(const char *path, char **buffer, int *size) {
	if (!path || !*path) {
		errno = ENOENT;
		return -1;
	}
	FILE *file = fopen(path, "rb");
	if (!file)
		return -1;
	int result = -1;
	off_t length = -1;
	// The length comes from seeking to the end, so a stream that cannot seek fails here.
	if (fseeko(file, 0, SEEK_END) == 0)
		length = ftello(file);
	if (length < 0 || fseeko(file, 0, SEEK_SET) != 0) {
		fclose(file);
		return -1;
	}
	if (length >= INT_MAX) {
		fclose(file);
		errno = EFBIG;
		return -1;
	}
	// One extra byte holds a terminator that size does not count; if realloc fails *buffer keeps
	// its old block, and after a short read the new block stays in *buffer for the caller to free.
	char *data = (char *)realloc(*buffer, (size_t)length + 1);
	if (data) {
		*buffer = data;
		if (fread(data, 1, (size_t)length, file) == (size_t)length) {
			data[length] = 0;
			*size = (int)length;
			result = 0;
		}
	}
	fclose(file);
	return result;
}

// Writes the whole file through a temporary renamed over path: the programs'
// one writer, so a new file follows the umask and a replaced one keeps its mode.
int write_whole_file(const char *path, const char *data, int size) {
	// A negative size is refused before the cast to size_t would turn it into a huge count.
	if (size < 0) {
		errno = EINVAL;
		return -1;
	}
	return write_file_replacing(path, data, (size_t)size) ? 0 : -1;
}

// True when both paths name the same existing file.
static bool same_file(const char *a, const char *b) {
	struct stat sa, sb;
	if (strcmp(a, b) == 0)
		return true;
	// Comparing device and inode also catches two names for one file; when the output does not
	// exist yet, stat fails and the files count as different.
	return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int convert_raw_file(const char *path) {
	char output[VIEWER_PATH_SIZE];
	if (!raw_fits_output_path(path, output, sizeof(output))) {
		indigo_error("RAW to FITS: the FITS file name for '%s' is too long", path);
		return -1;
	}
	if (same_file(path, output)) {
		indigo_error("RAW to FITS: '%s' would replace its own source", output);
		return -1;
	}
	char *raw = nullptr, *fits = nullptr;
	int raw_size = 0, fits_size = 0;
	int result = -1;
	if (read_whole_file(path, &raw, &raw_size) == 0 && indigo_raw_to_fits(raw, raw_size, &fits, &fits_size, nullptr) == 0)
		result = write_whole_file(output, fits, fits_size);
	free(raw);
	free(fits);
	return result;
}
