// The INDIGO log file, the log levels and the device access-control list.
#include "imager_window.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <QFileDialog>

#include "imager_config.h"
#include "service_text.h"
#include "utils.h"

// In this Qt file-dialog filter, ';;' separates the device access control pattern from the
// catch-all.
#define ACL_FILTER "INDIGO Device Access Control (*.idac);; All files (*)"

// Standard error appends to the night's file; on failure it stays where it was.
static bool redirect_stderr(char *path, const char *dir) {
	// The path is cleared first so the caller's error message shows an empty path when no name
	// could be built.
	path[0] = 0;
	if (!night_log_path(path, dir, "indigo", time(nullptr))) {
		// errno is set here because the caller reports strerror(errno).
		errno = ENAMETOOLONG;
		return false;
	}
	FILE *file = fopen(path, "a");
	if (file == nullptr)
		return false;
	// Output that is already buffered goes to the old destination before descriptor 2 is replaced.
	fflush(stderr);
	// After dup2, descriptor 2 refers to the file by itself, so the FILE can be closed while
	// standard error keeps writing there.
	bool ok = dup2(fileno(file), STDERR_FILENO) >= 0;
	// fclose may change errno, so the value left by dup2 is kept for the caller.
	int saved = errno;
	fclose(file);
	errno = saved;
	return ok;
}

void ImagerWindow::on_indigo_save_log(bool status) {
	// The choice is stored before the redirect, so a failed redirect still leaves it saved as on.
	conf.indigo_save_log = status;
	write_conf();
	if (status) {
		char dir[SERVICE_PATH_SIZE];
		char path[SERVICE_PATH_SIZE];
		get_output_dir(dir, conf.data_dir);
		if (!redirect_stderr(path, dir)) {
			char message[SERVICE_PATH_SIZE + 64];
			snprintf(message, sizeof(message), "Can not write the INDIGO log to '%s': %s", path, strerror(errno));
			window_log(message, INDIGO_ALERT_STATE);
		}
	} else {
		// Turning it off leaves standard error where it is; only the note is logged.
		indigo_log("On Windows INDIGO log can not be stopped for the current session, it will take effect on Zel restart.");
	}
	// Above 2 means the debug (3) or trace (5) level set by set_level.
	if (conf.indigo_log_level > 2) {
		int major, minor, build;
		indigo_get_version(&major, &minor, &build);
		indigo_debug("%s: Zel Imager v.%s using INDIGO framework v.%d.%d-%d (Qt v.%s)", __FUNCTION__, "3.2-0", major, minor, build, "5.15.2");
	}
}

// The four level slots share this function. The level goes to the record and to INDIGO, the record
// is written, and the slot name is logged at debug level.
static void set_level(int level, const char *slot) {
	conf.indigo_log_level = level;
	indigo_set_log_level((indigo_log_levels)level);
	write_conf();
	indigo_debug("%s\n", slot);
}

// The four menu entries map to levels 1, 2, 3 and 5; no entry sets 4.
void ImagerWindow::on_log_error() { set_level(1, __FUNCTION__); }
void ImagerWindow::on_log_info() { set_level(2, __FUNCTION__); }
void ImagerWindow::on_log_debug() { set_level(3, __FUNCTION__); }
void ImagerWindow::on_log_trace() { set_level(5, __FUNCTION__); }

// The chosen path, whole; empty when cancelled.
static QByteArray acl_path(QWidget *parent, const char *title, bool save) {
	QString path = save ? QFileDialog::getSaveFileName(parent, title, QDir::currentPath(), ACL_FILTER)
		: QFileDialog::getOpenFileName(parent, title, QDir::currentPath(), ACL_FILTER);
	return path.toUtf8();
}

void ImagerWindow::on_acl_load_act() {
	QByteArray path = acl_path(this, "Load Device ACL...", false);
	if (!path.isEmpty()) {
		// The current ACL is cleared before loading, so a failed load leaves it empty, as the
		// failure message says.
		indigo_clear_device_tokens();
		QString text = indigo_load_device_tokens_from_file(path.constData())
			? QString("Current device ACL cleared, new device ACL loaded from '%1'") : QString("Current device ACL cleared but failed to load device ACL from '%1'");
		// The message is logged with the OK state whether the load succeeded or not.
		window_log(text.arg(QString::fromUtf8(path)).toUtf8().constData(), INDIGO_OK_STATE);
	}
	// This debug line is written on every call, whether the dialog was cancelled or not.
	indigo_debug("%s\n", __FUNCTION__);
}

void ImagerWindow::on_acl_append_act() {
	QByteArray path = acl_path(this, "Append to device ACL...", false);
	if (!path.isEmpty()) {
		// Append loads on top of the current ACL without clearing it.
		QString text = indigo_load_device_tokens_from_file(path.constData())
			? QString("Appended to device ACL from '%1'") : QString("Failed to append to device ACL form '%1'");
		window_log(text.arg(QString::fromUtf8(path)).toUtf8().constData(), INDIGO_OK_STATE);
	}
	indigo_debug("%s\n", __FUNCTION__);
}

void ImagerWindow::on_acl_save_act() {
	QByteArray path = acl_path(this, "Save device ACL As...", true);
	if (!path.isEmpty()) {
		QString text = indigo_save_device_tokens_to_file(path.constData())
			? QString("Device ACL saved as '%1'") : QString("Failed to save device ACL as '%1'");
		window_log(text.arg(QString::fromUtf8(path)).toUtf8().constData(), INDIGO_OK_STATE);
	}
	indigo_debug("%s\n", __FUNCTION__);
}

void ImagerWindow::on_acl_clear_act() {
	indigo_clear_device_tokens();
	window_log("Device ACL cleared", INDIGO_OK_STATE);
	indigo_debug("%s\n", __FUNCTION__);
}
