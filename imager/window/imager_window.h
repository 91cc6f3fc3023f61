// ImagerWindow: the one main window of zel_imager.
//
// Design. One class, its members defined in files grouped by concern and all
// built into the one zel_imager_window target (no libraries that need each
// other):
//   imager/window/     construction, menus, UI-update slots, selected agents,
//                      message log, property dispatch, settings slots
//   imager/bindings/   property updaters and write helpers
//   imager/panels/     capture, focus and guide tabs
//   imager/telescope/  telescope, sky-object and solver tabs
//   imager/sequencer/  sequence tab and editor widgets
// Logic that needs no screen (decision tables, parsers, geometry, texts) lives
// in small libraries beside them, tested without a window (imager_config,
// imager_args and log_text here). Widgets change only through the UI-update
// signals below: their slots run on the GUI thread, pool tasks emit them.
// Pool tasks learn the chosen agents through the get_selected_*_agent
// getters, which read copies the GUI thread keeps under a lock; a task that
// may outlive the window reaches it only through its guard (window_guard.h).
#ifndef ZEL_IMAGER_WINDOW_H
#define ZEL_IMAGER_WINDOW_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QPointer>
#include <QHash>
#include <QPointF>
#include <QString>
#include <QStringList>

#include "config_dialog.h"
#include "custom_object.h"
#include "dispatch_table.h"
#include "focus_history.h"
#include "guiding_text.h"   // guide tab
#include "file_name_template.h"
#include "indigo_client.h"
#include "remote_transfer.h"
#include "write_forms.h"
#include "write_helpers.h"

class QAbstractSpinBox;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;   // guide tab
class QLCDNumber;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMovie;
class QProgressBar;
class QPushButton;
class QSoundEffect;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTextEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;
class ImageViewer;
class BalanceBar;   // guide tab
class SimplePlot;   // guide tab
class FocusGraph;
class QProgressBar;
class preview_image;
class solver_driver_switch;
class LiveStacker;
class QAddCustomObject;
class QListWidget;
class QListWidgetItem;
class preview_image;
class QIndigoServers;
class QServiceModel;
class DomeView;
class SyncUtils;
class RotatorView;
class sequence_editor_port;   // sequence tab
class window_guard;
class PolarAlignmentWidget;   // polar alignment

// The agent combo boxes whose choice the getters report.
enum selected_agent_kind {
	SELECTED_IMAGER_AGENT,
	SELECTED_GUIDER_AGENT,
	SELECTED_MOUNT_AGENT,
	SELECTED_SOLVER_AGENT,
	SELECTED_SCRIPTING_AGENT,
	SELECTED_AGENT_KINDS
};

// Parameter 0 of the sequence action offers the labels of the switch's
// items, in order (GUI thread).
void update_sequence_action_options(indigo_property *property, const char *action);

// The helpers by name, for tables and tests.
struct write_helper_member {
	const char *name;
	void (*send)(const char *agent, const write_values &values);
};
const std::vector<write_helper_member> &write_helper_members();

// Registers the argument types of the window's queued signals; called by the
// constructor, safe to call again.
void register_window_meta_types();

// Capture tab widgets (imager/panels/capture_tab.cpp), reached by role.
struct capture_tab_widgets {
	QComboBox *agent = nullptr, *camera = nullptr, *wheel = nullptr, *ccd_mode = nullptr, *frame_type = nullptr;
	QComboBox *filter = nullptr, *image_format = nullptr, *dither_strategy = nullptr;
	QDoubleSpinBox *exposure = nullptr, *delay = nullptr, *preview_exposure = nullptr, *target_temperature = nullptr;
	QSpinBox *frame_count = nullptr, *roi_x = nullptr, *roi_y = nullptr, *roi_width = nullptr, *roi_height = nullptr;
	QSpinBox *dither_amount = nullptr, *dither_settle = nullptr, *dither_skip = nullptr;
	QSpinBox *gain = nullptr, *offset = nullptr, *bin_x = nullptr, *bin_y = nullptr;
	QLineEdit *object = nullptr, *temperature = nullptr, *cooler_power = nullptr;
	QPushButton *preview = nullptr, *expose = nullptr, *pause = nullptr, *abort = nullptr;
	QPushButton *download = nullptr, *cleanup = nullptr;
	QProgressBar *exposure_bar = nullptr, *process_bar = nullptr, *download_bar = nullptr;
	QLabel *spinner = nullptr, *disk_usage = nullptr;
	QMovie *spinner_movie = nullptr;
	QCheckBox *cooler = nullptr, *dithering = nullptr, *save_on_server = nullptr, *keep_on_server = nullptr;
};

class ImagerWindow : public QMainWindow {
	Q_OBJECT
public:
	explicit ImagerWindow(QWidget *parent = nullptr);
	~ImagerWindow() override;

	// The one way to show a line in the message log (GUI thread).
	void window_log(const char *message, int state = INDIGO_OK_STATE);

	// Fill a caller's 128-byte buffer with the device name of the agent chosen
	// in that combo box; false (buffer untouched) when agent is null or the
	// combo box does not exist yet. Safe from any thread.
	bool get_selected_imager_agent(char *agent) const;
	bool get_selected_guider_agent(char *agent) const;
	bool get_selected_mount_agent(char *agent) const;
	bool get_selected_solver_agent(char *agent) const;
	bool get_selected_scripting_agent(char *agent) const;

	// Tab builders call this for their agent combo box (GUI thread): from then
	// on its current entry's data is copied for the getter of that kind.
	void track_agent_combo(selected_agent_kind kind, QComboBox *combo);

	ImageViewer *imager_viewer() const { return m_imager_viewer; }
	ImageViewer *guider_viewer() const { return m_guider_viewer; }
	QTextEdit *message_log() const { return m_log; }
	QTabWidget *tools_tabbar() const { return m_tools_tabbar; }
	// The window's menu bar, placed at the top of its central layout.
	QMenuBar *menu_bar() const { return m_menu_bar; }

