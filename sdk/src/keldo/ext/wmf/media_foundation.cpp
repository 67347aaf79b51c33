/*
 * Turns a callback-driven capture source into blocking reads. A read queues a request on its
 * stream, asks the source for a sample and waits; the source's callback takes the oldest request,
 * copies the bytes into the stream's buffer and wakes the reader. Stopping the service marks each
 * registered reader as stopped, flushes its source and releases the reads still waiting. A
 * stream's mutex guards its queue, active flag and current type, and a separate mutex guards the
 * reader's stopped flag. Media types are shared handles over attribute sets, and cloning one
 * detaches it.
 */
#include "keldo/ext/wmf/media_foundation.h"

#include "keldo/ext/wmf/capture_source.h"
#include "keldo/log/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <limits>

namespace keldo::ext::wmf
{

// ---- media types -------------------------------------------------------

media_type::media_type() : impl_(std::make_shared<pimpl::media_type_impl>()) {}

media_type::media_type(Media_attributes attributes)
    : impl_(std::make_shared<pimpl::media_type_impl>(pimpl::media_type_impl{std::move(attributes)}))
{
}

enum major_type media_type::major_type() const
{
    Guid guid;
    check(impl_->attributes.get_guid(attributes::major_type, guid));
    return major_type_of_guid(guid);
}

// The subtype is read before the major type is looked at, so a type without a subtype fails here
// whatever its major type. A type that is not video yields the audio alternative of the variant,
// which is what makes video_type() throw for it.
minor_media_type media_type::minor_type() const
{
    Guid subtype;
    check(impl_->attributes.get_guid(attributes::subtype, subtype));
    if (major_type() == major_type::VIDEO)
        return video_type_of_subtype(subtype);
    return audio_type::UNKNOWN_AUDIO_TYPE;
}

void media_type::set_major_type(enum major_type type)
{
    impl_->attributes.set_guid(attributes::major_type, major_type_guid(type));
}

void media_type::set_video_type(video_type type)
{
    impl_->attributes.set_guid(attributes::subtype, video_type_subtype(type));
}

// Copying a media_type copies only the shared pointer, so a setter called on one copy shows in the
// others. Passing the attributes by value to the constructor gives the clone a store of its own.
media_type media_type::clone() const
{
    return media_type(impl_->attributes);
}

std::pair<std::uint32_t, std::uint32_t> video_media_type_details::frame_rate() const
{
    std::uint64_t packed = 0;
    check(type_->attributes().get_uint64(attributes::frame_rate, packed));
    // The high half is the numerator and the narrowing cast keeps the low half, the denominator:
    // 30000/1001 is packed as 30000 << 32 | 1001 and comes back as {30000, 1001}.
    return {static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed)};
}

// Size and rate getters dereference the optional type, so they need details that test true. A
// 1920x1080 frame is stored as 0x0000078000000438, and the shift leaves 0x780, which is 1920.
std::uint32_t video_media_type_details::width() const
{
    std::uint64_t packed = 0;
    check(type_->attributes().get_uint64(attributes::frame_size, packed));
    return static_cast<std::uint32_t>(packed >> 32);
}

std::uint32_t video_media_type_details::height() const
{
    std::uint64_t packed = 0;
    check(type_->attributes().get_uint64(attributes::frame_size, packed));
    return static_cast<std::uint32_t>(packed);
}

// Unlike the size and the rate, the stride is optional, so a failed lookup becomes 0 instead of an
// error. The cast restores the sign: a stored 0xFFFFEC00 reads as -5120.
std::int32_t video_media_type_details::default_stride() const
{
    std::uint32_t stride = 0;
    if (type_->attributes().get_uint32(attributes::default_stride, stride) < 0)
        return 0;
    return static_cast<std::int32_t>(stride);
}

video_type video_media_type_details::video_type() const
{
    return boost::get<enum video_type>(type_->minor_type());
}

video_media_type_details make_video_media_type_details(const media_type& type)
{
    if (type.major_type() == major_type::VIDEO)
        return video_media_type_details(type);
    return {};
}

// ---- buffers and samples -------------------------------------------------

void pimpl::memory_media_buffer::reserve(std::uint64_t size)
{
    // Growing replaces the block without copying the old bytes, so pointers taken from data()
    // before the call no longer hold. A smaller size keeps the block and changes only the length:
    // after 4000 bytes, reserving 1000 leaves the capacity at 4000.
    if (size > capacity_)
    {
        if (size > std::numeric_limits<std::uint32_t>::max())
            throw Bad_cast_to();
        // The allocation comes before the capacity is changed, so if it throws, the old block and
        // its sizes still match.
        memory_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
        capacity_ = size;
    }
    length_ = size;
}

