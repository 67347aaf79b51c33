#include "keldo/xtn/qmdnsengine/discovered_service_queue.h"

#include "keldo/log/logger.h"

namespace keldo::xtn::qmdnsengine
{

bool Discovered_service_queue::push(const Discovered_service_record& record)
{
    log::Log_record_header header(log::Severity::Warning);
    std::optional<std::string> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (records_.size() >= max_records)
        {
            dropped = std::move(records_.front().url);
            records_.pop_front();
            log::apply_log_throttle(header, full_throttle_);
        }
        records_.push_back(record);
        if (!dropped)
            return true;
    }
    log::log_message(header, "QMdnsEngine extension: discovered-service queue full (" +
                                 std::to_string(max_records) + " records), dropped " + *dropped);
    return false;
}

std::optional<Discovered_service_record> Discovered_service_queue::pop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (records_.empty())
        return std::nullopt;
    const bool newest = newest_next_;
    newest_next_ = !newest_next_;
    Discovered_service_record record = std::move(newest ? records_.back() : records_.front());
    if (newest)
        records_.pop_back();
    else
        records_.pop_front();
    return record;
}

std::size_t Discovered_service_queue::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

} // namespace keldo::xtn::qmdnsengine
