// The services controller with a System V1 system (a fake of our own in
// Python): its answers reach the presentation layer's modules through the
// presentation layer connector's adapter, and the join goes when the system does.
#include "smg_fixture.h"

#include "keldo/cmp/system_services.h"
#include "keldo/lyr/mgr/presentation_layer_connector.h"
#include "keldo/lyr/msg/system_v1/system_v1_layer.h"
#include "keldo/system_type.h"

#include "support/peers/python_fake_v1_service.h"
#include "support/service/controlled_service.h"
#include "support/service/python_schema_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace sys = lyr::msg::sys;
using app::mwb::smg::Discovered_system_safe;
using app::mwb::smg::Services_controller_impl;

// The version goes in as a plain number, hence the cast from the enumeration.
std::shared_ptr<Discovered_system_safe> v1_system(const std::string& endpoint)
{
    return safe(cmp::make_discovered_system(
        endpoint, static_cast<std::int32_t>(System_version::System_v1_brisk_beacon), ""));
}

// The component names of every component list that reached the module.
std::vector<std::vector<std::string>> component_lists(const std::vector<v1::MessageBase>& messages)
{
    // One entry per answer, even when an answer names no component, so the size of the result
    // counts the lists that came. The tests use that size to tell a new list from earlier ones.
    std::vector<std::vector<std::string>> lists;
    for (const auto& message : messages)
    {
        if (!message.has_response() || message.response().type() != v1::LIST_PIPELINE_COMPONENTS)
            continue;
        std::vector<std::string> names;
        // The components are in a protobuf extension of the response. GetExtension returns the
        // default message when it is not set, which gives an empty list of names here.
        for (const auto& plugin :
             message.response()
                 .GetExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse)
                 .pipelinecomponentplugins())
            names.push_back(plugin.name());
        lists.push_back(names);
    }
    return lists;
}

// Counts the requests that begin with the type and a space. "PING 901" counts for "PING", while a
// longer type that merely starts with the same letters does not.
std::size_t count_requests(const std::vector<std::string>& requests, const std::string& type)
{
    return static_cast<std::size_t>(std::count_if(
        requests.begin(), requests.end(), [&](const std::string& r) { return r.rfind(type + " ", 0) == 0; }));
}

// The members depend on their order: the module attaches to the connector's presentation layer,
// and the controller takes the options, so these are made earlier. Destruction runs the other way,
// so the controller goes first, while the connector and the module still exist.
class System_v1_connection : public testing::Test
{
  protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, but TearDown is still called.
        ASSERT_TRUE(classes_.ready());
        // The controller gets the connector here, where the other tests pass a bare presentation
        // layer, so the System V1 traffic passes through the adapter.
        controller_.set_up_local_services("gui-guid", connector_);
    }
    // Runs after a failed ASSERT too. By then the body's locals, including its fake service, are
    // already gone; a test that has stopped the connection itself comes through here a second
    // time.
    void TearDown() override { controller_.stop_connection(); }

    // Both lists are comma-separated: "Reader,Writer" stands for two components. Each call asks
    // for a new pair of ports.
    Python_fake_v1_service fake(const std::string& components, const std::string& grabbers)
    {
        return Python_fake_v1_service(KELDO_TEST_PYTHON, KELDO_TEST_FAKE_V1_SERVICE, classes_,
                                      free_loopback_port_pair(), components, grabbers);
    }

    const Python_schema_classes& classes_ =
        shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT);
    boost::program_options::variables_map options_ =
        gui_options({"--v2-server", "off", "--discoverer-service", "off"});
    std::shared_ptr<lyr::mgr::Presentation_layer_connector> connector_ =
        std::make_shared<lyr::mgr::Presentation_layer_connector>(std::make_shared<lyr::prs::Prs_layer>());
    // Attached to the layer inside the connector and not to one of its own, as otherwise no answer
    // would reach it.
    Recording_module module_{*connector_->presentation_layer()};
    Services_controller_impl controller_{[] {}, options_};
};

TEST_F(System_v1_connection, components_arrive_with_each_grabber_once_and_a_second_system_replaces_them)
{
    {
        // The block ends the first fake before the second is made, so the later list cannot come
        // from it.
        auto first = fake("Reader,Writer", "CamA,CamB");
        controller_.connect_service(v1_system(first.endpoint()));
        ASSERT_TRUE(module_.wait_for([](const auto& m) { return !component_lists(m).empty(); }))
            << first.output();
        // Held back until the grabbers came, then one list.
        const auto lists = component_lists(module_.messages());
        // The components come first and the grabbers after them, each in the order given to the
        // fake. As this is the first list received, no shorter one without the grabbers went
        // before it.
        EXPECT_EQ(lists.front(), (std::vector<std::string>{"Reader", "Writer", "CamA", "CamB"}));
        // A second request for the grabbers would be a fault even if the list looked right.
        EXPECT_EQ(count_requests(first.requests(), "LIST_GRABBER_PLUGINS"), 1u);
        controller_.stop_connection();
    }
    // The module keeps what the first system sent, so "not empty" would be true at once. With one
    // list so far, the wait below ends when there are two, and back() is then the new one.
    const auto before = component_lists(module_.messages()).size();
    auto second = fake("Mixer", "CamZ");
    controller_.connect_service(v1_system(second.endpoint()));
    ASSERT_TRUE(module_.wait_for([&](const auto& m) { return component_lists(m).size() > before; }))
        << second.output();
    EXPECT_EQ(component_lists(module_.messages()).back(), (std::vector<std::string>{"Mixer", "CamZ"}));
}

// Follows the join through its whole life: made by connecting, gone after the stop, made again by
// the next connection. disconnect_system_v1 returns the names of the pipes it separated, so it
// serves as the probe.
TEST_F(System_v1_connection, the_join_with_the_adapter_goes_with_the_system_and_comes_back_with_the_next)
{
    auto system = fake("Reader", "CamA");
    controller_.connect_service(v1_system(system.endpoint()));
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return !component_lists(m).empty(); }))
        << system.output();
    // A reference, used again after the stop and after the second connection, so the container
    // must outlive both.
    const auto& v1_pipes = controller_.v1_layer()->pipe_container();
    // Joined now: the requests of the GUI's modules reach the system.
    module_.send(v1::PING, 901);
    // The fake must have counted a PING and printed the id 901. The id ties it to the module's own
    // request, as other pings may pass on the same connection.
    EXPECT_TRUE(wait_until(
        [&]
        {
            return count_requests(system.requests(), "PING") > 0 &&
                   system.output().find("PING 901") != std::string::npos;
        }));

    controller_.stop_connection();
    // Nothing of the join is left to undo once the system is stopped.
    EXPECT_TRUE(connector_->disconnect_system_v1(v1_pipes).empty());

    const auto before = component_lists(module_.messages()).size();
    // The same fake is used again, so the names are equal before and after; only the growing
    // number of lists shows that the system has answered anew.
    controller_.connect_service(v1_system(system.endpoint()));
    ASSERT_TRUE(module_.wait_for([&](const auto& m) { return component_lists(m).size() > before; }));
    // One join, not two: each list comes once per answer.
    EXPECT_EQ(component_lists(module_.messages()).back(), (std::vector<std::string>{"Reader", "CamA"}));
    // Both pipes are named once, so the second connection has made the join again. This call also
    // undoes it, before TearDown stops the connection.
    EXPECT_EQ(connector_->disconnect_system_v1(v1_pipes),
              (lyr::Pipe_container::Names{"control_pipe_v1", "control_request_v1_pipe"}));
}

} // namespace
} // namespace keldo::test
