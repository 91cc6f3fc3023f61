// Image save queue: the one writer thread that saves kept frames, off the
// GUI thread, one at a time in the order they were queued, so the file-name
// template's sequential index follows the order the frames arrived. A job
// carries everything its name is built from (the capture snapshot of its
// download, the template, the time of arrival) and holds its data until
// written; the result goes to the job's callback on the writer thread.
#ifndef ZEL_IMAGE_SAVE_QUEUE_H
#define ZEL_IMAGE_SAVE_QUEUE_H

#include <stddef.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QDateTime>
#include <QString>

#include "file_name_template.h"

struct image_save_job {
	std::shared_ptr<const void> owner;  // keeps data alive until written
	const void *data = nullptr;
	size_t size = 0;
	QString folder;
	QString extension;                  // safe, with its dot
	bool use_template = true;
	QString file_template;              // use_template: empty means the default
	capture_values snapshot;            // use_template
	QDateTime now;                      // use_template: the time of the save
	QString base;                       // without template: the name before "_r"
};

struct image_save_result {
	bool written = false;
	QString path;   // written, or tried
	QString error;  // why not, when not written
};

// Expands the name and writes the file (what the writer does for a job).
image_save_result save_image(const image_save_job &job);

class image_save_queue {
public:
	typedef std::function<void(const image_save_result &)> done_function;
	image_save_queue() = default;
	// Writes what is queued, then stops.
	~image_save_queue();
	image_save_queue(const image_save_queue &) = delete;
	image_save_queue &operator=(const image_save_queue &) = delete;
	// Queues a job; done runs on the writer thread once it is written or not.
	void push(image_save_job job, done_function done);
	// Queues other file work, run on the writer thread in the same order.
	void push_work(std::function<void()> work);
	// Returns when every job queued so far is done.
	void wait();
	// Jobs queued or being written.
	int pending();

private:
	void run();
	std::mutex m_mutex;
	std::condition_variable m_changed;
	struct entry {
		image_save_job job;
		done_function done;
		std::function<void()> work;   // set: run instead of writing job
	};
	std::deque<entry> m_jobs;
	int m_writing = 0;
	bool m_stop = false;
	std::thread m_thread;
};

#endif
