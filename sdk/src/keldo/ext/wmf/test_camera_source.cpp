/*
 * Simulates cameras described in an environment variable, drawing a moving picture in place of
 * captured video. Listing and opening each read and parse the variable again, and an opened source
 * keeps its own copy of the description. Its produce method paces, draws and converts one frame
 * per call, while the media type methods may select another mode between frames. The selected mode
 * and output type are the state both sides share, guarded by mutex_; the frame counter, buffers
 * and converters belong to produce alone.
 */
#include "keldo/ext/wmf/test_camera_source.h"

#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/ext/jpeg/jpeg_encoder.h"
#include "keldo/ext/wmf/capture_source.h"
#include "keldo/ext/wmf/pixel_conversion.h"

#include <boost/algorithm/string.hpp>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace keldo::ext::wmf::pimpl
{

const char* test_camera_variable() { return "KELDO_WMF_TEST_CAMERAS"; }

namespace
{

std::uint32_t parse_number(const std::string& text)
{
    // Digits only, because std::stoul would also take signs and leading blanks. Nine digits give
    // at most 999999999, which fits 32 bits, so the conversion cannot overflow.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        throw std::invalid_argument("Bad number in test camera description: \"" + text + "\"");
    return static_cast<std::uint32_t>(std::stoul(text));
}

// Reads a mode such as "YUY2 640x480 30/1": subtype, size and rate, separated by one or more
// blanks.
Test_camera_mode parse_mode(const std::string& text)
{
    std::vector<std::string> parts;
    boost::split(parts, boost::trim_copy(text), boost::is_any_of(" "), boost::token_compress_on);
    if (parts.size() != 3)
        throw std::invalid_argument("Bad test camera mode: \"" + text + "\"");
    Test_camera_mode mode;
    // Case-sensitive, and an unknown name leaves as std::out_of_range, not as the
    // std::invalid_argument of the other errors.
    mode.subtype = video_type_of_name(parts[0]);
    // MJPG has no raw pixel format but is allowed, as produce makes it with the JPEG encoder. The
    // other subtypes need a format that the converter can write.
    if (mode.subtype != video_type::MJPG && ffmpeg_format_of(mode.subtype) == AV_PIX_FMT_NONE)
        throw std::invalid_argument("Test cameras cannot make " + parts[0]);
    const auto x = parts[1].find('x');
    const auto slash = parts[2].find('/');
    if (x == std::string::npos || slash == std::string::npos)
        throw std::invalid_argument("Bad test camera mode: \"" + text + "\"");
    // Splits at the first x, so in "640x480x2" the height text is "480x2" and parse_number rejects
    // it.
    mode.width = parse_number(parts[1].substr(0, x));
    mode.height = parse_number(parts[1].substr(x + 1));
    mode.numerator = parse_number(parts[2].substr(0, slash));
    mode.denominator = parse_number(parts[2].substr(slash + 1));
    // draw_pattern divides by both width and height, so zero has to be refused here. The rate is
    // not checked; produce deals with a zero numerator.
    if (mode.width == 0 || mode.height == 0 || mode.width > 8192 || mode.height > 8192)
        throw std::invalid_argument("Bad test camera size: \"" + text + "\"");
    return mode;
}

std::vector<Test_camera_description> described_cameras()
{
    // An unset and an empty variable both mean no cameras.
    const char* text = std::getenv(test_camera_variable());
    if (!text || !*text)
        return {};
    return parse_test_cameras(text);
}

// A moving pattern: gradients that drift and a bright bar that walks across.
void draw_pattern(std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height, std::uint64_t t)
{
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    // The bar moves 8 pixels per frame and starts over at the left edge. At width 640 it is 41
    // pixels wide: frame 3 lights columns 24 to 64, and frame 80 is back at column 0. The added 1
    // keeps it visible in frames narrower than 16 pixels.
    const std::uint32_t bar = static_cast<std::uint32_t>((t * 8) % width);
    for (std::uint32_t y = 0; y < height; ++y)
    {
        std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (std::uint32_t x = 0; x < width; ++x)
        {
            const bool on_bar = x >= bar && x < bar + width / 16 + 1;
            // The cast keeps the low 8 bits, so the gradients wrap round from 255 to 0 as t grows.
            row[3 * x] = on_bar ? 255 : static_cast<std::uint8_t>(x * 255 / width + t);
            row[3 * x + 1] = on_bar ? 255 : static_cast<std::uint8_t>(y * 255 / height + 2 * t);
            row[3 * x + 2] = on_bar ? 255 : static_cast<std::uint8_t>(128 + t * 3);
        }
    }
}

// Needs at least one mode before frames are produced, since produce indexes the list and takes a
// remainder by its size; open_test_camera ensures this. The mode list does not change after
// construction, which lets the native type methods read it without the lock.
class Test_camera_source final : public Worker_capture_source
{
  public:
    explicit Test_camera_source(Test_camera_description description) : description_(std::move(description))
    {
        current_mode_ = 0;
        output_ = description_.modes.empty() ? video_type::MJPG : description_.modes[0].subtype;
    }

    // Called here while the buffers and converters still exist and produce is still this class's
    // override; neither holds once the base destructor runs.
    ~Test_camera_source() override { shutdown(); }

    std::size_t stream_count() const override { return 1; }

    std::vector<Media_attributes> stream_media_types(std::size_t) const override
    {
        std::vector<Media_attributes> types;
        for (const auto& m : description_.modes)
            types.push_back(make_video_attributes(m.subtype, m.width, m.height, m.numerator, m.denominator));
        return types;
    }

    hresult native_media_type(std::size_t stream, std::size_t n, Media_attributes& type) const override
    {
        if (stream != 0)
            return codes::invalid_stream_number;
        // An index past the end is how a caller counting up from 0 learns that the list is
        // finished.
        if (n >= description_.modes.size())
            return codes::no_more_types;
        const auto& m = description_.modes[n];
        type = make_video_attributes(m.subtype, m.width, m.height, m.numerator, m.denominator);
        return codes::ok;
    }

    hresult current_media_type(std::size_t stream, Media_attributes& type) const override
    {
        if (stream != 0)
            return codes::invalid_stream_number;
        std::lock_guard lock(mutex_);
        if (description_.modes.empty())
            return codes::invalid_media_type;
        const auto& m = description_.modes[current_mode_];
        // Size and rate come from the mode but the subtype from output_, which differs when frames
        // are converted. Both are read under one lock so that they belong together.
        type = make_video_attributes(output_, m.width, m.height, m.numerator, m.denominator);
        return codes::ok;
    }

    // Picks the mode to run and the subtype to deliver. Major type and subtype are required; size
    // and rate narrow the search when present. The fields are assigned after the last check, so a
    // refused request leaves the current type as it was.
    hresult set_current_media_type(std::size_t stream, const Media_attributes& type) override
    {
        if (stream != 0)
            return codes::invalid_stream_number;
        Guid major, sub;
        if (type.get_guid(attributes::major_type, major) < 0 || type.get_guid(attributes::subtype, sub) < 0 ||
            major != guids::media_type_video)
            return codes::invalid_media_type;
        const video_type wanted = video_type_of_subtype(sub);
        std::uint64_t size = 0, rate = 0;
        const bool has_size = type.get_uint64(attributes::frame_size, size) >= 0;
        const bool has_rate = type.get_uint64(attributes::frame_rate, rate) >= 0;
        std::lock_guard lock(mutex_);
        std::optional<std::size_t> chosen;
        for (std::size_t i = 0; i < description_.modes.size(); ++i)
        {
            const auto& m = description_.modes[i];
            if (has_size && Media_attributes::pack(m.width, m.height) != size)
                continue;
            if (has_rate && Media_attributes::pack(m.numerator, m.denominator) != rate)
                continue;
            // With neither size nor rate given, just the current mode qualifies, so the request
            // changes the output subtype alone.
            if (!has_size && !has_rate && i != current_mode_)
                continue;
            // The first fitting mode is a fallback that a later one of the wanted subtype
            // replaces. With YUY2 and MJPG modes of the same size and rate, in that order, asking
            // for MJPG takes the second, and asking for NV12 takes the first and converts.
            if (!chosen || m.subtype == wanted)
                chosen = i;
            if (m.subtype == wanted)
                break;
        }
        if (!chosen)
            return codes::invalid_media_type;
        const auto& m = description_.modes[*chosen];
        // Conversion can only end in a raw format, so MJPG is refused unless a fitting mode has it
        // natively. An unrecognized subtype GUID became UNKNOWN_VIDEO_TYPE above and is refused
        // here too.
        if (m.subtype != wanted && ffmpeg_format_of(wanted) == AV_PIX_FMT_NONE)
            return codes::invalid_media_type;
        current_mode_ = *chosen;
        output_ = wanted;
        return codes::ok;
    }

  protected:
    Produced produce(std::size_t, std::vector<std::uint8_t>& bytes) override
    {
        if (description_.stall)
        {
            wait_for_interruption();
            return {};
        }
        // Zero means no limit. count_ stays as it is here, so further calls report the end of the
        // stream again.
        if (description_.frames && count_ >= description_.frames)
            return Produced{codes::ok, reader_flags::end_of_stream, false, std::nullopt};

        Produced produced;
        Test_camera_mode mode;
        video_type output;
        {
            std::lock_guard lock(mutex_);
            // Compared before the frame is made: change=3 gives three frames in the old mode, and
            // the fourth is the first in the new one. Zero turns it off.
            if (description_.change_after && count_ == description_.change_after)
            {
                // Wraps from the last mode to the first. With a single mode the index stays the
                // same, but the flag is still raised and the output returns to the native subtype.
                current_mode_ = (current_mode_ + 1) % description_.modes.size();
                output_ = description_.modes[current_mode_].subtype;
                produced.flags |= reader_flags::current_media_type_changed;
            }
            // Copied so that the slow drawing and encoding run without the lock; a type set
            // meanwhile applies from the next frame.
            mode = description_.modes[current_mode_];
            output = output_;
        }
        // The rate is frames per second as a fraction, so the period is its inverse: 25/1 gives 40
        // ms. A zero numerator gives one frame per second instead of a division by zero.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(mode.numerator ? static_cast<double>(mode.denominator) / mode.numerator
                                                         : 1.0));
        const auto now = std::chrono::steady_clock::now();
        // Counts from the last due time, not from now, so small delays do not add up. With a 40 ms
        // period and a last due time of 100 ms, a call at 110 waits until 140; a call at 150 is
        // already late and restarts from 150, with no burst to catch up.
        next_ = count_ == 0 || next_ + period < now ? now : next_ + period;
        if (!wait_until(next_))
            return {};

        draw_pattern(rgb_, mode.width, mode.height, count_);
        const int w = static_cast<int>(mode.width), h = static_cast<int>(mode.height);
        if (mode.subtype == video_type::MJPG)
        {
            const std::uint32_t quality = 85;
            const auto picture = encoder_.encode(jpeg::Image_format{mode.width, mode.height, jpeg::Color_space::Rgb},
                                                 rgb_.data(), &quality);
            if (output == video_type::MJPG)
                bytes.assign(picture.data(), picture.data() + picture.size());
            else
            {
                // Decoded first, then converted, as the camera's own output.
                jpeg::Decode_options options;
                // Must agree with the AV_PIX_FMT_RGB24 passed to the converter below.
                options.color_space = jpeg::Color_space::Rgb;
                const auto decoded = decoder_.decode(picture.data(), picture.size(), options);
                converter_.convert(AV_PIX_FMT_RGB24, decoded.data(), ffmpeg_format_of(output), w, h, bytes);
            }
        }
        else
        {
            const auto native = ffmpeg_format_of(mode.subtype);
            if (output == mode.subtype)
                converter_.convert(AV_PIX_FMT_RGB24, rgb_.data(), native, w, h, bytes);
            else
            {
                // Goes through the native format first, so the output shows the losses of that
                // format, as in the JPEG branch. The intermediate needs its own buffer because
                // convert resizes its destination while reading the source.
                converter_.convert(AV_PIX_FMT_RGB24, rgb_.data(), native, w, h, native_);
                second_converter_.convert(native, native_.data(), ffmpeg_format_of(output), w, h, bytes);
            }
        }
        // Advanced only once a frame is complete, so an interrupted wait does not use up a number.
        ++count_;
        produced.has_sample = true;
        // Each frame is a raw picture or a whole JPEG image and depends on no earlier one.
        produced.clean_point = true;
        return produced;
    }

  private:
    Test_camera_description description_;
    std::size_t current_mode_;
    // The subtype delivered, which need not be that of the current mode. Guarded by mutex_
    // together with current_mode_.
    video_type output_;
    std::uint64_t count_ = 0;
    std::chrono::steady_clock::time_point next_;
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> native_;
    jpeg::Memory_encoder encoder_;
    jpeg::Memory_decoder decoder_;
    Frame_converter converter_;
    // A converter caches a single context, so sharing one between the two steps would rebuild it
    // twice per frame.
    Frame_converter second_converter_;
};

} // namespace

