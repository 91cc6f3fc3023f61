// The menu bar: File, Edit, Settings, Tools and Help, with the check states
// taken from the settings record and the six exclusive groups.
#include "imager_window.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>
#include <QTimer>

#include "imager_config.h"

// A short alias for the member-function pointers passed as slots below.
typedef ImagerWindow W;

// A plain entry whose triggered signal calls slot.
template <typename Slot> static QAction *add_plain(QMenu *menu, ImagerWindow *window, const char *text, Slot slot) {
	QAction *act = menu->addAction(QObject::tr(text));
	QObject::connect(act, &QAction::triggered, window, slot);
	return act;
}

// A checkable entry starting as checked says; toggled delivers the state.
template <typename Slot> static QAction *add_check(QMenu *menu, ImagerWindow *window, const char *text, bool checked, Slot slot) {
	QAction *act = menu->addAction(QObject::tr(text));
	act->setCheckable(true);
	act->setChecked(checked);
	QObject::connect(act, &QAction::toggled, window, slot);
	return act;
}

// A radio entry of group, checked when checked is true.
template <typename Slot> static QAction *add_radio(QMenu *menu, QActionGroup *group, ImagerWindow *window, const char *text, bool checked, Slot slot) {
	QAction *act = menu->addAction(QObject::tr(text));
	act->setCheckable(true);
	act->setChecked(checked);
	group->addAction(act);
	QObject::connect(act, &QAction::triggered, window, slot);
	return act;
}

// The group is a child of owner, which deletes it; being exclusive keeps at most one of its
// entries checked.
static QActionGroup *exclusive_group(QObject *owner) {
	QActionGroup *group = new QActionGroup(owner);
	group->setExclusive(true);
	return group;
}

void ImagerWindow::create_menus() {
	m_menu_bar = new QMenuBar;
	// Menus appear on the bar in creation order: File, Edit, Settings, Tools, Help.
	create_file_menu();
	QMenu *edit = m_menu_bar->addMenu(tr("&Edit"));
	QAction *clear = edit->addAction(tr("Clear &Messages"));
	// m_log must already exist here, because the entry connects to the pane directly; it clears
	// all of the pane's text.
	connect(clear, &QAction::triggered, m_log, &QTextEdit::clear);
	create_settings_menu();
	create_tools_and_help_menus();
}

void ImagerWindow::create_file_menu() {
	QMenu *file = m_menu_bar->addMenu(tr("&File"));
	add_plain(file, this, "&Manage Services", &W::on_servers_act);
	add_plain(file, this, "Manage Service &Configurations", &W::on_service_config_act);
	add_plain(file, this, "&Zel Control Panel", &W::on_start_control_panel_act);
	file->addSeparator();
	add_plain(file, this, "&Save Image As...", &W::on_image_save_act);
	file->addSeparator();
	add_plain(file, this, "Image Output &Settings...", &W::on_output_settings_act);
	file->addSeparator();
	add_plain(file, this, "&Load Device ACL...", &W::on_acl_load_act);
	add_plain(file, this, "&Append to Device ACL...", &W::on_acl_append_act);
	add_plain(file, this, "&Save Device ACL As...", &W::on_acl_save_act);
	add_plain(file, this, "&Clear Device ACL", &W::on_acl_clear_act);
	file->addSeparator();
	add_plain(file, this, "&Exit", &W::on_exit_act);
}

