// V4L2 capture devices as capture sources: listed through the VIDIOC
// enumeration calls with their formats, sizes and intervals, and read through
// mmap streaming.
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/ext/wmf/capture_source.h"
#include "keldo/ext/wmf/pixel_conversion.h"
#include "keldo/ext/wmf/v4l2_formats.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace keldo::ext::wmf::pimpl
{

namespace
{
// The order matters for the way back from a type: MJPG stands here twice, and
// v4l2_format_of_video_type returns the first match, V4L2_PIX_FMT_MJPEG.
const std::pair<std::uint32_t, video_type> v4l2_formats[] = {
    {V4L2_PIX_FMT_MJPEG, video_type::MJPG}, {V4L2_PIX_FMT_JPEG, video_type::MJPG},
    {V4L2_PIX_FMT_YUYV, video_type::YUY2},  {V4L2_PIX_FMT_UYVY, video_type::UYVY},
    {V4L2_PIX_FMT_NV12, video_type::NV12},  {V4L2_PIX_FMT_YUV420, video_type::I420},
    {V4L2_PIX_FMT_YVU420, video_type::YV12}, {V4L2_PIX_FMT_H264, video_type::H264},
    {V4L2_PIX_FMT_BGR24, video_type::RGB24}, {V4L2_PIX_FMT_XBGR32, video_type::RGB32},
    {V4L2_PIX_FMT_ABGR32, video_type::ARGB32}, {V4L2_PIX_FMT_RGB565, video_type::RGB565},
    {V4L2_PIX_FMT_P010, video_type::P010},   {V4L2_PIX_FMT_MPEG4, video_type::MP4V},
};
} // namespace

video_type video_type_of_v4l2_format(std::uint32_t pixel_format)
{
    for (const auto& [format, type] : v4l2_formats)
        if (format == pixel_format)
            return type;
    return video_type::UNKNOWN_VIDEO_TYPE;
}

std::uint32_t v4l2_format_of_video_type(video_type type)
{
    for (const auto& [format, t] : v4l2_formats)
        if (t == type)
            return format;
    return 0;
}

namespace
{

// Repeats a call that a signal interrupted, so that callers see only real results and errors.
int xioctl(int fd, unsigned long request, void* argument)
{
    int result;
    do
        result = ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

// One combination that the device offers. The pixel format is kept beside the subtype because two
// V4L2 formats map to MJPG, and start_streaming must request the very one that was listed. The
// numerator and denominator are frames per second, not the interval that V4L2 uses.
struct V4l2_mode
{
    std::uint32_t pixel_format;
    video_type subtype;
    std::uint32_t width, height, numerator, denominator;
};

// The discrete modes of a capture device (a stepwise size gives its largest).
std::vector<V4l2_mode> list_modes(int fd)
{
    std::vector<V4l2_mode> modes;
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Each of the three nested enumerations counts its index up until the driver refuses it, which
    // marks the end of the list.
    for (format.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index)
    {
        const auto subtype = video_type_of_v4l2_format(format.pixelformat);
        if (subtype == video_type::UNKNOWN_VIDEO_TYPE)
            continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = format.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index)
        {
            std::uint32_t width = size.discrete.width, height = size.discrete.height;
            // A stepwise or continuous range is described by a single entry, so its largest size
            // is taken and the loop is left below after one round.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
            {
                width = size.stepwise.max_width;
                height = size.stepwise.max_height;
            }
            v4l2_frmivalenum interval{};
            interval.pixel_format = format.pixelformat;
            interval.width = width;
            interval.height = height;
            bool any = false;
            for (interval.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index)
            {
                // The smallest interval of a range is its highest rate: 1/60 of a second becomes
                // 60/1 frames per second.
                const auto& fraction = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete
                                                                                   : interval.stepwise.min;
                const auto [n, d] = frame_rate_of_interval(fraction.numerator, fraction.denominator);
                modes.push_back({format.pixelformat, subtype, width, height, n, d});
                any = true;
                if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                    break;
            }
            // A driver that names no intervals would otherwise lose this size altogether, so it is
            // listed with 30 frames per second.
            if (!any)
                modes.push_back({format.pixelformat, subtype, width, height, 30, 1});
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
        }
    }
    return modes;
}

// Tells whether the node can capture through streaming buffers, and stores the device's name in
// card once the query has succeeded, even when the answer is false.
bool is_capture_device(int fd, std::string& card)
{
    v4l2_capability capability{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &capability) < 0)
        return false;
    // The capabilities field covers the whole physical device, while device_caps covers just the
    // opened node. Where the driver fills the latter it decides, so a node of a camera that
    // carries no video is not taken for a capture device.
    const auto caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    // The name is a fixed array, so the length is bounded by its size rather than left to a
    // terminator.
    card.assign(reinterpret_cast<const char*>(capability.card),
                strnlen(reinterpret_cast<const char*>(capability.card), sizeof capability.card));
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// Reads one device through buffers shared with the driver. set_current_media_type only records a
// choice under the mutex; produce picks it up before its next frame and restarts streaming. The
// mode is what the device delivers, output_ is what the caller receives, and produce converts
// between them where they differ.
class V4l2_source final : public Worker_capture_source
{
  public:
    // Takes over the descriptor, which the destructor closes. The list of modes must not be empty,
    // since the first one supplies the initial output type; open_v4l2_device checks this.
    V4l2_source(int fd, std::vector<V4l2_mode> modes) : fd_(fd), modes_(std::move(modes))
    {
        output_ = modes_.front().subtype;
    }

    ~V4l2_source() override
    {
        shutdown();
        // Has to come before the close, because stopping the stream and releasing the buffers
        // still go through the descriptor.
        stop_streaming();
        ::close(fd_);
    }

    std::size_t stream_count() const override { return 1; }

    std::vector<Media_attributes> stream_media_types(std::size_t) const override
    {
        std::vector<Media_attributes> types;
        for (const auto& m : modes_)
            types.push_back(make_video_attributes(m.subtype, m.width, m.height, m.numerator, m.denominator));
        return types;
    }

    hresult native_media_type(std::size_t stream, std::size_t n, Media_attributes& type) const override
    {
        if (stream != 0)
            return codes::invalid_stream_number;
        if (n >= modes_.size())
            return codes::no_more_types;
        const auto& m = modes_[n];
        type = make_video_attributes(m.subtype, m.width, m.height, m.numerator, m.denominator);
        return codes::ok;
    }

    hresult current_media_type(std::size_t stream, Media_attributes& type) const override
    {
        if (stream != 0)
            return codes::invalid_stream_number;
        std::lock_guard lock(mutex_);
        // The size and rate come from the device's mode but the subtype from output_, so after a
        // choice that needs conversion this type may not be among the native ones.
        const auto& m = modes_[mode_];
        type = make_video_attributes(output_, m.width, m.height, m.numerator, m.denominator);
        return codes::ok;
    }

    // Chooses the device mode for a wanted type. The subtype is required, while size and rate
    // narrow the choice only if present.
    hresult set_current_media_type(std::size_t stream, const Media_attributes& type) override
    {
        if (stream != 0)
            return codes::invalid_stream_number;
        Guid sub;
        if (type.get_guid(attributes::subtype, sub) < 0)
            return codes::invalid_media_type;
        const auto wanted = video_type_of_subtype(sub);
        std::uint64_t size = 0, rate = 0;
        const bool has_size = type.get_uint64(attributes::frame_size, size) >= 0;
        const bool has_rate = type.get_uint64(attributes::frame_rate, rate) >= 0;
        std::lock_guard lock(mutex_);
        std::optional<std::size_t> chosen;
        for (std::size_t i = 0; i < modes_.size(); ++i)
        {
            // With neither size nor rate given, only the current mode passes, so a request for a
            // subtype alone keeps the present size and rate.
            const auto& m = modes_[i];
            if ((has_size && Media_attributes::pack(m.width, m.height) != size) ||
                (has_rate && Media_attributes::pack(m.numerator, m.denominator) != rate) ||
                (!has_size && !has_rate && i != mode_))
                continue;
            // The first fitting mode is held as a source for conversion, and a later one that has
            // the wanted subtype replaces it and ends the search. With MJPG and YUY2 both at
            // 640x480 and 30/1, in this order, a request for YUY2 takes the second, and one for
            // NV12 stays with the first and converts.
            if (!chosen || m.subtype == wanted)
                chosen = i;
            if (m.subtype == wanted)
                break;
        }
        // Without a mode of the wanted subtype the frames must be converted, which needs a pixel
        // format for the target.
        if (!chosen || (modes_[*chosen].subtype != wanted && ffmpeg_format_of(wanted) == AV_PIX_FMT_NONE))
            return codes::invalid_media_type;
        // The source of a conversion needs a pixel format too, except MJPG, which the JPEG decoder
        // turns into RGB first. An H264 mode thus serves only requests for H264.
        if (modes_[*chosen].subtype != video_type::MJPG && modes_[*chosen].subtype != wanted &&
            ffmpeg_format_of(modes_[*chosen].subtype) == AV_PIX_FMT_NONE)
            return codes::invalid_media_type;
        mode_ = *chosen;
        output_ = wanted;
        // The stream isn't touched here, since produce may be reading a mapped buffer at this
        // moment; it stops the old stream itself.
        restart_ = true;
        return codes::ok;
    }

  protected:
    Produced produce(std::size_t, std::vector<std::uint8_t>& bytes) override
    {
        V4l2_mode mode;
        video_type output;
        {
            // Mode and output are copied together under the lock, so a change made while a frame
            // is awaited or converted can't mix old and new values.
            std::lock_guard lock(mutex_);
            mode = modes_[mode_];
            output = output_;
            if (restart_)
            {
                restart_ = false;
                stop_streaming();
            }
        }
        if (!streaming_ && !start_streaming(mode))
            return Produced{codes::ok, reader_flags::error, false, std::nullopt};
        for (;;)
        {
            if (interrupted())
                return {};
            pollfd descriptor{fd_, POLLIN, 0};
            // The wait is cut into steps of 100 ms so that an interruption is noticed soon even if
            // the device sends nothing.
            const int ready = ::poll(&descriptor, 1, 100);
            if (ready < 0 && errno != EINTR)
                return Produced{codes::ok, reader_flags::error, false, std::nullopt};
            // Covers both a timeout and a signal during the wait.
            if (ready <= 0)
                continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_, VIDIOC_DQBUF, &buffer) < 0)
            {
                // The descriptor is non-blocking, so a frame may turn out not to be ready despite
                // the poll.
                if (errno == EAGAIN)
                    continue;
                return Produced{codes::ok, reader_flags::error, false, std::nullopt};
            }
            // Points into memory shared with the driver and may be read only until the buffer is
            // queued again below.
            const auto* data = static_cast<const std::uint8_t*>(mapped_[buffer.index].first);
            const int w = static_cast<int>(mode.width), h = static_cast<int>(mode.height);
            Produced produced{codes::ok, 0, true, true};
            try
            {
                // The same subtype needs no decoding; bytesused matters because compressed frames
                // vary in length and rarely fill the buffer.
                if (output == mode.subtype)
                    bytes.assign(data, data + buffer.bytesused);
                else if (mode.subtype == video_type::MJPG)
                {
                    jpeg::Decode_options options;
                    options.color_space = jpeg::Color_space::Rgb;
                    const auto decoded = decoder_.decode(data, buffer.bytesused, options);
                    // JPEG data takes two steps: decoding to RGB24, then conversion to the output
                    // format.
                    converter_.convert(AV_PIX_FMT_RGB24, decoded.data(), ffmpeg_format_of(output), w, h, bytes);
                }
                else
                    converter_.convert(ffmpeg_format_of(mode.subtype), data, ffmpeg_format_of(output), w, h, bytes);
            }
            catch (const std::exception&)
            {
                // The exception ends here rather than leaving the method, so that the buffer is
                // still handed back.
                produced = Produced{codes::ok, 0, false, std::nullopt};
            }
            // Returns the buffer to the driver for good and damaged frames alike. Buffers kept
            // back would soon leave the driver none to fill.
            xioctl(fd_, VIDIOC_QBUF, &buffer);
            if (!produced.has_sample)
                continue; // a damaged frame; the next one follows
            return produced;
        }
    }

  private:
    // Sets up the stream in the order V4L2 asks for: format, rate, buffers, mapping and queueing,
    // then the start. False means that a required step failed.
    bool start_streaming(const V4l2_mode& mode)
    {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = mode.width;
        format.fmt.pix.height = mode.height;
        format.fmt.pix.pixelformat = mode.pixel_format;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(fd_, VIDIOC_S_FMT, &format) < 0)
            return false;
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // V4L2 wants the time per frame, so the rate is turned over: 30/1 frames per second is set
        // as 1/30 of a second.
        parameters.parm.capture.timeperframe.numerator = mode.denominator;
        parameters.parm.capture.timeperframe.denominator = mode.numerator;
        xioctl(fd_, VIDIOC_S_PARM, &parameters); // a device that keeps its rate still streams
        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
            return false;
        // The driver may grant another number of buffers than the four requested, so its answer
        // sets the bound.
        for (std::uint32_t i = 0; i < request.count; ++i)
        {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0)
                return false;
            void* memory = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
            if (memory == MAP_FAILED)
                return false;
            // Appended in index order, which lets produce find a buffer's memory by the index that
            // the driver reports.
            mapped_.emplace_back(memory, buffer.length);
            if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0)
                return false;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0)
            return false;
        streaming_ = true;
        return true;
    }

    // Stops the driver before its memory is unmapped, and may be called when nothing is streaming.
    void stop_streaming()
    {
        if (streaming_)
        {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        for (auto& [memory, length] : mapped_)
            munmap(memory, length);
        mapped_.clear();
        if (streaming_)
        {
            // The count stays 0, which frees the driver's buffers. While they exist, drivers
            // commonly refuse a new format, and the restart with another mode would fail.
            v4l2_requestbuffers request{};
            request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            request.memory = V4L2_MEMORY_MMAP;
            xioctl(fd_, VIDIOC_REQBUFS, &request);
        }
        streaming_ = false;
    }

    int fd_;
    std::vector<V4l2_mode> modes_;
    // Index into modes_; like output_ and restart_ it is guarded by the mutex once the source is
    // in use.
    std::size_t mode_ = 0;
    video_type output_;
    bool restart_ = false;
    bool streaming_ = false;
    // Address and length of each mapped buffer, as munmap needs them.
    std::vector<std::pair<void*, std::size_t>> mapped_;
    jpeg::Memory_decoder decoder_;
    Frame_converter converter_;
};

