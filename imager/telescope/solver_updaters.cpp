// Solver tab: what the selected solver agent's properties do to the tab (and
// to the telescope tab's solver widgets) on definition, change and deletion,
// and the solution put on the frame that was solved.
#include "imager_window.h"

#include <stdlib.h>
#include <string.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "image_preview.h"
#include "imageviewer.h"
#include "imager_config.h"
#include "indigo_base.h"
#include "property_cache.h"
#include "solver_texts.h"

// The data value of the "Upload File" entry. trigger_solve compares the source's current data with
// this name to choose an upload over a camera exposure.
static const char *const upload_source = "AGENT_PLATESOLVER_IMAGE";

// The definition-only branches fill or enable widgets, while WCS and hints are handled on every
// event passed in. Every event then also goes on to polar_property.
void ImagerWindow::solver_property(indigo_property *property, dispatch_event event) {
	const char *name = property->name;
	bool define = event == ON_DEFINE;
	if (define && strcmp(name, "FILTER_RELATED_AGENT_LIST") == 0) {
		fill_solver_sources(property);
	} else if (define && strcmp(name, "AGENT_PLATESOLVER_IMAGE") == 0 && m_solver.source) {
		QSignalBlocker blocker(m_solver.source);
		emit add_combobox_item(m_solver.source, "Upload File", upload_source);
		emit set_combobox_current_text(m_solver.source, QString::fromUtf8(conf.image_source1));
		emit set_enabled(m_solver.exposure, true);
	} else if (define && strcmp(name, "AGENT_PLATESOLVER_SOLVE_IMAGES") == 0) {
		// solve_images_off is sent as soon as the agent defines this property, and again when a
		// solve ends (see the WCS branch).
		solve_images_off(property->device);
	} else if (define && strcmp(name, "AGENT_PLATESOLVER_FILTER") == 0 && m_solver.filter) {
		// A filter choice is offered only when there is more than one item to choose from.
		emit set_enabled(m_solver.filter, property->count > 1);
	} else if (strcmp(name, "AGENT_PLATESOLVER_WCS") == 0) {
		update_agent_platesolver_wcs(property);
		indigo_property *pa = property_cache::get(property->device, "AGENT_PLATESOLVER_PA_STATE");
		// A WCS property in a final state sends solve_images_off, unless a busy
		// AGENT_PLATESOLVER_PA_STATE shows a polar alignment still running.
		bool over = property->state == INDIGO_OK_STATE || property->state == INDIGO_ALERT_STATE;
		if (over && !(pa && pa->state == INDIGO_BUSY_STATE))
			solve_images_off(property->device);
	} else if (strcmp(name, "AGENT_PLATESOLVER_HINTS") == 0) {
		update_agent_platesolver_hints(property);
	}
	polar_property(property, event);   // polar alignment
}

// "None", the related Imager and Guider Agents, and "Upload File" when the
// agent takes uploads; then the stored choice, all without the selectors'
// signals, so nothing is sent back.
void ImagerWindow::fill_solver_sources(indigo_property *property) {
	struct {
		QComboBox *combo;
		const char *stored;
		bool upload;
	} selectors[] = { { m_solver.source, conf.image_source1, true }, { m_solver_peers.pointing_source, conf.image_source2, false },
		{ m_solver_peers.polar_source, conf.image_source3, false } };
	// Upload is offered only when the agent has defined AGENT_PLATESOLVER_IMAGE, and only on the
	// solver tab's own selector.
	bool uploads = property_cache::get(property->device, upload_source) != nullptr;
	for (auto &s : selectors) {
		if (!s.combo)
			continue;
		QSignalBlocker blocker(s.combo);
		// Imager Agent entries are filled first, then Guider Agent entries.
		fill_combobox_by_prefix(property, "Imager Agent", s.combo, false);
		fill_combobox_by_prefix(property, "Guider Agent", s.combo, true);
		if (s.upload && uploads)
			emit add_combobox_item(s.combo, "Upload File", upload_source);
		emit set_combobox_current_text(s.combo, QString::fromUtf8(s.stored));
	}
	// The source and exposure widgets are enabled only after the lists are filled.
	for (QWidget *w : { (QWidget *)m_solver.source, (QWidget *)m_solver.exposure, (QWidget *)m_solver_peers.pointing_exposure })
		if (w)
			emit set_enabled(w, true);
}

