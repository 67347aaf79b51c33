// Container messages from outside (off the network, out of recordings) on
// the GUI's path to a view: any BaseType bytes are described, their item of
// a stream selected and its pixels rewritten into a layout, without a crash
// and with no read or write outside a buffer. The first byte picks the
// output layout (or a value of none), the second the stream to select, the
// third the layout of a raw video item on stream "0" whose payload is the
// rest of the bytes; the rest, read as a BaseType, is merged into that
// message, so that random bytes reach the conversion too.
#include "rgba_transformer.h"
#include "select_data_transformer.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

#include <boost/log/core.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tsf = keldo::tsf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = []
    {
        boost::log::core::get()->set_logging_enabled(false);
        return true;
    }();
    (void)quiet;
    if (size < 3)
        return 0;
    const auto& formats = keldo::xtn::tsf::rgba::supported_pixel_formats();
    std::vector<int> choices(formats.begin(), formats.end());
    choices.push_back(15);
    const int output_pixel = choices[data[0] % choices.size()];
    const std::uint8_t stream_choice = data[1];
    const int input_pixel = choices[data[2] % choices.size()];
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);

    namespace pbd = keldo::pb::container::v1::data;
    auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
    message->set_sourceid("fuzz");
    auto& item = *message->add_data();
    item.add_streamindices("0");
    item.set_buffer(rest);
    auto& codec = *item.mutable_metadata()->mutable_codec();
    codec.set_majortype(pbd::Codec::MEDIA);
    codec.set_mediacodec(pbd::Codec::VIDEO);
    auto& media = *codec.mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
    media.set_codecid(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    auto& video = *media.MutableExtension(pbd::VideoCodecProperties::VideoProperties);
    video.set_pixelformat(static_cast<pbd::VideoCodecProperties::PixelFormatType>(input_pixel));
    video.set_width(1);
    video.set_height(1);
    keldo::pb::container::v1::BaseType outside;
    if (outside.ParsePartialFromString(rest))
        message->MergeFrom(outside);
    const auto holder = std::make_shared<tsf::Data_container>(message);
    const auto description = tsf::describe_base_type(holder);

    keldo::xtn::tsf::select_data::Select_data_transformer select({}, "select");
    tsf::Description select_out;
    tsf::put_transport(tsf::Data::Type::Message_data, select_out);
    // Half the runs select stream "0", the others a stream the bytes may carry.
    if (stream_choice & 1)
        tsf::add_data_description(std::to_string(stream_choice >> 1), std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, select_out);
    select.configure(description, select_out);

    keldo::xtn::tsf::rgba::Rgba_transformer rgba({}, "rgba");
    tsf::Description rgba_out;
    tsf::put_transport(tsf::Data::Type::Buffer, rgba_out);
    tsf::add_data_description(std::nullopt, std::nullopt, std::nullopt,
                              static_cast<tsf::Pixel_format>(output_pixel), std::nullopt, std::nullopt,
                              std::nullopt, rgba_out);
    rgba.configure(select.output_description(), rgba_out);

    select.output().connect([&](const std::shared_ptr<tsf::Data>& selected) { rgba.push(selected); });
    rgba.output().connect(
        [&](const std::shared_ptr<tsf::Data>& converted)
        {
            const std::size_t bytes = output_pixel == 2 || output_pixel == 3 ? 3 : 4;
            if (converted->type != tsf::Data::Type::Buffer || converted->buffer.size() % bytes != 0)
                std::abort();
        });
    select.push(tsf::make_message_item(holder));
    return 0;
}
