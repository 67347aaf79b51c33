// The common base of the ONVIF client components: the device-side
// properties, the connection to the device's SOAP services, the RTSP
// receiver whose samples go out on "output", and the forwarding of PTZ
// commands from "input" to the device's PTZ service.
#pragma once

#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/ext/gsoap/onvif/client/onvif_device_connection.h"
#include "keldo/ext/gsoap/onvif/data/tptz/requests.h"
#include "keldo/log/log_throttle.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace keldo::ext::gst::rtsp::client
{
class Gst_rtsp_client;
}

namespace keldo::cmp::msg
{
class Rpc_call;
}

namespace keldo::cmp::prop
{
// Tag that names the profile token definition in log lines.
struct Onvif_profile_token
{
};

// "onvif_profile_token": the token of the device's media profile.
const std::string& onvif_profile_token_property_id();
Text_property_definition_record onvif_profile_token_property_definition(std::string value);

// "hostname": the device's host name; no value when the device gave none.
Text_property_definition_record hostname_property_definition(std::optional<std::string> value);

// "onvif_profile_name": the name of the device's media profile.
Text_property_definition_record onvif_profile_name_property_definition(std::string value);
} // namespace keldo::cmp::prop

namespace keldo::cmp::plg::onvif::client
{

// "onvif", "ONVIF".
const Component_keyword& keyword_onvif();

// What one PTZ command asks of the device.
using Ptz_request = std::variant<keldo::ext::gsoap::onvif::data::tptz::Continuous_move,
                                 keldo::ext::gsoap::onvif::data::tptz::Stop>;

// The requests that the PTZ commands of a container stand for, in order: a
// command with Stop set gives a stop of pan-tilt and zoom; any other a
// continuous move of one second with pan -/+ for LEFT/RIGHT, tilt +/- for
// UP/DOWN (YAW and PITCH in Normalized units below 0.5 as LEFT/UP, else as
// RIGHT/DOWN) and zoom -/+ for ZOOM_WIDE/ZOOM_TELE, the last entry of an axis
// winning. An orientation of another type ends the list there (nothing for
// it or the commands after it). A request without profile token throws
// std::bad_optional_access.
std::vector<Ptz_request> make_ptz_requests(const keldo::pb::container::v1::BaseType& container,
                                           const std::optional<std::string>& profile_token);

class Onvif_client_base : public Plugin_component_implementation
{
  public:
    using Connection = keldo::ext::gsoap::onvif::client::Onvif_device_connection;

    Onvif_client_base(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values);
    ~Onvif_client_base() override;

    // Reads the live values and opens a new device connection, which an
    // unreachable device leaves without proxies. No device URI throws
    // std::bad_optional_access.
    bool initialize(const Component_context& context) override;
    // Warns when the device has no PTZ service, then starts the RTSP receiver
    // on the RTSP URI (credentials are handed to it, never put into the URI).
    bool start() override;
    bool stop() override;
    void pipeline_started() override {}
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

  protected:
    // A further connection for the caller's own use.
    std::unique_ptr<Connection> make_connection() const;
    // The connection that initialise opened; none throws keldo::Invalid_pointer.
    Connection& connection() const;
    // The RPC "set" step of "username" and "password".
    bool handle_credentials_property(const keldo::pb::controlmessages::v1::RPCRequest& request,
                                     const msg::Rpc_call& call);

    const prop::Text_property_definition_record& device_uri() const { return device_uri_; }
    const prop::Text_property_definition_record& profile_token() const { return profile_token_; }
    std::optional<keldo::ext::gsoap::onvif::client::Proxy_credentials> credentials() const;

  private:
    void on_sample(const std::shared_ptr<keldo::Reader_writer_safe<keldo::pb::container::v1::BaseType>>& sample);

    prop::Unsigned_property_definition_record branch_;
    prop::Text_property_definition_record stream_index_;
    prop::Credentials_property_definition_record credentials_;
    prop::Text_property_definition_record device_uri_;
    prop::Text_property_definition_record profile_token_;
    prop::Text_property_definition_record rtsp_uri_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<keldo::ext::gst::rtsp::client::Gst_rtsp_client> receiver_;
    log::Log_throttle no_ptz_throttle_{boost::posix_time::seconds(10)};
};

} // namespace keldo::cmp::plg::onvif::client
