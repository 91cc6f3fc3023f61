// Sequence tab bindings: the start of a sequence (upload and run on the
// scripting agent, with its failures in the message log), the sequence-state
// updater that drives the tab and the editor, and the rows of the scripting
// agent's Pause, Abort and on-load properties (definition and change).
#include "imager_window.h"

#include <limits.h>
#include <string.h>
#include <time.h>

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include "client_match.h"
#include "device_write_queue.h"
#include "indigo_base.h"
#include "property_cache.h"
#include "sequence_editor_port.h"
#include "sequence_run.h"
#include "spin_config.h"
#include "window_guard.h"
#include "write_forms.h"

namespace {

void set_bar(QProgressBar *bar, int value, const QString &format) {
	if (!bar)
		return;
	bar->setRange(0, 100);
	bar->setValue(value);
	bar->setFormat(format);
}

void copy_bar(const QProgressBar *from, QProgressBar *to) {
	if (!from || !to)
		return;
	to->setRange(from->minimum(), from->maximum());
	to->setValue(from->value());
	to->setFormat(from->format());
}

double number_of(indigo_property *property, const char *name, double otherwise) {
	indigo_item *item = property_cache::get_item(property, name);
	return item ? item->number.value : otherwise;
}

}

// Shows a line in the message log from any thread, while the window lives
// (the window is reached only by the call the guard posts to it).
static void log_from_any_thread(const std::shared_ptr<window_guard> &guard, ImagerWindow *window, const QString &text, int state) {
	guard->post([window, text, state] { window->window_log(text.toUtf8().constData(), state); });
}

// The window the guard posts to: its own target, read only inside posted calls.
static ImagerWindow *window_of(const std::shared_ptr<window_guard> &guard) {
	return static_cast<ImagerWindow *>(guard->target());
}

bool ImagerWindow::upload_sequence_script(const std::shared_ptr<window_guard> &guard, const char *agent, const std::string &library,
	const QString &script) {
	std::string error;
	// Polls of 100 ms, given up as soon as the window closes.
	auto wait = [&guard](int) {
		if (guard->closed())
			return false;
		indigo_usleep(100000);
		return !guard->closed();
	};
	bool ok = sequence_upload(agent, library, script.toStdString(), wait, &error);
	if (!ok)
		log_from_any_thread(guard, window_of(guard), QString("Sequence upload to %1 failed: %2").arg(agent, error.c_str()), INDIGO_ALERT_STATE);
	return ok;
}

bool ImagerWindow::execute_sequence_script(const std::shared_ptr<window_guard> &guard, const char *agent) {
	std::string item;
	if (sequence_execute(agent, &item))
		return true;
	log_from_any_thread(guard, window_of(guard), QString("Sequence failed to start: %1 has no sequence %2").arg(agent, zel_sequence_script_name),
		INDIGO_ALERT_STATE);
	return false;
}

// The sequence part of an exposure start (GUI thread): the completion
// estimate, the solver's camera, then upload, focus settings and start in the
// scripting agent's queue, never on this thread (the upload waits). The task
// takes copies and the guard: it may outlive the window.
void ImagerWindow::start_sequence(const char *imager, const char *scripting) {
	if (!m_sequence_port)
		return;
	double total = m_sequence_port->totalExposure();
	if (total >= 0) {
		time_t end = time(nullptr) + (time_t)total;
		struct tm utc;
		gmtime_r(&end, &utc);
		char text[128];
		strftime(text, sizeof(text), "Optimistic time of sequence completion: %Y-%m-%d %H:%M UTC", &utc);
		window_log(text, INDIGO_OK_STATE);
	}
	change_solver_related_agent(imager);
	QString script = m_sequence_port->generateScript();
	std::vector<double> settings;   // the focus tab's, as its focus start sends them
	for (QSpinBox *box : { m_focus_initial_step, m_focus_final_step, m_focus_ucurve_step, m_focus_ucurve_samples, m_focus_stacking })
		if (box)
			settings.push_back(box->value());
	if (settings.size() == 5)
		settings.insert(settings.end(), { 0, 0 });
	else
		settings.clear();
	std::string imager_agent = imager, agent = scripting, library = m_sequencer_library.toStdString();
	std::shared_ptr<window_guard> guard = m_task_guard;
	queue_device_write(agent, [guard, agent, imager_agent, library, script, settings] {
		if (!upload_sequence_script(guard, agent.c_str(), library, script) || guard->closed())
			return;
		if (!settings.empty()) {
			write_values v;
			v.numbers = settings;
			send_write_helper("change_agent_imager_focus", imager_agent.c_str(), v);
		}
		if (!execute_sequence_script(guard, agent.c_str()))
			return;
		ImagerWindow *window = window_of(guard);
		QString name = QString::fromUtf8(agent.c_str());
		guard->post([window, name] { window->watch_sequence_start(name); });
	});
}

