// The window's side of the bindings: the switch-to-combo fillers and the
// sequence actions' options, spin-box configuration from number items, and
// the door of the write helpers and relations to the per-agent queues.
#include "imager_window.h"

#include <stdlib.h>
#include <string.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSpinBox>

#include "device_write_queue.h"
#include "imager_config.h"
#include "property_cache.h"
#include "related_agents.h"
#include "sequence_item_model.h"
#include "spin_config.h"

// Rebuilds the combo from scratch. Each item's label is shown and its name kept as item data,
// which combo_item_name reads back. A current-text signal goes out for each item that is on.
void ImagerWindow::fill_combobox_from_switch(indigo_property *property, QComboBox *combo) {
	emit clear_combobox(combo);
	for (int i = 0; i < property->count; i++) {
		const indigo_item &item = property->items[i];
		emit add_combobox_item(combo, QString::fromUtf8(item.label), QString::fromUtf8(item.name));
		if (item.sw.value)
			emit set_combobox_current_text(combo, QString::fromUtf8(item.label));
	}
}

// Only the first item that is on is selected; with none on, just the widget state changes.
void ImagerWindow::select_combobox_from_switch(indigo_property *property, QComboBox *combo) {
	emit set_widget_state(combo, property->state);
	for (int i = 0; i < property->count; i++) {
		if (property->items[i].sw.value) {
			emit set_combobox_current_text(combo, QString::fromUtf8(property->items[i].label));
			indigo_debug("[SELECT] %s\n", property->items[i].label);
			return;
		}
	}
}

// Unless appending, the list restarts with a "None" entry whose data is empty. An empty prefix
// matches every item, since strncmp with length 0 returns 0.
void ImagerWindow::fill_combobox_by_prefix(indigo_property *property, const char *prefix, QComboBox *combo, bool append) {
	if (!append) {
		emit clear_combobox(combo);
		emit add_combobox_item(combo, "None", "");
	}
	size_t n = strlen(prefix);
	for (int i = 0; i < property->count; i++) {
		const indigo_item &item = property->items[i];
		if (strncmp(item.name, prefix, n) != 0) {
			indigo_debug("[DOES NOT MATCH mode] '%s' skipped\n", prefix);
			continue;
		}
		emit add_combobox_item(combo, QString::fromUtf8(item.label), QString::fromUtf8(item.name));
		if (item.sw.value)
			emit set_combobox_current_text(combo, QString::fromUtf8(item.label));
	}
}

// The options follow the property's item order and fill column 0 of the action's row.
void update_sequence_action_options(indigo_property *property, const char *action) {
	QStringList labels;
	for (int i = 0; i < property->count; i++)
		labels << QString::fromUtf8(property->items[i].label);
	SequenceItemModel::instance().setComboOptions(action, 0, labels);
}

QString ImagerWindow::combo_item_name(QComboBox *combo) {
	// The item name stored as data by the fillers; a null combo gives an empty string.
	return combo ? combo->currentData().toString() : QString();
}

void ImagerWindow::emit_configure_spinbox(indigo_item *item, int perm, QSpinBox *spinbox) {
	// The copy travels with the signal and is freed by on_configure_spinbox. A null item sends
	// nullptr, so the slot only updates the enabled state.
	emit configure_spinbox(spinbox, item ? copy_item_record(item) : nullptr, perm);
}

void ImagerWindow::emit_configure_double_spinbox(indigo_item *item, int perm, QDoubleSpinBox *spinbox) {
	emit configure_spinbox(spinbox, item ? copy_item_record(item) : nullptr, perm);
}

// Applies a configuration to either kind of spin box; signals stay blocked,
// so no handler of the panels sends the value back.
template <typename Box, typename Value>
static void apply_spin_config(Box *box, indigo_item *item, bool integer) {
	// Read as doubles so one spin_config_for serves both kinds of box.
	spin_state current = { (double)box->minimum(), (double)box->maximum(), (double)box->singleStep(), (double)box->value() };
	spin_config c = spin_config_for(current, item, integer);
	QSignalBlocker blocker(box);
	if (c.set_minimum)
		box->setMinimum((Value)c.target.minimum);
	if (c.set_maximum)
		box->setMaximum((Value)c.target.maximum);
	if (c.set_step)
		box->setSingleStep((Value)c.target.step);
	if (c.set_value)
		box->setValue((Value)c.target.value);
	if (c.set_tooltip) {
		char tooltip[512];
		// Text longer than the 512-byte buffer is cut by snprintf.
		spin_tooltip(tooltip, sizeof(tooltip), item);
		box->setToolTip(QString::fromUtf8(tooltip));
	}
}

