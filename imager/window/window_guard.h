// The way back to the window for pool tasks that may outlive it: a call posted
// to the window's thread while the window lives, nothing once it has closed.
// A task keeps the guard by shared pointer; the window's address it may hold
// (target) is used only inside the calls the guard posts.
#ifndef ZEL_WINDOW_GUARD_H
#define ZEL_WINDOW_GUARD_H

#include <atomic>
#include <functional>
#include <mutex>

class QObject;

class window_guard {
public:
	explicit window_guard(QObject *window) : m_target(window) {}
	// Any thread: queues fn to run on the window's thread; false (fn dropped)
	// once the window has closed. A call queued before the close and not yet
	// run goes with the window.
	bool post(std::function<void()> fn);
	// The window's destructor, first of all: nothing is posted from now on,
	// and tasks that wait for the window stop waiting.
	void close();
	bool closed() const { return m_closed.load(); }
	// The window, for the calls posted to it; never read through elsewhere.
	QObject *target() const { return m_target; }

private:
	QObject *const m_target;
	std::mutex m_mutex;
	std::atomic<bool> m_closed{ false };
};

#endif