	// Property dispatch and bindings (imager_window_dispatch.cpp,
	// imager/bindings/window_*.cpp). Tabs register the combo boxes the
	// selector rows fill (GUI thread).
	void track_selector(selector_slot slot, QComboBox *combo);
	QComboBox *selector(selector_slot slot) const { return m_selectors[slot]; }
	void fill_combobox_from_switch(indigo_property *property, QComboBox *combo);
	void select_combobox_from_switch(indigo_property *property, QComboBox *combo);
	void fill_combobox_by_prefix(indigo_property *property, const char *prefix, QComboBox *combo, bool append);
	void emit_configure_spinbox(indigo_item *item, int perm, QSpinBox *spinbox);
	void emit_configure_double_spinbox(indigo_item *item, int perm, QDoubleSpinBox *spinbox);
	// Common updaters (imager/bindings/window_updaters.cpp); widgets may be
	// null while their tab is not built.
	void update_ccd_image_file(indigo_property *property);
	void update_ccd_temperature(indigo_property *property, QLineEdit *current, QDoubleSpinBox *target, bool define);
	void update_agent_pause_process(indigo_property *property, QPushButton *button);
	// The item name a device selection sends: the entry's data, not its label.
	static QString combo_item_name(QComboBox *combo);
	// Queues a write helper's values for the agent (any thread; read the
	// widgets on the GUI thread first).
	static void send_device_write(const char *helper, const char *agent, const write_values &values);
	// The write helpers: values in, sent in the agent's ordered queue.
#define ZEL_WRITE_HELPER_MEMBER(name) static void name(const char *agent, const write_values &values);
	ZEL_WRITE_HELPERS(ZEL_WRITE_HELPER_MEMBER)
#undef ZEL_WRITE_HELPER_MEMBER
	// Relations run in the agent queues from copies of the cached lists.
	static void set_related_agent(const char *agent, const char *related);
	static void select_related_agent(const char *agent, const char *related);
	void apply_solver_source_relation();
	bool solver_relation_deferred() const { return m_solver_relation_deferred; }
	// Pairs the selected mount, imager, guider and solver agents (pool tasks).
	void relate_selected_agents() const;
	// Makes the camera agent the selected solver's camera partner (pool tasks).
	void change_solver_related_agent(const char *camera_agent) const;
	// The names a solver trigger needs, each a 128-byte buffer or null; false
	// when the image-source selector shows no source (GUI thread).
	bool get_solver_relations(char *mount, char *solver, char *image_agent, char *source, QComboBox *image_source);
	QString remembered_solver_source() const { return m_solver_source; }
	// Image road (imager/panels/image_arrival.cpp, preview_display.cpp).
	// The last imager frame or remote preview kept (null before the first);
	// valid until the next imager arrival, GUI thread only.
	const indigo_item *kept_imager_item() const { return m_kept_imager_item; }
	// Shows the cached preview in the imager viewer (live stack, statistics);
	// false when the cache has none under key.
	bool show_imager_preview(const QString &key, bool save_blob);
	bool show_guider_preview(const QString &key);
	// The caption and tool tip of the imager frame shown, in the imager viewer
	// and the sequence tab's viewer, which shows the same frame.
	void set_imager_caption(const QString &text, const QString &tooltip);
	// Queues a kept frame for saving under the file-name template when the
	// rules allow (the writer thread writes it; the log and the caption follow
	// on the GUI thread); true when queued. arrival: the frame's arrival number.
	bool save_blob_item(std::shared_ptr<indigo_item> item, quint64 arrival = 0);
	// Returns when every frame queued for saving is written (or failed).
	void wait_image_saves();
	int pending_image_saves();
	// Capture values taken for downloads whose frame has not arrived yet.
	int pending_download_snapshots() const { return m_download_snapshots.size(); }
	// Writes the item's data under the template (or, without, as folder +
	// base name + "_r"); *path gets the file name. False when not written.
	// base is the name to use without template.
	bool write_blob_file(const indigo_item *item, const QString &folder, QString *path, bool use_template, const QString &base = QString());
	// Sends CCD_PREVIEW and CCD_JPEG_SETTINGS of the preview mode (GUI
	// thread: it reads the settings).
	void apply_preview_mode(const char *agent);
	// Empties the live stack on the GUI thread (any thread may call).
	void reset_live_stack();
	// The current capture values (the updaters write them, GUI thread).
	capture_values &capture() { return m_capture; }
	LiveStacker *live_stacker() const { return m_live_stacker; }

	// The reset a panel starts when the user picks another agent: a
	// header-only record of that device through the deletion reset, always
	// on the GUI thread. From another thread it is queued without waiting, so
	// it runs before the definitions of an enumeration the caller asks next.
	void reset_agent_widgets(const char *device);
	// Telescope tab (imager/telescope): the target fields a picked sky object
	// fills (GUI thread), RA in hours, Dec in degrees.
	void set_mount_target(double ra_hours, double dec_degrees);
	QString mount_target_ra_text() const;
	QString mount_target_dec_text() const;
	// Whether the agent offers dome slaving / field derotation as process
	// features (else only through their dedicated switches). Any thread.
	static bool has_dome_slaving_feature(const char *agent);
	static bool has_field_derotation_feature(const char *agent);

	// Settings (imager_window_settings.cpp): the parts of the menu slots that
	// follow their dialogs. Saves an image item's bytes under the chosen name
	// (extension completed) and logs the result; stores an accepted output
	// folder and template when the folder is writable.
	void save_image_as(const indigo_item *item, const QString &chosen);
	void apply_output_settings(const QString &folder, const QString &file_template);
	QConfigDialog *config_dialog() const { return m_config_dialog; }

	// Focus: the tab's updaters (imager/bindings/focus_updaters.cpp) and its
	// rows of the dispatch; the histories change on the GUI thread only.
	void update_focuser_position(indigo_property *property, bool define);
	void update_focuser_temperature(indigo_property *property);
	void update_focuser_mode(indigo_property *property);
	void update_focuser_compensation(indigo_property *property);
	void update_agent_imager_selection(indigo_property *property);
	void update_agent_imager_focus_estimator(indigo_property *property);
	void update_agent_imager_stats(indigo_property *property);
	void update_focus_imager_stats(indigo_property *property);
	void update_agent_imager_focus(indigo_property *property);
	void update_agent_imager_focus_failure(indigo_property *property);
	void run_focus_row(const dispatch_row *row, indigo_property *property, dispatch_event event);
	void reset_focus_widgets(const char *property);
	const focus_histories &focus_history() const { return m_focus; }
	// The focus tab's widget values, read on the GUI thread for one task.
	struct focus_values;
	FocusGraph *focus_graph() const { return m_focus_graph; }

	// Solver tab, solver agent switch and image upload for solving
	// (imager/telescope/solver_*.cpp).
	struct solver_tab_widgets {
		QComboBox *agent, *source, *filter;
		QDoubleSpinBox *exposure;
		QPushButton *solve;
		QLabel *status;
		QToolButton *load_coords;
		QLabel *ra, *dec, *size, *angle, *scale, *parity, *index;
		QLineEdit *hint_ra, *hint_dec;
		QPushButton *hint_set;
		QDoubleSpinBox *radius, *pixel_scale;
		QSpinBox *downsample, *parity_hint, *depth, *time_limit;
	};
	const solver_tab_widgets &solver_widgets() const { return m_solver; }
	// Widgets of the telescope tab that show the solver's state; its builder
	// sets them (any may stay null).
	struct solver_peer_widgets {
		QLabel *status;
		QPushButton *solve_and_center, *solve_and_sync, *precise_goto, *pa_start, *pa_recalculate;
		QLineEdit *mount_ra, *mount_dec;
		QComboBox *pointing_source, *polar_source;
		QDoubleSpinBox *pointing_exposure;
	};
	solver_peer_widgets &solver_peers() { return m_solver_peers; }
	// The file an upload asks for: the open-file dialog, or a test's choice.
	static QString (*upload_file_dialog)(QWidget *parent, const QString &caption, const QString &folder, const QString &filter, QString *selected);
	// Serialises the solver and related-agent writes of pool tasks.
	QMutex &window_mutex() { return m_window_mutex; }
	void switch_solver_agent(int type);
	bool switch_server_solver_driver(const char *server);
	void continue_solver_driver_switch(indigo_property *property);
	void forget_server(const char *server);
	void finish_solver_driver_switch();
	void change_server_driver(const char *server, const char *driver, bool load) const;
	void trigger_solve();
	bool load_image_for_solving(const QString &file_name, size_t *length, char **buffer);
	// Pool thread: shows the start, waits up to 4 s for a busy state of the
	// process and shows "Process failed" when there was none since busy_since
	// (the count the bridge had before the start was sent; now when not given).
	void update_solver_widgets_at_start(const char *image_agent, const char *solver_agent);
	void update_solver_widgets_at_start(const char *image_agent, const char *solver_agent, quint64 busy_since);
	// The buttons that show a solver process starting.
	std::vector<QWidget *> solver_start_buttons() const;
	void update_agent_platesolver_wcs(indigo_property *property);
	void update_agent_platesolver_hints(indigo_property *property);

