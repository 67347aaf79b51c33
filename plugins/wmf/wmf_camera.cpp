/*
 * Opens a capture device or media file through Media Foundation and hands out its samples. The
 * constructor lists the devices and records their frame rates, open later resolves the configured
 * name against that list and picks a stream and media type, and read_sample then works on that
 * stream until close. Settings must be in place before open, which is where they are used.
 * Starting and stopping the service is guarded by a mutex because interrupt may come from another
 * thread during a read.
 */
#include "wmf_camera.h"

#include "keldo/log/logger.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <cstdlib>
#include <filesystem>
#include <limits>

namespace keldo::cmp::plg::wmf
{

namespace
{

// A decimal integer in full: an optional sign, then digits only.
std::optional<std::uint64_t> whole_number(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Refuses an empty text, a lone sign and trailing characters, so "2nd cam" is treated as a
    // name and not as position 2.
    if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos)
        return std::nullopt;
    if (negative)
        return std::nullopt; // never below a device count
    std::uint64_t value = 0;
    for (; i < text.size(); ++i)
    {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tested before multiplying, because unsigned overflow would wrap unnoticed. With
        // 1844674407370955161 so far, a digit 5 gives exactly the 64-bit maximum and passes, while
        // a digit 6 would exceed it by one and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<std::size_t> choose_device(const std::vector<mf::capture_device>& devices,
                                         const std::string& device_name, const std::u16string& device_name_wide)
{
    if (devices.empty())
        return std::nullopt;
    if (device_name.empty())
        return 0;
    // A number that is too large is not an error but falls through to the name rules. With a
    // single device called "Cam 1", the name "1" is out of range as a position, yet still finds
    // that device by its friendly name.
    if (const auto index = whole_number(device_name); index && *index < devices.size())
        return static_cast<std::size_t>(*index);
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].second == device_name_wide)
            return i;
    const std::string wanted = boost::to_upper_copy(device_name, std::locale());
    // The first hit wins, so a short name may match several devices and the list order decides.
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (boost::to_upper_copy(devices[i].first, std::locale()).find(wanted) != std::string::npos)
            return i;
    return std::nullopt;
}

std::optional<std::string> media_file_of(const std::string& device_name)
{
    // The prefix has seven characters. Taking substr from 0 is valid for shorter and empty names
    // too, and once the prefix has matched, substr(7) cannot run past the end.
    if (!boost::starts_with(boost::to_upper_copy(device_name.substr(0, 7), std::locale()), "FILE://"))
        return std::nullopt;
    std::string path = device_name.substr(7);
    std::error_code error;
    // The overload with an error code makes an unreadable path count as no file instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

Wmf_camera::Wmf_camera()
{
    // The service runs just for this scan and is stopped again below; open starts it anew.
    service_.start();
    devices_ = mf::list_video_capture_devices();
    for (const auto& device : devices_)
    {
        auto reader = mf::open_video_reader(service_, device);
        for (std::size_t s = 0; s < reader.stream_count(); ++s)
            for (const auto& type : reader.native_media_types(s))
            {
                if (type.major_type() != mf::major_type::VIDEO)
                    continue;
                const auto [numerator, denominator] = mf::video_media_type_details(type).frame_rate();
                if (denominator == 0)
                    continue;
                // The whole quotient: 30000/1001 is kept under 29.
                frame_rate_ratios_.emplace(static_cast<double>(numerator / denominator),
                                           Ratio{numerator, denominator});
            }
    }
    service_.stop();
}

Wmf_camera::~Wmf_camera()
{
    reader_.reset();
}

bool Wmf_camera::open()
{
    // Held for the whole of open, so an interrupt that arrives meanwhile waits until the reader is
    // set up or has failed.
    std::lock_guard lock(service_mutex_);
    service_.start();
    reader_.reset();
    // Devices are tried before files; the name counts as a file only when no device matches it.
    if (const auto chosen = choose_device(devices_, device_name_, device_name_wide_))
        reader_ = mf::open_video_reader(service_, devices_[*chosen]);
    else if (const auto path = media_file_of(device_name_))
        reader_ = mf::open_video_file_reader(service_, *path);
    else
    {
        KELDO_LOG(Error, "Initialize could not find a device for specified source \"" + device_name_ + "\"");
        return false;
    }
    // Cleared first, so that a failed search cannot leave the index of an earlier stream behind.
    stream_index_ = -1;
    for (std::size_t s = 0; s < reader_->stream_count(); ++s)
    {
        const auto& types = reader_->stream(s).media_types();
        if (!types.empty() && types.front().major_type() == mf::major_type::VIDEO)
        {
            stream_index_ = static_cast<std::int32_t>(s);
            break;
        }
    }
    if (stream_index_ < 0)
    {
        KELDO_LOG(Error, "Could not find a video stream.");
        return false;
    }
    select_media_type();
    return true;
}

void Wmf_camera::select_media_type()
{
    const auto stream = reader_->stream(static_cast<std::size_t>(stream_index_));
    const auto w = static_cast<std::uint32_t>(width_), h = static_cast<std::uint32_t>(height_);
    std::optional<Ratio> ratio;
    // An exact lookup among whole-number keys: 29.0 finds 30000/1001, while 29.97 finds nothing
    // and the type is then chosen without a rate. The initial -1.0 matches no key either.
    if (const auto it = frame_rate_ratios_.find(frame_rate_); it != frame_rate_ratios_.end())
        ratio = it->second;
    auto best = stream.select_media_type(w, h, video_type_, ratio);
    // Not a failure: the stream keeps its current media type and open still succeeds.
    if (!best)
        return;
    const mf::video_media_type_details details(*best);
    // A differing size or rate is accepted and just logged, but the video type is overwritten, so
    // the reader is asked for the requested format at the size and rate of the best match.
    if (details.video_type() != video_type_)
    {
        KELDO_LOG(Debug, "Different video type");
        best->set_video_type(video_type_);
    }
    if (details.height() != height_)
        KELDO_LOG(Debug, "Different height");
    if (details.width() != width_)
        KELDO_LOG(Debug, "Different width");
    if (ratio && details.frame_rate() != *ratio)
        KELDO_LOG(Debug, "Different frame rate");
    stream.set_current_media_type(*best);
}

mf::media_sample Wmf_camera::read_sample()
{
    // No lock is taken here. A read may wait for a long time, and holding service_mutex_ meanwhile
    // would block the interrupt that is meant to release it.
    if (!reader_ || stream_index_ < 0)
        return {};
    const auto stream = reader_->stream(static_cast<std::size_t>(stream_index_));
    if (!stream.readable())
        return {};
    return stream.read_sample();
}

void Wmf_camera::close()
{
    std::lock_guard lock(service_mutex_);
    service_.stop();
    reader_.reset();
}

void Wmf_camera::interrupt()
{
    // The reader is left in place because the reading thread may still be inside it; close
    // releases it later.
    std::lock_guard lock(service_mutex_);
    service_.stop();
}

} // namespace keldo::cmp::plg::wmf
