/*
 * Serves sample reads and flushes on a worker thread that starts with the first request, and finds
 * the backend for a device link. read_sample and flush only record the request under mutex_ and
 * wake run, which calls the subclass's produce and then the callback, both without the lock. flush
 * and shutdown raise generation_; while it differs from the number noted for the read under way,
 * the waits end early and the result is dropped.
 */
#include "keldo/ext/wmf/capture_source.h"

#include "keldo/log/logger.h"

namespace keldo::ext::wmf::pimpl
{

// Too late for a subclass whose produce uses its own members, since those are destroyed before
// this runs; such a class calls shutdown in its own destructor.
Worker_capture_source::~Worker_capture_source() { shutdown(); }

void Worker_capture_source::set_callback(Capture_callback* callback)
{
    std::lock_guard lock(mutex_);
    callback_ = callback;
}

hresult Worker_capture_source::read_sample(std::size_t stream)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return codes::shut_down;
    if (stream >= stream_count())
        return codes::invalid_stream_number;
    requests_.push_back(stream);
    if (!worker_.joinable())
        worker_ = std::thread([this] { run(); });
    changed_.notify_all();
    return codes::ok;
}

hresult Worker_capture_source::flush()
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return codes::shut_down;
    requests_.clear();
    ++generation_;
    // A flag, not a count: two flushes before the worker wakes give one on_flush.
    flush_pending_ = true;
    if (!worker_.joinable())
        worker_ = std::thread([this] { run(); });
    changed_.notify_all();
    return codes::ok;
}

void Worker_capture_source::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
        changed_.notify_all();
    }
    // Joined without the lock, which the worker needs in order to see stopping_ and return. A
    // callback may call this on the worker itself, and a thread cannot join itself.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

bool Worker_capture_source::wait_until(std::chrono::steady_clock::time_point time)
{
    std::unique_lock lock(mutex_);
    return !changed_.wait_until(lock, time, [this] { return producing_generation_ != generation_; });
}

bool Worker_capture_source::wait_for_interruption()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return producing_generation_ != generation_; });
    return false;
}

bool Worker_capture_source::interrupted()
{
    std::lock_guard lock(mutex_);
    return producing_generation_ != generation_;
}

void Worker_capture_source::run()
{
    for (;;)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || flush_pending_ || !requests_.empty(); });
        if (stopping_)
            return;
        auto* callback = callback_;
        // A pending flush goes before reads, so a read asked for after the flush is served after
        // its on_flush.
        if (flush_pending_)
        {
            flush_pending_ = false;
            lock.unlock();
            if (callback)
                callback->on_flush(all_streams);
            continue;
        }
        const std::size_t stream = requests_.front();
        requests_.pop_front();
        // With both at 4, a flush during produce makes generation_ 5, and interrupted stays true
        // until the next request is taken.
        producing_generation_ = generation_;
        lock.unlock();

        Produced produced;
        try
        {
            produced = produce(stream, bytes_);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, std::string("Capture source failed: ") + e.what());
            produced = Produced{codes::ok, reader_flags::error, false, std::nullopt};
        }
        if (interrupted())
            continue; // dropped by a flush or the shutdown
        Capture_sample sample{bytes_.data(), bytes_.size(), produced.clean_point};
        if (callback)
            callback->on_read_sample(produced.status, static_cast<std::uint32_t>(stream), produced.flags, 0,
                                     produced.has_sample ? &sample : nullptr);
    }
}

std::vector<Capture_device> list_capture_devices()
{
    auto devices = list_test_cameras();
    for (auto& device : list_v4l2_devices())
        devices.push_back(std::move(device));
    return devices;
}

std::unique_ptr<Capture_source> open_capture_device(const std::u16string& symbolic_link)
{
    if (auto camera = open_test_camera(symbolic_link))
        return camera;
    if (auto device = open_v4l2_device(symbolic_link))
        return device;
    throw Windows_media_foundation_exception(codes::device_invalidated);
}

// Byte 0xE9 becomes 0xFFE9, not 0x00E9; narrow_units keeps the low byte and gets 0xE9 back.
std::u16string widen_bytes(const std::string& text)
{
    std::u16string wide;
    wide.reserve(text.size());
    // Each byte as a signed character, as the platform widens.
    for (const char c : text)
        wide.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(c))));
    return wide;
}

std::string narrow_units(const std::u16string& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t c : text)
        narrow.push_back(static_cast<char>(c & 0xFF));
    return narrow;
}

} // namespace keldo::ext::wmf::pimpl
