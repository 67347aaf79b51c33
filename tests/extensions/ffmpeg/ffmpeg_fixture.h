// The FFmpeg extension loaded from its build folder once per test program,
// its components made by its factory and driven as the engine drives them,
// and the messages they send read back.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_value.h"

#include "support/component/extension_factory.h"
#include "support/component/running_component.h"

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
const std::string filter_type = "keldo::cmp::plg::ffmpeg::filter::FFmpeg_filter_plugin";
const std::string grabber_type = "keldo::cmp::plg::ffmpeg::grabber::FFmpeg_decoder_plugin";
const std::string muxer_type = "keldo::cmp::plg::ffmpeg::muxer::FFmpeg_muxer_plugin";
const std::string test_source_type = "keldo::cmp::plg::ffmpeg::test::FFmpeg_decoder_plugin";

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

// A component of the FFmpeg extension, running (see support/component/running_component.h),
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

// A component of the extension with the listed input pipes connected (to a
// Media Encoder standing in for the upstream), initialized and started, its
// outputs recorded; stop is the engine's, the destructor stops it too.
class Connected_component
{
  public:
    Connected_component(const std::string& type, const std::vector<std::string>& pipes,
                        const std::vector<std::pair<std::string, cmp::Property_value>>& values)
        : component(ffmpeg_factory().create_component(type, nullptr)),
          upstream(ffmpeg_factory().create_component(encoder_type, nullptr))
    {
        component->properties().get_property("instance_id")->set_value(std::string("under_test"));
        upstream->properties().get_property("instance_id")->set_value(std::string("up"));
        for (const auto& [id, value] : values)
            component->properties().get_property(id)->set_value(value);
        for (const auto& pipe : pipes)
            table.connect(upstream, "output", component, pipe);
        table.add(component);
        outputs = std::make_unique<Component_outputs>(*component);
        initialized = component->initialize_component(table.context());
        started = initialized && component->start_component();
    }
    ~Connected_component() { stop(); }
    Connected_component(const Connected_component&) = delete;
    Connected_component& operator=(const Connected_component&) = delete;

    bool receive(const std::string& pipe, std::shared_ptr<pbc::BaseType> message)
    {
        return component->receive(pipe, safe_message(std::move(message)), cmp::Delivery_record{"up"});
    }
    void stop()
    {
        if (started)
            component->stop_component();
        started = false;
    }

    std::shared_ptr<cmp::Component> component;
    std::shared_ptr<cmp::Component> upstream;
    Connection_table table;
    std::unique_ptr<Component_outputs> outputs;
    bool initialized = false;
    bool started = false;
};

} // namespace keldo::test::ffmpeg
