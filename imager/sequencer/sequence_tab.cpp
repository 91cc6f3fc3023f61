// The sequence tab: the scripting agent, the sequence's own viewer, Run,
// Pause, Reset and Abort, the progress bars and labels; the download of the
// running sequence into the editor and the total exposure. The run's
// requests and the state updater are in imager/bindings/sequence_bindings.cpp.
#include "imager_window.h"

#include <stdlib.h>
#include <string.h>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>

#include "device_write_queue.h"
#include "imageviewer.h"
#include "property_cache.h"
#include "indigo_sequence_port.h"
#include "sequence_run.h"
#include "window_guard.h"
#include "write_forms.h"

int ImagerWindow::sequence_start_limit_ms = 15000;

namespace {

// Maximum 1 with value 0 keeps the bar determinate and empty, because Qt shows a busy indicator
// only when minimum and maximum are both 0, so the format text is what the user sees.
QProgressBar *idle_bar(const char *format) {
	QProgressBar *bar = new QProgressBar;
	bar->setMaximum(1);
	bar->setValue(0);
	bar->setFormat(format);
	return bar;
}

void add_gap(QGridLayout *grid, int row, int height) {
	// One spacer spans all four columns; it may widen, but its height stays at most the given
	// pixels.
	grid->addItem(new QSpacerItem(1, height, QSizePolicy::Expanding, QSizePolicy::Maximum), row, 0, 1, 4);
}

QPushButton *tab_button(const char *text, const char *icon) {
	QPushButton *button = new QPushButton(text);
	// The small minimum width lets the four buttons share one row.
	button->setStyleSheet("min-width: 30px");
	button->setIcon(QIcon(icon));
	return button;
}

// The selected scripting agent for a task, as the getters take it.
std::string scripting_agent_of(const ImagerWindow *window) {
	// The buffer starts empty, so a getter that writes nothing yields an empty name, and
	// on_scripting_agent_selected stops on an empty name.
	char agent[INDIGO_NAME_SIZE] = "";
	window->get_selected_scripting_agent(agent);
	indigo_debug("SELECTED SCRIPTING AGENT = %s", agent);
	return agent;
}

}

// The editor belongs to the window (the right-hand area shows it beside this tab).
QWidget *ImagerWindow::create_sequence_editor() {
	// The editor is parented to the window. The port that wraps it is kept in
	// m_own_sequence_editor so that set_sequence_editor can fall back to it.
	IndigoSequence *editor = new IndigoSequence(this);
	connect(editor, &IndigoSequence::requestSequence, this, &ImagerWindow::on_request_sequence);
	connect(editor, &IndigoSequence::valueWarning, this, [this](QString message) { window_log(message.toUtf8().constData(), INDIGO_BUSY_STATE); });
	m_own_sequence_editor = new IndigoSequencePort(editor);
	m_sequence_port = m_own_sequence_editor;
	return editor;
}

void ImagerWindow::set_sequence_editor(sequence_editor_port *editor) {
	// A null editor restores the window's own port; every sequence method below works through
	// m_sequence_port.
	m_sequence_port = editor ? editor : m_own_sequence_editor;
}

