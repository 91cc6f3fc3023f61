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
	// Zeroed so its empty path keeps is_loaded_index false until a solve hands an index back.
	memset(&m_loaded_index, 0, sizeof(m_loaded_index));
	qRegisterMetaType<SolverSolution>("SolverSolution");
	const QString base = qEnvironmentVariable("INDIGO_CACHE_BASE");
	m_folder = base.isEmpty() ? QDir::homePath() + "/.indigo/solver" : base + "/solver";
	QDir().mkpath(m_folder);
	// Runs before this engine can start any download, so only leftovers of an earlier run are
	// removed.
	indigo_solver_remove_partial_downloads(m_folder.toUtf8().constData());
	for (int n = 0; n < INDIGO_SOLVER_STANDARD_SCALE_COUNT; n++) {
		SolverIndex index;
		index.scale = indigo_solver_standard_indexes[n].scale;
		char scale_text[32];
		indigo_solver_scale_text(index.scale, scale_text, sizeof(scale_text));
		// If the scale text is 0.5, the id becomes INDEX_0_5DEG_ followed by the catalog name, in
		// capitals.
		index.id = QString("INDEX_%1DEG_%2").arg(scale_text, indigo_solver_catalog_name(index.scale)).replace('.', '_').toUpper();
		index.label = index_label(n, false);
		index.label_with_size = index_label(n, true);
		// Wanted starts equal to installed, so the first sync_indexes neither downloads nor
		// removes anything; used stays false, since refresh_indexes only switches it on for files
		// that appear later.
		index.wanted = index.installed = index_installed(index.scale);
		m_indexes.append(index);
	}
	m_download_watcher = new QFutureWatcher<QString>(this);
	m_solve_watcher = new QFutureWatcher<SolveResult>(this);
	// The handlers run on the engine's thread when a task ends, and they are the only places that
	// clear m_is_solving and m_is_downloading.
	connect(m_download_watcher, &QFutureWatcher<QString>::finished, this, &SolverEngine::handle_download_result);
	connect(m_solve_watcher, &QFutureWatcher<SolveResult>::finished, this, &SolverEngine::handle_solve_result);
}

// A running task ends early and is waited for; its result is not reported.
SolverEngine::~SolverEngine() {
	m_solve_abort = true;
	disconnect(m_solve_watcher, nullptr, this, nullptr);
	m_solve_watcher->waitForFinished();
	// A running solve holds the kept index, so taking it back from the result lets unload_index
	// release it; resultCount skips a task that left no result.
	if (m_is_solving && m_solve_watcher->future().resultCount() > 0)
		m_loaded_index = m_solve_watcher->result().cache;
	disconnect(m_download_watcher, nullptr, this, nullptr);
	m_download_abort = true;
	m_download_watcher->waitForFinished();
	unload_index();
}

// ---- solving ---------------------------------------------------------------------

bool SolverEngine::solve(const unsigned char *data, qint64 size, const QString &extension, const SolverHints &hints) {
	// A size of 0 is accepted and gives an empty buffer; only a null pointer or a negative size is
	// refused.
	if (m_is_solving || m_is_downloading || !data || size < 0)
		return false;
	QVector<float> scales;
	// A file deleted since the last refresh is skipped even while its flags still say installed.
	for (const SolverIndex &index : m_indexes)
		if (index.installed && index.used && index_installed(index.scale))
			scales.append(index.scale);
	m_solve_abort = false;
	m_is_solving = true;
	emit message_received("Solving started");
	// A deep copy: the caller's buffer may go at once.
	auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
	const QByteArray ext = extension.toUtf8();
	// The task owns the kept index until its result comes back.
	const QByteArray folder = m_folder.toUtf8();
	const SolverIndexCache cache = m_loaded_index;
	// With the engine's copy zeroed, is_loaded_index finds no path and loaded_index() reads empty
	// until handle_solve_result restores it.
	memset(&m_loaded_index, 0, sizeof(m_loaded_index));
	std::atomic<bool> *abort = &m_solve_abort;
	// Everything is captured by value, so the only engine member the task touches is the abort
	// flag, which stays valid because the destructor waits for the task.
	m_solve_watcher->setFuture(QtConcurrent::run([bytes, ext, hints, scales, folder, cache, abort]() { return run_solve(*bytes, ext, hints, scales, folder, cache, abort); }));
	return true;
}

