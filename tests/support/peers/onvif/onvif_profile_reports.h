// DISCOVERED_DEVICE messages as the ONVIF extension's discoverer reports
// them, one entry per media profile, for the discoverers that derive
// components from such entries; a plugin's discoverer run over them, and the
// reading of a derived report.
#pragma once

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/man/component_registry.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include "support/component/plugin_components.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace keldo::test
{

struct Onvif_profile
{
    std::optional<std::string> hostname;
    std::optional<std::string> profile_name;
    std::optional<std::string> rtsp_uri;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<double> framerate;
    std::optional<std::string> resolution;
    std::string device_id = "urn:uuid:camera-1";
    std::string display_info = "Camera 1 at 127.0.0.1";
    std::string discoverer_id = "keldo::xtn::onvif::Onvif_extension_discoverer";
    std::optional<std::string> onvif_device_uri = std::string("http://127.0.0.1/onvif/device_service");
};

inline Onvif_profile onvif_profile(std::optional<std::string> hostname,
                                   std::optional<std::string> profile_name,
                                   std::optional<std::string> rtsp_uri = std::nullopt,
                                   std::optional<std::string> username = std::nullopt,
                                   std::optional<std::string> password = std::nullopt)
{
    Onvif_profile profile;
    profile.hostname = std::move(hostname);
    profile.profile_name = std::move(profile_name);
    profile.rtsp_uri = std::move(rtsp_uri);
    profile.username = std::move(username);
    profile.password = std::move(password);
    return profile;
}

// One DISCOVERED_DEVICE event with an entry per profile, in order.
inline pb::controlmessages::v1::MessageBase onvif_profile_reports(const std::vector<Onvif_profile>& profiles)
{
    namespace prop = cmp::prop;
    pb::controlmessages::v1::MessageBase message;
    for (const auto& profile : profiles)
    {
        cmp::Simple_property_container properties;
        const auto text = [&](const char* id, const std::optional<std::string>& value)
        {
            if (value)
                properties.add_property(id, prop::make_text_property(id, id, *value));
        };
        text("hostname", profile.hostname);
        text("onvif_profile_name", profile.profile_name);
        text("username", profile.username);
        if (profile.password)
            properties.add_property(
                "password", prop::make_secret_text_property("password", "password", *profile.password));
        text("onvif_device_uri", profile.onvif_device_uri);
        text("rtsp_uri", profile.rtsp_uri);
        if (profile.framerate)
            properties.add_property("framerate",
                                    prop::make_double_property("framerate", "framerate", *profile.framerate));
        text("resolution", profile.resolution);
        cmp::fill_discovered_device("", profile.device_id, profile.discoverer_id, profile.display_info,
                                    properties, message);
    }
    return message;
}

// (id, first value text) of each property definition of a reported entry.
inline std::vector<std::pair<std::string, std::string>>
definitions_of(const pb::controlmessages::v1::discovery::DiscoveredDeviceMessage& entry)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& definition : entry.propertydefinitions())
        result.emplace_back(definition.id(), definition.defaultvalue());
    return result;
}

// The discoverer of the build's plugin of that name (kept loaded). The
// registry is never destroyed: a static one would go at exit after the SDK's
// singletons that its plugin libraries still look at when they are unloaded.
inline std::shared_ptr<res::Discoverer> discoverer_of(const std::string& plugin)
{
    static auto* registry = new cmp::man::Component_registry;
    cmp::man::load_plugin_library(plugin_path(plugin), *registry);
    return registry->discoverer_factories().back()->create_discoverers().at(0);
}

using Discovery_reports = std::vector<pb::controlmessages::v1::MessageBase>;

// What the discoverer reports in a rediscovery of the input; the text of the
// exception that ends it goes to failure (without one it fails the test).
inline Discovery_reports rediscovered(res::Discoverer& discoverer,
                                      const pb::controlmessages::v1::MessageBase& input,
                                      std::string* failure = nullptr)
{
    namespace proto = pb::controlmessages::v1;
    Discovery_reports reports;
    const auto devices =
        std::make_shared<Reader_writer_safe<proto::MessageBase>>(std::make_shared<proto::MessageBase>(input));
    try
    {
        discoverer.rediscover(devices, [&](const res::Discoverer::Device_message& report)
                              { reports.push_back(*report->read()); });
    }
    catch (const std::exception& e)
    {
        if (failure)
            *failure = e.what();
        else
            ADD_FAILURE() << e.what();
    }
    return reports;
}

// The one entry of a report.
inline const pb::controlmessages::v1::discovery::DiscoveredDeviceMessage&
entry_of(const pb::controlmessages::v1::MessageBase& report)
{
    return report.events(0).discovereddeviceevent().devices(0);
}

} // namespace keldo::test
