// Solve trigger: Solve on the solver tab starts the agent's SOLVE process on
// a camera source, or uploads a file for solving; pressed while the agent
// solves, it aborts. The pool tasks run one at a time on a pool of their own
// and hold the window mutex while they send and wait for the agent to start;
// the abort takes neither, so it never waits behind a running trigger.
#include "imager_window.h"
#include "preview_cache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <future>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

#include "client_logger.h"
#include "device_write_queue.h"
#include "image_dispatch.h"
#include "image_preview.h"
#include "imager_config.h"
#include "imageviewer.h"
#include "indigo_base.h"
#include "property_cache.h"

static QString open_file_dialog(QWidget *parent, const QString &caption, const QString &folder, const QString &filter, QString *selected) {
	return QFileDialog::getOpenFileName(parent, caption, folder, filter, selected);
}

QString (*ImagerWindow::upload_file_dialog)(QWidget *, const QString &, const QString &, const QString &, QString *) = open_file_dialog;

static const char *const upload_filters =
	"FITS (*.fit *.FIT *.fits *.FITS *.fts *.FTS );;Indigo RAW (*.raw *.RAW);;FITS / Indigo RAW (*.fit *FIT *.fits *.FITS *.fts *.FTS *.raw *.RAW);;JPEG / (*.jpg *.JPG *.jpeg *.JPEG *.jpe *.JPE);;All Files (*)";

// One trigger task at a time, on threads the write queues never need.
static QThreadPool &solver_task_pool() {
	static QThreadPool *pool = [] {
		QThreadPool *p = new QThreadPool;
		p->setMaxThreadCount(1);
		return p;
	}();
	return *pool;
}

// Runs fn in the agent's write queue, after what was queued before, and
// waits for it.
static void run_in_agent_queue(const std::string &agent, const std::function<void()> &fn) {
	std::promise<void> done;
	std::future<void> ran = done.get_future();
	queue_device_write(agent, [&]() {
		fn();
		done.set_value();
	});
	ran.wait();
}

void ImagerWindow::stop_solver_tasks() {
	solver_task_pool().waitForDone();
	free(m_upload_buffer);
	m_upload_buffer = nullptr;
	m_upload_length = 0;
}

void ImagerWindow::abort_solver(const char *solver) const {
	change_agent_platesolver_abort(solver, write_values());
}

void ImagerWindow::trigger_solve() {
	char mount[INDIGO_NAME_SIZE] = "", solver[INDIGO_NAME_SIZE] = "", image_agent[INDIGO_NAME_SIZE] = "", source[INDIGO_NAME_SIZE] = "";
	if (!m_solver.source || !get_solver_relations(mount, solver, image_agent, source, m_solver.source))
		return;
	QString source_data = m_solver.source->currentData().toString();
	if (property_cache::copy_busy(solver, "AGENT_PLATESOLVER_WCS")) {
		abort_solver(solver);
		return;
	}
	if (source_data != "AGENT_PLATESOLVER_IMAGE") {
		arm_solved_frame(source);
		start_solver_process(solver, mount, source, image_agent, m_solver.exposure->value(), "SOLVE");
		return;
	}
	QString folder = m_last_upload_path[0] ? QFileInfo(QString::fromUtf8(m_last_upload_path)).absolutePath() : QDir::toNativeSeparators(QDir::homePath());
	QString file = upload_file_dialog(this, tr("Upload Image"), folder, upload_filters, &m_upload_filter);
	if (file.isEmpty() || !load_image_for_solving(file, &m_upload_length, &m_upload_buffer))
		return;
	// The task owns the bytes from here: a second Solve loads into a new buffer.
	std::shared_ptr<char> bytes(m_upload_buffer, free);
	size_t length = m_upload_length;
	m_upload_buffer = nullptr;
	m_upload_length = 0;
	remember_solved_frame(m_imager_viewer);
	start_solver_upload(solver, image_agent, bytes, length);
}

// The solved frame is the first one the source's viewer shows from now on.
void ImagerWindow::arm_solved_frame(const char *source) {
	ImageViewer *viewer = solver_viewer_for(QString::fromUtf8(source));
	if (viewer && !viewer->property("zel_solver_watch").toBool()) {
		viewer->setProperty("zel_solver_watch", true);
		connect(viewer, &ImageViewer::imageChanged, this, [this, viewer]() {
			if (!m_solved_frame_armed || m_solved_viewer != viewer)
				return;
			std::shared_ptr<indigo_property> solution = std::move(m_pending_solution);
			remember_solved_frame(viewer);
			if (solution)
				attach_solution(solution.get());
		});
	}
	m_solved_viewer = viewer;
	m_solved_frame = 0;
	m_solved_frame_armed = true;
	m_pending_solution.reset();
}