// Pool thread: works on its own copies and reads the abort flag; the kept
// index goes back in the result.
SolverEngine::SolveResult SolverEngine::run_solve(const std::vector<uint8_t> &bytes, const QByteArray &extension, const SolverHints &hints, const QVector<float> &scales,
	const QByteArray &folder, SolverIndexCache cache, std::atomic<bool> *abort) {
	// The core works on the local copy of the cache, so whatever index it loads or keeps travels
	// back in out.cache.
	SolverContext context = { folder.constData(), &cache, abort };
	SolverSolveResult result;
	memset(&result, 0, sizeof(result));
	indigo_solver_run_solve(bytes.data(), bytes.size(), extension.constData(), &hints, scales.constData(), scales.size(), &context, &result);
	SolveResult out;
	out.solved = result.solved;
	out.solution = result.solution;
	out.message = QString::fromUtf8(result.message);
	out.cache = cache;
	return out;
}

void SolverEngine::handle_solve_result() {
	const SolveResult result = m_solve_watcher->result();
	// Restored before the signal, so a slot reacting to solve_finished already sees the kept index
	// and is_solving false.
	m_loaded_index = result.cache;
	m_is_solving = false;
	emit solve_finished(result.solved, result.solution, result.message);
}

void SolverEngine::abort() {
	m_solve_abort = true;
	// m_abort_requested outlives the download: handle_download_result reads it to report an abort
	// whatever the task returned, and set_index_wanted clears it.
	m_abort_requested = true;
	if (m_is_downloading)
		m_download_abort = true;
}

// ---- the index list ------------------------------------------------------------------

SolverIndex *SolverEngine::find_index(const QString &id) {
	for (SolverIndex &index : m_indexes)
		if (index.id == id)
			return &index;
	return nullptr;
}

void SolverEngine::set_index_used(const QString &id, bool used) {
	if (SolverIndex *index = find_index(id))
		index->used = used;
}

void SolverEngine::set_index_wanted(const QString &id, bool wanted) {
	if (m_is_solving)
		return;
	if (SolverIndex *index = find_index(id))
		index->wanted = wanted;
	// Each new choice clears the abort and failure flags; during a download the choice is only
	// recorded, and a successful download's sync picks it up.
	m_abort_requested = false;
	m_last_change_failed = false;
	if (!m_is_downloading)
		sync_indexes();
}

bool SolverEngine::has_usable_index() const {
	for (const SolverIndex &index : m_indexes)
		if (index.installed && index.used)
			return true;
	return false;
}

QString SolverEngine::index_path(float scale) const {
	char path[INDIGO_SOLVER_PATH_SIZE];
	if (!indigo_solver_index_file_name(path, sizeof(path), m_folder.toUtf8().constData(), scale))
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
	for (SolverIndex &index : m_indexes) {
		const bool installed = index_installed(index.scale);
		// A file that newly appears is switched to used; one that disappears keeps its used flag
		// but no longer counts as installed.
		if (installed && !index.installed)
			index.used = true;
		index.installed = installed;
	}
}

void SolverEngine::drop_missing_wanted() {
	for (SolverIndex &index : m_indexes)
		if (!index_installed(index.scale))
			index.wanted = false;
}

// ---- the kept index -------------------------------------------------------------------

bool SolverEngine::load_cached_index(const char *path) {
	return indigo_solver_load_cached_index(&m_loaded_index, path);
}

void SolverEngine::unload_index() {
	indigo_solver_unload_index(&m_loaded_index);
}

// Whether the kept index was mapped from path (held whole: index paths fit).
bool SolverEngine::is_loaded_index(const QString &path) const {
	if (!m_loaded_index.path[0] || path.isEmpty())
		return false;
	return path.toUtf8() == m_loaded_index.path;
}

// ---- installing and removing -----------------------------------------------------------