void ImagerWindow::solve_images_off(const char *solver) {
	write_values values;
	// A single switch value, true, sent through change_agent_platesolver_solve_images.
	values.switches = { true };
	change_agent_platesolver_solve_images(solver, values);
}

// The telescope tab's solve buttons; each one may be absent.
static void set_solve_buttons(ImagerWindow *w, const ImagerWindow::solver_peer_widgets &peers, bool enabled) {
	for (QPushButton *b : { peers.solve_and_center, peers.solve_and_sync, peers.precise_goto })
		if (b)
			emit w->set_enabled(b, enabled);
}

void ImagerWindow::update_agent_platesolver_wcs(indigo_property *property) {
	indigo_debug("change %s", property->name);
	solver_wcs wcs = read_solver_wcs(property);
	// While either polar alignment switch is on, the WCS state is not copied onto the two polar
	// alignment buttons, which are left as they are.
	indigo_item *process = property_cache::get_item(property->device, "AGENT_START_PROCESS", "CALCULATE_PA_ERROR");
	indigo_item *recalculate = property_cache::get_item(property->device, "AGENT_START_PROCESS", "RECALCULATE_PA_ERROR");
	bool aligning = (process && process->sw.value) || (recalculate && recalculate->sw.value);
	// The solution is offered to the solved frame before any widget changes.
	attach_solution(property);

	int state = property->state;
	for (QWidget *b : { (QWidget *)m_solver_peers.solve_and_center, (QWidget *)m_solver_peers.solve_and_sync, (QWidget *)m_solver_peers.precise_goto,
		     (QWidget *)m_solver.solve })
		if (b)
			emit set_widget_state(b, state);
	if (!aligning)
		for (QWidget *b : { (QWidget *)m_solver_peers.pa_start, (QWidget *)m_solver_peers.pa_recalculate })
			if (b)
				emit set_widget_state(b, state);
	// Load coordinates is disabled on every report and re-enabled only for a finished solution
	// below, so a busy or failed solve never leaves old coordinates loadable.
	if (m_solver.load_coords)
		emit set_enabled(m_solver.load_coords, false);

	std::string status;
	bool new_status = solver_status_text(state, wcs, &status);
	if (state == INDIGO_OK_STATE || state == INDIGO_ALERT_STATE) {
		// The solve is over, so the remembered solver source is cleared.
		m_solver_source.clear();
		if (state == INDIGO_OK_STATE && wcs.state == 0 && wcs.scale != 0 && m_solver.load_coords)
			emit set_enabled(m_solver.load_coords, true);
		set_solve_buttons(this, m_solver_peers, true);
		if (m_solver.solve)
			m_solver.solve->setIcon(QIcon(":resource/play.png"));
	} else if (state == INDIGO_BUSY_STATE) {
		set_solve_buttons(this, m_solver_peers, false);
		if (m_solver.solve)
			m_solver.solve->setIcon(QIcon(":resource/stop.png"));
	}
	// solver_status_text returns false for states that leave the status alone, such as ok with
	// STATE 3, so the last text stays.
	if (new_status) {
		for (QLabel *l : { m_solver.status, m_solver_peers.status })
			if (l)
				emit set_text(l, QString::fromStdString(status));
	}
	// The RA and Dec hints cannot be edited while the agent is busy.
	for (QLineEdit *e : { m_solver.hint_ra, m_solver.hint_dec })
		if (e)
			emit set_enabled(e, state != INDIGO_BUSY_STATE);
	// add_solution_rows builds all seven result labels together, so this one check covers the
	// labels the loop below uses unchecked.
	if (!m_solver.ra)
		return;
	// Labels are rewritten on every report, so a busy or failed report shows the current
	// property's values in its state colour.
	solver_labels labels = solver_result_labels(wcs);
	struct {
		QLabel *label;
		const std::string &text;
	} rows[] = { { m_solver.ra, labels.ra }, { m_solver.dec, labels.dec }, { m_solver.angle, labels.angle }, { m_solver.scale, labels.scale },
		{ m_solver.size, labels.size }, { m_solver.parity, labels.parity }, { m_solver.index, labels.index } };
	for (auto &r : rows) {
		emit set_text(r.label, QString::fromStdString(r.text));
		emit set_widget_state(r.label, state);
	}
}

// The frame's identity: its raw samples, or the picture when it has none
// (a copy for display shares both).
static uint64_t frame_identity(const preview_image *image) {
	// Zero is the "no frame" value that solution_belongs_to_frame never matches.
	if (!image)
		return 0;
	if (image->m_raw_buffer)
		return (uint64_t)(uintptr_t)image->m_raw_buffer.get();
	return (uint64_t)image->cacheKey();
}

