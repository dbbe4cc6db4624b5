// A few helper threads, made on first need and kept, that take the work in
// small runs from a shared counter.
#include "process/shared_work.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrane::platform {

namespace {

// Eight lanes in all: the kernel answers for different processes in
// parallel, but every descriptor opened goes through our one table, and
// past that many lanes its lock takes over.
constexpr unsigned kMostHelpers = 7;
// Items taken at a time: enough to keep the counter cold.
constexpr size_t kRun = 32;

class Helpers {
public:
    // Kept until the process ends: helpers blocked on the condition at exit
    // would otherwise be waiting on an object already destroyed.
    static Helpers& instance()
    {
        static Helpers* helpers = new Helpers();
        return *helpers;
    }

    void prepare()
    {
        std::lock_guard serial(serial_);
        start();
    }

    void run(size_t count, const std::function<void(size_t)>& work)
    {
        std::lock_guard serial(serial_);
        start();
        if (threads_.empty() || getpid() != owner_) {
            for (size_t i = 0; i < count; ++i)
                work(i);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            work_ = &work;
            count_ = count;
            next_.store(0);
            ++generation_;
        }
        wake_.notify_all();
        take_share(work, count);
        // A helper that wakes only now finds nothing to join; those that
        // joined are waited for, as they may still be on their last items.
        std::unique_lock lock(mutex_);
        work_ = nullptr;
        done_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    Helpers() = default;

    void start()
    {
        if (started_)
            return;
        started_ = true;
        owner_ = getpid();
        unsigned cores = std::thread::hardware_concurrency();
        unsigned helpers = cores > 1 ? std::min(kMostHelpers, cores - 1) : 0;
        for (unsigned i = 0; i < helpers; ++i)
            threads_.emplace_back([this] { serve(); });
    }

    void take_share(const std::function<void(size_t)>& work, size_t count)
    {
        for (;;) {
            size_t first = next_.fetch_add(kRun);
            if (first >= count)
                return;
            for (size_t i = first; i < std::min(count, first + kRun); ++i)
                work(i);
        }
    }

    void serve()
    {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(size_t)>* work;
            size_t count;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (!work_)
                    continue;
                work = work_;
                count = count_;
                ++busy_;
            }
            take_share(*work, count);
            std::lock_guard lock(mutex_);
            if (--busy_ == 0)
                done_.notify_one();
        }
    }

    std::mutex serial_; // one piece of work at a time
    std::mutex mutex_;  // guards what follows, down to generation_
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(size_t)>* work_ = nullptr;
    size_t count_ = 0;
    size_t busy_ = 0; // helpers at work
    uint64_t generation_ = 0;
    std::atomic<size_t> next_ { 0 };
    bool started_ = false;
    pid_t owner_ = 0;
    std::vector<std::thread> threads_;
};

} // namespace

void for_each_shared(size_t count, size_t share_from, const std::function<void(size_t)>& work)
{
    if (count < share_from) {
        for (size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    Helpers::instance().run(count, work);
}

void prepare_shared_work() { Helpers::instance().prepare(); }

} // namespace veltrane::platform