void ImagerWindow::create_sequence_tab(QFrame *tab) {
	// The grid rows are 0 agent, 1–2 preview, 4 buttons, 6 status, 7–9 bars, 11 meridian flip and
	// 13 total exposure; rows 3, 5, 10 and 12 are spacers.
	sequence_tab_widgets &w = m_sequence_tab;
	QGridLayout *grid = scrolling_grid(tab);
	grid->setAlignment(Qt::AlignTop);

	w.agent = new QComboBox;
	grid->addWidget(w.agent, 0, 0, 1, 4);
	track_agent_combo(SELECTED_SCRIPTING_AGENT, w.agent);
	// Changing the selection resets the agent's widgets and asks for its properties again.
	connect(w.agent, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ImagerWindow::on_scripting_agent_selected);

	QLabel *preview = new QLabel("Image preview:");
	preview->setStyleSheet("QLabel { font-weight: bold; }");
	grid->addWidget(preview, 1, 0, 1, 4);
	w.viewer = new ImageViewer(this, false, false);
	w.viewer->showStretchButton(false);
	w.viewer->showZoomButtons(false);
	w.viewer->setToolBarMode(0);
	w.viewer->enableSNRMode(true);
	w.viewer->setText("No Image");
	grid->addWidget(w.viewer, 2, 0, 1, 4);
	add_gap(grid, 3, 5);

	QWidget *buttons = new QWidget;
	QHBoxLayout *row = new QHBoxLayout(buttons);
	row->setContentsMargins(1, 1, 1, 1);
	buttons->setContentsMargins(1, 1, 1, 1);
	w.run = tab_button("Run", ":resource/record.png");
	w.pause = tab_button("Pause", ":resource/pause.png");
	w.reset = tab_button("Reset", ":resource/reload.png");
	w.abort = tab_button("Abort", ":resource/stop.png");
	for (QPushButton *b : { w.run, w.pause, w.reset, w.abort })
		row->addWidget(b);
	grid->addWidget(buttons, 4, 0, 1, 4);
	connect(w.run, &QPushButton::clicked, this, &ImagerWindow::on_sequence_start_stop);
	connect(w.pause, &QPushButton::clicked, this, &ImagerWindow::on_sequence_pause);
	connect(w.reset, &QPushButton::clicked, this, &ImagerWindow::on_reset);
	connect(w.abort, &QPushButton::clicked, this, &ImagerWindow::on_abort);
	add_gap(grid, 5, 5);

	QLabel *progress = new QLabel("Sequence progress:");
	progress->setStyleSheet("QLabel { font-weight: bold; }");
	grid->addWidget(progress, 6, 0, 1, 2);
	w.status = new QLabel("<img src=\":resource/led-grey.png\"> Idle");
	grid->addWidget(w.status, 6, 2, 1, 2);
	w.exposure_bar = idle_bar("Exposure: Idle");
	w.batch_bar = idle_bar("Batch: Idle");
	w.sequence_bar = idle_bar("Sequence: Idle");
	grid->addWidget(w.exposure_bar, 7, 0, 1, 4);
	grid->addWidget(w.batch_bar, 8, 0, 1, 4);
	grid->addWidget(w.sequence_bar, 9, 0, 1, 4);
	add_gap(grid, 10, 10);

	m_meridian_flip_label = new QLabel("Meridian flip: <b>OFF</b>");
	m_meridian_flip_label->setStyleSheet("*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}");
	grid->addWidget(m_meridian_flip_label, 11, 0, 1, 4);
	add_gap(grid, 12, 10);

	// The label shows a total of 0 until Σ is pressed or a sequence is downloaded.
	w.total_exposure = new QLabel(sequence_total_label(0));
	w.total_exposure->setToolTip("This is the total exposure time of the composed sequence.");
	grid->addWidget(w.total_exposure, 13, 0, 1, 3);
	w.recalculate = new QToolButton;
	w.recalculate->setText(QString::fromUtf8("Σ"));
	w.recalculate->setToolTip("Calculate sequence total exposure");
	grid->addWidget(w.recalculate, 13, 3);
	connect(w.recalculate, &QToolButton::clicked, this, &ImagerWindow::on_recalculate_exposure);
}

void ImagerWindow::on_recalculate_exposure() {
	// Both are checked because on_request_sequence also calls this, and the port or the label may
	// not exist yet.
	if (m_sequence_port && m_sequence_tab.total_exposure)
		m_sequence_tab.total_exposure->setText(sequence_total_label(m_sequence_port->totalExposure()));
}