void ImagerWindow::create_preview_mode_menu(QMenu *settings) {
	QMenu *menu = settings->addMenu(tr("&Preview Mode"));
	QActionGroup *group = exclusive_group(this);
	// There is one radio for each stored value from 0 to 6; a stored value outside that range
	// leaves every entry unchecked.
	int mode = conf.preview_mode;
	add_radio(menu, group, this, "&Off (Use actual images)", mode == 0, &W::on_preview_mode_off);
	menu->addSeparator();
	add_radio(menu, group, this, "Guider preview: &Fine", mode == 1, &W::on_preview_mode_fine_guider);
	add_radio(menu, group, this, "Guider preview: &Normal", mode == 2, &W::on_preview_mode_normal_guider);
	add_radio(menu, group, this, "Guider preview: &Coarse", mode == 3, &W::on_preview_mode_coarse_guider);
	menu->addSeparator();
	add_radio(menu, group, this, "Imager && Guider previews: &Fine", mode == 4, &W::on_preview_mode_fine_all);
	add_radio(menu, group, this, "Imager && Guider previews: &Normal", mode == 5, &W::on_preview_mode_normal_all);
	add_radio(menu, group, this, "Imager && Guider previews: &Coarse", mode == 6, &W::on_preview_mode_coarse_all);
}

void ImagerWindow::create_solver_menu(QMenu *settings) {
	QMenu *menu = settings->addMenu(tr("Plate &Solver"));
	// This is needed for the Platesolver tooltip to show inside the menu.
	menu->setToolTipsVisible(true);
	QActionGroup *group = exclusive_group(this);
	// Both radios start unchecked. check_solver_agent_action then checks one, based on
	// m_solver_kind, which is copied from the record first.
	m_solver_astrometry_act = add_radio(menu, group, this, "&Astrometry Agent", false, &W::on_solver_agent_astrometry);
	m_solver_platesolver_act = add_radio(menu, group, this, "&Platesolver Agent", false, &W::on_solver_agent_platesolver);
	m_solver_platesolver_act->setToolTip(tr("Needs its indexes installed and selected: Platesolver Agent > Index management in Zel Control Panel"));
	m_solver_kind = conf.solver_agent;
	check_solver_agent_action();
	// A single-shot 15-second timer, parented to the window, is created and connected here but not
	// started; each start fires on_solver_switch_timeout once.
	m_solver_switch_timer = new QTimer(this);
	m_solver_switch_timer->setSingleShot(true);
	m_solver_switch_timer->setInterval(15000);
	connect(m_solver_switch_timer, &QTimer::timeout, this, &W::on_solver_switch_timeout);
}

void ImagerWindow::create_guider_menus(QMenu *settings) {
	QMenu *graph = settings->addMenu(tr("&Guider Graph"));
	QActionGroup *group = exclusive_group(this);
	// Values 0 to 3 match the ones the guider graph slots store.
	int g = conf.guider_graph;
	add_radio(graph, group, this, "&RA / Dec Drift (pixels)", g == 0, &W::on_guide_show_rd_drift);
	add_radio(graph, group, this, "RA / &Dec Drift (arcsec)", g == 1, &W::on_guide_show_rd_s_drift);
	add_radio(graph, group, this, "RA / Dec &Pulses (sec)", g == 2, &W::on_guide_show_rd_pulse);
	add_radio(graph, group, this, "&X / Y Drift (pixels)", g == 3, &W::on_guide_show_xy_drift);
	QMenu *rmse = settings->addMenu(tr("Guider &RMSE Averaging"));
	// A new group keeps the RMSE choice independent of the graph choice.
	group = exclusive_group(this);
	add_radio(rmse, group, this, "&Since Guiding Started", conf.guide_rmse_mode == 0, &W::on_guide_rmse_session);
	add_radio(rmse, group, this, "&Short Term, Recent Frames Only", conf.guide_rmse_mode == 1, &W::on_guide_rmse_short_term);
}

