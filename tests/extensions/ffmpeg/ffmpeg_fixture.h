// The FFmpeg extension loaded from its build folder once per test program,
// its components made by its factory and driven as the engine drives them,
// and the messages they send read back.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_value.h"

#include "support/extension_factory.h"
#include "support/running_component.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test::ffmpeg
{

namespace pbc = keldo::pb::container::v1;

const std::string converter_type = "keldo::cmp::plg::ffmpeg::converter::FFmpeg_converter_plugin";
const std::string decoder_type = "keldo::cmp::plg::ffmpeg::decoder::FFmpeg_decoder_plugin";
const std::string encoder_type = "keldo::cmp::plg::ffmpeg::encoder::FFmpeg_encoder_plugin";
const std::string grabber_type = "keldo::cmp::plg::ffmpeg::grabber::FFmpeg_decoder_plugin";
const std::string muxer_type = "keldo::cmp::plg::ffmpeg::muxer::FFmpeg_muxer_plugin";

inline keldo::xtn::Extension& ffmpeg_extension()
{
    return loaded_extension(KELDO_TEST_EXTENSION_DIR);
}

inline keldo::xtn::cap::cmp::Extension_component_factory& ffmpeg_factory()
{
    return extension_component_factory(KELDO_TEST_EXTENSION_DIR);
}

inline std::shared_ptr<const cmp::Message> safe_message(std::shared_ptr<pbc::BaseType> container)
{
    return std::make_shared<cmp::msg::Base_type_safe_message>(
        std::make_shared<cmp::msg::Base_type_safe>(std::move(container)));
}

// A component of the FFmpeg extension, running (see support/running_component.h),
// and the containers it sent.
class Running_component : public test::Running_component
{
  public:
    Running_component(const std::string& type,
                      const std::vector<std::pair<std::string, cmp::Property_value>>& values)
        : test::Running_component(ffmpeg_factory(), type, values)
    {
    }

    using test::Running_component::receive;
    bool receive(std::shared_ptr<pbc::BaseType> container)
    {
        return receive(safe_message(std::move(container)));
    }

    // The containers sent on "output" so far.
    std::vector<const pbc::BaseType*> sent() const
    {
        kept_ = outputs->on("output");
        std::vector<const pbc::BaseType*> containers;
        for (const auto& message : kept_)
            containers.push_back(&container_of(message));
        return containers;
    }

  private:
    mutable std::vector<cmp::Component::Input_message> kept_;
};

} // namespace keldo::test::ffmpeg