	// Capture tab (imager/panels/capture_*.cpp, remote_files.cpp) and its
	// updaters (imager/bindings/capture_updaters.cpp).
	const capture_tab_widgets &capture_tab() const { return m_capture_tab; }
	// Starts (or, while the agent's process runs, aborts) an exposure batch,
	// or a sequence through the scripting agent (GUI thread).
	void exposure_start_stop(bool clicked, bool sequence);
	// Queue the region of the ROI boxes, and the batch with it, for a start
	// (GUI thread).
	void send_capture_frame(const char *agent);
	void send_batch_settings(const char *agent);
	void sync_remote_files(const SyncUtils *sync);
	void remove_synced_remote_files(const SyncUtils &sync);
	// A file of the remote transfer arrived: saved or compared and verified
	// whole by the image writer (which holds the item until then), removed on
	// the server when allowed, then the next file is asked for. GUI thread.
	void receive_remote_file(std::shared_ptr<indigo_item> item);
	bool remote_transfer_running() const { return m_remote.running(); }
	// How long one remote file may take before the next is asked for.
	void set_remote_time_limit(int ms) { m_remote_time_limit_ms = ms; }
	QString object_name() const { return m_capture.object; }
	// The capture tab's download spinner: turns while an imager download runs.
	void set_download_indicator(bool running);
	void update_ccd_cooler(indigo_property *property);
	void update_ccd_cooler_power(indigo_property *property);
	void update_dither_frames_to_skip(indigo_property *property);
	void update_imager_gain_offset(indigo_property *property);
	void update_ccd_bin(indigo_property *property);
	void update_dithering_feature(indigo_property *property);
	void update_capture_dithering_settings(indigo_property *property);
	void update_agent_imager_batch(indigo_property *property);
	void update_ccd_exposure_range(indigo_property *property);
	void update_ccd_exposure_progress(indigo_property *property);
	void update_ccd_frame(indigo_property *property, bool define);
	void update_object_name(indigo_property *property);
	void update_capture_imager_stats(indigo_property *property);
	void update_agent_imager_disk_usage(indigo_property *property);
	void update_remote_download_file(indigo_property *property);
	void keep_batch_exposure(indigo_property *property);
	void camera_list_defined(indigo_property *property);

signals:
	void enable_blobs(bool on);
	void rebuild_blob_previews();
	void update_server_disk_usage(double total_mb, double free_mb, int state);

	void set_enabled(QWidget *widget, bool enabled);
	void set_widget_state(QWidget *widget, int state);
	void set_guider_label(int state, const char *text);
	void set_spinbox_value(QSpinBox *widget, double value);
	void set_spinbox_value(QDoubleSpinBox *widget, double value);
	void configure_spinbox(QSpinBox *widget, indigo_item *item, int perm);
	void configure_spinbox(QDoubleSpinBox *widget, indigo_item *item, int perm);
	void set_checkbox_checked(QCheckBox *widget, bool checked);
	void set_checkbox_state(QCheckBox *widget, int state);
	void set_text(QLabel *widget, QString text);
	void set_text(QLineEdit *widget, QString text);
	void set_text(QPushButton *widget, QString text);
	void set_text(QCheckBox *widget, QString text);
	void show_widget(QWidget *widget, bool show);
	void set_tooltip(QWidget *widget, QString tooltip);
	void set_special_value_text(QAbstractSpinBox *widget, QString text);
	void set_button_icon(QToolButton *widget, QString resource);
	void configure_corr_response(QLabel *label, QWidget *bar, bool reported, QString text, QString tooltip);
	void set_lcd(QLCDNumber *widget, QString text, int state);
	void set_rotator_position(double angle, bool busy);
	void set_rotator_target(double angle);
	void set_rotator_target_visible(bool visible);
	void set_rotator_pick_enabled(bool enabled);
	void set_rotator_limits(double minimum, double maximum);
	void set_rotator_reversed(bool reversed);
	void set_dome_type(int type);
	void set_dome_dimensions(double radius, double shutter_width, double offset_ns, double offset_ew, double offset_vertical, double ota_offset);
	void set_dome_azimuth(double azimuth, bool busy);
	void set_dome_shutter(double position, bool busy);
	void set_dome_telescope(double azimuth, double altitude);
	void set_dome_side_of_pier(int side);
	void set_dome_latitude(double latitude);
	void set_dome_optics(double aperture, double tube_length);
	void set_combobox_current_text(QComboBox *combobox, QString item);
	void set_combobox_current_index(QComboBox *combobox, int index);
	void set_lineedit_text(QLineEdit *line_edit, QString text);
	void clear_combobox(QComboBox *combobox);
	void add_combobox_item(QComboBox *combobox, QString item, QString data);
	void remove_combobox_item(QComboBox *combobox, int index);

	void show_focuser_selection(bool show);
	void show_focuser_extra_selection(bool show);
	void move_resize_focuser_selection(double x, double y, int size);
	void move_resize_focuser_extra_selection(QList<QPointF> &point_list, int size);
	void show_guider_selection(bool show);
	void move_resize_guider_selection(double x, double y, int size);
	void move_resize_guider_extra_selection(QList<QPointF> &point_list, int size);
	void show_guider_extra_selection(bool show);
	void show_guider_reference(bool show);
	void move_guider_reference(double x, double y);
	void show_guider_edge_clipping(bool show);
	void resize_guider_edge_clipping(double edge_clipping);

public slots:
	// UI-update slots (imager_window_update.cpp).
	void on_set_enabled(QWidget *widget, bool enabled);
	void on_set_widget_state(QWidget *widget, int state);
	void on_set_guider_label(int state, const char *text);
	void on_set_spinbox_value(QSpinBox *widget, double value);
	void on_set_spinbox_value(QDoubleSpinBox *widget, double value);
	void on_configure_spinbox(QSpinBox *widget, indigo_item *item, int perm);
	void on_configure_spinbox(QDoubleSpinBox *widget, indigo_item *item, int perm);
	void on_set_checkbox_checked(QCheckBox *widget, bool checked);
	void on_set_checkbox_state(QCheckBox *widget, int state);
	void on_set_text(QLabel *widget, QString text);
	void on_set_text(QLineEdit *widget, QString text);
	void on_set_text(QPushButton *widget, QString text);
	void on_set_text(QCheckBox *widget, QString text);
	void on_show(QWidget *widget, bool show);
	void on_set_tooltip(QWidget *widget, QString tooltip);
	void on_set_special_value_text(QAbstractSpinBox *widget, QString text);
	void on_set_button_icon(QToolButton *widget, QString resource);
	void on_configure_corr_response(QLabel *label, QWidget *bar, bool reported, QString text, QString tooltip);
	void on_set_lcd(QLCDNumber *widget, QString text, int state);
	void on_set_rotator_position(double angle, bool busy);
	void on_set_rotator_target(double angle);
	void on_set_rotator_target_visible(bool visible);
	void on_set_rotator_pick_enabled(bool enabled);
	void on_set_rotator_limits(double minimum, double maximum);
	void on_set_rotator_reversed(bool reversed);
	void on_set_dome_type(int type);
	void on_set_dome_dimensions(double radius, double shutter_width, double offset_ns, double offset_ew, double offset_vertical, double ota_offset);
	void on_set_dome_azimuth(double azimuth, bool busy);
	void on_set_dome_shutter(double position, bool busy);
	void on_set_dome_telescope(double azimuth, double altitude);
	void on_set_dome_side_of_pier(int side);
	void on_set_dome_latitude(double latitude);
	void on_set_dome_optics(double aperture, double tube_length);
	void on_set_combobox_current_text(QComboBox *combobox, QString item);
	void on_set_combobox_current_index(QComboBox *combobox, int index);
	void on_set_lineedit_text(QLineEdit *line_edit, QString text);
	void on_clear_combobox(QComboBox *combobox);
	void on_add_combobox_item(QComboBox *combobox, QString item, QString data);
	void on_remove_combobox_item(QComboBox *combobox, int index);
	void on_update_server_disk_usage(double total_mb, double free_mb, int state);
	void on_custom_object_populate();

