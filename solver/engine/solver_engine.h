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
		SolverIndexCache cache = {};   // the kept index, handed back by the task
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

	// State, read by the window on the GUI thread.
	const QString &folder() const { return m_folder; }
	const QVector<SolverIndex> &indexes() const { return m_indexes; }
	bool is_downloading() const { return m_is_downloading; }
	bool is_solving() const { return m_is_solving; }
	bool last_change_failed() const { return m_last_change_failed; }
	int download_total_mb() const { return m_download_total_mb; }
	// The one index file kept mapped between solves (empty while a solve runs).
	const SolverIndexCache &loaded_index() const { return m_loaded_index; }

signals:
	void indexes_changed();
	void message_received(QString message);
	void solve_finished(bool solved, SolverSolution solution, QString message);

private slots:
	void handle_solve_result();
	void handle_download_result();

private:
	static SolveResult run_solve(const std::vector<uint8_t> &bytes, const QByteArray &extension, const SolverHints &hints, const QVector<float> &scales,
		const QByteArray &folder, SolverIndexCache cache, std::atomic<bool> *abort);
	static QString run_download(const QByteArray &folder, float scale, std::atomic<bool> *abort);
	SolverIndex *find_index(const QString &id);

	// Owned by the GUI thread; the tasks get copies of what they need.
	QString m_folder;
	QVector<SolverIndex> m_indexes;
	bool m_is_downloading = false;
	std::atomic<bool> m_download_abort { false };
	bool m_abort_requested = false;
	bool m_last_change_failed = false;
	bool m_is_solving = false;
	std::atomic<bool> m_solve_abort { false };
	QString m_download_part_path;
	QString m_download_url;
	float m_download_scale = 0;
	int m_download_total_mb = 0;
	QFutureWatcher<QString> *m_download_watcher;
	QFutureWatcher<SolveResult> *m_solve_watcher;
	// Given to the solve task by value while a solve runs, and back with its result.
	SolverIndexCache m_loaded_index;
};

#endif