void SolverEngine::sync_indexes() {
	// Walks the list in order, removing unwanted files, and starts at most one download per call;
	// a successful download calls this again to reach the next wanted index.
	for (SolverIndex &index : m_indexes) {
		const QString path = index_path(index.scale);
		if (index.wanted && !index_installed(index.scale)) {
			start_download(index);
			return;
		}
		if (!index.wanted && !path.isEmpty() && QFileInfo::exists(path)) {
			// The kept index is released first, so it never names a file that is gone.
			if (is_loaded_index(path))
				unload_index();
			if (!indigo_uni_remove(path.toUtf8().constData())) {
				// Taken right after the failed remove, before other calls can change the last
				// error.
				const QString error = QString::fromUtf8(indigo_last_windows_error());
				m_last_change_failed = true;
				// Marked wanted again so the list matches the file still on disk; the loop stops,
				// leaving later indexes untouched.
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
	// Kept only for the failure message, and empty when no base is known; the task builds its own
	// address from the same null base.
	m_download_url = indigo_solver_index_url(url, sizeof(url), nullptr, index.scale) >= 0 ? QString::fromUtf8(url) : QString();
	const QString path = index_path(index.scale);
	m_download_part_path = path + ".part";
	m_download_scale = index.scale;
	// Megabytes per scale for the progress total; a scale not in the table gives 0.
	static const struct { float scale; int mb; } sizes[] = { { 0.2f, 1216 }, { 0.5f, 911 }, { 1, 538 }, { 2, 358 }, { 5, 178 }, { 10, 92 }, { 20, 36 } };
	m_download_total_mb = 0;
	for (const auto &size : sizes)
		if (size.scale == index.scale)
			m_download_total_mb = size.mb;
	emit message_received(QString("Downloading %1...").arg(QFileInfo(path).fileName()));
	m_is_downloading = true;
	m_download_abort = false;
	const QByteArray folder_bytes = m_folder.toUtf8();
	const float scale = index.scale;
	std::atomic<bool> *abort = &m_download_abort;
	m_download_watcher->setFuture(QtConcurrent::run([folder_bytes, scale, abort]() { return run_download(folder_bytes, scale, abort); }));
	emit indexes_changed();
}

// Pool thread: reads only the abort flag of the engine.
QString SolverEngine::run_download(const QByteArray &folder_bytes, float scale, std::atomic<bool> *abort) {
	const char *reason = nullptr;
	if (indigo_solver_download_index(folder_bytes.constData(), nullptr, scale, abort, &reason))
		return QString();
	// A null reason still gives a non-empty text, which handle_download_result needs to tell
	// failure from success.
	return reason ? QString::fromUtf8(reason) : QString("the download failed");
}

void SolverEngine::handle_download_result() {
	const QString result = m_download_watcher->result();
	// An abort asked for through abort() counts even when the task finished on its own.
	const bool aborted = m_abort_requested;
	m_is_downloading = false;
	// Abort drops every missing wanted index and success moves on to the next one; a failure
	// unwants only this scale, and no further download starts until the next set_index_wanted.
	if (aborted || result == "aborted") {
		drop_missing_wanted();
		m_last_change_failed = true;
		emit message_received("Index download aborted");
	} else if (result.isEmpty()) {
		emit message_received("Done");
		sync_indexes();
		return;
	} else {
		for (SolverIndex &index : m_indexes)
			if (index.scale == m_download_scale)
				index.wanted = false;
		m_last_change_failed = true;
		// Without an address the line names the file that was wanted.
		const QString source = m_download_url.isEmpty() ? QFileInfo(index_path(m_download_scale)).fileName() : m_download_url;
		emit message_received(QString("Index download failed, %1: '%2'").arg(source, result));
	}
	refresh_indexes();
	emit indexes_changed();
}

QString SolverEngine::download_name() const {
	return QFileInfo(m_download_part_path).completeBaseName();
}

int SolverEngine::downloaded_mb() const {
	QFileInfo info(m_download_part_path);
	// Decimal megabytes, truncated: 2,500,000 bytes give 2; 0 while no .part file exists, such as
	// before it is created or after it is installed.
	return info.exists() ? (int)(info.size() / 1000000) : 0;
}
