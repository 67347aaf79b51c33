/*
 * Checks how discovered devices are put into control messages, recognised, counted and read back.
 * Hand-made events drive the recognition rules, while the report tests turn property containers
 * into messages and inspect the resulting entry. There are two kinds of report: the typed one
 * moves the property "instance_id" into the grabber name, and the untyped one leaves the grabber
 * texts empty and keeps that property among the definitions. Recognition and counting both look at
 * the first event, but recognition also asks for a device with both grabber texts. Messages are
 * built afresh in each test, so the tests share no state.
 */
#include "keldo/cmp/discovered_device.h"

#include "keldo/auth/secret.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

namespace pbc = keldo::pb::controlmessages::v1;
namespace events = pbc::events;

using Device = std::pair<std::string, std::string>; // grabber type, grabber name

// Type and body are set independently, so a test can build an event whose type and body disagree.
// A body with an empty device list is also different from no body at all.
events::EventBase& add_device_event(pbc::MessageBase& message, events::EventType type, bool with_body,
                                    const std::vector<Device>& devices)
{
    events::EventBase& event = *message.add_events();
    event.set_type(type);
    if (with_body)
    {
        // The mutable accessor creates the body by being called, so it counts as present even when
        // the loop adds no device.
        auto* body = event.mutable_discovereddeviceevent();
        for (const auto& [grabber_type, grabber_name] : devices)
        {
            auto* device = body->add_devices();
            device->set_grabbertype(grabber_type);
            device->set_grabbername(grabber_name);
        }
    }
    return event;
}

TEST(Has_discovered_device, FirstEventDecides)
{
    pbc::MessageBase empty;
    EXPECT_FALSE(keldo::cmp::has_discovered_device(empty));

    pbc::MessageBase complete;
    add_device_event(complete, events::DISCOVERED_DEVICE, true, {{"camera", "Front"}});
    EXPECT_TRUE(keldo::cmp::has_discovered_device(complete));

    // The second event would be accepted if it stood alone; the log event in front of it decides
    // the answer.
    pbc::MessageBase log_first;
    add_device_event(log_first, events::LOG_MESSAGE, false, {});
    add_device_event(log_first, events::DISCOVERED_DEVICE, true, {{"camera", "Front"}});
    EXPECT_FALSE(keldo::cmp::has_discovered_device(log_first));
}

TEST(Has_discovered_device, TypeAndBodyMustAgree)
{
    pbc::MessageBase without_body;
    add_device_event(without_body, events::DISCOVERED_DEVICE, false, {});
    EXPECT_FALSE(keldo::cmp::has_discovered_device(without_body));

    // The body is complete here, so the event type is the one thing that makes the answer false.
    pbc::MessageBase other_type;
    add_device_event(other_type, events::LOG_MESSAGE, true, {{"camera", "Front"}});
    EXPECT_FALSE(keldo::cmp::has_discovered_device(other_type));
}

TEST(Has_discovered_device, NeedsOneDeviceWithBothTexts)
{
    // Both texts must sit on the same device: a type on one and a name on another do not add up.
    // An incomplete device does not spoil the answer when a later one is complete, as in the last
    // case.
    const struct
    {
        std::vector<Device> devices;
        bool expected;
    } cases[] = {
        {{}, false},
        {{{"camera", ""}}, false},
        {{{"", "Front"}}, false},
        {{{"camera", ""}, {"", "Rear"}}, false},
        {{{"camera", ""}, {"gps", "Receiver"}}, true},
    };
    for (const auto& c : cases)
    {
        pbc::MessageBase message;
        add_device_event(message, events::DISCOVERED_DEVICE, true, c.devices);
        EXPECT_EQ(keldo::cmp::has_discovered_device(message), c.expected) << c.devices.size();
    }
}

} // namespace