// A started sequence that never reports itself running is logged.
void ImagerWindow::watch_sequence_start(const QString &agent) {
	static quint64 starts = 0;
	quint64 id = ++starts;
	m_sequence_start = id;
	QTimer::singleShot(sequence_start_limit_ms, this, [this, id, agent] {
		if (m_sequence_start != id)
			return;
		m_sequence_start = 0;
		window_log(QString("Sequence did not start on %1").arg(agent).toUtf8().constData(), INDIGO_ALERT_STATE);
	});
}

void ImagerWindow::update_sequence_state(indigo_property *property) {
	if (!property || !m_sequence_port)
		return;
	indigo_debug("change %s", property->name);
	if (strcmp(property->name, "SEQUENCE_STEP_STATE") == 0) {
		update_sequence_step_state(property);
		return;
	}
	if (strcmp(property->name, "SEQUENCE_STATE") != 0)
		return;
	sequence_state_input in;
	in.state = property->state;
	in.step = spin_int(number_of(property, "STEP", -1));
	in.progress = number_of(property, "PROGRESS", 0);
	in.progress_total = number_of(property, "PROGRESS_TOTAL", 0);
	in.exposure = number_of(property, "EXPOSURE", 0);
	in.exposure_total = number_of(property, "EXPOSURE_TOTAL", 0);
	in.index = m_sequence_port->activeToItemIndex(in.step);
	indigo_property *steps = property_cache::get(property->device, "SEQUENCE_STEP_STATE");
	in.matching = !steps || steps->count == m_sequence_port->activeItemCount();
	if (in.state == INDIGO_BUSY_STATE)
		m_sequence_start = 0;   // it started
	sequence_state_view v = sequence_state_view_of(in);
	sequence_tab_widgets &w = m_sequence_tab;
	if (w.sequence_bar)
		w.sequence_bar->setRange(0, 100);
	if (v.lock)
		m_sequence_port->enable(v.lock < 0);
	if (v.idle_bars) {
		if (w.exposure_bar)
			w.exposure_bar->setFormat("Exposure: Idle");
		if (w.batch_bar)
			w.batch_bar->setFormat("Process: Idle");
	}
	if (!v.total_label.isEmpty() && w.total_exposure)
		emit set_text(w.total_exposure, v.total_label);
	if (v.set_run_button && w.run) {
		emit set_widget_state(w.run, v.run_state);
		w.run->setIcon(QIcon(v.run_icon));
	}
	if (v.scroll_to >= 0) {
		m_sequence_port->scrollToItem(v.scroll_to);
		for (int i = v.scroll_to + 1; i < m_sequence_port->itemCount(); i++)
			m_sequence_port->setItemState(i, INDIGO_IDLE_STATE);
	}
	if (!v.status.isEmpty() && w.status)
		emit set_text(w.status, v.status);
	if (v.set_sequence_bar)
		set_bar(w.sequence_bar, v.sequence_value, v.sequence_format);
}

// Each step's light on its editor item, the loop's iteration on its repeat.
void ImagerWindow::update_sequence_step_state(indigo_property *property) {
	if (property->count != m_sequence_port->activeItemCount()) {
		m_sequence_port->enable(true);
		return;
	}
	indigo_property *loop = property_cache::get(property->device, "LOOP_0");
	int loop_step = loop ? spin_int(number_of(loop, "STEP", -1)) : -1;
	int loop_count = loop ? spin_int(number_of(loop, "COUNT", -1)) : -1;
	int iteration = loop_count < INT_MAX ? loop_count + 1 : loop_count;
	for (int i = 0; i < property->count; i++) {
		int index = m_sequence_port->activeToItemIndex(i);
		if (index < 0)
			continue;
		int light = property->items[i].light.value;
		m_sequence_port->setItemState(index, light >= INDIGO_IDLE_STATE && light <= INDIGO_ALERT_STATE ? light : INDIGO_IDLE_STATE);
		m_sequence_port->setItemIteration(index, i == loop_step ? iteration : 0);
	}
}

