// Services of a discovered system and the data sources of an output catalog.
#include "keldo/cmp/service_lookup.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"

#include <gtest/gtest.h>

using namespace keldo::cmp;
namespace v1 = keldo::pb::controlmessages::v1;

TEST(Service_lookup, finds_nested_services_before_their_parent)
{
    v1::discovery::DiscoveredSystemMessage system;
    EXPECT_EQ(find_service_by_urn(system, control_service_urn()), nullptr);
    auto* parent = system.add_services();
    parent->set_urn(control_service_urn());
    parent->set_url("tcp://parent:1");
    auto* child = parent->add_services();
    child->set_urn(control_service_urn());
    child->set_url("tcp://child:1");
    const auto* found = find_service_by_urn(system, control_service_urn());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->url(), "tcp://child:1");

    v1::Service service;
    service.set_urn(control_service_urn());
    service.set_protocol(v1::Service::P_ZMQ_REP);
    EXPECT_FALSE(is_control_service(service));
    service.set_url("tcp://*:1");
    EXPECT_TRUE(is_control_service(service));
    service.set_protocol(v1::Service::P_ZMQ_PUB);
    EXPECT_FALSE(is_control_service(service));
}

TEST(Service_lookup, lists_the_outgoing_sources_of_the_wanted_kinds)
{
    v1::OutputCatalog catalog;
    const auto entry =
        [&](const std::string& url, const std::string& name, v1::OutputCatalogEntry::DirectionEnum direction)
    {
        auto* e = catalog.add_entries();
        e->set_url(url);
        e->set_name(name);
        e->set_direction(direction);
        return e;
    };
    auto* pipe = entry("keldo:/pipe", "rec", v1::OutputCatalogEntry::OUTGOING);
    auto* option = pipe->add_options();
    option->set_key("filename_stem");
    option->set_value("stem");
    entry("keldo:/pipe", "in", v1::OutputCatalogEntry::INCOMING);
    auto* push = entry("tcp://*:7", "push", v1::OutputCatalogEntry::OUTGOING);
    option = push->add_options();
    option->set_key("network_behavior");
    option->set_value("Push");
    auto* publish = entry("tcp://*:8", "pub", v1::OutputCatalogEntry::OUTGOING);
    option = publish->add_options();
    option->set_key("network_behavior");
    option->set_value("Publish_subscribe_slow");
    auto* grabber = publish->add_grabbers();
    grabber->set_name("cam");
    grabber->set_type("Camera");
    for (const char* index : {"2", "10", "2"})
        grabber->add_streamindices(index);
    grabber->set_distancetoentry(3);
    publish->add_grabbers()->set_name("no type");
    entry("keldo:/location//data", "loc", v1::OutputCatalogEntry::OUTGOING);

    const auto sources = sensor_sources_from_catalog(catalog, {0, 1});
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, "rec");
    EXPECT_EQ(sources[0].source_name, "stem");
    EXPECT_EQ(sources[0].kind, 0);
    EXPECT_EQ(sources[1].name, "pub");
    EXPECT_EQ(sources[1].source_name, "cam");
    EXPECT_EQ(sources[1].source_type, "Camera");
    EXPECT_EQ(sources[1].stream_indices, "10,2");
    EXPECT_EQ(sources[1].distance, 3u);
    EXPECT_EQ(sources[1].kind, 1);
    const auto locations = sensor_sources_from_catalog(catalog, {2});
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].kind, 2);
}