struct pimpl::media_sample_impl
{
    // This is the stream's own buffer, not a copy, so the next sample read from the same stream
    // overwrites the bytes of this one. A caller that keeps a frame has to copy it first.
    std::shared_ptr<memory_media_buffer> buffer;
    media_type type;
    bool has_sample = false;
    bool clean_point = false;
    // A failure while the sample was filled, handed to the waiting read.
    std::exception_ptr failure;
};

bool media_sample::has_sample() const { return impl_->has_sample; }
bool media_sample::is_clean_point() const { return impl_->clean_point; }
const media_type& media_sample::type() const { return impl_->type; }
std::uint64_t media_sample::length() const { return impl_->buffer->length(); }
media_buffer_data media_sample::lock() const { return media_buffer_data(impl_->buffer); }
const pimpl::memory_media_buffer* media_sample::buffer() const { return impl_->buffer.get(); }

// ---- service ---------------------------------------------------------------

mf_service::mf_service() { co_initialize(); }

// Consumers run their shutdown inside stop() and may throw. An exception that left the destructor
// would end the process, so it is logged and the teardown goes on.
mf_service::~mf_service()
{
    try
    {
        stop();
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, std::string("Stopping the media service failed: ") + e.what());
    }
    co_uninitialize();
}

void mf_service::start()
{
    std::lock_guard lock(mutex_);
    if (started_)
        return;
    started_ = true;
    ++start_count_;
}

void mf_service::stop()
{
    // The list is copied so that the consumers are called without the mutex held. A consumer that
    // removed itself during its shutdown would otherwise lock the same non-recursive mutex twice.
    std::vector<mf_service_consumer*> consumers;
    {
        std::lock_guard lock(mutex_);
        if (!started_)
            return;
        consumers = consumers_;
    }
    for (auto* consumer : consumers)
        consumer->on_service_shutdown();
    // The flag falls only after the consumers have been told, so a start() made meanwhile returns
    // early and is not counted. Readers do not come back with a later start(), because their own
    // stopped flag is never reset.
    std::lock_guard lock(mutex_);
    started_ = false;
}

void mf_service::add_consumer(mf_service_consumer* consumer)
{
    std::lock_guard lock(mutex_);
    consumers_.push_back(consumer);
}

void mf_service::remove_consumer(mf_service_consumer* consumer)
{
    std::lock_guard lock(mutex_);
    consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), consumer), consumers_.end());
}

// ---- reader ------------------------------------------------------------------

namespace pimpl
{

// A latch: once set, it stays set until clear(), so a set() that comes before the wait is not
// lost. The predicate also covers spurious wake-ups.
class wait_handle
{
  public:
    void set()
    {
        std::lock_guard lock(mutex_);
        flag_ = true;
        condition_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [this] { return flag_; });
    }
    // False when the time ran out first.
    bool wait_for(std::chrono::milliseconds time)
    {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, time, [this] { return flag_; });
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        flag_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool flag_ = false;
};

// The completion owns the wait handle and the request owns the sample, so both stay alive until
// the request has been finished, on whichever thread that happens.
struct Read_request
{
    std::function<void()> completion;
    std::shared_ptr<media_sample_impl> sample;
};

class media_source_reader_stream_impl
{
  public:
    media_source_reader_stream_impl(basic_media_source_reader_impl& reader, std::size_t index)
        : reader(&reader), index(index), buffer(std::make_shared<memory_media_buffer>())
    {
    }

    // A plain pointer back to the owner: a stream handle shares this object but not the reader, so
    // a media_source_reader has to stay alive while its streams are used.
    basic_media_source_reader_impl* reader;
    std::size_t index;
    // Goes from true to false once, on an error, the end of the stream or a stop, and is not
    // raised again.
    bool active = true;
    std::shared_ptr<memory_media_buffer> buffer;
    media_type current;
    std::mutex mutex;
    std::deque<Read_request> pending;
};

