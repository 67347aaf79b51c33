#include "keldo/lyr/prs/runnable/filewriter_source_adapter.h"

#include "keldo/cmp/msg/base_type_holder.h"
#include "keldo/exception.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <utility>

namespace keldo::lyr::prs::runnable
{

namespace
{
namespace pt = boost::posix_time;
using Reader_time = util::rec::Recording_location_reader::Time_point;

const std::string location_prefix = "keldo:/location/";
const std::string stem_key = "filename_stem";
// The one recording directory of the location to read; "*" or none: every
// directory directly inside it.
const std::string directory_key = "recording_directory";
// The reader's look-ahead for one buffer fill.
constexpr std::chrono::microseconds reader_duration(200000);
// No pause between two messages lasts longer, whatever their recorded gap.
constexpr std::int64_t longest_pause_us = 1000000;

const pt::ptime& epoch()
{
    static const pt::ptime value(boost::gregorian::date(1970, 1, 1));
    return value;
}

pt::ptime to_ptime(std::int64_t micros)
{
    return epoch() + pt::microseconds(micros);
}

std::int64_t to_micros(const pt::ptime& time)
{
    return (time - epoch()).total_microseconds();
}

Clock_info initial_clock()
{
    Clock_info info;
    info.time = pt::ptime(pt::not_a_date_time);
    info.step = pt::time_duration(0, 0, 0);
    return info;
}
} // namespace

bool Filewriter_source_adapter::is_recording_location_entry(const Entry& entry)
{
    return prs::is_recording_location_entry(entry);
}

Filewriter_source_adapter::Filewriter_source_adapter(const Entry& entry)
    : entry_(entry), current_(initial_clock()), pending_(initial_clock())
{
    if (is_recording_location_entry(entry_))
    {
        folder_ = entry_.url().substr(location_prefix.size());
        for (const auto& option : entry_.options())
        {
            if (option.has_key() && option.key() == stem_key && option.has_value())
                stem_ = option.value();
            if (option.has_key() && option.key() == directory_key && option.has_value())
                directory_ = option.value() == "*" ? std::nullopt : std::optional<std::string>(option.value());
        }
    }
    {
        auto tree = document()->write();
        add(*tree, Document_key::endpoint_url, entry_.url());
        add(*tree, Document_key::endpoint_name, entry_.name());
        add(*tree, Document_key::category_entry, "disksource");
        add(*tree, Document_key::weight, "20");
        Document_tree no_input;
        no_input.put("no", "input");
        append_element(*tree, key(Document_key::query), std::move(no_input));
        tree->put("recording.folder", folder_);
        tree->put("recording.filename", stem_);
        id_ = get_optional(*tree, Document_key::ids_id).value_or("Filewriter_source_adapter::unkwown id");
    }
}

Filewriter_source_adapter::~Filewriter_source_adapter()
{
    {
        const std::lock_guard<std::mutex> lock(wake_mutex_);
        running_ = false;
    }
    wake_.notify_all();
}

std::shared_ptr<Filewriter_source_adapter::Reader_holder> Filewriter_source_adapter::reader() const
{
    const std::lock_guard<std::mutex> lock(reader_mutex_);
    return reader_;
}

void Filewriter_source_adapter::open_recording()
{
    auto holder = std::make_shared<Reader_holder>(std::in_place, std::filesystem::path(folder_),
                                                  directory_ ? std::optional<std::filesystem::path>(*directory_)
                                                             : std::nullopt,
                                                  std::filesystem::path(stem_), reader_duration);
    const std::lock_guard<std::mutex> lock(reader_mutex_);
    reader_ = std::move(holder);
}

void Filewriter_source_adapter::emit_message(std::shared_ptr<pb::container::v1::BaseType> message)
{
    if (!message)
        throw Invalid_pointer();
    Source_push<Safe_message>::emit(cmp::msg::make_base_type_holder(std::move(message)));
}

// The reader is changed by every call (scan, seek, read), so each use takes
// the holder's exclusive lock, also for intervals(), which runs on another
// thread than the playback.
void Filewriter_source_adapter::emit_preview(std::size_t count)
{
    const auto holder = reader();
    if (!holder)
        return;
    std::vector<std::shared_ptr<pb::container::v1::BaseType>> preview;
    {
        auto reader = holder->write();
        auto& location = reader->reader();
        location.scan();
        const auto span = location.time_span();
        if (!span || !location.seek(span->first))
        {
            location.close();
            return;
        }
        while (preview.size() < count)
        {
            auto message = location.next();
            if (!message)
                break;
            preview.push_back(std::move(message));
        }
        if (preview.size() == count)
            location.close();
    }
    for (auto& message : preview)
        if (unmuted_)
            emit_message(std::move(message));
}

void Filewriter_source_adapter::refill_ring()
{
    const auto holder = reader();
    if (!holder)
        return;
    auto reader = holder->write();
    while (ring_.size() < ring_capacity)
    {
        auto [time, message] = reader->reader().next_with_time();
        if (!message || !time)
            return;
        ring_.push_back({to_ptime(time->time_since_epoch().count()), std::move(message)});
    }
}

std::optional<std::chrono::steady_clock::time_point>
Filewriter_source_adapter::due_time(pt::ptime time, const Clock_info& clock) const
{
    const pt::time_duration gap = time - clock.time;
    if (gap.is_special() || clock.speed_numerator == 0)
        return std::nullopt;
    // In microseconds: (gap × denominator) ÷ numerator, held to the longest
    // pause before it could overflow.
    const std::int64_t gap_us = gap.total_microseconds();
    const std::int64_t numerator = clock.speed_numerator;
    const std::int64_t denominator = clock.speed_denominator;
    std::int64_t wait_us = 0;
    if (gap_us > 0)
    {
        const long double scaled = static_cast<long double>(gap_us) * denominator / numerator;
        wait_us = scaled > longest_pause_us ? longest_pause_us : static_cast<std::int64_t>(scaled);
    }
    if (wait_us < 0)
        wait_us = 0;
    return std::chrono::steady_clock::now() + std::chrono::microseconds(wait_us);
}

void Filewriter_source_adapter::start()
{
    // Running from the outset, so that a stop during the preview ends the loop.
    {
        const std::lock_guard<std::mutex> lock(wake_mutex_);
        running_ = true;
    }
    open_recording();
    emit_preview(preview_count);

    std::unique_lock<std::mutex> lock(wake_mutex_);
    while (running_)
    {
        if (clock_changed_)
        {
            clock_changed_ = false;
            std::swap(current_, pending_);
        }
        if (seek_requested_)
        {
            current_.time = seek_target_;
            seek_requested_ = false;
            const pt::ptime target = current_.time;
            lock.unlock();
            bool sought = false;
            if (const auto holder = reader(); holder && !target.is_special())
            {
                auto reader = holder->write();
                sought = reader->reader().seek(Reader_time(std::chrono::microseconds(to_micros(target))));
            }
            if (sought)
            {
                ring_.clear();
                refill_ring();
            }
            lock.lock();
            continue;
        }

        const Clock_info clock = current_;
        lock.unlock();

        while (!ring_.empty() && !clock.time.is_special() && ring_.front().time <= clock.time)
        {
            auto message = std::move(ring_.front().message);
            ring_.pop_front();
            if (unmuted_)
                emit_message(std::move(message));
        }
        std::optional<std::chrono::steady_clock::time_point> due;
        if (clock.speed_numerator != 0 && !ring_.empty())
            due = due_time(ring_.front().time, clock);
        if (ring_.size() < ring_capacity)
            refill_ring();
        if (clock.speed_numerator != 0 && !due && !ring_.empty())
            due = due_time(ring_.front().time, clock);

        lock.lock();
        if (!running_)
            break;
        // A due time always ends in a sleep of at most a second, also on a
        // pass that emitted nothing (the first after a clock change or a
        // seek), so that no recorded gap pauses the playback for longer.
        if (due && !ring_.empty())
        {
            const pt::ptime next = ring_.front().time;
            // Stop, a seek or a new clock value ends the sleep early.
            if (!wake_.wait_until(lock, *due, [&] { return !running_ || seek_requested_ || clock_changed_; }))
                current_.time = next;
        }
        else if (!clock_changed_ && !seek_requested_)
            wake_.wait(lock);
    }
}

void Filewriter_source_adapter::stop()
{
    {
        const std::lock_guard<std::mutex> lock(wake_mutex_);
        running_ = false;
    }
    wake_.notify_all();
}

void Filewriter_source_adapter::seek(Time time)
{
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    const std::lock_guard<std::mutex> lock(wake_mutex_);
    seek_target_ = to_ptime(micros);
    seek_requested_ = true;
}

std::vector<Seekable::Interval> Filewriter_source_adapter::intervals()
{
    std::vector<Interval> result;
    const auto holder = reader();
    if (!holder)
        return result;
    auto reader = holder->write();
    reader->reader().scan();
    for (const auto& span : reader->reader().time_ranges())
        result.push_back({Time(span.first.time_since_epoch()), Time(span.second.time_since_epoch())});
    return result;
}

void Filewriter_source_adapter::push(Source_push<Clock_info>*, const Clock_info& value)
{
    {
        const std::lock_guard<std::mutex> lock(wake_mutex_);
        if (value.ticks != 0)
            current_.time = value.time;
        else
        {
            pending_ = value;
            clock_changed_ = true;
        }
    }
    wake_.notify_all();
}

} // namespace keldo::lyr::prs::runnable