std::vector<std::string> device_paths()
{
    std::vector<std::string> paths;
    std::error_code error;
    // Goes through fixed numbers because nodes may have gaps: video0 and video2 can exist without
    // video1. The error code overload keeps a failing check from throwing.
    for (int i = 0; i < 64; ++i)
    {
        const std::string path = "/dev/video" + std::to_string(i);
        if (std::filesystem::exists(path, error))
            paths.push_back(path);
    }
    return paths;
}

} // namespace

std::vector<Capture_device> list_v4l2_devices()
{
    std::vector<Capture_device> devices;
    for (const auto& path : device_paths())
    {
        // Opened just for the query and closed again below. A node that can't be opened, for
        // instance for lack of permission, is left out of the list.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string card;
        if (is_capture_device(fd, card))
            devices.push_back({card, widen_bytes(path)});
        ::close(fd);
    }
    return devices;
}

// A link that isn't a video node's path gives null, while a path of the right form whose device
// can't be opened or offers no usable mode throws.
std::unique_ptr<Capture_source> open_v4l2_device(const std::u16string& symbolic_link)
{
    const std::string path = narrow_units(symbolic_link);
    if (path.rfind("/dev/video", 0) != 0)
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Windows_media_foundation_exception(codes::device_invalidated);
    std::string card;
    auto modes = is_capture_device(fd, card) ? list_modes(fd) : std::vector<V4l2_mode>{};
    if (modes.empty())
    {
        ::close(fd);
        throw Windows_media_foundation_exception(codes::device_invalidated);
    }
    // From here on the source owns the descriptor.
    return std::make_unique<V4l2_source>(fd, std::move(modes));
}

} // namespace keldo::ext::wmf::pimpl
