/*
 * Turns each component class of the extension into a row of function pointers and answers two
 * requests from that one table: listing the descriptions and making a component from its type id.
 * Both walk the same rows, so whatever can be listed can also be created.
 */
#include "ffmpeg_component_factory.h"

#include "ffmpeg_converter_component.h"
#include "ffmpeg_decoder_component.h"
#include "ffmpeg_encoder_component.h"
#include "ffmpeg_filter_component.h"
#include "ffmpeg_grabber_component.h"
#include "ffmpeg_muxer_component.h"
#include "ffmpeg_test_component.h"

namespace keldo::xtn::ffmpeg
{
namespace
{
// The component and its reference count in one block.
template <typename Component>
std::shared_ptr<cmp::Component> make(const cmp::Property_id_to_value_map* values)
{
    return std::make_shared<Component>(values);
}

template <typename Component> FFmpeg_component_factory::Row row()
{
    // The row holds addresses only, so building the table makes no component; the two static
    // functions are called later, without an instance.
    return {&Component::type_id, &Component::static_component_info, &make<Component>};
}
} // namespace

const std::vector<FFmpeg_component_factory::Row>& FFmpeg_component_factory::rows()
{
    // Built on the first call and then kept. C++ lets a single thread initialize a function's
    // static while others wait, and the returned reference stays valid between calls.
    static const std::vector<Row> table = {row<FFmpeg_converter_component>(), row<FFmpeg_decoder_component>(),
                                           row<FFmpeg_encoder_component>(),   row<FFmpeg_filter_component>(),
                                           row<FFmpeg_grabber_component>(),   row<FFmpeg_muxer_component>(),
                                           row<FFmpeg_test_component>()};
    return table;
}

std::vector<cmp::Component_info> FFmpeg_component_factory::component_infos()
{
    std::vector<cmp::Component_info> infos;
    for (const auto& entry : rows())
        infos.push_back(entry.info());
    return infos;
}

std::shared_ptr<cmp::Component>
FFmpeg_component_factory::create_component(const std::string& type_id,
                                           const cmp::Property_id_to_value_map* values)
{
    for (const auto& entry : rows())
        if (entry.type_id() == type_id)
            return entry.make(values);
    return nullptr;
}

} // namespace keldo::xtn::ffmpeg
