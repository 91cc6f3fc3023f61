// Saving the last kept image under a name the user chose: the extension taken
// from the image's format only when it is a plain one, the name completed
// with it, and the bytes written whole through a temporary file.
#ifndef ZEL_IMAGE_SAVE_H
#define ZEL_IMAGE_SAVE_H

#include <stddef.h>

#include <string>

// "." and up to 8 letters or digits, with the terminating zero.
#define IMAGE_SAVE_EXT_SIZE 10
// Used when the server's format is no plain extension.
#define IMAGE_SAVE_FALLBACK_EXT ".bin"

// Copies format into ext when it is "." followed by 1 to 8 ASCII letters or
// digits and returns true; otherwise ext gets IMAGE_SAVE_FALLBACK_EXT and the
// result is false.
bool image_save_extension(const char *format, char ext[IMAGE_SAVE_EXT_SIZE]);

// The chosen name, with ext appended unless it already ends with it (letter
// case ignored).
std::string image_save_path(const std::string &chosen, const char *ext);

// Writes the bytes as the whole new content of path (created or replaced; a
// failure leaves an old file as it was). False with errno set on failure.
bool image_save_write(const char *path, const void *data, size_t size);

#endif