	// Capture tab (imager/panels/capture_tab.cpp, remote_files.cpp).
	void on_agent_selected(int index);
	void on_camera_selected(int index);
	void on_wheel_selected(int index);
	void on_ccd_mode_selected(int index);
	void on_frame_type_selected(int index);
	void on_filter_selected(int index);
	void on_ccd_image_format_selected(int index);
	void on_object_name_changed(const QString &object_name);
	void on_preview_start_stop(bool clicked);
	void on_exposure_start_stop(bool clicked);
	void on_pause(bool clicked);
	void on_abort(bool clicked);
	void on_cooler_onoff(bool state);
	void on_temperature_set(double value);
	void on_imager_dithering_enable(int state);
	void on_dither_strategy_selected(int index);
	void on_agent_guider_dithering_changed(int index);
	void on_agent_imager_dithering_changed(int index);
	void on_agent_imager_gain_changed(int value);
	void on_agent_imager_offset_changed(int value);
	void on_agent_imager_binning_changed(int value);
	void on_save_image_on_server(int state);
	void on_keep_image_on_server(int state);
	void on_sync_remote_files(bool clicked);
	void on_remove_synced_remote_files(bool clicked);

	// Message log (imager_window_log.cpp).
	void on_window_log(indigo_property *property, const char *message);
	void on_message_sent(indigo_property *property, char *message);
	void on_message_received(char *device, char *property_name, int state, char *message);

	// Property dispatch (pending_dispatch.cpp).
	void on_property_define(indigo_property *property, char *message);
	void on_property_change(indigo_property *property, char *message);
	void on_property_delete(indigo_property *property, char *message);
	void on_create_preview(indigo_property *property, indigo_item *item, bool save_blob, quint64 download = 0);
	void on_remove_preview(indigo_property *property, indigo_item *item);
	void on_imager_download_started(quint64 download = 0);
	void on_imager_download_completed();

	// File menu.
	void on_servers_act();
	void on_service_config_act();
	void on_start_control_panel_act();
	void on_image_save_act();
	void on_output_settings_act();
	void on_acl_load_act();
	void on_acl_append_act();
	void on_acl_save_act();
	void on_acl_clear_act();
	void on_exit_act();

	// Settings menu.
	void on_save_noname_images_changed(bool status);
	void on_preview_mode_off();
	void on_preview_mode_fine_guider();
	void on_preview_mode_normal_guider();
	void on_preview_mode_coarse_guider();
	void on_preview_mode_fine_all();
	void on_preview_mode_normal_all();
	void on_preview_mode_coarse_all();
	void on_solver_agent_astrometry();
	void on_solver_agent_platesolver();
	void on_solver_switch_timeout();
	void on_bonjour_changed(bool status);
	void on_restore_window_size_changed(bool status);
	void on_compact_window_layout_changed(bool status);
	void on_require_confirmtion(bool status);
	void on_use_suffix_changed(bool status);
	void on_use_system_locale_changed(bool status);
	void on_sound_notifications_nosound();
	void on_sound_notifications_warning();
	void on_sound_notifications_all();
	void on_antialias_view(bool status);
	void on_antialias_guide_view(bool status);
	void on_guide_show_rd_drift();
	void on_guide_show_rd_s_drift();
	void on_guide_show_rd_pulse();
	void on_guide_show_xy_drift();
	void on_guide_rmse_session();
	void on_guide_rmse_short_term();
	void on_guider_save_log(bool status);
	void on_indigo_save_log(bool status);
	void on_log_error();
	void on_log_info();
	void on_log_debug();
	void on_log_trace();

	// Tools and Help menus.
	void on_statistics_show(bool status);
	void on_imager_show_reference(bool status);
	void on_image_inspector(bool status);
	void on_live_stack_changed(bool status);
	void on_live_stack_reset();
	void on_user_guide_act();
	void on_about_act();

	// Viewers, tabs, mouse and dialogs.
	void on_tab_changed(int index);
	void on_imager_stretch_changed(int level);
	void on_imager_debayer_changed(uint32_t bayer_pattern);
	void on_imager_cb_changed(int balance);
	void on_imager_show_stack_changed(bool showing_stack);
	void on_guider_stretch_changed(int level);
	void on_guider_cb_changed(int balance);
	void on_image_right_click(double x, double y, Qt::KeyboardModifiers modifiers);
	void on_image_right_click_ra_dec(double ra, double dec, double telescope_ra, double telescope_dec, Qt::KeyboardModifiers modifiers);
	void on_guider_image_right_click(double x, double y, Qt::KeyboardModifiers modifiers);
	void on_request_sequence();
	// Image road: the live stack shown, a cached preview marked busy.
	void on_stack_updated();
	void on_obsolete_preview(const char *property, const char *item);

	// Telescope tab: mount, site, time and GPS controls (imager/telescope).
	void on_mount_agent_selected(int index);
	void on_mount_selected(int index);
	void on_mount_joystick_selected(int index);
	void on_mount_gps_selected(int index);
	void on_mount_coord_source_selected(int index);
	void on_mount_goto();
	void on_mount_sync();
	void on_mount_abort();
	void on_mount_track();
	void on_mount_park();
	void on_mount_home();
	void on_mount_move_north();
	void on_mount_stop_north();
	void on_mount_move_south();
	void on_mount_stop_south();
	void on_mount_move_east();
	void on_mount_stop_east();
	void on_mount_move_west();
	void on_mount_stop_west();
	void on_mount_set_guide_rate(bool clicked);
	void on_mount_set_center_rate(bool clicked);
	void on_mount_set_find_rate(bool clicked);
	void on_mount_set_max_rate(bool clicked);
	void on_mount_sync_time(int state);
	void on_mount_set_coordinates_to_agent();
	// Telescope tab: dome and rotator controls (imager/telescope).
	void on_rotator_selected(int index);
	void on_dome_selected(int index);
	void on_dome_park(bool clicked);
	void on_dome_shutter(bool clicked);
	void on_dome_az_goto();
	void on_dome_az_sync();
	void on_dome_cw_move();
	void on_dome_ccw_move();
	void on_dome_slaving(bool checked);
	void on_rotator_reverse_changed(bool checked);
	void on_rotator_position_changed();
	void on_rotator_sync();
	void on_rotator_plus_move();
	void on_rotator_minus_move();
	void on_rotator_derotate(bool checked);
	void on_rotator_position_picked(double angle);
	void on_rotator_position_edited();
	// Configuration profiles (imager_window_config.cpp).
	void on_load_config(ConfigItem item);
	void on_save_config(ConfigItem item);
	void on_delete_config(ConfigItem item);
	void on_config_agent_changed(QString agent);
	// Focus tab (imager/panels/focus_tab.cpp).
	void on_focuser_selected(int index);
	void on_focuser_position_changed();
	void on_focus_out(bool);
	void on_focus_in(bool);
	void on_focus_preview_start_stop(bool);
	void on_focus_start_stop(bool);
	void on_focuser_temp_compensation_changed(int);
	void on_focus_estimator_selected(int);
	void on_focus_mode_selected(int index);
	void on_selection_changed(double);
	void on_focuser_selection_star_count_changed(int);
	void on_focuser_selection_radius_changed(int);
	void on_focuser_clear_selection(bool);
	void on_focuser_backlash_changed(int);
	void on_focuser_bl_overshoot_changed(double);
	void on_focuser_subframe_changed(int index);
	void on_focuser_temp_compensation_steps_changed(int);
	void on_focuser_failreturn_changed(int);
	void on_focuser_reverse_changed(int);
	// Solver tab (imager/telescope/solver_tab.cpp).
	void on_solver_agent_selected(int index);
	void on_image_source1_selected(int index);
	void on_solver_filter_selected(int index);
	void on_trigger_solve();
	void on_solver_load_coords();
	void on_solver_ra_dec_hints_changed(bool clicked);
	void on_solver_hints_changed(double value);
	void on_solver_hints_changed(int value);
	void on_solver_hints_changed();

private:
	// Property dispatch (imager_window_dispatch.cpp).
	void property_define(indigo_property *property, char *message);
	void property_change(indigo_property *property);
	void property_delete(indigo_property *property);
	bool selection_scan(const char *device, agent_kind *kind);
	void run_rows(indigo_property *property, agent_kind kind, dispatch_event event);
	void run_selector_row(const dispatch_row &row, indigo_property *property, dispatch_event event);
	void clear_selector_row(const dispatch_row &row);
	void image_file_changed(indigo_property *property);
	void relate_defined_solver(const char *solver);
	void server_define(indigo_property *property);
	void register_agent(const char *device);
	void remove_from_agent_selectors(const char *device);
	void start_driver_load(const char *server, const bool load[SERVER_DRIVERS]);

