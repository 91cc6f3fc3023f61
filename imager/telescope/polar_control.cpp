// Solver-assisted pointing and polar alignment: the telescope tab's slots and
// the three triggers. Slots read the widgets on the GUI thread; the triggers
// hand copies to the solver tasks (solver_trigger.cpp), which run one at a
// time under the window mutex. Settings and Stop go straight into the solver's
// ordered write queue: they keep the order they were made in and never wait
// behind a trigger that holds the mutex.
#include "imager_window.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>

#include "imager_config.h"
#include "indigo_base.h"
#include "property_cache.h"
#include "spin_config.h"

static void store_source(char *field, size_t size, QComboBox *combo, const char *slot) {
	if (!combo)
		return;
	snprintf(field, size, "%s", combo->currentText().toUtf8().left((int)size - 1).constData());
	indigo_debug("%s -> %s\n", slot, field);
	write_conf();
}

void ImagerWindow::on_image_source2_selected(int) {
	store_source(conf.image_source2, sizeof(conf.image_source2), m_solver_peers.pointing_source, "on_image_source2_selected");
}

void ImagerWindow::on_image_source3_selected(int) {
	store_source(conf.image_source3, sizeof(conf.image_source3), m_solver_peers.polar_source, "on_image_source3_selected");
}

// GUI thread: the relations of the source; nothing when no source is chosen.
void ImagerWindow::start_solver_trigger(QComboBox *source_combo, double exposure, const char *process, bool goto_target, double ra, double dec) {
	char mount[INDIGO_NAME_SIZE] = "", solver[INDIGO_NAME_SIZE] = "", image_agent[INDIGO_NAME_SIZE] = "", source[INDIGO_NAME_SIZE] = "";
	if (!source_combo || !get_solver_relations(mount, solver, image_agent, source, source_combo))
		return;
	double target[2] = { ra, dec };
	arm_solved_frame(source);   // the solution goes on the frame the process takes
	start_solver_process(solver, mount, source, image_agent, exposure, process, goto_target ? target : nullptr);
}

void ImagerWindow::trigger_precise_goto() {
	if (!m_solver_peers.pointing_exposure || !m_mount_ra_input || !m_mount_dec_input)
		return;
	double ra = indigo_stod(m_mount_ra_input->text().toUtf8().constData());
	double dec = indigo_stod(m_mount_dec_input->text().toUtf8().constData());
	// A target that cannot be read is not sent as a number the agent would slew to.
	if (isnan(ra) || isnan(dec) || ra < 0 || ra > 24 || dec < -90 || dec > 90) {
		QString source = m_solver_peers.pointing_source ? m_solver_peers.pointing_source->currentText() : QString();
		if (!source.isEmpty() && source != "None")
			window_log("Precise Goto: the target RA / Dec cannot be read", INDIGO_ALERT_STATE);
		return;
	}
	start_solver_trigger(m_solver_peers.pointing_source, m_solver_peers.pointing_exposure->value(), "PRECISE_GOTO", true, ra, dec);
}

void ImagerWindow::trigger_solve_and_sync(bool center) {
	if (m_solver_peers.pointing_exposure)
		start_solver_trigger(m_solver_peers.pointing_source, m_solver_peers.pointing_exposure->value(), center ? "CENTER" : "SYNC", false, 0, 0);
}

void ImagerWindow::trigger_polar_alignment(bool recalculate) {
	if (m_polar.exposure)
		start_solver_trigger(m_solver_peers.polar_source, m_polar.exposure->value(), recalculate ? "RECALCULATE_PA_ERROR" : "CALCULATE_PA_ERROR", false,
			0, 0);
}

void ImagerWindow::on_mount_precise_goto() {
	trigger_precise_goto();
}

void ImagerWindow::on_mount_solve_and_center() {
	trigger_solve_and_sync(true);
}

void ImagerWindow::on_mount_solve_and_sync() {
	trigger_solve_and_sync(false);
}