class basic_media_source_reader_impl : public mf_service_consumer, public Capture_callback
{
  public:
    basic_media_source_reader_impl(mf_service& service, std::unique_ptr<Capture_source> source)
        : source_(std::move(source)), service_(&service)
    {
        // The service is kept as a plain pointer and is used again in the destructor, so it must
        // outlive the reader.
        service_->add_consumer(this);
        source_->set_callback(this);
        for (std::size_t b = 0; b < source_->stream_count(); ++b)
        {
            auto stream = std::make_shared<media_source_stream>();
            stream->index_ = b;
            for (auto& attributes : source_->stream_media_types(b))
                stream->types_.emplace_back(std::move(attributes));
            source_streams_.push_back(stream);
        }
    }

    ~basic_media_source_reader_impl() override
    {
        service_->remove_consumer(this);
        // The source's thread ends before the streams it completes go.
        source_->shutdown();
        release_waiting_reads();
    }

    // Made after construction, once the reader is shared.
    void make_streams()
    {
        // configure_stream is pure virtual, and the base constructor could not reach the derived
        // override, hence this separate step. The current type is fetched before configuring, so a
        // stream whose configuration fails still has a valid type.
        for (std::size_t i = 0; i < source_streams_.size(); ++i)
        {
            auto impl = std::make_shared<media_source_reader_stream_impl>(*this, i);
            refresh_current_type(*impl);
            stream_impls_.push_back(impl);
            streams_.emplace_back(source_streams_[i], impl);
            configure_stream(streams_.back(), *impl);
        }
    }

    virtual void configure_stream(const media_source_reader_stream& stream,
                                  media_source_reader_stream_impl& impl) = 0;

    void on_service_shutdown() override
    {
        {
            std::lock_guard lock(state_mutex_);
            if (stopped_)
                return;
            // Set before the flush and before the queues are emptied. A read checks this flag
            // while holding its stream's mutex, so it either sees the stop and returns, or has
            // already queued a request that release_waiting_reads() finds.
            stopped_ = true;
        }
        check(source_->flush());
        // A source that never answers the flush does not hold the stop.
        flush_wait_.wait_for(std::chrono::milliseconds(1000));
        flush_wait_.clear();
        // Runs after state_mutex_ has been released. Reads take the stream's mutex first and
        // state_mutex_ second, and holding them in the opposite order here could deadlock.
        release_waiting_reads();
    }

    hresult on_read_sample(hresult status, std::uint32_t stream_index, std::uint32_t flags, std::int64_t,
                           const Capture_sample* sample) override
    {
        if (stream_index >= stream_impls_.size())
            return status < 0 ? status : codes::ok;
        auto& stream = *stream_impls_[stream_index];
        Read_request request;
        {
            std::lock_guard lock(stream.mutex);
            // A completion can arrive after its request was released by a stop, so an empty queue
            // is normal and the sample is dropped.
            if (stream.pending.empty())
                return status < 0 ? status : codes::ok;
            // Requests are answered in the order they were queued, and each callback takes just
            // one.
            request = std::move(stream.pending.front());
            stream.pending.pop_front();
        }
        auto& filled = *request.sample;
        if (status < 0)
        {
            // A failing completion still releases its read, and the stream ends.
            std::lock_guard lock(stream.mutex);
            stream.active = false;
            request.completion();
            return status;
        }
        try
        {
            // A callback may carry no sample, for instance with only a flag; the read then returns
            // with has_sample() false. A sample that comes together with an end or error flag is
            // still delivered, and only later reads are refused.
            filled.has_sample = sample != nullptr;
            if (flags & (reader_flags::error | reader_flags::end_of_stream))
            {
                std::lock_guard lock(stream.mutex);
                stream.active = false;
            }
            else if (flags & reader_flags::current_media_type_changed)
                refresh_current_type(stream);
            if (sample)
            {
                filled.buffer->reserve(sample->length);
                std::copy_n(sample->data, sample->length, filled.buffer->data());
                filled.type = current_type(stream).clone();
                filled.clean_point = sample->clean_point.value_or(false);
            }
        }
        catch (...)
        {
            // Nothing may escape into the source's thread, and the reader would wait forever if
            // the completion were skipped. The exception is stored, the completion below still
            // runs, and read() rethrows it on the caller's thread.
            filled.has_sample = false;
            filled.failure = std::current_exception();
        }
        request.completion();
        return codes::ok;
    }

    hresult on_flush(std::uint32_t) override
    {
        flush_wait_.set();
        return codes::ok;
    }

