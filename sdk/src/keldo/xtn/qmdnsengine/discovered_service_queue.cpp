#include "keldo/xtn/qmdnsengine/discovered_service_queue.h"

#include "keldo/log/logger.h"

namespace keldo::xtn::qmdnsengine
{

bool Discovered_service_queue::push(const Discovered_service_record& record)
{
    log::Log_record_header header(log::Severity::Warning);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (records_.size() < max_records) {
            records_.push_back(record);
            return true;
        }
        log::apply_log_throttle(header, full_throttle_);
    }
    log::log_message(header, "QMdnsEngine extension: discovered-service queue full (" +
                                 std::to_string(max_records) + " records), dropped " + record.url);
    return false;
}

std::optional<Discovered_service_record> Discovered_service_queue::pop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (records_.empty())
        return std::nullopt;
    Discovered_service_record record = std::move(records_.front());
    records_.pop_front();
    return record;
}

std::size_t Discovered_service_queue::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

} // namespace keldo::xtn::qmdnsengine