namespace report
{

using keldo::cmp::Property;
using keldo::cmp::Property_attributes;
using keldo::cmp::Property_dependencies;
using keldo::cmp::Property_value_range;

// Makes a single-valued property with no value range and no dependencies. The explicit std::string
// settles which type the property value holds.
std::shared_ptr<Property> text_property(const char* name, const char* value,
                                        Property_attributes attributes = {})
{
    return std::make_shared<Property>(name, "", std::string(value), Property_value_range(),
                                      Property_dependencies{}, std::move(attributes), Property_attributes{},
                                      Property::single);
}

TEST(Discovered_device_report, one_event_with_one_device_named_by_instance_id)
{
    keldo::cmp::Simple_property_container device;
    // The instance id is added between the two other properties, so the checks below also show
    // that taking it out leaves the rest in container order.
    device.add_property("address", text_property("Address", "10.0.0.7"));
    device.add_property("instance_id", text_property("Name", "Front camera"));
    device.add_property("port", text_property("Port", "554"));

    const auto message = keldo::cmp::make_discovered_device_message("camera_type", "dev-1", "disc-A",
                                                                    "Front, 10.0.0.7", device);
    // This stops the test when the count is wrong, because the lines below index the event without
    // a check of their own.
    ASSERT_EQ(message->events_size(), 1);
    EXPECT_EQ(message->events(0).type(), events::DISCOVERED_DEVICE);
    const auto& devices = message->events(0).discovereddeviceevent().devices();
    ASSERT_EQ(devices.size(), 1);
    const auto& entry = devices[0];
    EXPECT_EQ(entry.grabbertype(), "camera_type");
    // The name is the value of the "instance_id" property, not its display name "Name".
    EXPECT_EQ(entry.grabbername(), "Front camera");
    EXPECT_EQ(entry.deviceid(), "dev-1");
    EXPECT_EQ(entry.discovererid(), "disc-A");
    EXPECT_EQ(entry.displayinfo(), "Front, 10.0.0.7");
    // Values travel as the default values of property definitions; the separate properties list
    // stays empty.
    EXPECT_EQ(entry.properties_size(), 0);
    ASSERT_EQ(entry.propertydefinitions_size(), 2);
    EXPECT_EQ(entry.propertydefinitions(0).id(), "address");
    EXPECT_EQ(entry.propertydefinitions(0).defaultvalue(), "10.0.0.7");
    EXPECT_EQ(entry.propertydefinitions(1).id(), "port");
    // A typed report whose container has an instance id fills both grabber texts, so it passes the
    // recognition rule.
    EXPECT_TRUE(keldo::cmp::has_discovered_device(*message));
}

TEST(Discovered_device_report, without_instance_id_there_is_no_grabber_name)
{
    keldo::cmp::Simple_property_container device;
    device.add_property("address", text_property("Address", "10.0.0.7"));
    const auto message = keldo::cmp::make_discovered_device_message("t", "d", "x", "", device);
    const auto& entry = message->events(0).discovereddeviceevent().devices(0);
    // The field is left unset rather than set to an empty text. Untyped reports differ here: they
    // set it and leave it empty.
    EXPECT_FALSE(entry.has_grabbername());
    EXPECT_EQ(entry.propertydefinitions_size(), 1);
}

TEST(Discovered_device_report, devices_join_a_single_event_or_get_a_new_one)
{
    // The first call finds no event and creates one; the next two find a single event and add
    // their device to it.
    pbc::MessageBase empty;
    for (int i = 0; i < 3; ++i)
        keldo::cmp::add_discovered_device(empty);
    ASSERT_EQ(empty.events_size(), 1);
    EXPECT_EQ(empty.events(0).type(), events::DISCOVERED_DEVICE);
    EXPECT_EQ(empty.events(0).discovereddeviceevent().devices_size(), 3);

    // A single event is joined whatever its type, and the type is not changed. Such a message
    // gains a device but still starts with a log event, so the count function would report 0 for
    // it.
    pbc::MessageBase one_other;
    one_other.add_events()->set_type(events::LOG_MESSAGE);
    keldo::cmp::add_discovered_device(one_other);
    ASSERT_EQ(one_other.events_size(), 1);
    EXPECT_EQ(one_other.events(0).type(), events::LOG_MESSAGE);
    EXPECT_EQ(one_other.events(0).discovereddeviceevent().devices_size(), 1);

    // With two events already there, neither is reused: a third is appended and the device goes
    // into that one.
    pbc::MessageBase two;
    two.add_events()->set_type(events::LOG_MESSAGE);
    two.add_events()->set_type(events::LOG_MESSAGE);
    keldo::cmp::add_discovered_device(two);
    ASSERT_EQ(two.events_size(), 3);
    EXPECT_EQ(two.events(2).type(), events::DISCOVERED_DEVICE);
    EXPECT_EQ(two.events(2).discovereddeviceevent().devices_size(), 1);
}

TEST(Discovered_device_report, secret_values_travel_as_found)
{
    keldo::cmp::Simple_property_container device;
    // The value is a Secret but the property carries no "secret" attribute. The definition still
    // holds the text itself, not a mask, so the message must be handled as carrying the password.
    auto password = std::make_shared<Property>(
        "Password", "", keldo::auth::Secret("7390"), Property_value_range(), Property_dependencies{},
        Property_attributes{}, Property_attributes{}, Property::single);
    device.add_property("password", password);
    const auto message = keldo::cmp::make_discovered_device_message("t", "d", "x", "", device);
    EXPECT_EQ(message->events(0).discovereddeviceevent().devices(0).propertydefinitions(0).defaultvalue(),
              "7390");
}

TEST(Discovered_device_count, counts_the_devices_of_a_first_discovered_device_event)
{
    pbc::MessageBase no_event;
    EXPECT_EQ(keldo::cmp::discovered_device_count(no_event), 0);

    // The matching second event is not searched for, and the device in the log event's body does
    // not count either.
    pbc::MessageBase other_first;
    add_device_event(other_first, events::LOG_MESSAGE, true, {{"camera", "Front"}});
    add_device_event(other_first, events::DISCOVERED_DEVICE, true, {{"camera", "Front"}});
    EXPECT_EQ(keldo::cmp::discovered_device_count(other_first), 0);

    // The type alone is not enough; a missing body counts as no devices.
    pbc::MessageBase without_body;
    without_body.add_events()->set_type(events::DISCOVERED_DEVICE);
    EXPECT_EQ(keldo::cmp::discovered_device_count(without_body), 0);

    keldo::cmp::Simple_property_container device;
    device.add_property("instance_id", text_property("Name", "Front"));
    pbc::MessageBase two;
    // The first call creates the event and the second joins it. Both devices have the same grabber
    // name, and they are still counted as two.
    keldo::cmp::fill_discovered_device("camera", "dev-1", "disc", "", device, two);
    keldo::cmp::fill_discovered_device("camera", "dev-2", "disc", "", device, two);
    EXPECT_EQ(keldo::cmp::discovered_device_count(two), 2);
}

// A report carries a device's properties as definitions: a container filled
// back from them has the same values, the secret one included.
TEST(Discovered_device_report, fills_a_container_back_from_a_report)
{
    keldo::cmp::Simple_property_container device;
    device.add_property("instance_id", text_property("Name", "Front"));
    device.add_property("address", text_property("Address", "10.0.0.7"));
    // An unsigned integer, unlike the text port used earlier, to show that the value type survives
    // being sent as a definition.
    device.add_property("port",
                        std::make_shared<Property>("Port", "", std::uint32_t{554}, Property_value_range(),
                                                   Property_dependencies{}, Property_attributes{},
                                                   Property_attributes{}, Property::single));
    Property_attributes secret;
    // Indexing inserts the key with a default value; the presence of the key is what marks the
    // property as secret.
    secret["secret"];
    device.add_property("password",
                        std::make_shared<Property>("Password", "", keldo::auth::Secret("7390"),
                                                   Property_value_range(), Property_dependencies{}, secret,
                                                   Property_attributes{}, Property::single));
    const auto message = keldo::cmp::make_discovered_device_message("t", "d", "x", "", device);

    keldo::cmp::Simple_property_container filled;
    // The visitor receives ownership of each property it is given. The container wants shared
    // ownership, so the pointer is moved into a shared one.
    keldo::cmp::visit_discovered_device_definitions(
        message->events(0).discovereddeviceevent().devices(0),
        [&](const std::string& id, std::unique_ptr<Property> property)
        { filled.add_property(id, std::shared_ptr<Property>(std::move(property))); });
    // The instance id is not among the refilled properties, because the report carried it as the
    // grabber name. Code that needs it back has to take it from there.
    EXPECT_EQ(filled.get_property_ids(), (std::vector<std::string>{"address", "port", "password"}));
    EXPECT_EQ(filled.get_property("address")->get_value(),
              keldo::cmp::Property_value(std::string("10.0.0.7")));
    // Compares type as well as value: the text "554" would not be equal to the number.
    EXPECT_EQ(filled.get_property("port")->get_value(), keldo::cmp::Property_value(std::uint32_t{554}));
    // std::get throws if the property came back as another type, so this line also checks that the
    // value is still a Secret.
    EXPECT_EQ(std::get<keldo::auth::Secret>(filled.get_property("password")->get_value()).text(), "7390");
    EXPECT_TRUE(filled.get_property("password")->is_secret());
}


TEST(Untyped_discovered_device_report, an_empty_container_gives_one_device_without_grabber_or_definitions)
{
    const keldo::cmp::Simple_property_container device;
    const auto message =
        keldo::cmp::make_untyped_discovered_device_message("uri token", "disc-B", "Shown text", device);
    ASSERT_EQ(message->events_size(), 1);
    EXPECT_EQ(message->events(0).type(), events::DISCOVERED_DEVICE);
    ASSERT_EQ(message->events(0).discovereddeviceevent().devices_size(), 1);
    const auto& entry = message->events(0).discovereddeviceevent().devices(0);
    // Both grabber texts are set and empty, so a reader that tests for presence alone would take
    // them as given.
    EXPECT_TRUE(entry.has_grabbertype());
    EXPECT_TRUE(entry.has_grabbername());
    EXPECT_EQ(entry.grabbertype(), "");
    EXPECT_EQ(entry.grabbername(), "");
    EXPECT_EQ(entry.deviceid(), "uri token");
    EXPECT_EQ(entry.discovererid(), "disc-B");
    EXPECT_EQ(entry.displayinfo(), "Shown text");
    EXPECT_EQ(entry.propertydefinitions_size(), 0);
    EXPECT_EQ(entry.properties_size(), 0);
    // Device discovery keeps such a device to itself.
    EXPECT_FALSE(keldo::cmp::has_discovered_device(*message));
    // Counting does not look at the grabber texts, so the two functions disagree about this
    // message: one device counted, none recognised.
    EXPECT_EQ(keldo::cmp::discovered_device_count(*message), 1);
}

// Unlike the typed report, this one does not use the instance id as a name: the property keeps its
// place as the second of three definitions and the grabber name stays empty.
TEST(Untyped_discovered_device_report, instance_id_stays_among_the_definitions_in_container_order)
{
    keldo::cmp::Simple_property_container device;
    device.add_property("address", text_property("Address", "10.0.0.7"));
    device.add_property("instance_id", text_property("Name", "Front camera"));
    device.add_property("password", std::make_shared<Property>(
                                        "Password", "", keldo::auth::Secret("s3cr3t"), Property_value_range(),
                                        Property_dependencies{}, Property_attributes{}, Property_attributes{},
                                        Property::single));
    const auto message = keldo::cmp::make_untyped_discovered_device_message("d", "x", "", device);
    const auto& entry = message->events(0).discovereddeviceevent().devices(0);
    EXPECT_EQ(entry.grabbername(), "");
    ASSERT_EQ(entry.propertydefinitions_size(), 3);
    EXPECT_EQ(entry.propertydefinitions(0).id(), "address");
    EXPECT_EQ(entry.propertydefinitions(1).id(), "instance_id");
    EXPECT_EQ(entry.propertydefinitions(1).defaultvalue(), "Front camera");
    EXPECT_EQ(entry.propertydefinitions(2).id(), "password");
    // Secret values are written out in untyped reports too, again without the "secret" attribute
    // on the property.
    EXPECT_EQ(entry.propertydefinitions(2).defaultvalue(), "s3cr3t");
    // A filled instance id does not make the device recognisable, since its value is in a
    // definition and not in the grabber name.
    EXPECT_FALSE(keldo::cmp::has_discovered_device(*message));
}

} // namespace report