// Takes the frame the viewer shows now as the solved one and disarms the wait for a new frame. Any
// pending solution is dropped, so a caller that wants it takes it out first, as the imageChanged
// handler in arm_solved_frame does.
void ImagerWindow::remember_solved_frame(ImageViewer *viewer) {
	m_solved_viewer = viewer;
	m_solved_frame = viewer ? frame_identity(viewer->currentImage()) : 0;
	m_solved_frame_armed = false;
	m_pending_solution.reset();
}

// Guider Agent sources show in the guider viewer; every other source, uploads included, shows in
// the imager viewer.
ImageViewer *ImagerWindow::solver_viewer_for(const QString &source) const {
	if (source.startsWith("Guider Agent"))
		return m_guider_viewer;
	return m_imager_viewer;
}

// A final solution goes on the frame that was solved, while that frame is
// still the one its viewer shows; a newer frame never gets it. One that comes
// before the camera's frame is shown waits for it.
void ImagerWindow::attach_solution(const indigo_property *property) {
	if (property->state != INDIGO_OK_STATE && property->state != INDIGO_ALERT_STATE)
		return;
	solver_wcs wcs = read_solver_wcs(property);
	// While armed, the camera's new frame has not been shown yet. A good solution is then copied
	// and kept for the imageChanged handler instead of being drawn now.
	if (m_solved_frame_armed && property->state == INDIGO_OK_STATE && wcs.state == 0 && wcs.scale != 0) {
		m_pending_solution = copy_property(property, false);
		return;
	}
	ImageViewer *viewer = m_solved_viewer;
	preview_image *shown = viewer ? viewer->currentImage() : nullptr;
	// Drawn only for STATE 0 with an ok property, a non-zero scale, and the remembered frame still
	// on screen.
	bool attach = wcs.state == 0 && solution_belongs_to_frame(property->state, wcs.scale, m_solved_frame, frame_identity(shown));
	// A finished (STATE 0) or failed report ends the wait for this solve; other STATE values keep
	// the frame remembered for a later report.
	if (wcs.state == 0 || property->state == INDIGO_ALERT_STATE) {
		m_solved_frame = 0;
		m_solved_frame_armed = false;
		m_pending_solution.reset();
	}
	if (!attach)
		return;
	// The telescope reference is the mount's current position when a mount is selected and both
	// coordinates are cached; otherwise it is the solved centre itself.
	double ref_ra = wcs.ra, ref_dec = wcs.dec;
	char mount[INDIGO_NAME_SIZE] = "";
	if (get_selected_mount_agent(mount) && *mount) {
		indigo_item *ra = property_cache::get_item(mount, "MOUNT_EQUATORIAL_COORDINATES", "RA");
		indigo_item *dec = property_cache::get_item(mount, "MOUNT_EQUATORIAL_COORDINATES", "DEC");
		if (ra && dec) {
			ref_ra = ra->number.value;
			ref_dec = dec->number.value;
		}
	}
	// A copy of the shown frame carries the solution. RA values are turned from hours to degrees;
	// for example, 5.5 h becomes 82.5°.
	preview_image copy(*shown);
	copy.m_wcs.ra = wcs.ra * 15;
	copy.m_wcs.dec = wcs.dec;
	copy.m_wcs.telescope_ra = ref_ra * 15;
	copy.m_wcs.telescope_dec = ref_dec;
	copy.m_wcs.angle = wcs.angle;
	copy.m_wcs.parity = wcs.parity;
	copy.m_wcs.scale = wcs.scale;
	emit viewer->setImage(copy);
}