    media_sample read(media_source_reader_stream_impl& stream)
    {
        auto sample = std::make_shared<media_sample_impl>();
        sample->buffer = stream.buffer;
        auto done = std::make_shared<wait_handle>();
        {
            std::lock_guard lock(stream.mutex);
            // A stopped or ended stream gives a sample with has_sample() false instead of an
            // error. Its buffer is the stream's and may still hold the previous frame, so callers
            // test has_sample() before they use the bytes.
            if (stopped() || !stream.active)
                return media_sample(sample);
            // Queued before the source is asked, because the callback may run before read_sample()
            // returns and would find no request to fill. The lock is dropped first, since the
            // callback takes the same mutex.
            stream.pending.push_back({[done] { done->set(); }, sample});
        }
        const hresult result = source_->read_sample(stream.index);
        if (result < 0)
        {
            std::lock_guard lock(stream.mutex);
            // No completion is expected for a refused request, so it is withdrawn. It is found by
            // its sample because other threads may have queued reads on this stream; if it is
            // already gone, nothing is erased.
            stream.pending.erase(std::remove_if(stream.pending.begin(), stream.pending.end(),
                                                [&](const Read_request& r) { return r.sample == sample; }),
                                 stream.pending.end());
            throw Windows_media_foundation_exception(result);
        }
        done->wait();
        if (sample->failure)
            std::rethrow_exception(sample->failure);
        return media_sample(sample);
    }

    void set_current_type(media_source_reader_stream_impl& stream, const media_type& type)
    {
        // The type is read back from the source instead of storing the one passed in, so the
        // cached type is what the source reports. If the source refuses, the cached type stays as
        // it was.
        check(source_->set_current_media_type(stream.index, type.attributes()));
        refresh_current_type(stream);
    }

    media_type current_type(media_source_reader_stream_impl& stream)
    {
        std::lock_guard lock(stream.mutex);
        return stream.current;
    }

    bool readable(media_source_reader_stream_impl& stream)
    {
        std::lock_guard lock(stream.mutex);
        return stream.active && !stopped();
    }

    bool stopped()
    {
        std::lock_guard lock(state_mutex_);
        return stopped_;
    }

    std::size_t stream_count() const { return streams_.size(); }
    const media_source_reader_stream& stream(std::size_t i) const { return streams_[i]; }

    std::vector<media_type> native_media_types(std::size_t i) const
    {
        std::vector<media_type> types;
        // The source is asked for index 0, 1, 2 and so on until it returns a failure, which marks
        // the end of the list. With three types, the call for index 3 ends the loop.
        for (std::size_t n = 0;; ++n)
        {
            Media_attributes attributes;
            if (source_->native_media_type(i, n, attributes) < 0)
                break;
            types.emplace_back(std::move(attributes));
        }
        return types;
    }

  protected:
    void refresh_current_type(media_source_reader_stream_impl& stream)
    {
        Media_attributes attributes;
        // The source is queried before the stream's mutex is taken, so the lock covers only the
        // swap of the cached handle. Samples already delivered hold clones and keep their old
        // type.
        check(source_->current_media_type(stream.index, attributes));
        std::lock_guard lock(stream.mutex);
        stream.current = media_type(std::move(attributes));
    }

  private:
    // Every read still waiting ends with no sample and its stream inactive.
    void release_waiting_reads()
    {
        for (auto& stream : stream_impls_)
        {
            std::deque<Read_request> waiting;
            {
                std::lock_guard lock(stream->mutex);
                // The queue is swapped out under the lock and completed after it, so each request
                // is completed once, either here or by the callback that popped it earlier.
                waiting.swap(stream->pending);
                stream->active = false;
            }
            for (auto& request : waiting)
                request.completion();
        }
    }

    std::unique_ptr<Capture_source> source_;
    std::vector<std::shared_ptr<media_source_stream>> source_streams_;
    std::vector<media_source_reader_stream> streams_;
    std::vector<std::shared_ptr<media_source_reader_stream_impl>> stream_impls_;
    std::mutex state_mutex_;
    bool stopped_ = false;
    wait_handle flush_wait_;
    mf_service* service_;
};

class video_media_source_reader_impl final : public basic_media_source_reader_impl
{
  public:
    using basic_media_source_reader_impl::basic_media_source_reader_impl;

    void configure_stream(const media_source_reader_stream&, media_source_reader_stream_impl& impl) override
    {
        try
        {
            set_current_type(impl, default_output_type());
        }
        catch (const std::exception&)
        {
            // A stream that cannot give RGB32 (an audio stream) keeps its type.
        }
    }