// The STATE of the agent's polar alignment; 0 when it is not known.
static int polar_state_code(const char *solver) {
	property_copy state = property_cache::copy(solver, "AGENT_PLATESOLVER_PA_STATE");
	for (int i = 0; state && i < state->count; i++)
		if (strcmp(state->items[i].name, "STATE") == 0)
			return spin_int(state->items[i].number.value);
	return 0;
}

void ImagerWindow::on_mount_polar_align() {
	if (conf.require_confirmation) {
		char solver[INDIGO_NAME_SIZE] = "";
		get_selected_solver_agent(solver);
		indigo_debug("SELECTED SOLVER AGENT = %s", solver);
		if (polar_state_code(solver) != 0) {
			QMessageBox box(QMessageBox::Question, "Polar alignment", "Restart running polar alignment process?", QMessageBox::Yes | QMessageBox::No,
				this);
			box.setDefaultButton(QMessageBox::No);
			if (box.exec() == QMessageBox::No)
				return;
		}
	}
	trigger_polar_alignment(false);
}

void ImagerWindow::on_mount_recalculate_polar_error() {
	trigger_polar_alignment(true);
}

// No lock: the abort must reach the agent while a trigger waits for it to start.
void ImagerWindow::on_mount_polar_align_stop() {
	char solver[INDIGO_NAME_SIZE] = "";
	get_selected_solver_agent(solver);
	indigo_debug("SELECTED SOLVER AGENT = %s", solver);
	change_agent_platesolver_abort(solver, write_values());
}

// The whole property, in the order the values were made.
void ImagerWindow::send_pa_settings() {
	if (!m_polar.exposure || !m_polar.ha_move || !m_polar.refraction)
		return;
	char solver[INDIGO_NAME_SIZE] = "";
	get_selected_solver_agent(solver);
	indigo_debug("[SELECTED] %s '%s'\n", "operator()", solver);
	write_values values;
	values.numbers = { m_polar.exposure->value(), m_polar.ha_move->value(), m_polar.refraction->isChecked() ? 1.0 : 0.0 };
	change_agent_platesolver_pa_settings(solver, values);
}

void ImagerWindow::on_mount_agent_set_pa_settings(double) {
	send_pa_settings();
}

void ImagerWindow::on_mount_agent_set_pa_refraction(bool) {
	send_pa_settings();
}

void ImagerWindow::on_image_right_click_ra_dec(double ra, double dec, double telescope_ra, double telescope_dec, Qt::KeyboardModifiers modifiers) {
	if (m_mount_ra_input)
		emit set_text(m_mount_ra_input, QString::fromUtf8(indigo_dtos(telescope_ra / 15, "%d:%02d:%04.1f")));
	if (m_mount_dec_input)
		emit set_text(m_mount_dec_input, QString::fromUtf8(indigo_dtos(telescope_dec, "%d:%02d:%04.1f")));
	char telescope_ra_text[64], telescope_dec_text[64], ra_text[64], dec_text[64];
	snprintf(telescope_ra_text, sizeof(telescope_ra_text), "%s", indigo_dtos(telescope_ra / 15, "%dh %02d' %04.1f\""));
	snprintf(ra_text, sizeof(ra_text), "%s", indigo_dtos(ra / 15, "%dh %02d' %04.1f\""));
	snprintf(telescope_dec_text, sizeof(telescope_dec_text), "%s", indigo_dtos(telescope_dec, "%+d° %02d' %04.1f\""));
	snprintf(dec_text, sizeof(dec_text), "%s", indigo_dtos(dec, "%+d° %02d' %04.1f\""));
	bool now = modifiers & (Qt::ControlModifier | Qt::AltModifier);
	char message[255];
	snprintf(message, sizeof(message), now ? "Centering telescope α = %s, δ = %s (solved α = %s, δ = %s)" : "Push Goto to center telescope α = %s, δ = %s (solved α = %s, δ = %s)",
		telescope_ra_text, telescope_dec_text, ra_text, dec_text);
	window_log(message, INDIGO_OK_STATE);
	if (now)
		on_mount_goto();
}