void ImagerWindow::update_agent_platesolver_hints(indigo_property *property) {
	indigo_debug("change %s", property->name);
	// Returns early while the hint widgets do not exist yet.
	if (!m_solver.radius)
		return;
	// RA and Dec stay 0 when the property has no such items.
	double ra = 0, dec = 0;
	struct {
		const char *name;
		QSpinBox *box;
	} integers[] = { { "PARITY", m_solver.parity_hint }, { "DOWNSAMPLE", m_solver.downsample }, { "DEPTH", m_solver.depth },
		{ "CPULIMIT", m_solver.time_limit } };
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		if (strcmp(item->name, "RA") == 0)
			ra = item->number.value;
		else if (strcmp(item->name, "DEC") == 0)
			dec = item->number.value;
		else if (strcmp(item->name, "RADIUS") == 0)
			emit_configure_double_spinbox(item, property->perm, m_solver.radius);
		else if (strcmp(item->name, "SCALE") == 0) {
			// Shown in arc-seconds per pixel; -0.1 means the camera's scale.
			indigo_item scale = *item;
			// The copy keeps the agent's own item untouched. The minimum is forced to -0.1 to keep
			// the camera setting, and degree values are multiplied by 3600; for example, a maximum
			// of 2° becomes 7200"/px.
			scale.number.min = -0.1;
			scale.number.max *= 3600;
			scale.number.step = 0.1;
			scale.number.value *= 3600;
			scale.number.target *= 3600;
			emit_configure_double_spinbox(&scale, property->perm, m_solver.pixel_scale);
		}
		// The integer hints are matched by name after the chain above; since the names differ, no
		// item is configured twice.
		for (auto &n : integers)
			if (strcmp(item->name, n.name) == 0)
				emit_configure_spinbox(item, property->perm, n.box);
	}
	// Shown in colon-separated sexagesimal, the form the Set button sends back through
	// solver_hint_values.
	emit set_lineedit_text(m_solver.hint_ra, QString::fromUtf8(indigo_dtos(ra, "%d:%02d:%04.1f")));
	emit set_lineedit_text(m_solver.hint_dec, QString::fromUtf8(indigo_dtos(dec, "%d:%02d:%04.1f")));
	emit set_widget_state(m_solver.hint_ra, property->state);
	emit set_widget_state(m_solver.hint_dec, property->state);
}

// Empties the result labels into the idle state and resets both status lines to the grey Idle LED.
void ImagerWindow::reset_solver_wcs_widgets() {
	for (QLabel *l : { m_solver.ra, m_solver.dec, m_solver.angle, m_solver.size, m_solver.scale, m_solver.parity, m_solver.index }) {
		if (!l)
			continue;
		emit set_text(l, "");
		emit set_widget_state(l, INDIGO_IDLE_STATE);
	}
	for (QLabel *l : { m_solver.status, m_solver_peers.status })
		if (l)
			emit set_text(l, "<img src=\":resource/led-grey.png\"> Idle");
}

// Returns every hint widget to empty or 0 and disabled, the state the tab builder gives them.
void ImagerWindow::reset_solver_hint_widgets() {
	for (QLineEdit *e : { m_solver.hint_ra, m_solver.hint_dec }) {
		if (!e)
			continue;
		emit set_lineedit_text(e, "");
		emit set_enabled(e, false);
		emit set_widget_state(e, INDIGO_IDLE_STATE);
	}
	for (QDoubleSpinBox *b : { m_solver.radius, m_solver.pixel_scale }) {
		if (!b)
			continue;
		emit set_spinbox_value(b, 0);
		emit set_enabled(b, false);
	}
	for (QSpinBox *b : { m_solver.downsample, m_solver.parity_hint, m_solver.depth, m_solver.time_limit }) {
		if (!b)
			continue;
		emit set_spinbox_value(b, 0);
		emit set_enabled(b, false);
	}
}

// A deleted property, or the whole agent (empty name), of the selected solver.
void ImagerWindow::solver_property_delete(indigo_property *property) {
	const char *name = property->name;
	// deletion_rule decides for each property name, including the empty name that stands for the
	// whole agent.
	if (deletion_rule(name, "FILTER_RELATED_AGENT_LIST")) {
		// With the source list gone, all three selectors are emptied and the exposures stay
		// disabled until FILTER_RELATED_AGENT_LIST is defined again.
		for (QComboBox *c : { m_solver.source, m_solver_peers.pointing_source, m_solver_peers.polar_source })
			if (c)
				emit clear_combobox(c);
		for (QDoubleSpinBox *b : { m_solver.exposure, m_solver_peers.pointing_exposure })
			if (b)
				emit set_enabled(b, false);
	}
	if (m_solver.filter && deletion_rule(name, "AGENT_PLATESOLVER_FILTER"))
		emit set_enabled(m_solver.filter, false);
	if (deletion_rule(name, "AGENT_PLATESOLVER_WCS"))
		reset_solver_wcs_widgets();
	if (deletion_rule(name, "AGENT_PLATESOLVER_HINTS"))
		reset_solver_hint_widgets();
	// The polar alignment widgets get the same deleted name.
	reset_polar_widgets(name);   // polar alignment
}
