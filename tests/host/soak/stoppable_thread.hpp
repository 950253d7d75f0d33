#pragma once

#include <atomic>
#include <thread>
#include <utility>

namespace ombrithal::soak {

// A thread running a loop for as long as the object lives: the body is handed the stop flag to poll, and the
// destructor raises it and joins.
class StoppableThread {
  public:
    template <class Body>
    explicit StoppableThread(Body body)
        : mThread([this, body = std::move(body)]() mutable { body(mStop); }) {}
    ~StoppableThread() {
        mStop.store(true, std::memory_order_relaxed);
        mThread.join();
    }
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;

  private:
    std::atomic<bool> mStop{false};  // before the thread, which reads it
    std::thread mThread;
};

}  // namespace ombrithal::soak
