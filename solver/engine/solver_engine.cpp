// SolverEngine: index bookkeeping, the solve and download tasks and their results.
#include "solver_engine.h"
#include "indigo_base.h"
#include "indigo_solver_download.h"
#include "indigo_solver_index.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>
#include <memory>
#include <string.h>

SolverEngine::SolverEngine(QObject *parent) : QObject(parent) {
	memset(&loaded_index, 0, sizeof(loaded_index));
	qRegisterMetaType<SolverSolution>("SolverSolution");
	const QString base = qEnvironmentVariable("INDIGO_CACHE_BASE");
	folder = base.isEmpty() ? QDir::homePath() + "/.indigo/solver" : base + "/solver";
	QDir().mkpath(folder);
	indigo_solver_remove_partial_downloads(folder.toUtf8().constData());
	for (int n = 0; n < INDIGO_SOLVER_STANDARD_SCALE_COUNT; n++) {
		SolverIndex index;
		index.scale = indigo_solver_standard_indexes[n].scale;
		char scale_text[32];
		indigo_solver_scale_text(index.scale, scale_text, sizeof(scale_text));
		index.id = QString("INDEX_%1DEG_%2").arg(scale_text, indigo_solver_catalog_name(index.scale)).replace('.', '_').toUpper();
		index.label = index_label(n, false);
		index.label_with_size = index_label(n, true);
		index.wanted = index.installed = index_installed(index.scale);
		indexes.append(index);
	}
	download_watcher = new QFutureWatcher<QString>(this);
	solve_watcher = new QFutureWatcher<SolveResult>(this);
	connect(download_watcher, &QFutureWatcher<QString>::finished, this, &SolverEngine::handle_download_result);
	connect(solve_watcher, &QFutureWatcher<SolveResult>::finished, this, &SolverEngine::handle_solve_result);
}

// A running task ends early and is waited for; its result is not reported.
SolverEngine::~SolverEngine() {
	solve_abort = true;
	disconnect(solve_watcher, nullptr, this, nullptr);
	solve_watcher->waitForFinished();
	disconnect(download_watcher, nullptr, this, nullptr);
	download_abort = true;
	download_watcher->waitForFinished();
	unload_index();
}

// ---- solving ---------------------------------------------------------------------

bool SolverEngine::solve(const unsigned char *data, qint64 size, const QString &extension, const SolverHints &hints) {
	if (is_solving || is_downloading || !data || size < 0)
		return false;
	QVector<float> scales;
	for (const SolverIndex &index : indexes)
		if (index.installed && index.used && index_installed(index.scale))
			scales.append(index.scale);
	solve_abort = false;
	is_solving = true;
	emit message_received("Solving started");
	// A deep copy: the caller's buffer may go at once.
	auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
	const QByteArray ext = extension.toUtf8();
	solve_watcher->setFuture(QtConcurrent::run([this, bytes, ext, hints, scales]() { return run_solve(*bytes, ext, hints, scales); }));
	return true;
}

// Pool thread: reads the folder (not written while a solve runs), the kept
// index and the abort flag.
SolverEngine::SolveResult SolverEngine::run_solve(const std::vector<uint8_t> &bytes, const QByteArray &extension, const SolverHints &hints, const QVector<float> &scales) {
	const QByteArray folder_bytes = folder.toUtf8();
	SolverContext context = { folder_bytes.constData(), &loaded_index, &solve_abort };
	SolverSolveResult result;
	memset(&result, 0, sizeof(result));
	indigo_solver_run_solve(bytes.data(), bytes.size(), extension.constData(), &hints, scales.constData(), scales.size(), &context, &result);
	SolveResult out;
	out.solved = result.solved;
	out.solution = result.solution;
	out.message = QString::fromUtf8(result.message);
	return out;
}

void SolverEngine::handle_solve_result() {
	const SolveResult result = solve_watcher->result();
	is_solving = false;
	emit solve_finished(result.solved, result.solution, result.message);
}

void SolverEngine::abort() {
	solve_abort = true;
	abort_requested = true;
	if (is_downloading)
		download_abort = true;
}

// ---- the index list ------------------------------------------------------------------

SolverIndex *SolverEngine::find_index(const QString &id) {
	for (SolverIndex &index : indexes)
		if (index.id == id)
			return &index;
	return nullptr;
}

void SolverEngine::set_index_used(const QString &id, bool used) {
	if (SolverIndex *index = find_index(id))
		index->used = used;
}

void SolverEngine::set_index_wanted(const QString &id, bool wanted) {
	if (is_solving)
		return;
	if (SolverIndex *index = find_index(id))
		index->wanted = wanted;
	abort_requested = false;
	last_change_failed = false;
	if (!is_downloading)
		sync_indexes();
}

bool SolverEngine::has_usable_index() const {
	for (const SolverIndex &index : indexes)
		if (index.installed && index.used)
			return true;
	return false;
}

QString SolverEngine::index_path(float scale) const {
	char path[INDIGO_SOLVER_PATH_SIZE];
	if (!indigo_solver_index_file_name(path, sizeof(path), folder.toUtf8().constData(), scale))
		return QString();
	return QString::fromUtf8(path);
}