void ImagerWindow::on_sequence_start_stop(bool clicked) {
	indigo_debug("CALLED: %s\n", "on_sequence_start_stop");
	// The editor's port is enabled before exposure_start_stop is called.
	if (m_sequence_port)
		m_sequence_port->enable(true);
	exposure_start_stop(clicked, true);
}

// Toggles PAUSE_WAIT from the agent's value as it is when the request goes.
void ImagerWindow::on_sequence_pause(bool) {
	std::string agent = scripting_agent_of(this);
	// The agent name is captured by value because the task runs later from the device write queue,
	// where the property is read at that time rather than at the click.
	queue_device_write(agent, [agent] {
		indigo_debug("CALLED: %s\n", "operator()");
		property_copy pause = property_cache::copy(agent.c_str(), "AGENT_PAUSE_PROCESS");
		// A property that is not cached, or one with no items, sends nothing.
		if (!pause || pause->count < 1)
			return;
		indigo_item *wait = property_cache::get_item(pause.get(), "PAUSE_WAIT");
		write_values v;
		// This sends the inverse of PAUSE_WAIT, or true when the item is missing; a cached true
		// sends false.
		v.switches = { wait ? !wait->sw.value : true };
		send_write_helper("change_agent_pause_process_wait", agent.c_str(), v);
	});
}

// Resets the agent's sequence state unless a sequence runs. The task may
// run after the window has gone (it waits behind an upload): the editor is
// unlocked on the GUI thread, through the guard.
void ImagerWindow::on_reset(bool) {
	std::string agent = scripting_agent_of(this);
	// A shared copy of the guard travels with the task so it outlives the window, and the window
	// pointer is used only inside guard->post.
	std::shared_ptr<window_guard> guard = m_task_guard;
	ImagerWindow *window = this;
	queue_device_write(agent, [agent, guard, window] {
		indigo_debug("CALLED: %s\n", "operator()");
		property_copy state = property_cache::copy(agent.c_str(), "SEQUENCE_STATE");
		// A missing SEQUENCE_STATE also skips the reset.
		if (!state || state->state == INDIGO_BUSY_STATE)
			return;
		// The unlock is posted before the reset switch is sent.
		guard->post([window] {
			if (window->m_sequence_port)
				window->m_sequence_port->enable(true);
		});
		indigo_change_switch_property_1(nullptr, agent.c_str(), "SEQUENCE_RESET", "RESET", true);
	});
}

// Another agent: its widgets reset, its properties asked for again.
void ImagerWindow::on_scripting_agent_selected(int) {
	std::string agent = scripting_agent_of(this);
	if (agent.empty())
		return;
	reset_agent_widgets(agent.c_str());
	// INDIGO_ALL_PROPERTIES asks every device for all of its properties, and queuing places the
	// request behind the agent's other writes.
	queue_device_write(agent, [] { indigo_enumerate_properties(nullptr, &INDIGO_ALL_PROPERTIES); });
}

void ImagerWindow::on_request_sequence() {
	indigo_debug("Sequence requested");
	std::string agent = scripting_agent_of(this);
	std::string text;
	// Without a script of ours the editor keeps what the user has.
	if (m_sequence_port && find_zel_sequence_script(agent.c_str(), nullptr, &text)) {
		m_sequence_port->loadScript(QString::fromUtf8(text.c_str()));
		indigo_property *state = property_cache::get(agent.c_str(), "SEQUENCE_STATE");
		// Only a busy sequence has its state replayed into the tab: SEQUENCE_STATE first, then
		// SEQUENCE_STEP_STATE when it is cached.
		if (state && state->state == INDIGO_BUSY_STATE) {
			update_sequence_state(state);
			if (indigo_property *steps = property_cache::get(agent.c_str(), "SEQUENCE_STEP_STATE"))
				update_sequence_state(steps);
		}
	}
	// This runs whether or not a script was loaded, so the total follows whatever the editor now
	// holds.
	on_recalculate_exposure();
}
