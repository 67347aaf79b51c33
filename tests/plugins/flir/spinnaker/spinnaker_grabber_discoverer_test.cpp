// The discoverer on the in-library fake camera (serial "1"): its report, the
// five definitions with their defaults and choices, and the system it starts
// and releases.
#include "spinnaker_grabber_discoverer.h"

#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/ext/flir/spinnaker/api/spinnaker_api.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/component/discovered_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace keldo::cmp::plg::flir::spinnaker
{
namespace
{

namespace pbd = keldo::pb::controlmessages::v1::discovery;
namespace api = ext::flir::spinnaker::api;
using keldo::test::definition_of;

// The devices of one discovery, each report holding one event.
std::vector<pbd::DiscoveredDeviceMessage> discover(res::Discoverer& discoverer, int* reports = nullptr)
{
    const auto discovery = keldo::test::discovery_of(discoverer);
    if (reports)
        *reports += static_cast<int>(discovery.events_per_report.size());
    for (const int events : discovery.events_per_report)
        EXPECT_EQ(events, 1);
    return discovery.devices;
}

TEST(Spinnaker_grabber_discoverer, reports_each_camera_with_the_grabbers_five_definitions)
{
    ext::aravis::Aravis_context::enable_fake_interface();
    Spinnaker_grabber_discoverer_factory factory;
    const auto discoverers = factory.create_discoverers();
    ASSERT_EQ(discoverers.size(), 1u);
    EXPECT_NE(factory.create_discoverers()[0], discoverers[0]);
    EXPECT_EQ(discoverers[0]->name(), "keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber");

    const int made = api::System::instances_made();
    const int released = api::System::instances_released();
    int reports = 0;
    const auto devices = discover(*discoverers[0], &reports);
    // The discovery started a system of its own and released it at its end.
    EXPECT_EQ(api::System::instances_made(), made + 1);
    EXPECT_EQ(api::System::instances_released(), released + 1);
    EXPECT_EQ(reports, static_cast<int>(devices.size()));

    const auto fake = std::find_if(devices.begin(), devices.end(),
                                   [](const pbd::DiscoveredDeviceMessage& d) { return d.deviceid() == "1"; });
    ASSERT_NE(fake, devices.end());
    EXPECT_EQ(fake->grabbertype(), "keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber");
    EXPECT_EQ(fake->discovererid(), "keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber");
    EXPECT_EQ(fake->grabbername(), "1");
    EXPECT_EQ(fake->displayinfo(), "Flir spinnaker: 1\n");
    EXPECT_EQ(fake->properties_size(), 0);

    std::vector<std::string> ids;
    for (const auto& definition : fake->propertydefinitions())
        ids.push_back(definition.id());
    const std::vector<std::string> own{"serial_number", "stream_index", "userset_mode_policy",
                                       "trigger_mode_policy", "trigger_source_policy"};
    ASSERT_GE(ids.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(ids.end() - static_cast<std::ptrdiff_t>(own.size()), ids.end()), own);

    const auto* serial = definition_of(*fake, "serial_number");
    EXPECT_EQ(serial->defaultvalue(), "1");
    EXPECT_EQ(serial->validvalues_size(), 0);
    EXPECT_EQ(definition_of(*fake, "stream_index")->defaultvalue(), "1");
    const struct
    {
        const char* id;
        const char* value;
        int choices;
    } policies[] = {{"userset_mode_policy", "default", 3},
                    {"trigger_mode_policy", "userset", 3},
                    {"trigger_source_policy", "userset", 17}};
    for (const auto& policy : policies)
    {
        const auto* definition = definition_of(*fake, policy.id);
        ASSERT_NE(definition, nullptr) << policy.id;
        EXPECT_EQ(definition->defaultvalue(), policy.value) << policy.id;
        EXPECT_EQ(definition->validvalues_size(), policy.choices) << policy.id;
    }
    const auto* source = definition_of(*fake, "trigger_source_policy");
    EXPECT_EQ(source->validvalues(2), "line1");
    EXPECT_EQ(source->validvaluenames(16), "Userset");
    EXPECT_EQ(definition_of(*fake, "trigger_mode_policy")->validvaluenames(2), "UserSet");
}

TEST(Spinnaker_grabber_discoverer, an_empty_collector_fails_the_first_report)
{
    ext::aravis::Aravis_context::enable_fake_interface();
    Spinnaker_grabber_discoverer discoverer;
    EXPECT_THROW(discoverer.discover(res::Discoverer::Collector()), std::bad_function_call);
}

} // namespace
} // namespace keldo::cmp::plg::flir::spinnaker
