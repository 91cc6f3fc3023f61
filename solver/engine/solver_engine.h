// SolverEngine: the plate solver's non-visual core. Owns the list of the seven
// index files, runs one solve or one index download at a time on Qt's global
// thread pool and reports to the GUI thread through its signals.
#ifndef ZEL_SOLVER_ENGINE_H
#define ZEL_SOLVER_ENGINE_H

#include "solver_records.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <vector>

class SolverEngine : public QObject {
	Q_OBJECT

public:
	struct SolveResult {
		bool solved = false;
		SolverSolution solution = indigo_solver_default_solution();
		QString message;
	};

	explicit SolverEngine(QObject *parent = nullptr);
	~SolverEngine() override;

	// Starts a solve of the bytes of an image file; extension with its dot.
	// False, starting nothing, while a solve or a download runs.
	bool solve(const unsigned char *data, qint64 size, const QString &extension, const SolverHints &hints);
	// Asks a running solve and a running download to stop.
	void abort();
	void set_index_used(const QString &id, bool used);
	// Ignored while solving; installs or removes files to match.
	void set_index_wanted(const QString &id, bool wanted);
	bool has_usable_index() const;
	QString download_name() const;
	int downloaded_mb() const;
	void start_download(SolverIndex &index);
	QString index_path(float scale) const;
	bool index_installed(float scale) const;
	QString index_label(int number, bool with_size) const;
	void refresh_indexes();
	void sync_indexes();
	bool load_cached_index(const char *path);
	void unload_index();
	void drop_missing_wanted();
	// Whether the kept index is the file at path.
	bool is_loaded_index(const QString &path) const;

	// Owned by the GUI thread; read directly by the window.
	QString folder;
	QVector<SolverIndex> indexes;
	bool is_downloading = false;
	std::atomic<bool> download_abort { false };
	bool abort_requested = false;
	bool last_change_failed = false;
	bool is_solving = false;
	std::atomic<bool> solve_abort { false };
	QString download_part_path;
	QString download_url;
	float download_scale = 0;
	int download_total_mb = 0;
	QFutureWatcher<QString> *download_watcher;
	QFutureWatcher<SolveResult> *solve_watcher;
	// The one index file kept mapped between solves; used by the solve task
	// while a solve runs, by the GUI thread otherwise.
	SolverIndexCache loaded_index;

signals:
	void indexes_changed();
	void message_received(QString message);
	void solve_finished(bool solved, SolverSolution solution, QString message);

private slots:
	void handle_solve_result();
	void handle_download_result();

private:
	SolveResult run_solve(const std::vector<uint8_t> &bytes, const QByteArray &extension, const SolverHints &hints, const QVector<float> &scales);
	QString run_download(const QByteArray &folder, float scale);
	SolverIndex *find_index(const QString &id);
};

#endif