bool SolverEngine::index_installed(float scale) const {
	const QString path = index_path(scale);
	return !path.isEmpty() && indigo_uni_is_readable(path.toUtf8().constData());
}

QString SolverEngine::index_label(int number, bool with_size) const {
	if (number < 0 || number >= INDIGO_SOLVER_STANDARD_SCALE_COUNT)
		return QString();
	const SolverStandardIndex &standard = indigo_solver_standard_indexes[number];
	char label[256];
	indigo_solver_index_label(standard.scale, label, sizeof(label));
	QString text = QString::fromUtf8(label);
	const int close = text.lastIndexOf(')');
	if (with_size && close >= 0)
		text.replace(close, 1, QString(", %1)").arg(standard.download_size));
	return text;
}

void SolverEngine::refresh_indexes() {
	for (SolverIndex &index : indexes) {
		const bool installed = index_installed(index.scale);
		if (installed && !index.installed)
			index.used = true;
		index.installed = installed;
	}
}

void SolverEngine::drop_missing_wanted() {
	for (SolverIndex &index : indexes)
		if (!index_installed(index.scale))
			index.wanted = false;
}

// ---- the kept index -------------------------------------------------------------------

bool SolverEngine::load_cached_index(const char *path) {
	return indigo_solver_load_cached_index(&loaded_index, path);
}

void SolverEngine::unload_index() {
	indigo_solver_unload_index(&loaded_index);
}

// Whether the kept index was mapped from path (held whole: index paths fit).
bool SolverEngine::is_loaded_index(const QString &path) const {
	if (!loaded_index.path[0] || path.isEmpty())
		return false;
	return path.toUtf8() == loaded_index.path;
}

// ---- installing and removing -----------------------------------------------------------

void SolverEngine::sync_indexes() {
	for (SolverIndex &index : indexes) {
		const QString path = index_path(index.scale);
		if (index.wanted && !index_installed(index.scale)) {
			start_download(index);
			return;
		}
		if (!index.wanted && !path.isEmpty() && QFileInfo::exists(path)) {
			if (is_loaded_index(path))
				unload_index();
			if (!indigo_uni_remove(path.toUtf8().constData())) {
				const QString error = QString::fromUtf8(indigo_last_windows_error());
				last_change_failed = true;
				index.wanted = true;
				emit message_received(error);
				refresh_indexes();
				emit indexes_changed();
				return;
			}
		}
	}
	refresh_indexes();
	emit indexes_changed();
}

void SolverEngine::start_download(SolverIndex &index) {
	char url[INDIGO_SOLVER_URL_SIZE];
	download_url = indigo_solver_index_url(url, sizeof(url), nullptr, index.scale) >= 0 ? QString::fromUtf8(url) : QString();
	const QString path = index_path(index.scale);
	download_part_path = path + ".part";
	download_scale = index.scale;
	static const struct { float scale; int mb; } sizes[] = { { 0.2f, 1216 }, { 0.5f, 911 }, { 1, 538 }, { 2, 358 }, { 5, 178 }, { 10, 92 }, { 20, 36 } };
	download_total_mb = 0;
	for (const auto &size : sizes)
		if (size.scale == index.scale)
			download_total_mb = size.mb;
	emit message_received(QString("Downloading %1...").arg(QFileInfo(path).fileName()));
	is_downloading = true;
	download_abort = false;
	const QByteArray folder_bytes = folder.toUtf8();
	const float scale = index.scale;
	download_watcher->setFuture(QtConcurrent::run([this, folder_bytes, scale]() { return run_download(folder_bytes, scale); }));
	emit indexes_changed();
}

// Pool thread: reads only the abort flag of the engine.
QString SolverEngine::run_download(const QByteArray &folder_bytes, float scale) {
	const char *reason = nullptr;
	if (indigo_solver_download_index(folder_bytes.constData(), nullptr, scale, &download_abort, &reason))
		return QString();
	return reason ? QString::fromUtf8(reason) : QString("the download failed");
}

void SolverEngine::handle_download_result() {
	const QString result = download_watcher->result();
	const bool aborted = abort_requested;
	is_downloading = false;
	if (aborted || result == "aborted") {
		drop_missing_wanted();
		last_change_failed = true;
		emit message_received("Index download aborted");
	} else if (result.isEmpty()) {
		emit message_received("Done");
		sync_indexes();
		return;
	} else {
		for (SolverIndex &index : indexes)
			if (index.scale == download_scale)
				index.wanted = false;
		last_change_failed = true;
		emit message_received(QString("Index download failed, %1: '%2'").arg(download_url, result));
	}
	refresh_indexes();
	emit indexes_changed();
}

QString SolverEngine::download_name() const {
	return QFileInfo(download_part_path).completeBaseName();
}

int SolverEngine::downloaded_mb() const {
	QFileInfo info(download_part_path);
	return info.exists() ? (int)(info.size() / 1000000) : 0;
}
