// Texts a control client or a stored pipeline gives the Media Filter, and
// container messages from outside: any filter id and argument text resolve
// into a graph description, its specs, the graph completed for a message and
// the guard's verdict, before FFmpeg sees any of it; any BaseType bytes go
// through the media readers and the frame-rate estimator. Neither may crash,
// read past a buffer or raise a sanitizer report. The first byte picks the
// filter id (the graph mode, a preset or raw text) and the input count, and
// whether the rest is text or a data item merged over one of four valid
// containers (see ffmpeg_message_template.h).
#include "ffmpeg_message_template.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/ffmpeg/filter_description.h"
#include "keldo/lyr/frame_rate_estimator.h"
#include "keldo/pb/container/media_message_builder.h"

#include <boost/log/core.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

namespace
{
namespace fx = keldo::ext::ffmpeg;
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;

void describe(std::uint8_t mode, const std::string& text)
{
    const auto& presets = fx::filter_presets();
    std::string filter_id = fx::filter_graph_id;
    std::string args = text;
    if ((mode & 3) == 1)
    {
        auto preset = presets.begin();
        std::advance(preset, (mode >> 2) % presets.size());
        filter_id = preset->first;
    }
    else if ((mode & 3) == 2)
    {
        // The text up to its first NUL is the filter id, the rest its arguments.
        const auto end = text.find('\0');
        filter_id = text.substr(0, end);
        args = end == std::string::npos ? std::string() : text.substr(end + 1);
    }
    const auto selection = fx::resolve_filter(filter_id, args);
    const auto specs = fx::parse_filter_specs(selection.description);
    (void)fx::refuse_filter_specs(specs);
    const auto message = keldo::fuzz::ffmpeg_message_template((mode >> 4) & 3);
    const auto completed = fx::complete_filter_graph(selection.description, message, (mode >> 6) % 4);
    (void)fx::refuse_filter_specs(completed);
}

void read_media(const std::shared_ptr<pbc::BaseType>& message)
{
    namespace media = keldo::pb::container;
    for (int index : {-1, 0, 1, message->data_size()})
    {
        (void)media::media_codec_id_of_data(*message, index);
        (void)media::frame_rate_of_data(*message, index);
        (void)media::time_base_of_data(*message, index);
        (void)media::video_pixel_format_of_data(*message, index);
        (void)media::video_size_of_data(*message, index);
        (void)media::classify_timing_of_data(*message, index);
        (void)media::audio_codec_properties_of_data(*message, index);
    }
    for (const auto& item : message->data())
        (void)media::first_grabber_pts(item.coordinates());
    const auto safe = std::make_shared<keldo::cmp::msg::Base_type_safe>(message);
    keldo::lyr::Frame_rate_estimator estimator;
    // Enough updates for a measured estimate from the same stamps.
    for (std::size_t k = 0; k <= keldo::lyr::Frame_rate_estimator::stamps_needed; ++k)
        estimator.update(safe, 0);
    if (estimator.ready())
        (void)estimator.frame_rate();
    (void)media::set_media_codec_tag_of_data(*message, 7, 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    boost::log::core::get()->set_logging_enabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[1];
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    if ((data[0] & 1) == 0)
    {
        describe(mode, rest);
        return 0;
    }
    auto message = std::make_shared<pbc::BaseType>();
    if (data[0] & 2)
    {
        *message = keldo::fuzz::ffmpeg_message_template(mode & 3);
        pbd::Data item;
        if (!item.ParsePartialFromString(rest))
            return 0;
        message->mutable_data(0)->MergeFrom(item);
    }
    else if (!message->ParsePartialFromString(rest))
        return 0;
    read_media(message);
    return 0;
}