	// Construction steps (imager_window.cpp, imager_window_menus.cpp).
	void set_start_size();
	void create_sounds();
	void create_dialogs();
	void create_menus();
	void create_file_menu();
	void create_settings_menu();
	void create_preview_mode_menu(QMenu *settings);
	void create_solver_menu(QMenu *settings);
	void create_guider_menus(QMenu *settings);
	void create_tools_and_help_menus();
	void create_layout();
	void create_tabs();
	void create_viewers();
	void connect_viewers();
	void connect_ui_updates();
	void connect_client_signals();
	void stop_client();
	void stop_services();
	void connect_dialogs_and_models();
	void apply_view_settings();
	void start_services();
	void read_sequencer_library();
	void check_solver_agent_action();
	void refresh_selected_agent(selected_agent_kind kind);
	void untrack_agent_combos();
	bool get_selected_agent(selected_agent_kind kind, char *agent, const char *label) const;
	void play_sound(int sound);

	// Tab builders and the graph settings of the tabs (each in its tab's file).
	// A tab's grid inside a scroll area, so no tab makes the window taller
	// than a small screen.
	static QGridLayout *scrolling_grid(QFrame *tab);
	void create_imager_tab(QFrame *tab);
	void create_sequence_tab(QFrame *tab);
	void create_focuser_tab(QFrame *tab);
	void create_guider_tab(QFrame *tab);
	void create_telescope_tab(QFrame *tab);
	void create_solver_tab(QFrame *tab);
	void set_focus_graph_type(int type);
	void set_guider_graph_type(int type);
	void update_guider_plot_layout();

	// Telescope tab (imager/telescope): pages, commands and the mount, site,
	// time and GPS updaters with their resets.
	void create_telescope_header(QFrame *frame);
	void name_telescope_widgets();
	void create_telescope_main_page(QFrame *page);
	void create_telescope_site_page(QFrame *page);
	void create_telescope_gps_page(QFrame *page);
	void create_telescope_object_page(QFrame *page);
	void create_telescope_solver_page(QFrame *page);
	void create_telescope_rotator_page(QFrame *page);
	void create_telescope_dome_page(QFrame *page);
	void create_telescope_polar_page(QFrame *page);
	void mount_agent_set_switch_async(const char *property, const char *item, bool value);
	void mount_device_selected(QComboBox *combo, const char *property);
	void mount_goto_or_sync(bool sync);
	bool run_mount_row(int updater, indigo_property *property, bool define);
	void reset_telescope_widgets(agent_kind kind, const char *property);
	void update_mount_equatorial_coordinates(indigo_property *property, bool define);
	void follow_slew(indigo_property *property);
	void update_mount_horizontal_coordinates(indigo_property *property);
	void update_dome_telescope_position(indigo_property *property);
	void update_mount_lst_time(indigo_property *property);
	void update_agent_mount_display_coordinates(indigo_property *property);
	void update_mount_side_of_pier(indigo_property *property);
	void update_mount_park(indigo_property *property);
	void update_mount_home(indigo_property *property);
	void update_mount_tracking(indigo_property *property);
	void update_agent_set_host_time(indigo_property *property);
	void update_mount_slew_rate(indigo_property *property);
	void update_gps_geographic_coordinates(indigo_property *property);
	void update_geographic_coordinates(indigo_property *property);
	void update_site_data_source(indigo_property *property);
	void update_gps_utc_time(indigo_property *property);
	void update_mount_utc_time(indigo_property *property);
	void update_gps_status(indigo_property *property);
	void update_meridian_flip_label(indigo_property *property);
	// Dome, rotator and field derotation (imager/telescope).
	void dome_rotator_goto_or_abort(bool dome);
	void update_rotator_position(indigo_property *property, bool define);
	void update_rotator_direction(indigo_property *property);
	void update_dome_dimension(indigo_property *property);
	void update_dome_view_type();
	void update_dome_horizontal_coordinates(indigo_property *property, bool define);
	void update_dome_shutter(indigo_property *property);
	void update_dome_steps(indigo_property *property);
	void update_dome_park(indigo_property *property);
	void update_dome_slaving_switch(indigo_property *property);
	void update_dome_slaving_state(indigo_property *property);
	void update_dome_optics(indigo_property *property);
	void update_field_derotation_switch(indigo_property *property);
	void update_field_derotation_state(indigo_property *property);
	void reset_dome_rotator_widgets(const char *property);
	// Settings (imager_window_settings.cpp, imager_window_config.cpp).
	void set_compact_layout(bool compact);
	void select_service_config_agent();
	bool get_config_dialog_agent(char *agent) const;
	void config_define(indigo_property *property);
	void config_change(indigo_property *property);
	void config_delete(indigo_property *property);
	// Hooks of other panels: the image output settings dialog (true and both
	// texts when accepted), the guide scope's focal length, the guider plots'
	// redraw.
	bool ask_output_settings(QString *folder, QString *file_template);
	double guider_focal_length() const;
	void redraw_guider_plots();
	// Focus tab (imager/panels/focus_tab.cpp, focus_tab_build.cpp).
	focus_values focus_snapshot() const;
	void start_focus_task(void (*task)(const char *agent, const focus_values &values), const char *name);
	void send_focus_subframe(const char *name);
	void build_focus_statistics_page(QFrame *page);
	void build_focus_settings_page(QFrame *page);
	void build_focus_misc_page(QFrame *page);
	void redraw_focus_graph();
	void update_focus_process(indigo_property *process, bool busy, double total, double elapsed);
	focus_histories m_focus;
	QVector<double> *focus_graph_history = nullptr;
	bool m_focus_process_focusing = false, m_focus_process_preview = false, m_focus_process_batch = false;
	bool m_imager_batch_running = false;
	bool m_imager_offers_clear_selection = false;
	int m_focus_star_count = 3;
	int m_focuser_position = 0;
	QComboBox *m_focuser_select = nullptr;
	QLabel *m_focus_position_label = nullptr;
	QSpinBox *m_focus_abs_position = nullptr;
	QToolButton *m_focus_goto_button = nullptr;
	QSpinBox *m_focus_steps = nullptr;
	QToolButton *m_focus_out_button = nullptr, *m_focus_in_button = nullptr;
	QPushButton *m_focus_preview_button = nullptr, *m_focus_button = nullptr, *m_focus_abort_button = nullptr;
	QProgressBar *m_focus_progress = nullptr;
	QFrame *m_focus_compensation_frame = nullptr;
	QLineEdit *m_focus_temperature = nullptr;
	QCheckBox *m_focus_auto_compensation = nullptr;
	QLabel *m_focus_graph_label = nullptr;
	FocusGraph *m_focus_graph = nullptr;
	QFrame *m_focus_hfd_frame = nullptr, *m_focus_contrast_frame = nullptr, *m_focus_bahtinov_frame = nullptr;
	QLabel *m_focus_hfd_value = nullptr, *m_focus_fwhm_value = nullptr, *m_focus_drift_value = nullptr;
	QLabel *m_focus_peak_value = nullptr, *m_focus_contrast_value = nullptr, *m_focus_bahtinov_value = nullptr;
	QDoubleSpinBox *m_focus_exposure = nullptr;
	QComboBox *m_focus_estimator = nullptr, *m_focus_mode = nullptr;
	QDoubleSpinBox *m_focus_star_x = nullptr, *m_focus_star_y = nullptr;
	QSpinBox *m_focus_star_count_box = nullptr, *m_focus_star_radius = nullptr;
	QLabel *m_focus_initial_label = nullptr, *m_focus_final_label = nullptr;
	QSpinBox *m_focus_initial_step = nullptr, *m_focus_final_step = nullptr;
	QSpinBox *m_focus_ucurve_step = nullptr, *m_focus_ucurve_samples = nullptr;
	QSpinBox *m_focus_backlash = nullptr, *m_focus_stacking = nullptr;
	QDoubleSpinBox *m_focus_bl_overshoot = nullptr;
	QComboBox *m_focus_subframe = nullptr, *m_focus_reverse = nullptr;
	QSpinBox *m_focus_compensation_steps = nullptr;
	QCheckBox *m_focus_fail_return = nullptr;
	// Capture tab (imager/panels/capture_tab.cpp, remote_files.cpp).
	void create_capture_image_tab(QTabWidget *tabs);
	void create_capture_dithering_tab(QTabWidget *tabs);
	void create_capture_camera_tab(QTabWidget *tabs);
	void create_capture_remote_tab(QTabWidget *tabs);
	void connect_capture_tab();
	void run_capture_row(indigo_property *property, int updater, dispatch_event event);
	void reset_capture_row(int updater);
	void request_remote_file(const QString &name);
	void remote_file_done(const QString &message, int state);
	void remote_work_done(const remote_work &work);
	void reset_download_button_when_cancelled();
	static bool single_exposure_busy(const char *agent);
	void show_remote_progress();
	QList<remote_entry> remote_removal_entries(const SyncUtils &sync);

