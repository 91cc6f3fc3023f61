// Selected agents: the GUI thread copies each agent combo box's current
// device name under a lock whenever it changes; the getters, called from
// pool tasks as well, read only those copies.
#include "imager_window.h"

#include <string.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QMutexLocker>

// A combo is registered for each kind, and both its selection changes and its model's data edits
// re-run the refresh. The refresh also runs once right away, so a copy exists before any getter
// asks. Untracking cuts both signal sources and empties every slot.
void ImagerWindow::track_agent_combo(selected_agent_kind kind, QComboBox *combo) {
	// Out-of-range kinds and null combos are ignored, and the slot keeps what it had.
	if (kind < 0 || kind >= SELECTED_AGENT_KINDS || !combo)
		return;
	m_agent_combo[kind] = combo;
	connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, kind]() { refresh_selected_agent(kind); });
	connect(combo->model(), &QAbstractItemModel::dataChanged, this, [this, kind]() { refresh_selected_agent(kind); });
	refresh_selected_agent(kind);
}

// The window's destructor runs before its children go: nothing may call back.
void ImagerWindow::untrack_agent_combos() {
	// The reference lets the loop clear the stored slot itself.
	for (QComboBox *&combo : m_agent_combo) {
		if (combo) {
			disconnect(combo, nullptr, this, nullptr);
			disconnect(combo->model(), nullptr, this, nullptr);
		}
		combo = nullptr;
	}
}

void ImagerWindow::refresh_selected_agent(selected_agent_kind kind) {
	QComboBox *combo = m_agent_combo[kind];
	// The combo is read before the lock is taken; no combo, or no data, gives an empty name.
	QByteArray name = combo ? combo->currentData().toString().toUtf8() : QByteArray();
	QMutexLocker lock(&m_agents_mutex);
	selected_agent &copy = m_selected_agent[kind];
	// Present means a combo is registered: an empty selection still counts, with an empty name.
	copy.present = combo != nullptr;
	// A name shorter than the field is copied whole; a longer one keeps the field's size minus one
	// bytes, so the terminator always fits.
	size_t n = (size_t)name.size() < sizeof(copy.name) ? (size_t)name.size() : sizeof(copy.name) - 1;
	memcpy(copy.name, name.constData(), n);
	copy.name[n] = 0;
}

bool ImagerWindow::get_selected_agent(selected_agent_kind kind, char *agent, const char *label) const {
	if (!agent)
		return false;
	{
		QMutexLocker lock(&m_agents_mutex);
		if (!m_selected_agent[kind].present)
			return false;
		// Copying under the lock means a refresh running at the same time cannot leave a
		// half-written name; the caller's buffer must hold the whole field.
		memcpy(agent, m_selected_agent[kind].name, sizeof(m_selected_agent[kind].name));
	}
	indigo_debug("SELECTED %s AGENT = %s", label, agent);
	return true;
}

bool ImagerWindow::get_selected_imager_agent(char *agent) const {
	return get_selected_agent(SELECTED_IMAGER_AGENT, agent, "IMAGER");
}

bool ImagerWindow::get_selected_guider_agent(char *agent) const {
	return get_selected_agent(SELECTED_GUIDER_AGENT, agent, "GUIDER");
}

bool ImagerWindow::get_selected_mount_agent(char *agent) const {
	return get_selected_agent(SELECTED_MOUNT_AGENT, agent, "MOUNT");
}

bool ImagerWindow::get_selected_solver_agent(char *agent) const {
	return get_selected_agent(SELECTED_SOLVER_AGENT, agent, "SOLVER");
}

bool ImagerWindow::get_selected_scripting_agent(char *agent) const {
	return get_selected_agent(SELECTED_SCRIPTING_AGENT, agent, "SCRIPTING");
}
