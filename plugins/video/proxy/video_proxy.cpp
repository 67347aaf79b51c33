// Video Proxy: holds the stream address, device address, credentials,
// framerate and resolution of a network camera's stream for the components
// linked to it; it opens no stream and runs nothing itself.
#include "video_proxy_discoverer.h"

#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"

#include <memory>

namespace keldo::cmp::plg::video::proxy
{

// Each setting exists twice: in a definition record held here and as a property of the component.
// The constructor fills the records from the stored values and publishes them, initialize reads
// the properties back into the records, and a remote set is handed both under the exclusive
// processing lock. A new setting therefore needs a step in all of these places.
class Video_proxy final : public Plugin_component_implementation
{
  public:
    // A null values pointer means nothing was stored: the records keep the defaults given here,
    // such as 1.0 for the framerate and 800 by 600 for the resolution, and the properties are
    // added all the same.
    Video_proxy(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), credentials_(default_value()),
          onvif_device_uri_(prop::onvif_device_uri_property_definition("")),
          rtsp_uri_(prop::rtsp_uri_property_definition("")),
          framerate_(prop::framerate_property_definition(1.0)),
          resolution_(prop::Resolution_property_group::Value{800, 600})
    {
        // The manager is given the address of this component's property access, so it must not
        // outlive the component.
        rpc_ = std::make_unique<msg::Rpc_manager>(static_component_info(), &property_access());
        if (values)
        {
            // Stored values are read before the groups are added below, so that the definitions
            // are published with the stored values and not with the defaults.
            builtin::read_property_group_by<prop::Username_password>(
                [&] { credentials_.read_stored_value(*values); });
            builtin::read_stored_property_group<prop::Onvif_device_uri>(onvif_device_uri_, *values);
            builtin::read_stored_property_group<prop::Rtsp_uri>(rtsp_uri_, *values);
            builtin::read_stored_property_group<prop::Framerate>(framerate_, *values);
            builtin::read_property_group_by<prop::Resolution>([&]
                                                              { resolution_.read_stored_value(*values); });
        }
        builtin::add_property_group_by<prop::Username_password>([this]
                                                                { credentials_.add_definitions(*this); });
        builtin::add_property_group<prop::Onvif_device_uri>(*this, onvif_device_uri_);
        builtin::add_property_group<prop::Rtsp_uri>(*this, rtsp_uri_);
        builtin::add_property_group<prop::Framerate>(*this, framerate_);
        builtin::add_property_group_by<prop::Resolution>([this] { resolution_.add_definitions(*this); });

        // The callback captures this and writes to the records, which is why it is registered
        // after they are filled. A set handler is supplied, but no get method.
        rpc_->add_property_face(
            msg::base_property_ids(),
            [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
            { set_rpc_property_value(request, call); },
            msg::Rpc_get_method::none);
    }

    // The manager goes first, while the records and the property access that its callback uses
    // still exist.
    ~Video_proxy() override { rpc_.reset(); }

    static const Component_info& static_component_info()
    {
        // Built once, on the first call, and then shared: the constructor passes this same object
        // to the RPC manager. Both pipes declare the empty message type, as a link here ties
        // components together and carries no data.
        static const Component_info info(
            video_proxy_type_name(),
            builtin::make_pipes({{"input",
                                  {message_type::empty()},
                                  "Dummy",
                                  "Useful in combination with the ONVIF Camera component."}}),
            builtin::make_pipes({{"output",
                                  {message_type::empty()},
                                  "Dummy",
                                  "Useful in combination with the Hikvision dsm7508 component."}}),
            message_processing_policy::Concurrent, "Video Proxy",
            "The Video Proxy searches the network for available RTSP streams of ONVIF devices.\n\n"
            "Other components like the Hikvision dsm7508 and the ONVIF Camera that are linked to the Video "
            "Proxy, can then use its properties.",
            {Component_keyword("onvif", "ONVIF"), Component_keyword::video(), Component_keyword::network(),
             Component_keyword::rpc()},
            "");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Picks up property values that changed after construction. An absent address is not refused
    // here, since the result is true whatever was read.
    bool initialize(const Component_context&) override
    {
        auto& access = property_access();
        credentials_.read_value(access);
        onvif_device_uri_.read_text_value(access);
        rtsp_uri_.read_text_value(access);
        framerate_.read_double_value(access);
        resolution_.read(access);
        return true;
    }

    // There is no runnable or connection to bring up or down, so both calls succeed at once.
    bool start() override { return true; }
    bool stop() override { return true; }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        rpc_->process_control_message(message);
    }

  private:
    // The factory defaults of device components, a setting of the build.
    static prop::Credentials_property_definition_record::Value default_value()
    {
        // Called from the constructor's initialiser list, hence static: it must not touch members
        // that do not exist yet.
        const auto& defaults = auth::default_credentials("device");
        return {defaults.user, defaults.password};
    }

    void set_rpc_property_value(const msg::Rpc_request& request, const msg::Rpc_call& call)
    {
        // Held in a named local so that the lock lasts until the function returns and covers the
        // whole chain below.
        const auto access =
            lock_processing_exclusive(static_cast<std::int32_t>(builtin::rpc_property_set_event));
        auto& properties = property_access();
        // A true result means the request was taken and ends the chain. For a framerate request
        // the first three return false, the framerate record returns true, and the resolution is
        // not tried. The resolution comes last and its result is dropped, so a request that nobody
        // takes ends here silently.
        if (!credentials_.set_from_rpc(properties, request, call) &&
            !onvif_device_uri_.set_from_rpc(properties, request, call) &&
            !rtsp_uri_.set_from_rpc(properties, request, call) &&
            !framerate_.set_from_rpc(properties, request, call))
            resolution_.set_from_rpc(properties, request, call);
    }

    prop::Credentials_property_definition_record credentials_;
    prop::Text_property_definition_record onvif_device_uri_;
    prop::Text_property_definition_record rtsp_uri_;
    prop::Double_property_definition_record framerate_;
    prop::Resolution_property_group resolution_;
    std::unique_ptr<msg::Rpc_manager> rpc_;
};

} // namespace keldo::cmp::plg::video::proxy

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::video::proxy::Video_proxy)
KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(keldo::cmp::plg::video::proxy::Video_proxy_discoverer_factory)