// The busy states the bridge has seen so far of what the start wait watches.
static quint64 start_busy_count(const std::string &image_agent, const std::string &solver_agent) {
	return property_cache::busy_copies(image_agent.c_str(), "CCD_EXPOSURE") + property_cache::busy_copies(solver_agent.c_str(), "AGENT_START_PROCESS") +
		property_cache::busy_copies(solver_agent.c_str(), "AGENT_PLATESOLVER_WCS");
}

void ImagerWindow::start_solver_process(const char *solver, const char *mount, const char *source, const char *image_agent, double exposure,
	const char *process, const double *goto_target) {
	std::string s = solver, m = mount, src = source, image = image_agent, item = process;
	bool with_goto = goto_target != nullptr;
	double target[2] = { with_goto ? goto_target[0] : 0, with_goto ? goto_target[1] : 0 };
	solver_task_pool().start([this, s, m, src, image, item, exposure, with_goto, target]() {
		QMutexLocker lock(&m_window_mutex);
		quint64 busy_since = start_busy_count(image, s);
		select_related_agent(s.c_str(), m.c_str());
		select_related_agent(s.c_str(), src.c_str());
		run_in_agent_queue(s, [&]() {
			indigo_change_number_property_1(nullptr, s.c_str(), "AGENT_PLATESOLVER_EXPOSURE", "EXPOSURE", exposure);
			if (with_goto) {   // precise goto: the target before the start
				const char *names[] = { "RA", "DEC" };
				indigo_change_number_property(nullptr, s.c_str(), "AGENT_PLATESOLVER_GOTO_SETTINGS", 2, names, target);
			}
			indigo_change_switch_property_1(nullptr, s.c_str(), "AGENT_START_PROCESS", item.c_str(), true);
		});
		update_solver_widgets_at_start(image.c_str(), s.c_str(), busy_since);
	});
}

void ImagerWindow::start_solver_upload(const char *solver, const char *image_agent, std::shared_ptr<char> bytes, size_t length) {
	std::string s = solver, image = image_agent;
	solver_task_pool().start([this, s, image, bytes, length]() {
		QMutexLocker lock(&m_window_mutex);
		property_copy blob = property_cache::copy(s.c_str(), "AGENT_PLATESOLVER_IMAGE");
		const indigo_item *item = nullptr;
		for (int i = 0; blob && i < blob->count; i++)
			if (strcmp(blob->items[i].name, "IMAGE") == 0)
				item = &blob->items[i];
		if (!item)
			return;
		std::string url = item->blob.url;
		quint64 busy_since = start_busy_count(image, s);
		indigo_result result = INDIGO_FAILED;
		run_in_agent_queue(s, [&]() {   // sent without a format
			result = indigo_change_blob_property_1(nullptr, s.c_str(), "AGENT_PLATESOLVER_IMAGE", "IMAGE", bytes.get(), (long)length, "", url.c_str());
		});
		if (result != INDIGO_OK) {
			emit Logger::instance()->do_log(nullptr, "Failed to upload file for solving");
			return;
		}
		emit Logger::instance()->do_log(nullptr, "File uploaded for solving");
		update_solver_widgets_at_start(image.c_str(), s.c_str(), busy_since);
	});
}

void ImagerWindow::update_solver_widgets_at_start(const char *image_agent, const char *solver_agent) {
	update_solver_widgets_at_start(image_agent, solver_agent, start_busy_count(image_agent, solver_agent));
}

