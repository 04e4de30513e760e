#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

// The thread of a background job: a std::jthread (destroying or replacing it
// asks it to stop and joins it) that also tells when its work has returned,
// so that the program's end can wait for it until a deadline, and no longer.
class JobThread
{
public:
    using Clock = std::chrono::steady_clock;

    JobThread() = default;
    explicit JobThread(std::function<void(std::stop_token)> work)
        : m_done(std::make_shared<Done>()),
          m_thread([done = m_done, work = std::move(work)](std::stop_token stop) {
              // Set however the work ends; an exception that escapes it ends
              // the process anyway.
              struct Finished
              {
                  Done &done;
                  ~Finished()
                  {
                      {
                          std::lock_guard lock(done.mutex);
                          done.finished = true;
                      }
                      done.changed.notify_all();
                  }
              } finished{*done};
              work(stop);
          })
    {
    }

    bool joinable() const { return m_thread.joinable(); }
    void requestStop() { m_thread.request_stop(); }
    void join() { m_thread.join(); }
    // Waits until the work has returned or the deadline has passed; true
    // when it has returned (a join then returns at once) or none was started.
    bool waitUntil(Clock::time_point deadline) const
    {
        if (!m_done)
            return true;
        std::unique_lock lock(m_done->mutex);
        return m_done->changed.wait_until(lock, deadline, [this] { return m_done->finished; });
    }

private:
    struct Done
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
    };
    // Declared before the thread, which is joined first when both go.
    std::shared_ptr<Done> m_done;
    std::jthread m_thread;
};