    static const media_type& default_output_type()
    {
        // Built once, on first use, and shared by the readers; the const reference matters because
        // a change through the handle would alter the type for later streams.
        static const media_type type = []
        {
            media_type t;
            t.set_major_type(major_type::VIDEO);
            t.set_video_type(video_type::RGB32);
            return t;
        }();
        return type;
    }
};

} // namespace pimpl

// ---- handles -------------------------------------------------------------------

bool media_source_reader_stream::readable() const { return impl_->reader->readable(*impl_); }

media_sample media_source_reader_stream::read_sample() const { return impl_->reader->read(*impl_); }

void media_source_reader_stream::set_current_media_type(const media_type& type) const
{
    impl_->reader->set_current_type(*impl_, type);
}

media_type media_source_reader_stream::current_media_type() const { return impl_->reader->current_type(*impl_); }

// Sums the differences in width and height, plus 1 for another subtype. For a request of 1280x720
// RGB32, a 1920x1080 NV12 candidate scores 640 + 360 + 1 = 1001, while 1280x720 NV12 scores 1. The
// candidate must be a video type with a frame size, and with a frame rate too when one is
// requested.
std::int64_t media_type_score(const media_type& candidate, std::uint32_t width, std::uint32_t height,
                              video_type type, std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_rate)
{
    const video_media_type_details details(candidate);
    std::int64_t score = std::abs(static_cast<std::int32_t>(details.width()) - static_cast<std::int32_t>(width)) +
                         std::abs(static_cast<std::int32_t>(details.height()) - static_cast<std::int32_t>(height));
    if (details.video_type() != type)
        score += 1;
    if (frame_rate)
    {
        const auto [numerator, denominator] = details.frame_rate();
        // Numerator and denominator are compared separately, not as a quotient: 30000/1001 against
        // 30/1 adds 29970 + 1000.
        score += std::abs(static_cast<std::int32_t>(numerator) - static_cast<std::int32_t>(frame_rate->first)) +
                 std::abs(static_cast<std::int32_t>(denominator) - static_cast<std::int32_t>(frame_rate->second));
    }
    return score;
}

std::optional<media_type>
media_source_reader_stream::select_media_type(std::uint32_t width, std::uint32_t height, video_type type,
                                              std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_rate) const
{
    // Other major types are dropped first because scoring one would throw from video_type().
    std::vector<media_type> candidates;
    for (const auto& t : media_types())
        if (t.major_type() == major_type::VIDEO)
            candidates.push_back(t);
    // Equal scores keep list order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const media_type& a, const media_type& b)
                     {
                         return media_type_score(a, width, height, type, frame_rate) <
                                media_type_score(b, width, height, type, frame_rate);
                     });
    if (candidates.empty())
        return std::nullopt;
    // A clone, so that a caller who edits the result does not change the stream's own list of
    // types.
    return candidates.front().clone();
}

std::size_t media_source_reader::stream_count() const { return impl_->stream_count(); }
media_source_reader_stream media_source_reader::stream(std::size_t index) const { return impl_->stream(index); }
std::vector<media_type> media_source_reader::native_media_types(std::size_t index) const
{
    return impl_->native_media_types(index);
}
bool media_source_reader::stopped() const { return impl_->stopped(); }

std::vector<capture_device> list_video_capture_devices()
{
    std::vector<capture_device> devices;
    for (auto& device : pimpl::list_capture_devices())
        devices.emplace_back(std::move(device.friendly_name), std::move(device.symbolic_link));
    return devices;
}

media_source_reader open_video_source_reader(mf_service& service, std::unique_ptr<pimpl::Capture_source> source)
{
    auto reader = std::make_shared<pimpl::video_media_source_reader_impl>(service, std::move(source));
    // If this throws, the shared pointer destroys the reader, whose destructor removes it from the
    // service and shuts the source down.
    reader->make_streams();
    return media_source_reader(reader);
}

media_source_reader open_video_reader(mf_service& service, const capture_device& device)
{
    // The device is opened by its symbolic link; the friendly name plays no part.
    return open_video_source_reader(service, pimpl::open_capture_device(device.second));
}

media_source_reader open_video_file_reader(mf_service& service, const std::string& path)
{
    return open_video_source_reader(service, pimpl::open_capture_file(path));
}

} // namespace keldo::ext::wmf