	QTextEdit *m_log = nullptr;
	QMenuBar *m_menu_bar = nullptr;
	QSoundEffect *m_sounds[3] = {}; // ok, warning, error
	LiveStacker *m_live_stacker = nullptr;
	QTabWidget *m_tools_tabbar = nullptr;
	QSplitter *m_splitter = nullptr;
	QWidget *m_top_area = nullptr;
	QWidget *m_viewer_column = nullptr;
	QWidget *m_tab_column = nullptr;
	ImageViewer *m_imager_viewer = nullptr;
	ImageViewer *m_guider_viewer = nullptr;
	ImageViewer *m_current_viewer = nullptr;
	// Right-hand area (imager/panels/viewer_switch.cpp).
	QWidget *m_right_widget = nullptr;
	void show_right_widget(QWidget *widget);
	void show_solver_source_viewer(const QString &agent);
	QWidget *m_sequence_editor = nullptr;
	QTimer *m_solver_switch_timer = nullptr;
	QAction *m_solver_astrometry_act = nullptr;
	QAction *m_solver_platesolver_act = nullptr;
	int m_solver_kind = 0;
	// Telescope tab: header, "Main", "Site" and "GPS" pages (imager/telescope).
	QComboBox *m_mount_agent_select = nullptr;
	QComboBox *m_mount_select = nullptr;
	QLCDNumber *m_mount_ra_lcd = nullptr;
	QLCDNumber *m_mount_dec_lcd = nullptr;
	QLabel *m_mount_az_label = nullptr;
	QLabel *m_mount_alt_label = nullptr;
	QLabel *m_mount_lst_label = nullptr;
	QLabel *m_mount_transit_label = nullptr;
	QLineEdit *m_mount_ra_input = nullptr;
	QLineEdit *m_mount_dec_input = nullptr;
	QPushButton *m_mount_goto_button = nullptr;
	QPushButton *m_mount_sync_button = nullptr;
	QPushButton *m_mount_abort_button = nullptr;
	QTabWidget *m_telescope_pages = nullptr;
	QCheckBox *m_mount_guide_rate_cbox = nullptr;
	QCheckBox *m_mount_center_rate_cbox = nullptr;
	QCheckBox *m_mount_find_rate_cbox = nullptr;
	QCheckBox *m_mount_max_rate_cbox = nullptr;
	QLabel *m_mount_side_of_pier_label = nullptr;
	QCheckBox *m_mount_track_cbox = nullptr;
	QCheckBox *m_mount_home_cbox = nullptr;
	QCheckBox *m_mount_park_cbox = nullptr;
	QComboBox *m_mount_joystick_select = nullptr;
	QComboBox *m_site_source_select = nullptr;
	QLabel *m_site_latitude_label = nullptr;
	QLabel *m_site_longitude_label = nullptr;
	QLabel *m_site_utc_time_label = nullptr;
	QLineEdit *m_site_latitude_input = nullptr;
	QLineEdit *m_site_longitude_input = nullptr;
	QCheckBox *m_mount_sync_time_cbox = nullptr;
	QComboBox *m_gps_select = nullptr;
	QLabel *m_gps_status_label = nullptr;
	QLabel *m_gps_latitude_label = nullptr;
	QLabel *m_gps_longitude_label = nullptr;
	QLabel *m_gps_elevation_label = nullptr;
	QLabel *m_gps_utc_time_label = nullptr;
	// Shown by the telescope tab's rotator page; set by its builder.
	QLabel *m_parallactic_angle_label = nullptr;
	QLabel *m_derotation_rate_label = nullptr;
	// The sequence tab's label, set by its builder; null until then.
	QLabel *m_meridian_flip_label = nullptr;
	// Telescope tab: "Rotator" and "Dome" pages (imager/telescope).
	QComboBox *m_rotator_select = nullptr;
	RotatorView *m_rotator_view = nullptr;
	QCheckBox *m_rotator_reverse_cbox = nullptr;
	QLabel *m_rotator_position_label = nullptr;
	QDoubleSpinBox *m_rotator_position = nullptr;
	QToolButton *m_rotator_move_button = nullptr;
	QToolButton *m_rotator_sync_button = nullptr;
	QDoubleSpinBox *m_rotator_relative_move = nullptr;
	QToolButton *m_rotator_minus_button = nullptr;
	QToolButton *m_rotator_plus_button = nullptr;
	QLabel *m_derotation_status_label = nullptr;
	QCheckBox *m_derotation_cbox = nullptr;
	QComboBox *m_dome_select = nullptr;
	DomeView *m_dome_view = nullptr;
	QCheckBox *m_dome_park_cbox = nullptr;
	QCheckBox *m_dome_shutter_cbox = nullptr;
	QLabel *m_dome_azimuth_label = nullptr;
	QDoubleSpinBox *m_dome_azimuth = nullptr;
	QToolButton *m_dome_goto_button = nullptr;
	QToolButton *m_dome_sync_button = nullptr;
	QDoubleSpinBox *m_dome_relative_move = nullptr;
	QToolButton *m_dome_ccw_button = nullptr;
	QToolButton *m_dome_cw_button = nullptr;
	QLabel *m_dome_slaving_status_label = nullptr;
	QCheckBox *m_dome_slaving_cbox = nullptr;
	// What the window knows of the dome, for the view's type.
	bool m_dome_dimensions_known = false;
	bool m_dome_azimuth_known = false;
	bool m_dome_wide_shutter = false;
	QString m_sequencer_library;
	// Pool tasks that may outlive the window reach it only through this.
	std::shared_ptr<window_guard> m_task_guard;
	indigo_item *m_kept_imager_item = nullptr;
	// Image road: the kept item's owner (a save in progress shares it), the
	// arrival number of the kept frame, the serial writer of saved frames.
	std::shared_ptr<indigo_item> m_kept_imager_hold;
	quint64 m_kept_imager_arrival = 0;
	class image_save_queue *m_save_queue = nullptr;
	void install_image_road();
	void finish_image_saves();
	// Image road: capture values and the snapshot of each imager download
	// (by download id), the preview keys shown, the kept item's own key, and
	// the batch download's queue and widgets (the remote files panel sets them).
	capture_values m_capture;
	QHash<quint64, capture_values> m_download_snapshots;
	capture_values m_snapshot;  // of the frame being saved
	QString m_imager_preview_key;
	QString m_guider_preview_key;
	QString m_kept_imager_key;
	void keep_imager_item(std::shared_ptr<indigo_item> item, const QString &key, quint64 arrival);
	void image_saved(quint64 arrival, bool on_server, bool written, const QString &path);
	void arrive_one(indigo_property *property, indigo_item *item, bool save_blob, quint64 download);
	void arrive_imager_frame(indigo_property *property, indigo_item *item, bool save_blob, bool remote_preview);
	void arrive_batch_file(std::shared_ptr<indigo_item> item);
	void keep_capture_label(int selector, const indigo_property *property);
	void arrive_guider_frame(indigo_property *property, indigo_item *item);
	void set_imager_statistics(const preview_image *preview, int stacked);
	void add_to_live_stack(preview_image *preview);
	void send_preview_mode(int mode, const char *slot);
	// A stretch or balance choice stored by slot: the agent's preview mode,
	// the shown picture again, the settings written.
	void restretch_imager(const char *slot);
	void restretch_guider(const char *slot);
	double m_mount_ra = 0;
	double m_mount_dec = 0;
	// Servers (imager_window_services.cpp).
	QIndigoServers *m_servers = nullptr;
	QServiceModel *m_service_model = nullptr;
	FILE *m_guider_log = nullptr;
	// Configuration profiles (imager_window_config.cpp).
	QConfigDialog *m_config_dialog = nullptr;

