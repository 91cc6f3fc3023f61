#include "remote_transfer.h"

#include "sync_utils.h"

bool remote_transfer::start(const QList<remote_entry> &entries) {
	if (entries.isEmpty())
		return false;
	m_queue = entries;
	m_taken = false;
	m_done = 0;
	m_total = entries.size();
	return true;
}

bool remote_transfer::cancel() {
	bool was = running();
	m_queue.clear();
	m_taken = false;
	return was;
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