// Our scripts must not run again each time the agent loads: the add-script
// action and the last script labelled as ours are switched off when on.
static void handle_scripting_on_load_script(indigo_property *property) {
	bool add_on = false;
	int ours = -1;
	for (int i = 0; i < property->count; i++) {
		indigo_item &item = property->items[i];
		if (client_match_item(&item, "AGENT_SCRIPTING_ADD_SCRIPT"))
			add_on = item.sw.value;
		if (strcmp(item.label, zel_sequence_script_name) == 0)
			ours = i;
	}
	std::vector<std::string> off;
	if (add_on)
		off.push_back("AGENT_SCRIPTING_ADD_SCRIPT");
	if (ours >= 0 && property->items[ours].sw.value)
		off.push_back(property->items[ours].name);
	if (off.empty())
		return;
	std::string agent = property->device;
	queue_device_write(agent, [agent, off] {
		for (const std::string &item : off)
			indigo_change_switch_property_1(nullptr, agent.c_str(), "AGENT_SCRIPTING_ON_LOAD_SCRIPT", item.c_str(), false);
	});
}

// The define of SEQUENCE_STATE busy: a running sequence the editor does not
// contradict is downloaded and shown. The load may open a box, so it runs
// after this handler has returned (the server's reader waits for it), and
// only if the sequence still runs then and the window is not closing.
void ImagerWindow::sequence_state_defined(indigo_property *property) {
	if (property->state != INDIGO_BUSY_STATE || !m_sequence_port)
		return;
	std::string device = property->device;
	QMetaObject::invokeMethod(this, [this, device] {
		property_copy state = property_cache::copy(device.c_str(), "SEQUENCE_STATE");
		if (!state || state->state != INDIGO_BUSY_STATE || !m_sequence_port || m_task_guard->closed())
			return;
		std::string text;
		bool found = find_zel_sequence_script(device.c_str(), nullptr, &text);
		if (m_sequence_port->itemCount() == 0 || (found && QString::fromUtf8(text.c_str()).trimmed() == m_sequence_port->generateScript().trimmed()))
			on_request_sequence();
	}, Qt::QueuedConnection);
}

// The sequence tab's exposure and batch bars show the imager's progress.
void ImagerWindow::mirror_imager_progress() {
	copy_bar(m_capture_tab.exposure_bar, m_sequence_tab.exposure_bar);
	copy_bar(m_capture_tab.process_bar, m_sequence_tab.batch_bar);
}

void ImagerWindow::run_sequence_row(indigo_property *property, int updater, dispatch_event event) {
	switch (updater) {
	case SEQUENCE_ROW_STATE:
		if (event == ON_DELETE) {
			if (strcmp(property->name, "LOOP_0") != 0 && m_sequence_port) {
				m_sequence_port->enable(true);
				m_sequence_port->setSequenceIdle();
			}
			return;
		}
		if (event == ON_DEFINE && strcmp(property->name, "SEQUENCE_STATE") == 0)
			sequence_state_defined(property);
		update_sequence_state(property);
		return;
	case SEQUENCE_ROW_PAUSE:
		update_agent_pause_process(property, m_sequence_tab.pause);
		return;
	case SEQUENCE_ROW_ABORT:
		if (m_sequence_tab.abort)
			emit set_widget_state(m_sequence_tab.abort, event == ON_DELETE ? INDIGO_OK_STATE : property->state);
		return;
	case SEQUENCE_ROW_ON_LOAD:
		handle_scripting_on_load_script(property);
		return;
	}
}

// The whole scripting agent gone (or another chosen): editor unlocked and
// idle, Abort back to ok. The status and the bars stay as they were.
void ImagerWindow::reset_sequence_widgets(agent_kind kind, const char *property) {
	if (kind != AGENT_SCRIPTING || (property && property[0]))
		return;
	if (m_sequence_port && deletion_rule(property, "SEQUENCE_STATE")) {
		m_sequence_port->enable(true);
		m_sequence_port->setSequenceIdle();
	}
	if (m_sequence_tab.abort && deletion_rule(property, "AGENT_ABORT_PROCESS"))
		emit set_widget_state(m_sequence_tab.abort, INDIGO_OK_STATE);
}