	// Dispatch state, written on the GUI thread only.
	QComboBox *m_selectors[SELECTOR_SLOTS] = {};
	char m_selection[AGENT_KINDS][INDIGO_NAME_SIZE] = {};
	QStringList m_known_servers;
	bool m_solver_relation_deferred = false;
	QString m_solver_source;
	QMutex m_window_mutex;

	// Capture tab state, written on the GUI thread only.
	capture_tab_widgets m_capture_tab;
	// The capture values the updaters keep are m_capture (image road).
	remote_transfer m_remote;
	int m_remote_time_limit_ms = 300000;

	// Selected agents: combo boxes (GUI thread) and their copies (any thread).
	QComboBox *m_agent_combo[SELECTED_AGENT_KINDS] = {};
	mutable QMutex m_agents_mutex;
	struct selected_agent {
		bool present;
		char name[INDIGO_NAME_SIZE];
	} m_selected_agent[SELECTED_AGENT_KINDS] = {};

	// Sky objects (imager/telescope/sky_objects_window.cpp).
public:
	// The telescope tab's object page (create_telescope_object_page): the
	// search over the window's objects and the catalogue, with the add and
	// remove buttons; a chosen entry fills the mount's target (set_mount_target).
	CustomObjectDatabase *custom_objects() const { return m_custom_objects; }
	QAddCustomObject *add_object_dialog() const { return m_add_object_dialog; }
	QLineEdit *object_search_line() const { return m_object_search_line; }
	QCheckBox *custom_objects_only_cbox() const { return m_custom_objects_only_cbox; }
	QListWidget *object_list() const;
public slots:
	void on_custom_object_added(CustomObject object);
	void on_custom_object_add();
	void on_custom_object_remove();
	void on_object_search_changed(const QString &text);
	void on_object_search_entered();
	void on_custom_objects_only_checked(bool checked);
	void on_object_selected();
	void on_object_clicked(QListWidgetItem *item);
private:
	void create_custom_object_dialog();
	void load_custom_objects();
	void free_custom_objects();
	CustomObjectDatabase *m_custom_objects = nullptr;
	QAddCustomObject *m_add_object_dialog = nullptr;
	QLineEdit *m_object_search_line = nullptr;
	QToolButton *m_custom_object_add_button = nullptr;
	QToolButton *m_custom_object_remove_button = nullptr;
	QCheckBox *m_custom_objects_only_cbox = nullptr;
	QPointer<QListWidget> m_object_list;   // the page may go before the window
	// Solver tab, solver agent switch and upload (imager/telescope/solver_*.cpp).
	void solver_property(indigo_property *property, dispatch_event event);
	void solver_property_delete(indigo_property *property);
	void fill_solver_sources(indigo_property *property);
	void reset_solver_wcs_widgets();
	void reset_solver_hint_widgets();
	void send_solver_hints();
	// goto_target (RA h, Dec °), when given, goes out between exposure and start (precise goto).
	void start_solver_process(const char *solver, const char *mount, const char *source, const char *image_agent, double exposure, const char *process,
		const double *goto_target = nullptr);
	void arm_solved_frame(const char *source);
	void start_solver_upload(const char *solver, const char *image_agent, std::shared_ptr<char> bytes, size_t length);
	void abort_solver(const char *solver) const;
	void solve_images_off(const char *solver);
	void attach_solution(const indigo_property *property);
	void remember_solved_frame(ImageViewer *viewer);
	ImageViewer *solver_viewer_for(const QString &source) const;
	solver_driver_switch &solver_switch();
	// Waits for the solver tasks and frees an upload buffer still held.
	void stop_solver_tasks();
	solver_tab_widgets m_solver = {};
	solver_peer_widgets m_solver_peers = {};
	std::shared_ptr<solver_driver_switch> m_solver_switch;
	char m_last_upload_path[4096] = "";
	char *m_upload_buffer = nullptr;
	size_t m_upload_length = 0;
	QString m_upload_filter;
	// The frame a solve works on: its viewer and identity (0: none yet). A
	// camera source's frame is the first that its viewer shows after the start.
	ImageViewer *m_solved_viewer = nullptr;
	uint64_t m_solved_frame = 0;
	bool m_solved_frame_armed = false;
	// A solution that came before its camera frame was shown (a copy of the
	// solver's WCS property): put on that frame when it shows.
	std::shared_ptr<indigo_property> m_pending_solution;

