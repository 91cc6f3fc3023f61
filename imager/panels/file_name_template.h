// Image saving, screen-free: the capture values a file name is built from,
// the file-name template expansion, the name sanitizer, the base name of a
// file fetched from the server, and the writer that puts an image into the
// night folder under a new name without ever replacing a file or leaving a
// partial one behind.
#ifndef ZEL_FILE_NAME_TEMPLATE_H
#define ZEL_FILE_NAME_TEMPLATE_H

#include <stddef.h>
#include <stdint.h>

#include <QDateTime>
#include <QString>

// The camera, focuser and wheel values the window keeps current (the
// updaters write them); copied whole into a snapshot when an imager download
// starts, so a file carries the values of the moment its download began.
struct capture_values {
	double exposure = 0;           // seconds
	double temperature = 0;        // target of CCD_TEMPERATURE
	bool temperature_settable = false;
	bool cooler_on = false;
	int32_t width = 0;
	int32_t height = 0;
	int32_t bin_x = 1;
	int32_t bin_y = 1;
	int32_t gain = 0;
	int32_t offset = 0;
	int32_t focuser_position = 0;
	bool focuser_present = false;  // the focus tab has a focuser chosen (not "NONE")
	QString filter;                // label of the chosen filter
	QString frame_type;            // label of the chosen CCD_FRAME_TYPE item
	QString object;                // object name of the exposure
	QString remote_file;           // FILE of the last CCD_IMAGE_FILE in state ok, else empty
};

// The template used when the setting is empty.
#define FILE_NAME_DEFAULT_TEMPLATE "%o_%-D_%F_%C"

// Every character that is not a letter or digit (any script) and not one of
// "-_. ()[]{}+=@#$%&!~^" becomes "_".
QString sanitize_file_name(const QString &name);

// The extension a file is written with: format when it is a dot and 1 to 8
// ASCII letters or digits, else ".bin".
QString safe_file_extension(const char *format);

// Expands the template (empty: the default) with the snapshot at time now.
// folder is listed for the sequential index; extension is the file's
// (".fits"). Every placeholder is replaced, a "%" left over becomes "_", and a
// "/" or "\" of the template becomes "_", so the result is one file name.
QString expand_file_name_template(const QString &file_template, const capture_values &snapshot, const QDateTime &now, const QString &folder,
	const QString &extension);

// The period letter of a local save: 'a' before noon, else 'p'.
char file_name_period(const QDateTime &now);

// The local base name of a file stored on the server: its last path
// component, without extension, MD5 suffix, "_idx_3I" / "_idx" index parts,
// then sanitised. Empty when nothing usable is left (".", "..", "").
QString remote_file_base_name(const QString &name);

// Writes size bytes of data as folder + name + "_" + period + NNN + extension
// with the first free counter (1, 2, ...): the data go to a hidden temporary
// file in the folder first, are flushed, and the file is then linked under
// its name without replacing any file (safe_write.h: the mode of any new
// file of the user, 0666 less the umask). The name is cut (at a character
// boundary) so that the file name fits in 255 bytes and the path in 4095.
// Returns true and the path written; false with the path tried and a short
// reason in *error (nothing is left behind).
bool write_image_file(const QString &folder, const QString &name, char period, const QString &extension, const void *data, size_t size,
	QString *path, QString *error);

#endif
