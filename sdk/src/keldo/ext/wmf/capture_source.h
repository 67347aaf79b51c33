// What the reader asks of a media source behind it: stream descriptors with
// their media types, native and current types per stream, and asynchronous
// sample reads and flushes completed through a callback on the source's own
// thread. The test cameras, media files and V4L2 devices each provide one.
#pragma once

#include "keldo/ext/wmf/media_attributes.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#pragma GCC visibility push(default)

namespace keldo::ext::wmf::pimpl
{

namespace reader_flags
{
constexpr std::uint32_t error = 0x1;
constexpr std::uint32_t end_of_stream = 0x2;
constexpr std::uint32_t current_media_type_changed = 0x20;
} // namespace reader_flags

constexpr std::uint32_t all_streams = 0xFFFFFFFE;

// One delivered frame; the bytes live until the callback returns.
struct Capture_sample
{
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    // Unset when the source does not know.
    std::optional<bool> clean_point;
};

class Capture_callback
{
  public:
    virtual ~Capture_callback() = default;
    virtual hresult on_read_sample(hresult status, std::uint32_t stream, std::uint32_t flags,
                                   std::int64_t time_stamp, const Capture_sample* sample) = 0;
    virtual hresult on_flush(std::uint32_t stream) = 0;
};

class Capture_source
{
  public:
    virtual ~Capture_source() = default;

    // The presentation's streams and the media types of each stream's handler.
    virtual std::size_t stream_count() const = 0;
    virtual std::vector<Media_attributes> stream_media_types(std::size_t stream) const = 0;

    // The n-th type the source offers natively: no_more_types after the last.
    virtual hresult native_media_type(std::size_t stream, std::size_t n, Media_attributes& type) const = 0;
    virtual hresult current_media_type(std::size_t stream, Media_attributes& type) const = 0;
    // A native type, or a native size and rate in an uncompressed subtype
    // that the source converts to; invalid_media_type otherwise.
    virtual hresult set_current_media_type(std::size_t stream, const Media_attributes& type) = 0;

    // The callback serves every later completion; it outlives the source's
    // thread (shutdown ends that thread).
    virtual void set_callback(Capture_callback* callback) = 0;
    // Asks for one sample; the callback gets it later.
    virtual hresult read_sample(std::size_t stream) = 0;
    // Drops the reads not yet served and cuts short the one under way; the
    // callback's on_flush follows.
    virtual hresult flush() = 0;
    // Ends the source's thread; no callback after it returns.
    virtual void shutdown() = 0;
};

// A source whose frames one worker thread makes, one read request at a time.
class Worker_capture_source : public Capture_source
{
  public:
    ~Worker_capture_source() override;

    void set_callback(Capture_callback* callback) override;
    hresult read_sample(std::size_t stream) override;
    hresult flush() override;
    void shutdown() override;

  protected:
    struct Produced
    {
        hresult status = codes::ok;
        std::uint32_t flags = 0;
        bool has_sample = false;
        std::optional<bool> clean_point;
    };

    // Makes the next sample of the stream into bytes, on the worker thread.
    virtual Produced produce(std::size_t stream, std::vector<std::uint8_t>& bytes) = 0;

    // Waits until the time; false when a flush or the shutdown cut it short.
    bool wait_until(std::chrono::steady_clock::time_point time);
    // Waits until a flush or the shutdown; always false.
    bool wait_for_interruption();
    // True once a flush or the shutdown asked the read under way to end.
    bool interrupted();

    // Guards the subclass's media types as well.
    mutable std::mutex mutex_;

  private:
    void run();

    std::condition_variable changed_;
    std::deque<std::size_t> requests_;
    Capture_callback* callback_ = nullptr;
    bool flush_pending_ = false;
    bool stopping_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t producing_generation_ = 0;
    std::thread worker_;
    std::vector<std::uint8_t> bytes_;
};

// One listed capture device.
struct Capture_device
{
    std::string friendly_name;
    std::u16string symbolic_link;
};

// The test cameras (only when KELDO_WMF_TEST_CAMERAS names them), then the
// V4L2 capture devices.
std::vector<Capture_device> list_capture_devices();
// The device of the symbolic link; a link of no device throws the device's
// exception (device_invalidated).
std::unique_ptr<Capture_source> open_capture_device(const std::u16string& symbolic_link);
// A media file through FFmpeg; a path that is no media file throws
// unsupported_byte_stream_type, a missing one file_not_found.
std::unique_ptr<Capture_source> open_capture_file(const std::string& path);

// Per backend.
std::vector<Capture_device> list_test_cameras();
std::unique_ptr<Capture_source> open_test_camera(const std::u16string& symbolic_link);
std::vector<Capture_device> list_v4l2_devices();
std::unique_ptr<Capture_source> open_v4l2_device(const std::u16string& symbolic_link);

// Narrow text to one UTF-16 unit per byte and back (low byte), as links travel.
std::u16string widen_bytes(const std::string& text);
std::string narrow_units(const std::u16string& text);

} // namespace keldo::ext::wmf::pimpl

#pragma GCC visibility pop
