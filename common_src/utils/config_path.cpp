// Configuration folder and the paths of the files in it.
#include "config_path.h"

#include <stdio.h>
#include <string.h>

#include <QDir>
#include <QStandardPaths>

#include "indigo_base.h"

char config_folder[CONFIG_PATH_SIZE];

bool format_config_path(char *path, const char *folder, const char *name) {
	// snprintf returns the full length it would need, so a value of n at or above the buffer size
	// means truncation, and the path is then left empty.
	int n = snprintf(path, CONFIG_PATH_SIZE, "%s/%s", folder, name);
	if (n < 0 || n >= CONFIG_PATH_SIZE) {
		path[0] = 0;
		return false;
	}
	return true;
}

bool init_config_folder() {
	QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
	QDir().mkpath(folder);
	QByteArray utf8 = folder.toUtf8();
	// The folder is emptied first, so a failure leaves an empty string rather than an old value.
	config_folder[0] = 0;
	// Room must remain for the terminating zero, which is copied by the +1 below.
	if (utf8.size() >= CONFIG_PATH_SIZE) {
		indigo_error("Configuration folder path is too long (%d bytes), settings are not kept", (int)utf8.size());
		return false;
	}
	memcpy(config_folder, utf8.constData(), (size_t)utf8.size() + 1);
	return true;
}
