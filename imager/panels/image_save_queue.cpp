// Image save queue: the writer thread and its jobs.
#include "image_save_queue.h"

// With use_template, the name comes from expanding the template with the job's snapshot, time,
// folder and extension, and the period letter comes from file_name_period of the same time;
// otherwise base is used with 'r'. write_image_file fills the result's path and error through
// pointers.
image_save_result save_image(const image_save_job &job) {
	image_save_result result;
	QString name = job.base;
	char period = 'r';
	if (job.use_template) {
		name = expand_file_name_template(job.file_template, job.snapshot, job.now, job.folder, job.extension);
		period = file_name_period(job.now);
	}
	result.written = write_image_file(job.folder, name, period, job.extension, job.data, job.size, &result.path, &result.error);
	return result;
}

image_save_queue::~image_save_queue() {
	{
		std::lock_guard<std::mutex> guard(m_mutex);
		// The stop flag is set under the mutex so the writer cannot check it and then sleep
		// through the notify. run returns only when the deque is empty, so every queued entry is
		// still run before join returns.
		m_stop = true;
	}
	m_changed.notify_all();
	if (m_thread.joinable())
		m_thread.join();
}

void image_save_queue::push(image_save_job job, done_function done) {
	std::lock_guard<std::mutex> guard(m_mutex);
	m_jobs.push_back({ std::move(job), std::move(done), nullptr });
	// The writer starts on the first push, under the lock, so two pushes cannot both start a
	// thread.
	if (!m_thread.joinable())
		m_thread = std::thread([this]() { run(); });
	m_changed.notify_all();
}

void image_save_queue::push_work(std::function<void()> work) {
	std::lock_guard<std::mutex> guard(m_mutex);
	m_jobs.push_back({ image_save_job(), nullptr, std::move(work) });
	if (!m_thread.joinable())
		m_thread = std::thread([this]() { run(); });
	m_changed.notify_all();
}

void image_save_queue::wait() {
	std::unique_lock<std::mutex> lock(m_mutex);
	m_changed.wait(lock, [this]() { return m_jobs.empty() && m_writing == 0; });
}

int image_save_queue::pending() {
	std::lock_guard<std::mutex> guard(m_mutex);
	return (int)m_jobs.size() + m_writing;
}

// Jobs in order until stopped with nothing left to write.
void image_save_queue::run() {
	std::unique_lock<std::mutex> lock(m_mutex);
	for (;;) {
		m_changed.wait(lock, [this]() { return m_stop || !m_jobs.empty(); });
		if (m_jobs.empty())
			return;
		auto next = std::move(m_jobs.front());
		m_jobs.pop_front();
		// The taken entry is counted in m_writing while the lock is released, so wait and pending
		// still see it as unfinished.
		m_writing++;
		lock.unlock();
		if (next.work) {
			next.work();
			next.work = nullptr;
		} else {
			image_save_result result = save_image(next.job);
			if (next.done)
				next.done(result);
			// The data are released only after the callback has run.
			next.job.owner.reset();
		}
		lock.lock();
		m_writing--;
		m_changed.notify_all();
	}
}