// Entries are separated by semicolons and their fields by bars: name, link, modes and optional
// switches. "Front|cam0|YUY2 640x480 30/1,MJPG 640x480 30/1|frames=3,change=2" gives two YUY2
// frames, one MJPG frame and then the end of the stream. One bad entry throws and discards the
// whole list.
std::vector<Test_camera_description> parse_test_cameras(const std::string& description)
{
    std::vector<Test_camera_description> cameras;
    std::vector<std::string> entries;
    boost::split(entries, description, boost::is_any_of(";"));
    for (const auto& entry : entries)
    {
        // Lets a description end in a semicolon.
        if (boost::trim_copy(entry).empty())
            continue;
        std::vector<std::string> fields;
        boost::split(fields, entry, boost::is_any_of("|"));
        if (fields.size() < 3 || fields.size() > 4)
            throw std::invalid_argument("Bad test camera: \"" + entry + "\"");
        Test_camera_description camera;
        // Name and link are taken as written, blanks included, so a blank beside a bar becomes
        // part of them.
        camera.friendly_name = fields[0];
        camera.symbolic_link = fields[1];
        std::vector<std::string> modes;
        // The mode list may be empty; such a camera is still listed, but opening it throws.
        boost::split(modes, fields[2], boost::is_any_of(","));
        for (const auto& mode : modes)
            if (!boost::trim_copy(mode).empty())
                camera.modes.push_back(parse_mode(mode));
        if (fields.size() == 4)
        {
            std::vector<std::string> switches;
            boost::split(switches, fields[3], boost::is_any_of(","));
            // Iterates by value because each switch is trimmed in place. If a numeric switch is
            // repeated, the last one counts.
            for (auto s : switches)
            {
                boost::trim(s);
                if (s.empty())
                    continue;
                if (s == "stall")
                    camera.stall = true;
                else if (s.rfind("frames=", 0) == 0)
                    camera.frames = parse_number(s.substr(7));
                else if (s.rfind("change=", 0) == 0)
                    camera.change_after = parse_number(s.substr(7));
                else
                    throw std::invalid_argument("Unknown test camera switch: \"" + s + "\"");
            }
        }
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

std::vector<Capture_device> list_test_cameras()
{
    std::vector<Capture_device> devices;
    // The link is widened in the same way in open_test_camera, so a link from this list matches
    // there.
    for (const auto& camera : described_cameras())
        devices.push_back({camera.friendly_name, widen_bytes(camera.symbolic_link)});
    return devices;
}

std::unique_ptr<Capture_source> open_test_camera(const std::u16string& symbolic_link)
{
    // The first camera wins when two share a link. The temporary list lives until the loop ends,
    // so moving the camera out of it is valid.
    for (auto& camera : described_cameras())
        if (widen_bytes(camera.symbolic_link) == symbolic_link)
        {
            if (camera.modes.empty())
                throw Windows_media_foundation_exception(codes::invalid_media_type);
            return std::make_unique<Test_camera_source>(std::move(camera));
        }
    // No match is not an error: null tells the caller that the link belongs to no test camera.
    return nullptr;
}

} // namespace keldo::ext::wmf::pimpl