void ImagerWindow::create_settings_menu() {
	QMenu *settings = m_menu_bar->addMenu(tr("&Settings"));
	add_check(settings, this, "Save &noname images", conf.save_noname_images, &W::on_save_noname_images_changed);
	create_preview_mode_menu(settings);
	settings->addSeparator();
	create_solver_menu(settings);
	settings->addSeparator();
	// Toggling this also updates the service model's auto-connect flag when the model exists.
	add_check(settings, this, "&Auto connect new services", conf.service_discovery, &W::on_bonjour_changed);
	add_check(settings, this, "&Restore window size at start", conf.restore_window_size, &W::on_restore_window_size_changed);
	add_check(settings, this, "&Compact window layout", conf.compact_window_layout, &W::on_compact_window_layout_changed);
	add_check(settings, this, "Require user &confirmation", conf.require_confirmation, &W::on_require_confirmtion);
	add_check(settings, this, "&Use host suffix", conf.use_host_suffix, &W::on_use_suffix_changed);
	add_check(settings, this, "Use &locale specific decimal separator", conf.use_system_locale, &W::on_use_system_locale_changed);
	settings->addSeparator();
	QActionGroup *sounds = exclusive_group(this);
	// Only levels 0, 2 and 3 have entries; a stored 1 leaves all three unchecked.
	int level = conf.sound_notification_level;
	add_radio(settings, sounds, this, "No sounds", level == 0, &W::on_sound_notifications_nosound);
	add_radio(settings, sounds, this, "Play Alert && Warning sounds", level == 2, &W::on_sound_notifications_warning);
	add_radio(settings, sounds, this, "Play all sounds", level == 3, &W::on_sound_notifications_all);
	settings->addSeparator();
	add_check(settings, this, "Enable image &antialiasing", conf.antialias_view, &W::on_antialias_view);
	add_check(settings, this, "Enable guider &antialiasing", conf.antialias_guide_view, &W::on_antialias_guide_view);
	settings->addSeparator();
	create_guider_menus(settings);
	settings->addSeparator();
	add_check(settings, this, "&Save Guiding Log", conf.guider_save_log, &W::on_guider_save_log);
	add_check(settings, this, "Save &INDGO Log", conf.indigo_save_log, &W::on_indigo_save_log);
	settings->addSeparator();
	QActionGroup *logs = exclusive_group(this);
	// Levels 1, 2, 3 and 5 match the values set_level stores; any other stored value leaves no
	// entry checked.
	int log_level = conf.indigo_log_level;
	add_radio(settings, logs, this, "Log &Error", log_level == 1, &W::on_log_error);
	add_radio(settings, logs, this, "Log &Info", log_level == 2, &W::on_log_info);
	add_radio(settings, logs, this, "Log &Debug", log_level == 3, &W::on_log_debug);
	add_radio(settings, logs, this, "Log &Trace", log_level == 5, &W::on_log_trace);
}

void ImagerWindow::create_tools_and_help_menus() {
	QMenu *tools = m_menu_bar->addMenu(tr("&Tools"));
	add_check(tools, this, "Image &statistics", conf.show_statistics, &W::on_statistics_show);
	add_check(tools, this, "Image &center", conf.imager_show_reference, &W::on_imager_show_reference);
	// This entry always starts unchecked and is not read from the record; on_image_inspector does
	// not store it either.
	add_check(tools, this, "Image &Inspector", false, &W::on_image_inspector);
	tools->addSeparator();
	// Turning this on also resets the stack when the image viewer exists.
	add_check(tools, this, "Live image S&tack", conf.live_stack, &W::on_live_stack_changed);
	add_plain(tools, this, "&Reset live stack", &W::on_live_stack_reset);
	QMenu *help = m_menu_bar->addMenu(tr("&Help"));
	add_plain(help, this, "Online &User Guide", &W::on_user_guide_act);
	help->addSeparator();
	add_plain(help, this, "&About", &W::on_about_act);
}

// Kind 1 checks Platesolver and any other value checks Astrometry. The exclusive group unchecks
// the other entry, and since the radios listen to triggered, no slot is called.
void ImagerWindow::check_solver_agent_action() {
	if (m_solver_kind == 1)
		m_solver_platesolver_act->setChecked(true);
	else
		m_solver_astrometry_act->setChecked(true);
}
