/*
 * Turns the properties and pipe connections of an ONVIF Server component into the settings its
 * services are configured from. link() is the main path: it checks the component type, reads the
 * properties, then collects the ids of linked inputs and relays and hands each linked camera to
 * read_linked_camera. That function in turn follows the camera's own pipes to its relays, PTZ
 * component, grabber and streamer. Ids are the "instance_id" property throughout, and they serve
 * as the tokens of inputs and relays. A required link that is absent makes the whole read fail,
 * while optional ones leave an empty set or no value.
 */
#include "keldo/ext/gsoap/onvif/server/onvif_server_settings.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/cmp/property_automatic.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/net/network_interfaces.h"
#include "keldo/sch/pipe_connection_check.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdint>
#include <limits>
#include <variant>

namespace keldo::ext::gsoap::onvif::server
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;

const char* const onvif_server_type_name = "keldo::cmp::plg::onvif::server::Onvif_server";
const char* const onvif_camera_type_name = "keldo::cmp::plg::onvif::camera::Onvif_camera";

namespace
{
const char* const camera_display_name = "ONVIF Camera";

using Interval = sch::Connection_count_interval;
// Accepted numbers of connections on a pipe, both ends included. any_count starts at 0 and so
// makes a link optional, at_least_one needs one or more, and exactly_one refuses both 0 and 2.
const Interval any_count = Interval::closed(0, std::numeric_limits<std::uint64_t>::max());
const Interval at_least_one = Interval::closed(1, std::numeric_limits<std::uint64_t>::max());
const Interval exactly_one = Interval::closed(1, 1);

std::string id_of(const cmp::Component& component)
{
    return cmp::prop::read_string(component.properties(), "instance_id");
}

std::string log_name_of(const cmp::Component& component)
{
    return component.get_component_info().display_name().str() + " '" + id_of(component) + "'";
}

// One generator per thread needs no lock and is seeded once per thread instead of on each call.
std::string random_uuid_text()
{
    static thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

// Guards sizes that come from signed properties: 0 and 640 pass unchanged, -1 throws
// keldo::Bad_cast_to instead of reaching the camera record.
std::int32_t non_negative(std::int32_t value)
{
    if (value < 0)
        throw keldo::Bad_cast_to();
    return value;
}

// Resolution and frame rate are gathered first and tested afterwards, so the size and rate in the
// record are written only when both were found. video_source_id is set in either case, as the log
// message needs it. A negative size is not reported as missing but leaves as an exception from
// non_negative.
bool read_video_source(Linked_camera& camera, const cmp::Component& grabber)
{
    camera.video_source_id = id_of(grabber);
    const auto& properties = grabber.properties();
    std::optional<std::pair<std::int32_t, std::int32_t>> resolution;
    cmp::prop::Resolution_property_group group;
    if (group.has_properties(properties))
    {
        group.read(properties);
        resolution = group.value();
    }
    std::optional<double> framerate;
    if (properties.find_property("framerate"))
        framerate = cmp::prop::read_double(properties, "framerate");
    const std::string name = grabber.get_component_info().display_name().str();
    // Logs the absent property and returns false, so that a caller can log and fail in one return
    // statement.
    const auto missing = [&](const char* what)
    {
        KELDO_LOG(Error, std::string(camera_display_name) + ": No " + what + " found in " + name + " '" +
                             camera.video_source_id + "'.");
        return false;
    };
    if (!resolution)
        return missing("width");
    if (!framerate)
        return missing("framerate");
    camera.width = non_negative(resolution->first);
    camera.height = non_negative(resolution->second);
    camera.framerate = rounded_framerate(*framerate);
    return true;
}

// Two kinds of streamer are understood. One with an "rtsp_uri" property has its text taken as it
// stands, and this wins even if URL properties exist too. Otherwise the address is put together
// from the URL property group and given the rtsp scheme. With neither, the error is logged and
// stream_uri keeps its former value.
bool read_stream_uri(Linked_camera& camera, const cmp::Component& streamer)
{
    const auto& properties = streamer.properties();
    if (properties.find_property("rtsp_uri"))
    {
        camera.stream_uri = cmp::prop::read_string(properties, "rtsp_uri");
        return true;
    }
    cmp::prop::Url_property_group url(keldo::net::list_network_interfaces());
    if (url.has_properties(properties))
    {
        // Streamers whose port the host may choose (the RTSP Streamer's) mark
        // the port so; the group reads either kind.
        url.set_port_automatic_support(cmp::property_has_automatic_support(*properties.get_property("port")));
        url.read(properties);
        camera.stream_uri = "rtsp://" + url.url_text();
        return true;
    }
    KELDO_LOG(Error, std::string(camera_display_name) + ": No URL found in " +
                         streamer.get_component_info().display_name().str() + " '" + id_of(streamer) + "'.");
    return false;
}
} // namespace

// Fills the record step by step, so after a false return it may be partly written and must not be
// used. The optional relay and PTZ links are read before the grabber and streamer, whose absence
// ends the function.
bool read_linked_camera(Linked_camera& camera, const cmp::Component& component,
                        const sch::Connection_information& connections)
{
    const auto& info = component.get_component_info();
    if (info.type_name() != onvif_camera_type_name)
        return false;
    camera.camera_id = id_of(component);
    const std::string encoding = cmp::prop::read_string(component.properties(), "video_encoding");
    camera.video_encoding = static_cast<tt::Video_encoding>(video_encodings().value_from_storage_string(encoding));
    const std::string log_name = log_name_of(component);
    // Cleared first so that a record used twice does not keep relays that are no longer linked;
    // the same holds for ptz_id below.
    camera.relay_output_ids.clear();
    // No value from the check means the connections did not pass it. For relays this is no
    // failure: the camera simply has no relay outputs.
    if (const auto relays = sch::check_output_pipe_connections(connections, camera.camera_id, info, "relay_output",
                                                               any_count, std::nullopt, log_name))
        for (const auto& relay : *relays)
            camera.relay_output_ids.insert(id_of(*relay));
    camera.ptz_id.reset();
    if (const auto ptz =
            sch::single_output_pipe_component(connections, camera.camera_id, info, "ptz", any_count, std::nullopt, log_name))
        camera.ptz_id = id_of(*ptz);
    const auto grabber =
        sch::single_output_pipe_component(connections, camera.camera_id, info, "video_in", exactly_one, std::nullopt, log_name);
    if (!grabber || !read_video_source(camera, *grabber))
        return false;
    const auto streamer =
        sch::single_output_pipe_component(connections, camera.camera_id, info, "video_out", exactly_one, std::nullopt, log_name);
    return streamer && read_stream_uri(camera, *streamer);
}

// The random serial number and hardware id last only until read() replaces them with the
// component's property values. Two default objects therefore differ in these two texts.
Onvif_server_settings::Onvif_server_settings() : url(keldo::net::list_network_interfaces())
{
    url.set_port(8080);
    url.set_port_automatic_support(true);
    url.set_port_automatic(false);
    url.set_path("onvif/device_service");
    device.serial_number = random_uuid_text();
    device.hardware_id = random_uuid_text();
}

// Offers the current member values as the property defaults. The names given here are the ones
// read() looks up, so a rename has to be made in both places.
void Onvif_server_settings::create_properties(cmp::Property_owner& owner) const
{
    using cmp::prop::make_text_property;
    url.create_properties(owner);
    owner.add_property("device_manufacturer",
                       make_text_property("Manufacturer", "Manufacturer of the ONVIF device.", device.manufacturer));
    owner.add_property("device_model", make_text_property("Model", "Model of the ONVIF device.", device.model));
    owner.add_property("device_serial_number", make_text_property("Serial Number", "Serial number of the ONVIF device.",
                                                                  device.serial_number));
    owner.add_property("device_hardware_id",
                       make_text_property("Hardware ID", "Hardware ID of the ONVIF device.", device.hardware_id));
    owner.add_property("ws_scope_name",
                       make_text_property("Name",
                                          "The name of the ONVIF device as tranmitted to ONVIF client software as "
                                          "scope information.",
                                          device.scope_name));
    owner.add_property("ws_scope_location",
                       make_text_property("Location",
                                          "The location of the ONVIF device as tranmitted to ONVIF client software "
                                          "as scope information.",
                                          device.scope_location));
    owner.add_property("anonymous_access",
                       cmp::prop::make_bool_property(
                           "Anonymous Access",
                           "Serve every operation without credentials. Anyone who can reach the port may then switch "
                           "relays, move PTZ heads, change encoders and create profiles.",
                           anonymous_access));
}

// Takes over the property values and derives the device fields that depend on them. It can throw
// after some members have already changed, so an object whose read failed should be discarded.
void Onvif_server_settings::read(const cmp::Property_access& properties)
{
    url.read(properties);
    device.host = url.host();
    // The URL group holds the port unsigned while the device record wants an int. 2147483647 still
    // fits; 2147483648 would turn negative in the cast below and throws instead.
    if (url.port() > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw keldo::Bad_cast_to();
    device.port = static_cast<int>(url.port());
    device.manufacturer = cmp::prop::read_string(properties, "device_manufacturer");
    device.model = cmp::prop::read_string(properties, "device_model");
    device.serial_number = cmp::prop::read_string(properties, "device_serial_number");
    device.hardware_id = cmp::prop::read_string(properties, "device_hardware_id");
    device.scope_location = cmp::prop::read_string(properties, "ws_scope_location");
    device.scope_name = cmp::prop::read_string(properties, "ws_scope_name");
    // Starts from the strict setting: a component without this property, or with a value that is
    // not a bool, ends up requiring credentials.
    anonymous_access = false;
    if (const auto property = properties.find_property("anonymous_access"))
    {
        const auto value = property->get_value();
        if (const auto* flag = std::get_if<bool>(&value))
            anonymous_access = *flag;
    }
    // The device record states the opposite of the property: anonymous access off means that user
    // name tokens are announced as required.
    device.username_token = !anonymous_access;
}

// Rebuilds every linked list from scratch, so it may be called again on the same object after the
// connections changed. On false the members can be a mixture of old and new values.
bool Onvif_server_settings::link(const cmp::Component_info& info, const cmp::Property_access& properties,
                                 const sch::Connection_information& connections)
{
    if (info.type_name() != onvif_server_type_name)
        return false;
    read(properties);
    const std::string id = cmp::prop::read_string(properties, "instance_id");
    const std::string log_name = info.display_name().str() + " '" + id + "'";
    // Inputs and relays are optional. If the check gives no value the set just stays empty, unlike
    // the cameras below, where it fails the link.
    device.digital_input_tokens.clear();
    if (const auto inputs =
            sch::check_input_pipe_connections(connections, id, info, "digital_input", any_count, std::nullopt, log_name))
        for (const auto& c : *inputs)
            device.digital_input_tokens.insert(id_of(*c));
    device.relay_output_tokens.clear();
    if (const auto relays =
            sch::check_output_pipe_connections(connections, id, info, "relay_output", any_count, std::nullopt, log_name))
        for (const auto& c : *relays)
            device.relay_output_tokens.insert(id_of(*c));
    const auto cameras =
        sch::check_output_pipe_connections(connections, id, info, "onvif_camera", at_least_one, std::nullopt, log_name);
    if (!cameras)
        return false;
    // Fresh records are laid out first and then filled by index in the order of the connections.
    // With three cameras, a failure at the second leaves the third untouched, and the link as a
    // whole fails.
    device.cameras.assign(cameras->size(), Linked_camera());
    std::size_t i = 0;
    for (const auto& camera : *cameras)
        if (!read_linked_camera(device.cameras[i++], *camera, connections))
            return false;
    return true;
}

// Works on a local object, so a link that fails halfway never shows its partial values to the
// caller.
std::optional<Onvif_server_settings> Onvif_server_settings::read_component(const cmp::Component& component,
                                                                           const sch::Connection_information& connections)
{
    Onvif_server_settings settings;
    if (!settings.link(component.get_component_info(), component.properties(), connections))
        return std::nullopt;
    return settings;
}

} // namespace keldo::ext::gsoap::onvif::server