	// Sequence tab (imager/sequencer/sequence_tab.cpp) and its bindings
	// (imager/bindings/sequence_bindings.cpp).
public:
	struct sequence_tab_widgets {
		QComboBox *agent = nullptr;
		ImageViewer *viewer = nullptr;
		QPushButton *run = nullptr, *pause = nullptr, *reset = nullptr, *abort = nullptr;
		QLabel *status = nullptr, *total_exposure = nullptr;
		QProgressBar *exposure_bar = nullptr, *batch_bar = nullptr, *sequence_bar = nullptr;
		QToolButton *recalculate = nullptr;
	};
	const sequence_tab_widgets &sequence_tab() const { return m_sequence_tab; }
	sequence_editor_port *sequence_editor() const { return m_sequence_port; }
	// Puts another editor behind the tab (the editor stays owned by the caller
	// or its Qt parent); null puts the window's own back.
	void set_sequence_editor(sequence_editor_port *editor);
	// Upload and start of a sequence on a scripting agent: pool threads only
	// (the upload waits for the agent's answer, and stops waiting when the
	// window closes); failures go to the message log through the guard.
	static bool upload_sequence_script(const std::shared_ptr<window_guard> &guard, const char *agent, const std::string &library,
		const QString &script);
	static bool execute_sequence_script(const std::shared_ptr<window_guard> &guard, const char *agent);
	void update_sequence_state(indigo_property *property);
	// How long a started sequence may take to report itself running before
	// the message log says that it did not start.
	static int sequence_start_limit_ms;
public slots:
	void on_sequence_start_stop(bool clicked);
	void on_sequence_pause(bool clicked);
	void on_reset(bool clicked);
	void on_scripting_agent_selected(int index);
	void on_recalculate_exposure();
private:
	QWidget *create_sequence_editor();
	void start_sequence(const char *imager, const char *scripting);
	void watch_sequence_start(const QString &agent);
	void run_sequence_row(indigo_property *property, int updater, dispatch_event event);
	void reset_sequence_widgets(agent_kind kind, const char *property);
	void sequence_state_defined(indigo_property *property);
	void mirror_imager_progress();
	void update_sequence_step_state(indigo_property *property);
	sequence_tab_widgets m_sequence_tab;
	sequence_editor_port *m_sequence_port = nullptr;
	sequence_editor_port *m_own_sequence_editor = nullptr;
	quint64 m_sequence_start = 0;       // the start being watched (0: none)
	// Solver-assisted pointing and polar alignment (imager/telescope/polar_*.cpp).
public:
	void trigger_precise_goto();
	void trigger_solve_and_sync(bool center);
	void trigger_polar_alignment(bool recalculate);
	// The STATE code of AGENT_PLATESOLVER_PA_STATE (-1 when missing).
	int update_agent_platesolver_pa_state(indigo_property *property);
	void update_agent_platesolver_pa_settings(indigo_property *property);
	// The overlay over the imager viewer; all do nothing without it.
	void show_polar_alignment_overlay(bool on);
	void set_polar_error(double azimuth_error, double altitude_error);
	void set_polar_error_valid(bool valid);
	void set_polar_accuracy_warning(bool warning);
	// A child of the imager viewer, gone with it (then null).
	PolarAlignmentWidget *polar_overlay() const;
	struct polar_page_widgets {
		QLabel *status, *total_error, *az_error, *alt_error;
		QDoubleSpinBox *exposure, *ha_move;
		QCheckBox *refraction;
		QPushButton *stop;
	};
	const polar_page_widgets &polar_page() const { return m_polar; }
public slots:
	void on_image_source2_selected(int index);
	void on_image_source3_selected(int index);
	void on_mount_precise_goto();
	void on_mount_solve_and_center();
	void on_mount_solve_and_sync();
	void on_mount_polar_align();
	void on_mount_recalculate_polar_error();
	void on_mount_polar_align_stop();
	void on_mount_agent_set_pa_settings(double value);
	void on_mount_agent_set_pa_refraction(bool checked);
	void onTelescopeSubTabChanged(int index);
	void on_imager_viewer_resized();
	void on_imager_viewer_shown();
private:
	void create_polar_overlay();
	bool polar_overlay_wanted() const;
	void polar_property(indigo_property *property, dispatch_event event);
	void reset_polar_widgets(const char *name);
	void send_pa_settings();
	void start_solver_trigger(QComboBox *source, double exposure, const char *process, bool goto_target, double ra, double dec);
	polar_page_widgets m_polar = {};
	QPointer<PolarAlignmentWidget> m_polar_overlay;
	// Guide tab (imager/panels/guide_tab*.cpp, balance_bar.cpp) and its
	// updaters (imager/bindings/guider_updaters.cpp).
public:
	struct guide_tab_widgets {
		QComboBox *agent, *camera, *guider;
		QPushButton *preview, *calibrate, *guide, *stop;
		QLabel *graph_title;
		QComboBox *plot_layout;
		QWidget *plot_box;
		FocusGraph *graph;
		SimplePlot *target;
		QLabel *drift, *xy, *correction, *rmse, *rmse_kind, *response_ra, *response_dec;
		BalanceBar *bar_ra, *bar_dec;
		QDoubleSpinBox *exposure, *delay;
		QComboBox *detection, *dec_guiding;
		QCheckBox *reverse_dec;
		QDoubleSpinBox *star_x, *star_y;
		QSpinBox *radius, *star_count, *edge_clipping;
		QPushButton *clear_selection;
		QDoubleSpinBox *min_error, *min_pulse, *max_pulse;
		QComboBox *ra_mode, *dec_mode;
		QLabel *ra_first, *ra_second, *dec_first, *dec_second, *stack_caption;
		QAbstractSpinBox *tune[TUNE_BOXES];
		QSpinBox *stack;
		QSpinBox *calibration_steps, *calibration_drift;
		QDoubleSpinBox *step0, *backlash, *angle, *speed_ra, *speed_dec;
		QCheckBox *apply_backlash;
		QLabel *model_caption, *model_progress, *period_caption, *period, *period2;
		QToolButton *model_reset;
		QComboBox *subframe, *frame;
		QSpinBox *gain, *offset;
		QDoubleSpinBox *focal_length;
	};
	const guide_tab_widgets &guide_tab() const { return m_guide; }
	const guider_histories &guider_history() const { return m_guider_history; }
	int guider_correction_code(int axis) const { return axis == GUIDER_AXIS_RA ? m_guider_ra_code : m_guider_dec_code; }
	bool guiding_logged() const { return m_guiding_logged != 0; }
	// The tab's widget values, read on the GUI thread for one task.
	struct guide_values;
	void update_agent_guider_stats(indigo_property *property);
	void update_agent_guider_selection(indigo_property *property);
	void update_agent_guider_settings(indigo_property *property);
	void update_guider_correction_mode_widgets(indigo_property *property);
	void update_guider_model_learning(indigo_property *stats, bool mkgp);
	void update_guider_agent_start_process(indigo_property *property);
	void update_guider_detection_overlays(indigo_property *property, const char *device);
	void update_agent_guider_check(indigo_property *property, QCheckBox *box);
	void write_guiding_log_header(const char *device);
	void clear_guider_plot_data();
public slots:
	void on_guider_agent_selected(int index);
	void on_guider_camera_selected(int index);
	void on_guider_selected(int index);
	void on_guider_preview_start_stop(bool clicked);
	void on_guider_calibrate_start_stop(bool clicked);
	void on_guider_guide_start_stop(bool clicked);
	void on_guider_stop(bool clicked);
	void on_guider_target_plot_changed(int index);
	void on_guider_agent_exposure_changed(double value);
	void on_detection_mode_selected(int index);
	void on_dec_guiding_selected(int index);
	void on_guider_reverse_dec_changed(bool checked);
	void on_guider_selection_changed(double value);
	void on_guider_selection_radius_changed(int value);
	void on_guider_selection_star_count_changed(int value);
	void on_guider_clear_selection(bool clicked);
	void on_guider_edge_clipping_changed(int value);
	void on_guider_agent_pulse_changed(double value);
	void on_ra_correction_mode_selected(int index);
	void on_dec_correction_mode_selected(int index);
	void on_guider_agent_pi_aggressivity_changed(int value);
	void on_guider_agent_hyst_aggressivity_changed(int value);
	void on_guider_agent_lt_aggressivity_changed(int value);
	void on_guider_agent_rswitch_aggressivity_changed(int value);
	void on_change_guider_agent_i_gain_changed(double value);
	void on_guider_agent_hyst_hysteresis_changed(int value);
	void on_guider_agent_rswitch_fast_threshild_changed(double value);
	void on_guider_agent_ppec_changed(int value);
	void on_guider_agent_mkgp_changed(int value);
	void on_change_guider_agent_is_changed(int value);
	void on_guider_agent_callibration_changed(double value);
	void on_guider_apply_backlash_changed(bool checked);
	void on_guider_reset_ppec(bool clicked);
	void on_guider_subframe_changed(int index);
	void on_guider_ccd_mode_selected(int index);
	void on_agent_guider_gain_changed(int value);
	void on_agent_guider_offset_changed(int value);
	void on_agent_guider_focal_length_changed(double value);
private:
	guide_values guide_snapshot() const;
	void start_guide_task(void (*task)(const char *agent, const guide_values &values), const char *name);
	void guider_process_button(void (*start)(const char *agent, const write_values &values), const char *name);
	void build_guide_header(QGridLayout *grid);
	void build_guide_statistics_page(QFrame *page);
	void build_guide_settings_page(QFrame *page);
	void build_guide_corrections_page(QFrame *page);
	void build_guide_calibration_page(QFrame *page);
	void build_guide_misc_page(QFrame *page);
	void connect_guide_tab();
	void run_guider_row(int updater, indigo_property *property, dispatch_event event);
	// The widgets of a guider property that went away (null or an empty name:
	// of the whole agent).
	void reset_guider_widgets(const char *property);
	void reset_guider_settings_widgets();
	void guider_selection_defined(indigo_property *property);
	void show_guider_statistics(const guider_stats_t &s, indigo_property *property);
	guide_tab_widgets m_guide = {};
	guider_histories m_guider_history;
	QVector<double> *m_guider_series[2] = {};
	int m_guider_ra_code = 0, m_guider_dec_code = 0;
	int m_guiding_logged = 0;
	bool m_guider_offers_clear_selection = false;
};

#endif
