/*
 * Connects a pipeline component to an ONVIF device in two directions. Video samples come from an
 * RTSP receiver through on_sample to the output, and PTZ commands from input messages are turned
 * into requests and sent over the SOAP connection. Initialize must come before start, because it
 * reads the live properties and opens the connection that start checks for PTZ. The receiver lives
 * from start to stop, while the connection outlasts a stop, so start can be called again without a
 * new initialize. Both take their address and credentials from the same property records.
 */
#include "keldo/cmp/plg/onvif/client/onvif_client_base.h"

#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/exception.h"
#include "keldo/ext/gst/rtsp/client/gst_rtsp_client.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

namespace keldo::cmp::prop
{

// The local static is built on the first call, so code that runs during static initialisation can
// use it too, and the returned reference stays valid afterwards.
const std::string& onvif_profile_token_property_id()
{
    static const std::string id = "onvif_profile_token";
    return id;
}

Text_property_definition_record onvif_profile_token_property_definition(std::string value)
{
    return Text_property_definition_record(onvif_profile_token_property_id(), "Profile Token",
                                           "The token of the ONVIF profile to use.", std::nullopt,
                                           std::move(value));
}

// The optional is passed on as it is, so a missing host name remains a definition without value
// and does not become an empty text.
Text_property_definition_record hostname_property_definition(std::optional<std::string> value)
{
    return Text_property_definition_record("hostname", "Hostname", "The hostname of the device.", std::nullopt,
                                           std::move(value));
}

Text_property_definition_record onvif_profile_name_property_definition(std::string value)
{
    return Text_property_definition_record("onvif_profile_name", "Profile Name", "The name of the ONVIF profile.",
                                           std::nullopt, std::move(value));
}

} // namespace keldo::cmp::prop

namespace keldo::cmp::plg::onvif::client
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace data = keldo::ext::gsoap::onvif::data;
using keldo::ext::gst::rtsp::client::Gst_rtsp_client;

// One second, in the request's nanoseconds.
constexpr std::int64_t continuous_move_timeout = 1000000000;

// Gives the credentials property its starting value from the defaults registered under "device";
// the constructor then lets stored values replace them.
prop::Credentials_property_definition_record default_credentials_definition()
{
    const auto& defaults = auth::default_credentials("device");
    return prop::Credentials_property_definition_record(
        prop::Credentials_property_definition_record::Value{defaults.user, defaults.password});
}

// Quantity and units must both be present. An entry that lacks either counts as not normalized,
// and YAW and PITCH then leave their axis as it was.
bool normalized(const pbc::commands::Orientation& orientation)
{
    return orientation.has_quantity() && orientation.has_units() &&
           orientation.units().unitvalue() == pbc::units::Unit::Normalized;
}

} // namespace

const Component_keyword& keyword_onvif()
{
    static const Component_keyword keyword("onvif", "ONVIF");
    return keyword;
}

// Does no I/O, so the mapping from commands to requests can be checked without a device. The token
// is unwrapped once a request is made, so a container without PTZ commands passes even when there
// is no token.
std::vector<Ptz_request> make_ptz_requests(const pbc::BaseType& container,
                                           const std::optional<std::string>& profile_token)
{
    using Orientation = pbc::commands::Orientation;
    using Lens = pbc::commands::Lens;
    std::vector<Ptz_request> requests;
    for (const auto& command : container.commands())
    {
        if (!command.HasExtension(pbc::commands::PTZ::ptzCommand))
            continue;
        const auto& ptz = command.GetExtension(pbc::commands::PTZ::ptzCommand);
        // Stop takes precedence: lens and orientation entries in the same command are ignored.
        if (ptz.has_stop() && ptz.stop())
        {
            requests.emplace_back(data::tptz::Stop(profile_token.value(), true, true));
            continue;
        }
        // Starts at 0 for every command, so no zoom is carried over from the command before. Lens
        // actions other than the two below leave it unchanged.
        double zoom = 0;
        for (const auto& lens : ptz.lens())
        {
            if (!lens.has_action())
                continue;
            if (lens.action() == Lens::ZOOM_WIDE)
                zoom = -lens.quantity();
            else if (lens.action() == Lens::ZOOM_TELE)
                zoom = lens.quantity();
        }
        // Entries overwrite and do not add up: LEFT 0.5 followed by RIGHT 0.2 gives pan 0.2. LEFT,
        // RIGHT, UP and DOWN are taken without looking at their units.
        double pan = 0;
        double tilt = 0;
        for (const auto& orientation : ptz.orientation())
        {
            const double quantity = orientation.quantity();
            switch (orientation.myorientation())
            {
            case Orientation::LEFT:
                pan = -quantity;
                break;
            case Orientation::RIGHT:
                pan = quantity;
                break;
            case Orientation::UP:
                tilt = quantity;
                break;
            case Orientation::DOWN:
                tilt = -quantity;
                break;
            case Orientation::YAW:
                // The quantity chooses the direction and is also the speed: 0.3 gives pan -0.3,
                // 0.7 gives pan 0.7, and exactly 0.5 counts as right.
                if (normalized(orientation))
                    pan = quantity < 0.5 ? -quantity : quantity;
                break;
            case Orientation::PITCH:
                // The sign is the reverse of YAW, as up is positive: 0.3 gives tilt 0.3 and 0.7
                // gives tilt -0.7.
                if (normalized(orientation))
                    tilt = quantity < 0.5 ? quantity : -quantity;
                break;
            default:
                return requests;
            }
        }
        // One request carries the three axes together: LEFT 0.5, UP 0.2 and ZOOM_TELE 1 become
        // (-0.5, 0.2) with zoom 1. A PTZ command without lens or orientation entries still gives a
        // move, with speed 0 on each axis. Quantities are not clamped here.
        data::tt::Ptz_speed velocity(
            std::make_shared<data::tt::Vector_2d>(static_cast<float>(pan), static_cast<float>(tilt)),
            std::make_shared<data::tt::Vector_1d>(static_cast<float>(zoom)));
        requests.emplace_back(
            data::tptz::Continuous_move(profile_token.value(), std::move(velocity), continuous_move_timeout));
    }
    return requests;
}

