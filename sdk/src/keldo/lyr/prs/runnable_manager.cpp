#include "keldo/lyr/prs/runnable_manager.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/bst/asio/io_service_runnable_runner.h"
#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message.h"

namespace keldo::lyr::prs
{

Runnable_manager::Runnable_manager(std::shared_ptr<Clock> clock)
    : pool_(ext::bst::asio::Io_service_context::instance()), clock_(std::move(clock))
{
    add(clock_);
}

Runnable_manager::~Runnable_manager()
{
    connection_ = {};
    stop_all();
}

void Runnable_manager::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Runnable_manager> self = shared_from_this();
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::command, msg::types::runnable, msg::types::unregister});
}

void Runnable_manager::on_message(const msg::Message_ptr& message)
{
    switch (message->type)
    {
    case msg::types::command:
        on_command(msg::payload<int>(*message));
        break;
    case msg::types::runnable:
    {
        const auto& adapter = msg::payload<std::shared_ptr<Adapter>>(*message);
        if (adapter && traced(adapter->document_handle()))
            trace(adapter->document_handle(), "Runnable_manager");
        add(adapter);
        break;
    }
    case msg::types::unregister:
        purge();
        break;
    default:
        break;
    }
}

void Runnable_manager::add(const std::shared_ptr<run::Runnable>& runnable)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{runnable, nullptr, not_started});
    start(entries_.back());
}

void Runnable_manager::start(Entry& entry)
{
    if (entry.state == started)
        return;
    if (!pool_)
        throw Invalid_pointer();
    const auto runnable = entry.runnable.lock();
    if (!runnable)
        return;
    entry.state = started;
    // The runner and its pool job share one handle, which holds the runnable
    // once: an unheld runnable then has exactly one owner, whatever copies
    // the runner keeps while it runs.
    std::shared_ptr<run::Runnable> handle(runnable.get(), [keep = runnable](run::Runnable*) {});
    entry.runner =
        ext::bst::asio::make_io_service_runner(pool_, std::move(handle), ext::bst::asio::start_on_worker);
}

void Runnable_manager::on_command(int command)
{
    if (command == msg::commands::stop)
        stop_all();
    else if (command == msg::commands::created)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : entries_)
            if (entry.state == not_started)
                start(entry);
    }
}

void Runnable_manager::stop_all()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : entries_)
        entry.runner.reset();
    entries_.clear();
}

void Runnable_manager::purge()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();)
    {
        if (it->runnable.use_count() <= 1)
            it = entries_.erase(it);
        else
            ++it;
    }
}

std::vector<int> Runnable_manager::states() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> states;
    for (const auto& entry : entries_)
        states.push_back(entry.state);
    return states;
}

} // namespace keldo::lyr::prs
