// ViewerWindow: the main window of zel_viewer and the base of the plate
// solver's window. One ImageViewer showing one image file, the quick stack,
// RAW to FITS conversion, image information, saving the view and the settings
// slots that keep the record in step. GUI thread only.
#ifndef ZEL_VIEWER_WINDOW_H
#define ZEL_VIEWER_WINDOW_H

#include <stdint.h>
#include <deque>
#include <functional>
#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "viewer_config.h"
#include "viewer_dialogs.h"

class QAction;
class QHBoxLayout;
class QMenu;
class QVBoxLayout;
class ImageViewer;
class LiveStacker;
class TextDialog;
class preview_image;

class ViewerWindow : public QMainWindow {
	Q_OBJECT
public:
	ViewerWindow(QWidget *parent, const QString &title, const QString &name);
	~ViewerWindow() override;

	void set_inspection(bool enabled);
	// Shows the file; true when a preview was made (a failure has been reported).
	bool open_image(QString path);
	bool has_image() const { return preview != nullptr; }
	void schedule_auto_save(unsigned seconds);
	QString auto_save_path() const;
	bool save_view(const QString &path, bool interactive);

signals:
	void image_changed();

public slots:
	void on_reopen_file_changed(bool status);
	void on_restore_window_size_changed(bool status);
	void on_image_open_act();
	void on_image_next_act();
	void on_image_prev_act();
	void on_delete_current_image_act();
	void on_image_close_act();
	void on_image_raw_to_fits();
	void on_quick_stack_act();
	void on_stack_updated(bool showing_stack);
	void on_image_info_act();
	void on_save_preview_act();
	void on_exit_act();
	void on_about_act();
	void on_stretch_changed(int level);
	void on_cb_changed(int balance);
	void on_debayer_changed(uint32_t bayer_pat);
	void on_antialias_view(bool status);
	void on_viewer_show_reference(bool status);
	void on_statistics_show(bool enabled);

protected:
	void dragEnterEvent(QDragEnterEvent *event) override;
	void dropEvent(QDropEvent *event) override;

	QHBoxLayout *content_layout = nullptr;
	QVBoxLayout *viewer_layout = nullptr;
	ImageViewer *viewer = nullptr;
	preview_image *preview = nullptr;
	const char *file_data = nullptr;     // the open file mapped read-only; null when none
	int64_t file_size = 0;
	uint64_t file_inode = 0;             // of the mapped file, to notice it shrinking in place
	uint64_t file_device = 0;
	char image_path[VIEWER_PATH_SIZE];
	QAction *raw_to_fits_act = nullptr;
	QAction *quick_stack_act = nullptr;
	QAction *delete_act = nullptr;
	QAction *inspector_act = nullptr;
	TextDialog *info_dialog = nullptr;
	LiveStacker *stacker = nullptr;
	QString window_title;
	QString app_name;
	preview_image *last_frame = nullptr;
	char last_frame_path[VIEWER_PATH_SIZE];
	QByteArray image_ext;                // of image_path's file name, with its dot; null when it has none
	QString selected_filter;
	QStringList folder_files;

	// False, with nothing mapped, when the open file can no longer be read.
	bool file_data_usable();

	// The image library serves events while it reads, converts and stretches
	// (the window is busy then): a request of the window that arrives meanwhile
	// is kept and runs after the busy request, in the order they came. True
	// when request was kept.
	bool defer_while_busy(std::function<void()> request);
	bool is_busy() const { return busy_depth > 0; }
	bool requests_pending() const { return !deferred_requests.empty(); }

	// Marks the window busy while it lives.
	class BusySpan {
	public:
		explicit BusySpan(ViewerWindow *window);
		~BusySpan();
	private:
		ViewerWindow *window;
	};

private:
	int busy_depth = 0;
	std::deque<std::function<void()>> deferred_requests;

	void run_deferred_requests();
	void create_menus(QWidget *menu_bar);
	void connect_viewer();
	void show_preview_stats();
	void replace_preview(preview_image *next);
	void restretch_preview();
	bool read_image_file(QString *reason);
	void show_opened_preview(const QString &path);
	void report_unsupported_file(const QString &path);
	void release_file_data();
	void rebuild_folder_files();
	void step_image(int step, const char *log_format);
	void end_quick_stack();
	void show_fits_info();
	void show_xisf_info();
	bool show_camera_raw_info();
	bool stack_one_file(const QString &path, stretch_config_t config, int *stacked, int *failed, int *unsupported);
};

// The extension of the file name part of path, from its last "." (null when
// the name has none; a "." in a folder name is not one).
QByteArray file_extension(const char *path);
// Folder part of a path (no trailing slash) and the file name part.
QString folder_of_path(const QString &path);
QString file_name_of_path(const QString &path);
// The regular files of folder whose names match "*" + extension (case-blind),
// sorted by name case-blind; every file when extension is empty.
QStringList list_folder_files(const QString &folder, const QByteArray &extension);
// Index of name in files moved by step (+1 or -1) with wrapping; -1 when name
// is not listed.
int step_file_index(const QStringList &files, const QString &name, int step);
// "<absolute folder>/<complete base name>_view.png" for an image path.
QString view_png_path(const QString &image_path);
// The open dialog's file-type filters joined by ";;".
QString image_file_filters();

#endif
