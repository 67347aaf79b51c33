// Quick ONVIF Client: receives one RTSP stream of an ONVIF device, as its
// properties name it, and passes PTZ commands on to the device.
#include "quick_onvif_client_discoverer.h"

#include "../onvif_client_icon.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/onvif/client/onvif_client_base.h"
#include "keldo/cmp/plg/plugin_export.h"

namespace keldo::cmp::plg::onvif::client::quick
{

class Quick_onvif_client final : public Onvif_client_base
{
  public:
    Quick_onvif_client(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Onvif_client_base(callbacks, values)
    {
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            quick_onvif_client_type_name(),
            builtin::make_pipes({{"input",
                                  {message_type::base_type_safe()},
                                  "PTZ",
                                  "Messages containing PTZ commands that are sent to the ONVIF device."}}),
            builtin::make_pipes(
                {{"output", {message_type::base_type_safe()}, "Output", "The selected RTSP stream."}}),
            1, "Quick ONVIF Client",
            "The Quick ONVIF Client connects to an ONVIF device and captures one of its RTSP video streams.\n\n"
            "By linking a PTZ Controller to the 'PTZ' input pipe of the Quick ONVIF Client, it is also possible "
            "to remotely control\na PTZ-capable ONVIF device.",
            {keyword_onvif(), Component_keyword::video(), Component_keyword::ptz(), Component_keyword::network()},
            onvif_client_icon);
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }
};

} // namespace keldo::cmp::plg::onvif::client::quick

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::onvif::client::quick::Quick_onvif_client)
KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(keldo::cmp::plg::onvif::client::quick::Quick_onvif_client_discoverer_factory)
