// Runs deliveries on a fixed set of workers of its own: blocking runnables
// that each hold one thread of the shared pool while the scheduler lives and
// take their tasks from one task queue, whose policy decides what runs next.
#pragma once

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/bst/asio/io_service_runnable_runner.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/run/runnable_runner.h"
#include "keldo/run/simple_blocking_runnable.h"
#include "keldo/util/bus/delivery.h"
#include "keldo/util/exec/task_queue.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace keldo::util::bus
{

template <typename Key, typename Task_queue_policy, std::size_t Worker_count> class Executor_message_scheduler
{
    static_assert(Worker_count > 0, "an executor without workers would never run a task");

  public:
    using Task_queue = exec::detail::Task_queue<Key, Key, Task_queue_policy>;

    static constexpr std::size_t worker_count = Worker_count;

    // The workers run before the queue opens, and until it does they wait in
    // it. Without a shared pool throws keldo::Invalid_pointer.
    Executor_message_scheduler() : pool_(ext::bst::asio::Io_service_context::instance())
    {
        if (!pool_)
            throw Invalid_pointer();
        queue_ = std::make_shared<Task_queue>();
        for (std::size_t i = 0; i < Worker_count; ++i)
        {
            auto worker = std::make_shared<run::Simple_blocking_runnable>([queue = queue_] { work(*queue); });
            workers_.push_back(worker);
            runners_.push_back(ext::bst::asio::make_io_service_runner(pool_, std::move(worker),
                                                                      ext::bst::asio::start_on_worker));
        }
        runners_.push_back(
            ext::bst::asio::make_io_service_runner(pool_, queue_, ext::bst::asio::start_on_calling_thread));
        KELDO_LOG(Debug,
                  format("Executor: %s blocking runnables are started.", std::to_string(Worker_count)));
    }

    // Ends the queue first, so that every waiting worker comes back and none
    // waits again, then stops the workers in reverse order; a worker in a
    // task finishes it first. Queued tasks that did not start are dropped.
    ~Executor_message_scheduler()
    {
        KELDO_LOG(Debug, format("Executor: Stopping %s blocking runnables...", std::to_string(Worker_count)));
        queue_->end();
        runners_.clear();
    }

    // Lets the workers go without waiting for them, for a scheduler that is
    // kept while one of its tasks may never end: the queue ends, idle workers
    // give their pool threads back at once, and a worker in a task does so
    // when the task returns. Queued tasks that did not start are dropped.
    void let_workers_go()
    {
        for (const auto& worker : workers_)
            worker->end_running();
        queue_->end();
    }

    Executor_message_scheduler(const Executor_message_scheduler&) = delete;
    Executor_message_scheduler& operator=(const Executor_message_scheduler&) = delete;

    // Queues the delivery; false when the queue refused it (closed, or the
    // policy's limit reached), and then it is lost. A receiver of the
    // immediate policy is not queued but runs in the sender's thread.
    template <typename Message, typename Signal>
    bool schedule(const Message& message, const std::shared_ptr<Signal>& receiver, const Delivery_keys& keys)
    {
        if (keys.policy == immediate_processing)
        {
            (*receiver)(message);
            return true;
        }
        // A plain struct rather than a lambda, whose copies of the const
        // arguments would be const and so not cheaply movable into the task.
        struct Delivery
        {
            Message message;
            std::shared_ptr<Signal> receiver;
            void operator()() const { (*receiver)(message); }
        };
        static_assert(Task_queue::Task::template stores_inline<Delivery>(),
                      "a queued delivery must not allocate");
        return queue_->push(Delivery{message, receiver},
                            typename Task_queue::Keys{keys.sender, keys.receiver, keys.policy});
    }

    const std::shared_ptr<Task_queue>& task_queue() const { return queue_; }

  private:
    // One run of a worker: tasks until the queue ends, each completion
    // fetching the next task under the same lock. A task's failure is logged
    // here rather than left to end the worker's loop: a lost worker would
    // never come back, and the executor would run on with fewer than its
    // workers. A finished task lets go of its message before the worker waits.
    static void work(Task_queue& queue)
    {
        for (auto taken = queue.pop(); taken; taken = queue.complete_and_pop(taken->keys))
        {
            try
            {
                taken->task();
            }
            catch (const std::exception& e)
            {
                KELDO_LOG(Error, format("Executor: exception in a task: %s", e.what()));
            }
            catch (...)
            {
                KELDO_LOG(Error, format("Executor: exception in a task: %s", "unknown exception"));
            }
            taken->task.reset();
        }
    }

    // Released in reverse: runners (queue first, then the workers), queue, pool.
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    std::shared_ptr<Task_queue> queue_;
    std::vector<std::shared_ptr<run::Simple_blocking_runnable>> workers_;
    run::Runnable_runner_list runners_;
};

} // namespace keldo::util::bus
