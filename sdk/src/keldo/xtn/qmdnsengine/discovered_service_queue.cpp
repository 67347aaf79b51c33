/*
 * Lets one thread hand found systems to another through a bounded queue, taking the mutex for each
 * access and reporting a record pushed out by a full one.
 */
#include "keldo/xtn/qmdnsengine/discovered_service_queue.h"

#include "keldo/log/logger.h"

namespace keldo::xtn::qmdnsengine
{

bool Discovered_service_queue::push(const Discovered_service_record& record, Discovered_service_record* dropped)
{
    log::Log_record_header header(log::Severity::Warning);
    std::optional<Discovered_service_record> gave_way;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gave_way = records_.push(record.source, record);
        if (!gave_way)
            return true;
        // The throttle is shared state, so it is consulted under the mutex, but the message is
        // written after the release so that logging does not hold up the other thread.
        log::apply_log_throttle(header, full_throttle_);
    }
    log::log_message(header, "QMdnsEngine extension: discovered-service queue full (" +
                                 std::to_string(max_records) + " records), dropped " + gave_way->url);
    if (dropped)
        *dropped = std::move(*gave_way);
    return false;
}

std::optional<Discovered_service_record> Discovered_service_queue::pop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.pop();
}

std::size_t Discovered_service_queue::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

} // namespace keldo::xtn::qmdnsengine