// Owns the item copy.
void ImagerWindow::on_configure_spinbox(QSpinBox *widget, indigo_item *item, int perm) {
	if (item)
		apply_spin_config<QSpinBox, int>(widget, item, true);
	// The enabled state follows the permission even when no item came, as in a temperature change.
	widget->setEnabled(perm != INDIGO_RO_PERM);
	// free also takes a null item, so every path releases what the signal carried.
	free(item);
}

void ImagerWindow::on_configure_spinbox(QDoubleSpinBox *widget, indigo_item *item, int perm) {
	if (item)
		apply_spin_config<QDoubleSpinBox, double>(widget, item, false);
	widget->setEnabled(perm != INDIGO_RO_PERM);
	free(item);
}

void ImagerWindow::send_device_write(const char *helper, const char *agent, const write_values &values) {
	if (!helper || !agent)
		return;
	// The names are copied into strings the lambda holds by value, so the queued send does not
	// depend on the caller's pointers.
	std::string name = agent, what = helper;
	queue_device_write(name, [name, what, values]() { send_write_helper(what.c_str(), name.c_str(), values); });
}

// Each helper listed by ZEL_WRITE_HELPERS becomes a member that passes its own name as the helper;
// send_write_helper then looks that name up in write_forms.
#define ZEL_WRITE_HELPER_BODY(name) \
	void ImagerWindow::name(const char *agent, const write_values &values) { send_device_write(#name, agent, values); }
ZEL_WRITE_HELPERS(ZEL_WRITE_HELPER_BODY)
#undef ZEL_WRITE_HELPER_BODY

const std::vector<write_helper_member> &write_helper_members() {
#define ZEL_WRITE_HELPER_ROW(name) { #name, &ImagerWindow::name },
	// Built once, on first call, pairing each helper name with its member.
	static const std::vector<write_helper_member> members = { ZEL_WRITE_HELPERS(ZEL_WRITE_HELPER_ROW) };
#undef ZEL_WRITE_HELPER_ROW
	return members;
}

static void send_plan(const std::string &agent, const related_plan &plan) {
	// An empty plan queues nothing.
	if (plan.empty())
		return;
	queue_device_write(agent, [agent, plan]() {
		for (const related_change &change : plan) {
			std::vector<const char *> items;
			bool values[RELATED_MAX_ITEMS];
			// Each change is sent as one switch change of FILTER_RELATED_AGENT_LIST, with at most
			// RELATED_MAX_ITEMS items so the values array cannot overflow. The item pointers stay
			// valid because they point into the lambda's own copy of the plan.
			for (size_t i = 0; i < change.items.size() && i < RELATED_MAX_ITEMS; i++) {
				items.push_back(change.items[i].c_str());
				values[i] = change.values[i];
			}
			indigo_change_switch_property(nullptr, agent.c_str(), "FILTER_RELATED_AGENT_LIST", (int)items.size(), items.data(), values);
		}
	});
}

void ImagerWindow::set_related_agent(const char *agent, const char *related) {
	// An empty agent name is ignored; relate_selected_agents relies on this for roles whose getter
	// wrote nothing.
	if (!agent || !*agent)
		return;
	// The plan is worked out from a copy of the cached list, not the live property.
	property_copy list = property_cache::copy(agent, "FILTER_RELATED_AGENT_LIST");
	related_partner found;
	related_plan plan = plan_set_related(list.get(), agent, related, &found);
	if (found.replaced) {
		const char *partner = found.partner.c_str(), *name = found.name.c_str();
		indigo_debug("[SET RELATED AGENT] %s '%s' chnaged '%s' -> '%s' (prefix '%s')\n", "set_related_agent", found.agent.c_str(), partner, name,
			found.prefix.c_str());
		indigo_debug("[RELATED AGENT] %s '%s': %s -> %s\n", "change_related_agent", found.agent.c_str(), partner, name);
	}
	send_plan(agent, plan);
}

void ImagerWindow::select_related_agent(const char *agent, const char *related) {
	if (!agent || !*agent)
		return;
	property_copy list = property_cache::copy(agent, "FILTER_RELATED_AGENT_LIST");
	send_plan(agent, plan_select_related(list.get(), related));
}

static bool copy_busy(const char *device, const char *name) {
	// A property that is not cached counts as not busy.
	property_copy p = property_cache::copy(device, name);
	return p && p->state == INDIGO_BUSY_STATE;
}

// GUI thread: the deferred flag is the window's; the sends go to the queue.
void ImagerWindow::apply_solver_source_relation() {
	char solver[INDIGO_NAME_SIZE] = "";
	get_selected_solver_agent(solver);
	char source[INDIGO_NAME_SIZE];
	// The source is cut to at most 127 characters.
	snprintf(source, sizeof(source), "%.127s", conf.image_source1);
	// While the solver is solving or aligning, nothing is sent; the flag records that the relation
	// was skipped.
	if (copy_busy(solver, "AGENT_PLATESOLVER_WCS") || copy_busy(solver, "AGENT_PLATESOLVER_PA_STATE")) {
		indigo_debug("[SOLVER SOURCE] %s '%s' deferred, solver is busy\n", "apply_solver_source_relation", source);
		m_solver_relation_deferred = true;
		return;
	}
	m_solver_relation_deferred = false;
	property_copy list = property_cache::copy(solver, "FILTER_RELATED_AGENT_LIST");
	related_plan plan = plan_solver_source(list.get(), source);
	// With nothing to change, nothing is logged either.
	if (plan.empty())
		return;
	if (is_camera_agent(source))
		indigo_debug("[SOLVER SOURCE] %s '%s' -> '%s'\n", "apply_solver_source_relation", solver, source);
	else
		indigo_debug("[SOLVER SOURCE] %s '%s' -> none\n", "apply_solver_source_relation", solver);
	send_plan(solver, plan);
}

// The getters log the agents they read.
void ImagerWindow::relate_selected_agents() const {
	// Zeroed so a role whose getter writes nothing keeps an empty name.
	char agents[RELATE_ROLES][INDIGO_NAME_SIZE] = {};
	get_selected_mount_agent(agents[RELATE_MOUNT]);
	get_selected_imager_agent(agents[RELATE_IMAGER]);
	get_selected_guider_agent(agents[RELATE_GUIDER]);
	get_selected_solver_agent(agents[RELATE_SOLVER]);
	for (const relate_pair &pair : relate_pairs)
		set_related_agent(agents[pair.agent], agents[pair.related]);
}

void ImagerWindow::change_solver_related_agent(const char *camera_agent) const {
	char solver[INDIGO_NAME_SIZE] = "";
	// An empty solver name makes select_related_agent return without sending.
	get_selected_solver_agent(solver);
	// The blank before " @ " goes with the suffix, or no item would match.
	select_related_agent(solver, without_host_suffix(camera_agent).c_str());
}

static void copy_out(char *out, const std::string &text) {
	// A null output is skipped; longer text is cut to INDIGO_NAME_SIZE - 1 characters.
	if (out)
		snprintf(out, INDIGO_NAME_SIZE, "%s", text.c_str());
}

bool ImagerWindow::get_solver_relations(char *mount, char *solver, char *image_agent, char *source, QComboBox *image_source) {
	char solver_name[INDIGO_NAME_SIZE] = "";
	QComboBox *solvers = m_agent_combo[SELECTED_SOLVER_AGENT];
	if (solvers) {
		// The solver name is the combo's item data, not its shown label.
		snprintf(solver_name, sizeof(solver_name), "%s", solvers->currentData().toString().toUtf8().constData());
		if (solver) {
			copy_out(solver, solver_name);
			indigo_debug("SELECTED SOLVER AGENT = %s", solver_name);
		}
	}
	QByteArray text = image_source ? image_source->currentText().toUtf8() : QByteArray();
	char mount_name[INDIGO_NAME_SIZE] = "";
	QComboBox *mounts = m_agent_combo[SELECTED_MOUNT_AGENT];
	if (mounts)
		snprintf(mount_name, sizeof(mount_name), "%s", mounts->currentData().toString().toUtf8().constData());
	solver_relations r;
	// On failure, image_agent, source, mount and m_solver_source are left as they were; only
	// solver may already be written.
	if (!solver_relations_for(solver_name, text.constData(), mount_name, &r))
		return false;
	copy_out(image_agent, r.image_agent);
	copy_out(source, r.source);
	m_solver_source = QString::fromStdString(r.source);
	// The mount is written only when the caller asks for it and a mount combo exists.
	if (mount && mounts)
		copy_out(mount, r.mount);
	indigo_log("[SELECTED] %s image_agent = '%s'\n", "get_solver_relations", r.image_agent.c_str());
	indigo_log("[SELECTED] %s solver_source = '%s'\n", "get_solver_relations", r.source.c_str());
	indigo_log("[SELECTED] %s mount_agent = '%s'\n", "get_solver_relations", mount && mounts ? mount : "");
	indigo_log("[SELECTED] %s solver_agent = '%s'\n", "get_solver_relations", solver_name);
	indigo_log("[SELECTED] %s domain_name = '%s'\n", "get_solver_relations", r.host.c_str());
	return true;
}
