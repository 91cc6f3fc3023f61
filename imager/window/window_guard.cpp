#include "window_guard.h"

#include <QMetaObject>
#include <QObject>

bool window_guard::post(std::function<void()> fn) {
	// Held while posting, so close() returns only when no post is under way.
	std::lock_guard<std::mutex> lock(m_mutex);
	if (m_closed)
		return false;
	QMetaObject::invokeMethod(m_target, std::move(fn), Qt::QueuedConnection);
	return true;
}

void window_guard::close() {
	std::lock_guard<std::mutex> lock(m_mutex);
	m_closed = true;
}