// The order matters: the definitions get defaults, stored values replace them where given, and
// then they are registered, so the owner receives the stored values. A null pointer for the values
// means the defaults stay.
Onvif_client_base::Onvif_client_base(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
    : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
      stream_index_(prop::stream_index_property_definition(std::string("1"))),
      credentials_(default_credentials_definition()), device_uri_(prop::onvif_device_uri_property_definition("")),
      profile_token_(prop::onvif_profile_token_property_definition("")),
      rtsp_uri_(prop::rtsp_uri_property_definition(""))
{
    if (values)
    {
        builtin::read_stored_property_group<prop::Branch>(branch_, *values);
        builtin::read_stored_property_group<prop::Stream_index>(stream_index_, *values);
        builtin::read_property_group_by<prop::Username_password>([&] { credentials_.read_stored_value(*values); });
        builtin::read_stored_property_group<prop::Onvif_device_uri>(device_uri_, *values);
        builtin::read_stored_property_group<prop::Onvif_profile_token>(profile_token_, *values);
        builtin::read_stored_property_group<prop::Rtsp_uri>(rtsp_uri_, *values);
    }
    builtin::add_property_group<prop::Branch>(*this, branch_);
    builtin::add_property_group<prop::Stream_index>(*this, stream_index_);
    builtin::add_property_group_by<prop::Username_password>([this] { credentials_.add_definitions(*this); });
    builtin::add_property_group<prop::Onvif_device_uri>(*this, device_uri_);
    builtin::add_property_group<prop::Onvif_profile_token>(*this, profile_token_);
    builtin::add_property_group<prop::Rtsp_uri>(*this, rtsp_uri_);
}

// The sample callback captures this, so it is removed before the receiver is destroyed; a late
// sample must not reach an object that is being taken apart.
Onvif_client_base::~Onvif_client_base()
{
    if (receiver_)
        receiver_->clear_sample_callback();
    receiver_.reset();
    connection_.reset();
}

// Must read the properties first, as make_connection takes the device URI and the credentials from
// the records just updated.
bool Onvif_client_base::initialize(const Component_context&)
{
    auto& access = property_access();
    branch_.read_value(access);
    stream_index_.read_value(access);
    credentials_.read_value(access);
    device_uri_.read_value(access);
    profile_token_.read_value(access);
    rtsp_uri_.read_value(access);
    // Built in a local first: if this throws, the previous connection_ is still in place.
    auto connection = make_connection();
    connection_ = std::move(connection);
    return true;
}

std::optional<keldo::ext::gsoap::onvif::client::Proxy_credentials> Onvif_client_base::credentials() const
{
    return credentials_.credentials();
}

std::unique_ptr<Onvif_client_base::Connection> Onvif_client_base::make_connection() const
{
    return std::make_unique<Connection>(device_uri_.value().value(), credentials());
}

// The reference is valid until the next initialize or the destructor, both of which destroy the
// connection behind it.
Onvif_client_base::Connection& Onvif_client_base::connection() const
{
    if (!connection_)
        throw Invalid_pointer();
    return *connection_;
}

bool Onvif_client_base::start()
{
    auto& current = connection();
    // Missing PTZ is no reason to fail, since the video stream does not need it; commands that
    // arrive later are dropped in process_message_exclusive.
    if (!current.ptz_proxy())
        KELDO_LOG(Warning, make_log_message(format("ONVIF device '%s' does not support PTZ.",
                                                   log::client_text(current.device_proxy().endpoint()))
                                                .str()));
    const std::string source_id = instance_id();
    // A missing stream index or RTSP URI throws here, before the old receiver is touched.
    const std::string& stream_index = stream_index_.value().value();
    const std::string& location = rtsp_uri_.value().value();
    if (receiver_)
        receiver_->clear_sample_callback();
    // Destroyed explicitly before the new one is made. The assignment alone would build the new
    // receiver while the old one still existed.
    receiver_.reset();
    receiver_ = std::make_unique<Gst_rtsp_client>(
        source_id, location, credentials(), std::filesystem::path(), std::nullopt, stream_index,
        [this](const Gst_rtsp_client::Message& sample) { on_sample(sample); });
    // If this throws, receiver_ stays set, and the next start or stop clears it away.
    receiver_->start();
    return true;
}

bool Onvif_client_base::stop()
{
    // Moving it out empties receiver_ at once, so a second stop finds nothing to do, and the
    // receiver is destroyed on leaving even when its stop throws.
    auto receiver = std::move(receiver_);
    if (receiver)
    {
        receiver->clear_sample_callback();
        receiver->stop();
    }
    return true;
}

// Runs as the receiver's callback. The state is checked with the shared processing lock held, and
// the lock is kept until the message has been sent; samples that arrive while the component is not
// Running are dropped.
void Onvif_client_base::on_sample(const Gst_rtsp_client::Message& sample)
{
    const auto lock = lock_processing_shared();
    if (get_state() != component_state::Running)
        return;
    send_output_message(std::make_unique<msg::Base_type_safe_message>(sample), "output");
}

// The input pipe's name and the delivery record are not used, so messages from different pipes are
// treated alike.
bool Onvif_client_base::process_message_exclusive(const std::string&, const Input_message& message,
                                                  const Delivery_record&)
{
    // The pointer form of the cast gives null for another message type, which is reported as an
    // exception and not skipped.
    const auto* container = dynamic_cast<const msg::Base_type_safe_message*>(message.get());
    if (!container)
        throw Bad_down_cast();
    const auto reader = container->get_base_type_safe()->read();
    const auto requests = make_ptz_requests(*reader, profile_token_.value());
    // Leaves before looking for the PTZ service, so containers without PTZ commands cause no
    // warning on a device that lacks it.
    if (requests.empty())
        return true;
    // A connection not opened yet is handled like a device without PTZ, whereas connection() would
    // throw.
    auto* ptz = connection_ ? connection_->ptz_proxy() : nullptr;
    if (!ptz)
    {
        log::Log_record_header header(log::Severity::Warning);
        // The throttle is a member, so it limits repeated warnings across calls; a held joystick
        // can send many commands in a short time.
        log::apply_log_throttle(header, no_ptz_throttle_);
        log::log_message(
            header, make_log_message(format("Dropping PTZ command: ONVIF device '%s' has no PTZ service.",
                                            log::client_text(device_uri_.value().value_or("")))
                                         .str()));
        // A dropped command gives the same result as a forwarded one.
        return true;
    }
    // Sent in the order of the commands, so a stop after a move stays after it. An exception from
    // one call skips the requests that follow.
    for (const auto& request : requests)
    {
        // The else branch relies on the variant having exactly two alternatives; with a third,
        // std::get would throw for it.
        if (const auto* move = std::get_if<keldo::ext::gsoap::onvif::data::tptz::Continuous_move>(&request))
            ptz->continuous_move(*move);
        else
            ptz->stop(std::get<keldo::ext::gsoap::onvif::data::tptz::Stop>(request));
    }
    return true;
}

// Changes the property alone: the open connection and the receiver were given their credentials
// when they were created, and nothing here renews them.
bool Onvif_client_base::handle_credentials_property(const keldo::pb::controlmessages::v1::RPCRequest& request,
                                                    const msg::Rpc_call& call)
{
    return credentials_.set_from_rpc(property_access(), request, call);
}

} // namespace keldo::cmp::plg::onvif::client
