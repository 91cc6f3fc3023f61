// Saving the kept image: extension, name and whole-file write.
#include "image_save.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "safe_write.h"

static bool ascii_alnum(char c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool image_save_extension(const char *format, char ext[IMAGE_SAVE_EXT_SIZE]) {
	// strnlen stops at IMAGE_SAVE_EXT_SIZE. Any format of 10 or more characters gives length 10
	// and fails the test below. For example, ".fits" gives 5 and passes, while "." alone gives 1
	// and fails.
	size_t length = format ? strnlen(format, IMAGE_SAVE_EXT_SIZE) : 0;
	bool plain = length >= 2 && length < IMAGE_SAVE_EXT_SIZE && format[0] == '.';
	for (size_t i = 1; plain && i < length; i++)
		plain = ascii_alnum(format[i]);
	snprintf(ext, IMAGE_SAVE_EXT_SIZE, "%s", plain ? format : IMAGE_SAVE_FALLBACK_EXT);
	return plain;
}

std::string image_save_path(const std::string &chosen, const char *ext) {
	size_t n = strlen(ext);
	// The tail is compared with case ignored. With ext ".fits", "m31.FITS" comes back unchanged
	// and "m31" becomes "m31.fits". A name shorter than ext always gets ext appended.
	if (chosen.size() >= n && strcasecmp(chosen.c_str() + chosen.size() - n, ext) == 0)
		return chosen;
	return chosen + ext;
}

bool image_save_write(const char *path, const void *data, size_t size) {
	if (!data && size) {
		errno = EINVAL;
		return false;
	}
	// A null pointer with size zero becomes "", so the writer always gets a valid pointer for an
	// empty file.
	return write_file_replacing(path, data ? data : "", size);
}
