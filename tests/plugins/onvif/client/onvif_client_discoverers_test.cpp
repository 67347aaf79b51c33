// The discoverers of the two ONVIF client plugins over the media profiles
// that the ONVIF extension's discoverer reports.
#include "support/peers/onvif/onvif_profile_reports.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace keldo::test
{
namespace
{

namespace proto = pb::controlmessages::v1;

// Keeps the order and any duplicates of the definitions, so the std::count checks below look at
// the entry as it was sent.
std::vector<std::string> ids_of(const proto::discovery::DiscoveredDeviceMessage& entry)
{
    std::vector<std::string> ids;
    for (const auto& [id, value] : definitions_of(entry))
        ids.push_back(id);
    return ids;
}

std::string value_of(const proto::discovery::DiscoveredDeviceMessage& entry, const std::string& id)
{
    for (const auto& [key, value] : definitions_of(entry))
        if (key == id)
            return value;
    return "<none>";
}

Onvif_profile profile_of(const std::string& device, const std::string& host, const std::string& name)
{
    auto profile = onvif_profile(host, name, "rtsp://" + device + "/" + name, "admin", "pw1");
    profile.onvif_device_uri = "http://" + device + "/onvif/device_service";
    return profile;
}

TEST(Onvif_client_discoverers, propose_clients_for_the_onvif_extensions_profiles)
{
    // Both plugins see the same message but propose differently: the ONVIF Client once for each
    // device URI, the quick client once for each profile.
    struct Row
    {
        const char* plugin;
        const char* name;
        const char* grabber_type;
        // Proposals of the three entries: two profiles of one device, one of another.
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"onvif_client_client", "keldo::cmp::plg::onvif::client::client::Onvif_client_discoverer",
         "keldo::cmp::plg::onvif::client::Onvif_client", {"cam1 - Profile_1", "Unkown hostname - Main"}},
        {"onvif_client_quick", "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client_discoverer",
         "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client",
         {"cam1 - Profile_1", "cam1 - Profile_2", "Unkown hostname - Main"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.plugin);
        const auto discoverer = discoverer_of(row.plugin);
        EXPECT_EQ(discoverer->name(), row.name);
        auto foreign = profile_of("10.0.0.9", "other", "P");
        // An entry of another discoverer has to be passed over, so "other" is in neither list of
        // names.
        foreign.discoverer_id = "keldo::xtn::wsdd::Wsdd_extension_onvif_discoverer";
        // The empty host leads to the fallback prefix in the expected names, which is matched
        // letter for letter.
        auto second_device = profile_of("10.0.0.2", "", "Main");
        second_device.framerate = 12.5;
        // The foreign entry stands between the two profiles of one device, so skipping it must not
        // end the walk through the entries.
        const auto reports = rediscovered(
            *discoverer, onvif_profile_reports({profile_of("10.0.0.1", "cam1", "Profile_1"), foreign,
                                                profile_of("10.0.0.1", "cam1", "Profile_2"), second_device}));
        std::vector<std::string> names;
        for (const auto& report : reports)
        {
            const auto& entry = entry_of(report);
            names.push_back(entry.grabbername());
            EXPECT_EQ(entry.grabbertype(), row.grabber_type);
            EXPECT_EQ(entry.discovererid(), row.name);
            EXPECT_EQ(entry.deviceid(), "urn:uuid:camera-1");
            EXPECT_EQ(entry.displayinfo(), "Camera 1 at 127.0.0.1");
            EXPECT_EQ(entry.properties_size(), 0);
            EXPECT_EQ(value_of(entry, "branch"), "0");
            EXPECT_EQ(value_of(entry, "stream_index"), "1");
            EXPECT_EQ(value_of(entry, "username"), "admin");
            EXPECT_EQ(value_of(entry, "password"), "pw1");
            const auto ids = ids_of(entry);
            // Host and profile name are used up in the proposal's name and are not passed on as
            // properties. The instance id is left for whoever creates the component.
            EXPECT_EQ(std::count(ids.begin(), ids.end(), "hostname"), 0);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), "onvif_profile_name"), 0);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), "instance_id"), 0);
        }
        EXPECT_EQ(names, row.names);
        // front() and back() below need at least one report.
        ASSERT_FALSE(reports.empty());
        // For the ONVIF Client this also shows that the first profile of a device is the one
        // proposed, since Profile_2 has the same device URI.
        EXPECT_EQ(value_of(entry_of(reports.front()), "rtsp_uri"), "rtsp://10.0.0.1/Profile_1");
        EXPECT_EQ(value_of(entry_of(reports.front()), "onvif_device_uri"), "http://10.0.0.1/onvif/device_service");
        // Only the ONVIF Client carries the encoder values it finds.
        EXPECT_EQ(value_of(entry_of(reports.back()), "framerate"),
                  std::string(row.plugin) == "onvif_client_client" ? "12.5" : "<none>");
        // Its own proposals, handed back, are skipped.
        EXPECT_TRUE(rediscovered(*discoverer, reports.front()).empty());
    }
}

TEST(Onvif_client_discoverers, other_messages_give_nothing_and_a_bad_entry_ends_the_call)
{
    for (const char* plugin : {"onvif_client_client", "onvif_client_quick"})
    {
        SCOPED_TRACE(plugin);
        const auto discoverer = discoverer_of(plugin);
        EXPECT_TRUE(rediscovered(*discoverer, proto::MessageBase()).empty());
        auto other = onvif_profile_reports({profile_of("10.0.0.1", "cam1", "P")});
        // The entries stay as they were and the event type alone changes, so it is the type that
        // makes the discoverer ignore the message.
        other.mutable_events(0)->set_type(proto::events::LOG_MESSAGE);
        EXPECT_TRUE(rediscovered(*discoverer, other).empty());

        std::string failure;
        const auto reports = rediscovered(
            *discoverer,
            onvif_profile_reports({profile_of("10.0.0.1", "cam1", "P"), onvif_profile("cam2", std::nullopt),
                                   profile_of("10.0.0.3", "cam3", "P")}),
            &failure);
        // The second entry has no profile name. The proposal made before it is kept, and cam3
        // behind it is not reached, which leaves one report.
        EXPECT_EQ(reports.size(), 1u);
        // This is the text of Boost's bad_optional_access, passed on unchanged, so the check
        // depends on the wording of that library.
        EXPECT_EQ(failure, "Attempted to access the value of an uninitialized optional object.");
    }
    // The ONVIF Client needs the device URI of every entry.
    auto without_uri = profile_of("10.0.0.1", "cam1", "P");
    // The device URI is what the ONVIF Client tells devices apart by. Without it the call fails
    // with no proposal, even though the rest of the entry is complete.
    without_uri.onvif_device_uri.reset();
    std::string failure;
    EXPECT_TRUE(rediscovered(*discoverer_of("onvif_client_client"), onvif_profile_reports({without_uri}), &failure)
                    .empty());
    EXPECT_FALSE(failure.empty());
}

} // namespace
} // namespace keldo::test