// Pool thread: shows the start, then waits up to 4 s for the agent to turn
// busy. A process that went busy and ended between two looks has started
// too; the failure is decided on the GUI thread, after the updates stored so
// far have been shown, so it never covers a state the agent reported.
void ImagerWindow::update_solver_widgets_at_start(const char *image_agent, const char *solver_agent, quint64 busy_since) {
	static const QString starting = "<img src=\":resource/led-orange.png\"> Starting process";
	for (QLabel *l : { m_solver.status, m_solver_peers.status })
		if (l)
			emit set_text(l, starting);
	for (QWidget *b : solver_start_buttons())
		if (b)
			emit set_widget_state(b, INDIGO_BUSY_STATE);
	const std::string image = image_agent, solver = solver_agent;
	auto started = [image, solver, busy_since]() {
		return start_busy_count(image, solver) != busy_since || property_cache::copy_busy(image.c_str(), "CCD_EXPOSURE") ||
			property_cache::copy_busy(solver.c_str(), "AGENT_START_PROCESS") || property_cache::copy_busy(solver.c_str(), "AGENT_PLATESOLVER_WCS");
	};
	for (int round = 39; round >= 0; round--) {
		if (started()) {
			indigo_debug("%s(): DONE", "update_solver_widgets_at_start");
			return;
		}
		indigo_usleep(100000);
		indigo_debug("%s(): WAIT_BUSY = %d", "update_solver_widgets_at_start", round);
	}
	QMetaObject::invokeMethod(this, [this, started, solver]() {
		static const QString failed = "<img src=\":resource/led-red.png\"> Process failed";
		// Without the agent's properties there is nothing to judge by.
		if (started() || !property_cache::copy(solver.c_str(), "AGENT_START_PROCESS") || !property_cache::copy(solver.c_str(), "AGENT_PLATESOLVER_WCS"))
			return;
		for (QWidget *b : solver_start_buttons())
			if (b)
				emit set_widget_state(b, INDIGO_OK_STATE);
		for (QLabel *l : { m_solver.status, m_solver_peers.status })
			if (l)
				emit set_text(l, failed);
		window_log("Process failed to start", INDIGO_OK_STATE);
	}, Qt::QueuedConnection);
	indigo_debug("%s(): DONE", "update_solver_widgets_at_start");
}

std::vector<QWidget *> ImagerWindow::solver_start_buttons() const {
	return { m_solver.solve, m_solver_peers.solve_and_center, m_solver_peers.solve_and_sync, m_solver_peers.pa_start, m_solver_peers.pa_recalculate };
}

static void error_box(QWidget *parent, const char *format, const QString &file_name) {
	char message[4096];
	snprintf(message, sizeof(message), format, QDir::toNativeSeparators(file_name).toUtf8().constData());
	indigo_error("%s", message);
	QMessageBox box(QMessageBox::Warning, "Error!", QString::fromUtf8(message), QMessageBox::Ok, parent);
	box.exec();
}

// Reads the whole file (one byte more is allocated) and shows it; false when
// it cannot be read or is no image (the user has been told).
bool ImagerWindow::load_image_for_solving(const QString &file_name, size_t *length, char **buffer) {
	if (file_name.isEmpty())
		return false;
	QByteArray path = file_name.toUtf8();
	snprintf(m_last_upload_path, sizeof(m_last_upload_path), "%s", path.constData());
	FILE *file = fopen(path.constData(), "rb");
	if (!file) {
		error_box(this, "File '%s'\nCan not be open for reading.", file_name);
		return false;
	}
	bool read = fseeko(file, 0, SEEK_END) == 0;
	off_t size = read ? ftello(file) : -1;
	char *grown = size >= 0 && (uint64_t)size < SIZE_MAX ? (char *)realloc(*buffer, (size_t)size + 1) : nullptr;
	if (grown) {
		*buffer = grown;
		*length = (size_t)size;
		read = fseeko(file, 0, SEEK_SET) == 0 && fread(grown, 1, (size_t)size, file) == (size_t)size;
	}
	fclose(file);
	if (!grown || !read) {
		error_box(this, "File '%s'\nCan not be open for reading.", file_name);
		return false;
	}
	int dot = file_name.lastIndexOf('.');
	QByteArray extension = dot >= 0 ? file_name.mid(dot).toUtf8() : QByteArray();
	stretch_config_t config = make_stretch_config((uint8_t)conf.imager_stretch, (uint8_t)conf.imager_cb, conf.imager_bayer_pattern);
	preview_image *preview = dot >= 0 ? create_file_preview((const uint8_t *)*buffer, *length, extension.constData(), config) : nullptr;
	if (!preview) {
		error_box(this, "File: '%s'\nDoes not seem to be a supported image format.", file_name);
		return false;
	}
	const QString key("AGENT_PLATESOLVER_IMAGE");
	preview_cache::add(key, preview);
	if (show_imager_preview(key, false))
		set_imager_caption(file_name, file_name);
	return true;
}
