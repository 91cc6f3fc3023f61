/*
 * Keeps the queue of server files, the front entry being the one asked for, with counts of entries
 * ended and queued since the queue was last empty. Checks, which have a local twin, sit after the
 * front and ahead of the waiting downloads. m_taken marks that the front file has arrived, so any
 * further copy of it is stale. advance drops the front entry together with any later entry of the
 * same name.
 */
#include "remote_transfer.h"

#include "sync_utils.h"

bool remote_transfer::queued(const QString &name) const {
	for (const remote_entry &entry : m_queue)
		if (entry.name == name)
			return true;
	return false;
}

void remote_transfer::starting() {
	if (running())
		return;
	m_taken = false;
	m_done = 0;
	m_total = 0;
}

// Example: with queue [D1 in flight, C1, D2], at skips index 0, passes C1 and inserts the new
// checks at index 2, ahead of D2.
int remote_transfer::add_checks(const QList<remote_entry> &entries) {
	starting();
	// After the entry in flight and the checks before, ahead of the downloads.
	int at = running() ? 1 : 0;
	while (at < m_queue.size() && !m_queue[at].local.isEmpty())
		at++;
	int added = 0;
	for (const remote_entry &entry : entries) {
		if (entry.local.isEmpty() || queued(entry.name))
			continue;
		m_queue.insert(at++, entry);
		added++;
	}
	m_total += added;
	return added;
}

int remote_transfer::add_downloads(const QList<remote_entry> &entries) {
	starting();
	int added = 0;
	for (const remote_entry &entry : entries) {
		if (!entry.local.isEmpty() || queued(entry.name))
			continue;
		m_queue.append(entry);
		added++;
	}
	m_total += added;
	return added;
}

bool remote_transfer::downloading() const {
	for (const remote_entry &entry : m_queue)
		if (entry.local.isEmpty())
			return true;
	return false;
}

bool remote_transfer::cancel_downloads() {
	// Each removed download also leaves m_total, so the bar's total stops counting cancelled
	// files.
	const bool in_flight = running() && m_queue.first().local.isEmpty();
	for (int i = m_queue.size() - 1; i >= 0; i--) {
		if (m_queue[i].local.isEmpty()) {
			m_queue.removeAt(i);
			m_total--;
		}
	}
	if (in_flight)
		m_taken = false;
	return in_flight;
}

remote_entry remote_transfer::current() const {
	return m_queue.isEmpty() ? remote_entry() : m_queue.first();
}

remote_arrival remote_transfer::arrival(const void *data, size_t size) const {
	if (m_queue.isEmpty())
		return ARRIVAL_IDLE;
	if (m_taken)
		return ARRIVAL_STALE;
	const remote_entry &entry = m_queue.first();
	QString digest = remote_name_digest(entry.name);
	// A digest that is not 32 characters long, or that differs from the MD5 of the data's start,
	// makes the data stale.
	if (!data || digest.size() != 32 || md5_partial_of(data, size) != digest)
		return ARRIVAL_STALE;
	return entry.local.isEmpty() ? ARRIVAL_SAVE : ARRIVAL_CHECK;
}

QString remote_transfer::advance() {
	if (m_queue.isEmpty())
		return QString();
	m_taken = false;
	QString name = m_queue.takeFirst().name;
	for (int i = m_queue.size() - 1; i >= 0; i--)
		if (m_queue[i].name == name)
			m_queue.removeAt(i);
	m_done++;
	return m_queue.isEmpty() ? QString() : m_queue.first().name;
}

bool remove_server_copy(bool verified, bool keep_on_server) {
	return verified && !keep_on_server;
}
