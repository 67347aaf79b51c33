// The camera of the Media Foundation Grabber: chooses a capture device (or a
// media file named with "file://"), its first video stream and the native
// media type closest to the request, and reads one sample per call.
#pragma once

#include "keldo/ext/wmf/media_foundation.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::cmp::plg::wmf
{

namespace mf = keldo::ext::wmf;

// The device that the name chooses, by the rules in order: the first device
// for an empty name; a whole decimal number below the device count its
// position; the device of that exact symbolic link; the first whose friendly
// name contains the name, compared upper-cased. Nothing otherwise.
std::optional<std::size_t> choose_device(const std::vector<mf::capture_device>& devices,
                                         const std::string& device_name, const std::u16string& device_name_wide);

// The path after a "file://" prefix (any case) when it names a regular file.
std::optional<std::string> media_file_of(const std::string& device_name);

class Wmf_camera
{
  public:
    using Ratio = std::pair<std::uint32_t, std::uint32_t>;

    // Lists the devices and scans their frame rates; failures leave it.
    Wmf_camera();
    ~Wmf_camera();
    Wmf_camera(const Wmf_camera&) = delete;
    Wmf_camera& operator=(const Wmf_camera&) = delete;

    void set_device_name(std::string name, std::u16string wide_name)
    {
        device_name_ = std::move(name);
        device_name_wide_ = std::move(wide_name);
    }
    void set_width(std::uint64_t width) { width_ = width; }
    void set_height(std::uint64_t height) { height_ = height; }
    void set_video_type(mf::video_type type) { video_type_ = type; }
    void set_frame_rate(double rate) { frame_rate_ = rate; }

    // True when a device (or file) and its video stream are ready; false
    // after an Error line otherwise.
    bool open();
    // Empty once the stream is no longer readable.
    mf::media_sample read_sample();
    void close();
    // From another thread: stops the service, which releases a read that
    // waits (a camera that stalls), so that a stop does not wait for it.
    void interrupt();

    const std::vector<mf::capture_device>& devices() const { return devices_; }
    const std::map<double, Ratio>& frame_rate_ratios() const { return frame_rate_ratios_; }
    std::int32_t stream_index() const { return stream_index_; }
    const std::optional<mf::media_source_reader>& reader() const { return reader_; }
    mf::mf_service& service() { return service_; }

  private:
    void select_media_type();

    mf::mf_service service_;
    // Serialises the service's start and stop between the reading thread and
    // the thread that interrupts it.
    std::mutex service_mutex_;
    std::optional<mf::media_source_reader> reader_;
    std::string device_name_;
    std::u16string device_name_wide_;
    std::uint64_t width_ = 0;
    std::uint64_t height_ = 0;
    std::int32_t stream_index_ = -1;
    mf::video_type video_type_ = mf::video_type::MJPG;
    double frame_rate_ = -1.0;
    std::vector<mf::capture_device> devices_;
    std::map<double, Ratio> frame_rate_ratios_;
};

} // namespace keldo::cmp::plg::wmf
