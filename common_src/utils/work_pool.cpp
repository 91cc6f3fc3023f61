// The shared worker pool: a queue of jobs whose parts are claimed one at a time
// by the pool's threads and by the job's caller.
#include "work_pool.h"

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "utils.h"

bool (*work_pool_start_hook)(int index) = nullptr;

namespace {

struct parts_job {
	const std::function<void(int, uint64_t, uint64_t)> *fn;
	uint64_t count;
	int parts;
	int claimed = 0;   // parts handed out; guarded by the pool's mutex
	int done = 0;      // parts finished; guarded by the pool's mutex
	std::exception_ptr failure;
};

struct work_pool {
	std::mutex mutex;
	std::condition_variable work;       // a job was queued, or the pool stops
	std::condition_variable finished;   // a job's last part is done
	std::deque<parts_job *> jobs;       // jobs with parts left to claim
	std::vector<std::thread> threads;
	bool stopping = false;
	pid_t pid = 0;
};

thread_local bool pool_thread = false;
std::mutex pool_guard;
work_pool *shared_pool = nullptr;   // kept for the life of the process

// Hands out the next part of job; takes the job off the queue with its last
// part. Called with the mutex held.
int claim_part(work_pool *pool, parts_job *job) {
	int index = job->claimed++;
	if (job->claimed == job->parts) {
		auto at = std::find(pool->jobs.begin(), pool->jobs.end(), job);
		if (at != pool->jobs.end())
			pool->jobs.erase(at);
	}
	return index;
}

// Runs one part without the mutex, then counts it done.
void run_part(work_pool *pool, parts_job *job, int index, std::unique_lock<std::mutex> &lock) {
	lock.unlock();
	std::exception_ptr failure;
	uint64_t begin, end;
	range_part(job->count, job->parts, index, &begin, &end);
	if (begin < end) {
		try {
			(*job->fn)(index, begin, end);
		} catch (...) {
			failure = std::current_exception();
		}
	}
	lock.lock();
	if (failure && !job->failure)
		job->failure = failure;
	if (++job->done == job->parts)
		pool->finished.notify_all();
}

void worker_main(work_pool *pool) {
	pool_thread = true;
	std::unique_lock<std::mutex> lock(pool->mutex);
	for (;;) {
		pool->work.wait(lock, [pool] { return pool->stopping || !pool->jobs.empty(); });
		if (pool->stopping)
			return;
		parts_job *job = pool->jobs.front();
		run_part(pool, job, claim_part(pool, job), lock);
	}
}

// Starts up to count threads; stops at the first that cannot start.
work_pool *start_pool(int count) {
	work_pool *pool = new work_pool;
	pool->pid = getpid();
	pool->threads.reserve(count);
	for (int i = 0; i < count; i++) {
		if (work_pool_start_hook && !work_pool_start_hook(i))
			break;
		try {
			pool->threads.emplace_back(worker_main, pool);
		} catch (const std::system_error &) {
			break;
		}
	}
	return pool;
}

// The process's pool; a child made by fork gets a new one (the parent's
// threads do not exist there).
work_pool *get_pool() {
	std::lock_guard<std::mutex> guard(pool_guard);
	if (shared_pool == nullptr || shared_pool->pid != getpid()) {
		uint32_t cores = get_number_of_cores();
		shared_pool = start_pool((int)std::min<uint32_t>(cores, 1024));
	}
	return shared_pool;
}

}

void range_part(uint64_t count, int parts, int index, uint64_t *begin, uint64_t *end) {
	if (parts < 1)
		parts = 1;
	uint64_t chunk = count / (uint64_t)parts + (count % (uint64_t)parts != 0);
	uint64_t first = count;
	if (chunk != 0 && index >= 0 && (uint64_t)index <= count / chunk)
		first = (uint64_t)index * chunk;
	*begin = std::min(first, count);
	*end = count - *begin > chunk ? *begin + chunk : count;
}

void run_parts(uint64_t count, int parts, const std::function<void(int, uint64_t, uint64_t)> &fn, const std::function<void()> &waiting) {
	if (parts < 1)
		parts = 1;
	if (count == 0)
		return;
	work_pool *pool = get_pool();
	parts_job job;
	job.fn = &fn;
	job.count = count;
	job.parts = parts;
	// A caller with a waiting step leaves its parts to the pool, unless it is
	// a pool thread itself or the pool has none.
	bool queued = !pool->threads.empty() && (parts > 1 || (waiting && !pool_thread));
	bool helps = !queued || !waiting || pool_thread;
	std::unique_lock<std::mutex> lock(pool->mutex);
	if (queued) {
		pool->jobs.push_back(&job);
		pool->work.notify_all();
	}
	while (job.done < job.parts) {
		if (helps && job.claimed < job.parts) {
			run_part(pool, &job, claim_part(pool, &job), lock);
			if (waiting) {
				lock.unlock();
				waiting();
				lock.lock();
			}
		} else if (waiting) {
			pool->finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return job.done == job.parts; });
			if (job.done < job.parts) {
				lock.unlock();
				waiting();
				lock.lock();
			}
		} else {
			pool->finished.wait(lock, [&] { return job.done == job.parts; });
		}
	}
	lock.unlock();
	if (job.failure)
		std::rethrow_exception(job.failure);
}

int work_pool_threads() {
	return (int)get_pool()->threads.size();
}

void work_pool_reset() {
	std::lock_guard<std::mutex> guard(pool_guard);
	if (shared_pool == nullptr)
		return;
	if (shared_pool->pid == getpid()) {
		{
			std::lock_guard<std::mutex> lock(shared_pool->mutex);
			shared_pool->stopping = true;
		}
		shared_pool->work.notify_all();
		for (auto &thread : shared_pool->threads)
			thread.join();
		delete shared_pool;
	}
	shared_pool = nullptr;
}
