// Holds every worker of the shared thread pool in a task of its own until
// released, so that a test can post work and change the world before any of
// it runs. Work posted to the pool while it is held waits in its queue.
#pragma once

#include "keldo/ext/bst/asio/io_service_context.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace keldo::test
{

class Held_pool
{
  public:
    Held_pool() : pool_(ext::bst::asio::Io_service_context::instance()), state_(std::make_shared<State>())
    {
        workers_ = pool_->thread_count();
        for (std::uint32_t i = 0; i < workers_; ++i)
            boost::asio::post(*pool_->io_service(),
                              [state = state_]
                              {
                                  std::unique_lock<std::mutex> lock(state->mutex);
                                  ++state->holding;
                                  state->changed.notify_all();
                                  state->changed.wait(lock, [&] { return state->released; });
                              });
        std::unique_lock<std::mutex> lock(state_->mutex);
        held_ = state_->changed.wait_for(lock, std::chrono::seconds(10),
                                         [&] { return state_->holding == workers_; });
    }
    ~Held_pool() { release(); }
    Held_pool(const Held_pool&) = delete;
    Held_pool& operator=(const Held_pool&) = delete;

    // Whether every worker is held (false when some were busy elsewhere).
    bool held() const { return held_; }

    void release()
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

  private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint32_t holding = 0;
        bool released = false;
    };

    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    std::shared_ptr<State> state_;
    std::uint32_t workers_ = 0;
    bool held_ = false;
};

} // namespace keldo::test
