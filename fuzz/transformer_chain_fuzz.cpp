// Container messages from outside (off the network, out of recordings) on
// the GUI's path to a view: any BaseType bytes are described, their item of
// a stream selected and its pixels rewritten into a layout, without a crash
// and with no read or write outside a buffer. The first byte picks the
// output layout (or a value of none), the second the stream to select.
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
    if (size < 2)
        return 0;
    const std::uint8_t layout_choice = data[0];
    const std::uint8_t stream_choice = data[1];
    auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
    if (!message->ParsePartialFromArray(data + 2, static_cast<int>(size - 2)))
        return 0;
    const auto holder = std::make_shared<tsf::Data_container>(message);
    const auto description = tsf::describe_base_type(holder);

    keldo::xtn::tsf::select_data::Select_data_transformer select({}, "select");
    tsf::Description select_out;
    tsf::put_transport(tsf::Data::Type::Message_data, select_out);
    if (stream_choice & 1)
        tsf::add_data_description(std::to_string(stream_choice >> 1), std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, select_out);
    select.configure(description, select_out);

    const auto& formats = keldo::xtn::tsf::rgba::supported_pixel_formats();
    std::vector<int> choices(formats.begin(), formats.end());
    choices.push_back(15);
    keldo::xtn::tsf::rgba::Rgba_transformer rgba({}, "rgba");
    tsf::Description rgba_out;
    tsf::put_transport(tsf::Data::Type::Buffer, rgba_out);
    tsf::add_data_description(std::nullopt, std::nullopt, std::nullopt,
                              static_cast<tsf::Pixel_format>(choices[layout_choice % choices.size()]),
                              std::nullopt, std::nullopt, std::nullopt, rgba_out);
    rgba.configure(select.output_description(), rgba_out);

    select.output().connect([&](const std::shared_ptr<tsf::Data>& item) { rgba.push(item); });
    rgba.output().connect(
        [&](const std::shared_ptr<tsf::Data>& item)
        {
            const auto pixel = tsf::get_pixel(*tsf::get_data(rgba_out));
            const std::size_t bytes = *pixel == 2 || *pixel == 3 ? 3 : 4;
            if (item->type != tsf::Data::Type::Buffer || item->buffer.size() % bytes != 0)
                std::abort();
        });
    select.push(tsf::make_message_item(holder));
    return 0;
}
