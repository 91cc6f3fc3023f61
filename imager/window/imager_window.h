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
// getters, which read copies the GUI thread keeps under a lock.
// Parts not built yet are the pending_*.cpp files: their tab builders leave
// the tab empty and their menu slots log that the feature is not there yet;
// each is replaced by the file of the work that builds it.
#ifndef ZEL_IMAGER_WINDOW_H
#define ZEL_IMAGER_WINDOW_H

#include <stdint.h>
#include <stdio.h>

#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QHash>
#include <QPointF>
#include <QString>
#include <QStringList>

#include "dispatch_table.h"
#include "file_name_template.h"
#include "indigo_client.h"
#include "write_forms.h"
#include "write_helpers.h"

class QAbstractSpinBox;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLCDNumber;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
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
class LiveStacker;
class preview_image;
class QIndigoServers;
class QServiceModel;

// The agent combo boxes whose choice the getters report.
enum selected_agent_kind {
	SELECTED_IMAGER_AGENT,
	SELECTED_GUIDER_AGENT,
	SELECTED_MOUNT_AGENT,
	SELECTED_SOLVER_AGENT,
	SELECTED_SCRIPTING_AGENT,
	SELECTED_AGENT_KINDS
};

// The helpers by name, for tables and tests.
struct write_helper_member {
	const char *name;
	void (*send)(const char *agent, const write_values &values);
};
const std::vector<write_helper_member> &write_helper_members();

// Registers the argument types of the window's queued signals; called by the
// constructor, safe to call again.
void register_window_meta_types();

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
	// Saves a kept frame under the file-name template when the rules allow;
	// true when written.
	bool save_blob_item(const indigo_item *item);
	// Writes the item's data under the template (or, without, as folder +
	// base name + "_r"); *path gets the file name. False when not written.
	// base is the name to use without template.
	bool write_blob_file(const indigo_item *item, const QString &folder, QString *path, bool use_template, const QString &base = QString());
	// Sends CCD_PREVIEW and CCD_JPEG_SETTINGS of the preview mode (any thread).
	void apply_preview_mode(const char *agent);
	// Empties the live stack on the GUI thread (any thread may call).
	void reset_live_stack();
	// The current capture values (the updaters write them, GUI thread).
	capture_values &capture() { return m_capture; }
	// The remote files still to fetch, in order (the remote files panel fills it).
	QStringList &download_queue() { return m_download_queue; }
	LiveStacker *live_stacker() const { return m_live_stacker; }

	// The reset a panel starts when the user picks another agent: a
	// header-only record of that device through the deletion reset, always
	// on the GUI thread. From another thread it is queued without waiting, so
	// it runs before the definitions of an enumeration the caller asks next.
	void reset_agent_widgets(const char *device);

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
	void on_show_stack_changed(bool showing_stack);
	void on_guider_stretch_changed(int level);
	void on_guider_cb_changed(int balance);
	void on_image_right_click(double x, double y, Qt::KeyboardModifiers modifiers);
	void on_image_right_click_ra_dec(double ra, double dec, double telescope_ra, double telescope_dec, Qt::KeyboardModifiers modifiers);
	void on_guider_image_right_click(double x, double y, Qt::KeyboardModifiers modifiers);
	void on_request_sequence();
	// Image road: the live stack shown, a cached preview marked busy.
	void on_stack_updated();
	void on_obsolete_preview(const char *property, const char *item);

private:
	// Property dispatch (imager_window_dispatch.cpp).
	void property_define(indigo_property *property, char *message);
	void property_change(indigo_property *property);
	void property_delete(indigo_property *property);
	bool selection_scan(const char *device, agent_kind *kind);
	void run_rows(indigo_property *property, agent_kind kind, dispatch_event event);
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
	void not_there_yet(const char *what);
	void play_sound(int sound);

	// Tab builders and the graph settings of the tabs (their Parts' files).
	void create_imager_tab(QFrame *tab);
	void create_sequence_tab(QFrame *tab);
	void create_focuser_tab(QFrame *tab);
	void create_guider_tab(QFrame *tab);
	void create_telescope_tab(QFrame *tab);
	void create_solver_tab(QFrame *tab);
	void set_focus_graph_type(int type);
	void set_guider_graph_type(int type);
	void update_guider_plot_layout();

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
	QWidget *m_sequence_editor = nullptr;
	QTimer *m_solver_switch_timer = nullptr;
	QAction *m_solver_astrometry_act = nullptr;
	QAction *m_solver_platesolver_act = nullptr;
	int m_solver_kind = 0;
	QString m_sequencer_library;
	indigo_item *m_kept_imager_item = nullptr;
	// Image road: capture values and the snapshot of each imager download
	// (by download id), the preview keys shown, the kept item's own key, and
	// the batch download's queue and widgets (the remote files panel sets them).
	capture_values m_capture;
	QHash<quint64, capture_values> m_download_snapshots;
	capture_values m_snapshot;  // of the frame being saved
	QString m_imager_preview_key;
	QString m_guider_preview_key;
	QString m_kept_imager_key;
	QStringList m_download_queue;
	QString m_last_requested_file;
	QPushButton *m_download_images_button = nullptr;
	QProgressBar *m_download_progress = nullptr;
	void keep_imager_item(indigo_item *item, const QString &key);
	void arrive_one(indigo_property *property, indigo_item *item, bool save_blob, quint64 download);
	void arrive_imager_frame(indigo_property *property, indigo_item *item, bool save_blob, bool remote_preview);
	void arrive_batch_file(indigo_item *item);
	void batch_download_progress();
	void arrive_guider_frame(indigo_property *property, indigo_item *item);
	void set_imager_statistics(const preview_image *preview, int stacked);
	void add_to_live_stack(preview_image *preview);
	void send_preview_mode(int mode, const char *slot);
	double m_mount_ra = 0;
	double m_mount_dec = 0;
	// Servers (imager_window_services.cpp).
	QIndigoServers *m_servers = nullptr;
	QServiceModel *m_service_model = nullptr;
	FILE *m_guider_log = nullptr;

	// Dispatch state, written on the GUI thread only.
	QComboBox *m_selectors[SELECTOR_SLOTS] = {};
	char m_selection[AGENT_KINDS][INDIGO_NAME_SIZE] = {};
	QStringList m_known_servers;
	bool m_solver_relation_deferred = false;
	QString m_solver_source;
	QMutex m_window_mutex;

	// Selected agents: combo boxes (GUI thread) and their copies (any thread).
	QComboBox *m_agent_combo[SELECTED_AGENT_KINDS] = {};
	mutable QMutex m_agents_mutex;
	struct selected_agent {
		bool present;
		char name[INDIGO_NAME_SIZE];
	} m_selected_agent[SELECTED_AGENT_KINDS] = {};
};

#endif
