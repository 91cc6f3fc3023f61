// The transfer of image files kept on the server, one file at a time: the
// cleanup's server copies, each checked against its local twin before it is
// removed, and the files to download. Screen-free: the window requests,
// saves, compares, deletes and keeps the timer; this decides what an arrival
// is and what comes next.
#ifndef ZEL_REMOTE_TRANSFER_H
#define ZEL_REMOTE_TRANSFER_H

#include <stddef.h>

#include <QList>
#include <QString>
#include <QStringList>

struct remote_entry {
	QString name;   // the remote file name
	QString local;  // empty: download it; else the local twin to check it against
};

enum remote_arrival {
	ARRIVAL_IDLE,   // nothing asked for (never started, or cancelled)
	ARRIVAL_STALE,  // not the file asked for (its digest differs): dropped
	ARRIVAL_SAVE,   // the file asked for, to save
	ARRIVAL_CHECK,  // the file asked for, to compare with its local twin
};

class remote_transfer {
public:
	// The cleanup's entries (with a local twin) not queued yet go before the
	// downloads still waiting; the number added.
	int add_checks(const QList<remote_entry> &entries);
	// Entries to download not queued yet go last; the number added.
	int add_downloads(const QList<remote_entry> &entries);
	// Drops every download, the one in flight too; the cleanup goes on.
	// True when the entry in flight was dropped (the next one is to be asked for).
	bool cancel_downloads();
	bool running() const { return !m_queue.isEmpty(); }
	// Whether a download is queued.
	bool downloading() const;
	// The entry asked for; an empty name when none.
	remote_entry current() const;
	// Entries ended, and entries ended or queued (cancelled ones not counted),
	// since the transfer last started.
	int done() const { return m_done; }
	int total() const { return m_total; }
	// Each request gets a new number; a time limit set for an older one is void.
	int request_number() const { return m_request; }
	void requested() { m_request++; }
	// What arriving data is: the agent's digest in the name asked for must be
	// the MD5 of the data's first 4096 bytes. Once the current file is taken,
	// another copy of it is stale.
	remote_arrival arrival(const void *data, size_t size) const;
	// The file asked for arrived and is being saved or compared: its time
	// limit is void; the number returned names that work.
	int take() {
		m_taken = true;
		return ++m_request;
	}
	// Whether the work named by this number is the current entry's.
	bool is_current(int work) const { return running() && m_taken && m_request == work; }
	// The current entry ends (saved, compared, failed or timed out): the next
	// entry's name, empty when the queue is done.
	QString advance();

private:
	bool queued(const QString &name) const;
	// Starts the counts over when nothing runs.
	void starting();
	QList<remote_entry> m_queue;
	int m_done = 0;
	int m_total = 0;
	int m_request = 0;
	bool m_taken = false;
};

// The saving or comparing of one arrived file, done off the GUI thread and
// finished on it.
struct remote_work {
	int number = 0;              // from take()
	remote_entry entry;
	QString agent;
	bool check = false;          // compare with entry.local, else save
	bool keep_on_server = false;
	bool written = false;        // saved (not check)
	bool verified = false;       // the local file is the server's, whole
	QString path;                // saved, or tried
};

// A server copy is removed only when the local copy was written or found and
// then verified whole against the server's bytes, and copies are not kept.
bool remove_server_copy(bool verified, bool keep_on_server);


#endif
