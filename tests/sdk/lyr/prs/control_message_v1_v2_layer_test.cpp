// The adapter between the presentation layer and a System V1 system: what
// each sequence of arrivals brings out on its two output pipes.
#include "keldo/lyr/prs/control_message_v1_v2_layer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace v1 = keldo::pb::controlmessages::v1;
using keldo::lyr::msg::sys::make_message_handle;
using keldo::lyr::msg::sys::Message_handle;
using keldo::lyr::prs::Control_message_v1_v2_layer;

namespace
{

// With the extension, a LIST_PIPELINE_COMPONENTS answer holds one sending component for each name.
// Without it, the answer has its type only, which is a different input from an extension with an
// empty list.
v1::MessageBase component_list(const std::vector<std::string>& names, bool with_extension = true)
{
    v1::MessageBase message;
    auto& response = *message.mutable_response();
    response.set_responseto(7);
    response.set_type(v1::LIST_PIPELINE_COMPONENTS);
    // This must come before MutableExtension, because that call alone makes the extension present,
    // even if no component is added to it.
    if (!with_extension)
        return message;
    auto& list =
        *response.MutableExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse);
    for (const auto& name : names)
    {
        auto& component = *list.add_pipelinecomponentplugins();
        component.set_name(name);
        component.set_displayname(name);
        component.set_isreceiving(false);
        component.set_issending(true);
    }
    return message;
}

// Counterpart of component_list() for grabbers. The answer names request id 1 each time, even
// where the adapter's latest request had id 2, so the cases expect a grabber list to be taken
// without its id matching the latest request.
v1::MessageBase grabber_list(const std::vector<std::string>& names, bool with_extension = true)
{
    v1::MessageBase message;
    auto& response = *message.mutable_response();
    response.set_responseto(1);
    response.set_type(v1::LIST_GRABBER_PLUGINS);
    if (!with_extension)
        return message;
    auto& list =
        *response.MutableExtension(v1::ListGrabberPluginsResponseMessage::ListGrabberPluginsResponse);
    for (const auto& name : names)
    {
        auto& grabber = *list.add_grabberplugins();
        grabber.set_name(name);
        grabber.set_displayname(name);
        grabber.set_canreceive(false);
    }
    return message;
}

// Stands for what the GUI side sends. The id is chosen by the caller, so a case can see that it
// comes out unchanged.
v1::MessageBase request(v1::MessageType type, int id)
{
    v1::MessageBase message;
    message.mutable_request()->set_id(id);
    message.mutable_request()->set_type(type);
    return message;
}

// An answer that is neither a component list nor a grabber list. An enabled adapter is expected to
// pass it on without caching it or asking for anything.
v1::MessageBase ping_answer()
{
    v1::MessageBase message;
    message.mutable_response()->set_responseto(3);
    message.mutable_response()->set_type(v1::PING);
    return message;
}

// A line per message: requests by type and id, component lists by their
// names, other answers by type.
std::string summary(const Message_handle& handle)
{
    // Kept in a local until the end, since the response reference below points into the message it
    // gives access to.
    const auto message = handle->read();
    if (message->has_request())
        return "request " + v1::MessageType_Name(message->request().type()) + " id " +
               std::to_string(message->request().id());
    if (!message->has_response())
        return "no response";
    const auto& response = message->response();
    std::string line = "response " + v1::MessageType_Name(response.type());
    // Names are added for component lists only, so {"a", "b"} gives "response
    // LIST_PIPELINE_COMPONENTS a b" while a grabber list shows just its type. An absent extension
    // and an empty one give the same line.
    if (response.HasExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse))
        for (const auto& component :
             response.GetExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse)
                 .pipelinecomponentplugins())
            line += " " + component.name();
    return line;
}

enum class In
{
    v1_side,
    gui_side
};
// One message and the input pipe it comes in on. Arrivals are delivered in the order in which a
// case lists them.
struct Arrival
{
    In pipe;
    v1::MessageBase message;
};
// The expected lines are kept apart for each output pipe, so a case fixes the order within a pipe
// but not the order between the two.
struct Case
{
    // Also becomes the last part of the test's name, so it must be unique in the list and hold
    // only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    bool enabled;
    std::vector<Arrival> arrivals;
    std::vector<std::string> to_gui;
    std::vector<std::string> to_v1;
};

// GoogleTest finds this through the namespace of Case and prints the name in its messages, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Adapter : public testing::TestWithParam<Case>
{
};

// Delivers the arrivals one by one and compares the outputs straight after the last, with no wait.
// The adapter must therefore emit within the receive() call that causes the output.
TEST_P(Adapter, EmitsWhatTheArrivalsCallFor)
{
    const Case& c = GetParam();
    Control_message_v1_v2_layer adapter;
    if (c.enabled)
        adapter.enable();
    // The lambdas below hold these by reference. They are declared before the reader connections
    // so that they are destroyed after them.
    std::vector<std::string> to_gui, to_v1;
    auto gui = adapter.control_pipe()->flow_model()->connect_reader([&](const Message_handle& m)
                                                                    { to_gui.push_back(summary(m)); });
    auto v1_side = adapter.control_request_v1_pipe()->flow_model()->connect_reader(
        [&](const Message_handle& m) { to_v1.push_back(summary(m)); });
    for (const auto& arrival : c.arrivals)
    {
        const auto handle = make_message_handle(arrival.message);
        // Answers from System V1 enter at control_pipe_v1 and may leave at control_pipe. Requests
        // of the GUI enter at control_request_pipe and leave at control_request_v1_pipe, where the
        // adapter's own grabber requests also come out.
        if (arrival.pipe == In::v1_side)
            adapter.control_pipe_v1()->flow_model()->receive(handle);
        else
            adapter.control_request_pipe()->flow_model()->receive(handle);
    }
    EXPECT_EQ(to_gui, c.to_gui);
    EXPECT_EQ(to_v1, c.to_v1);
}

// These must match what summary() writes. Cases append the component names in order, as in
// components + " a b G1 G2".
const std::string components = "response LIST_PIPELINE_COMPONENTS";
const std::string grabbers = "response LIST_GRABBER_PLUGINS";

// Each component list with an extension is cached and sets off a grabber request, with ids
// counting up from 1. The GUI sees nothing of it until a grabber list arrives, with or without an
// extension. Merging starts from the cached list each time: after G1 and G2, a list with G3 gives
// "a G3", not "a G1 G2 G3".
INSTANTIATE_TEST_SUITE_P(
    Arrivals, Adapter,
    testing::Values(Case{"disabled_drops_both_sides",
                         false,
                         {{In::gui_side, request(v1::PING, 5)},
                          {In::v1_side, component_list({"a"})},
                          {In::v1_side, ping_answer()}},
                         {},
                         {}},
                    Case{"request_passes_unchanged",
                         true,
                         {{In::gui_side, request(v1::GET_PIPELINE, 42)}},
                         {},
                         {"request GET_PIPELINE id 42"}},
                    Case{"component_list_is_held_and_grabbers_asked",
                         true,
                         {{In::v1_side, component_list({"a", "b"})}, {In::v1_side, component_list({"c"})}},
                         {},
                         {"request LIST_GRABBER_PLUGINS id 1", "request LIST_GRABBER_PLUGINS id 2"}},
                    Case{"grabber_list_brings_the_merged_components_then_itself",
                         true,
                         {{In::v1_side, component_list({"a", "b"})},
                          {In::v1_side, grabber_list({"G1", "G2"})}},
                         {components + " a b G1 G2", grabbers},
                         {"request LIST_GRABBER_PLUGINS id 1"}},
                    Case{"grabber_list_without_cached_components_only_passes",
                         true,
                         {{In::v1_side, grabber_list({"G1"})}},
                         {grabbers},
                         {}},
                    Case{"second_grabber_list_shows_each_grabber_once",
                         true,
                         {{In::v1_side, component_list({"a"})},
                          {In::v1_side, grabber_list({"G1", "G2"})},
                          {In::v1_side, grabber_list({"G3"})}},
                         {components + " a G1 G2", grabbers, components + " a G3", grabbers},
                         {"request LIST_GRABBER_PLUGINS id 1"}},
                    Case{"new_component_list_replaces_the_cache",
                         true,
                         {{In::v1_side, component_list({"a"})},
                          {In::v1_side, grabber_list({"G1"})},
                          {In::v1_side, component_list({"z"})},
                          {In::v1_side, grabber_list({"G1"})}},
                         {components + " a G1", grabbers, components + " z G1", grabbers},
                         {"request LIST_GRABBER_PLUGINS id 1", "request LIST_GRABBER_PLUGINS id 2"}},
                    Case{"grabber_list_without_extension_brings_the_cache_unmerged",
                         true,
                         {{In::v1_side, component_list({"a"})}, {In::v1_side, grabber_list({}, false)}},
                         {components + " a", grabbers},
                         {"request LIST_GRABBER_PLUGINS id 1"}},
                    Case{"component_list_without_extension_and_other_answers_pass_at_once",
                         true,
                         {{In::v1_side, component_list({}, false)},
                          {In::v1_side, ping_answer()},
                          {In::v1_side, v1::MessageBase()}},
                         {components, "response PING", "no response"},
                         {}},
                    Case{"unanswered_grabber_request_leaves_components_undelivered",
                         true,
                         {{In::v1_side, component_list({"a"})}, {In::v1_side, ping_answer()}},
                         {"response PING"},
                         {"request LIST_GRABBER_PLUGINS id 1"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The grabbers come in as the conversion makes them, after the components,
// and the System V1 components are normalised on the way.
TEST(AdapterMerge, GrabbersBecomeComponentDescriptions)
{
    Control_message_v1_v2_layer adapter;
    adapter.enable();
    auto list = component_list({"a"});
    // A reference into the list, so every setter below has to run before the list is put into a
    // handle.
    auto& property =
        *list.mutable_response()
             ->MutableExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse)
             ->mutable_pipelinecomponentplugins(0)
             ->add_supportedproperties();
    // Only the name is set, not an id. The check for the id "Enabled" further down shows that the
    // adapter fills it in from the name.
    property.set_name("Enabled");
    property.set_valuetype(v1::PipelineComponentPropertyDefinition::BOOLEAN);
    property.set_required(false);
    // Boolean text as System V1 gives it; the merged list must carry "1" instead.
    property.set_defaultvalue("True");
    std::vector<Message_handle> to_gui;
    // Whole messages are kept here, since summary() would lose the properties this test looks at.
    auto gui = adapter.control_pipe()->flow_model()->connect_reader([&](const Message_handle& m)
                                                                    { to_gui.push_back(m); });
    adapter.control_pipe_v1()->flow_model()->receive(make_message_handle(list));
    // Has to follow the component list: with nothing cached, the grabber list would pass alone and
    // only one message would come out.
    adapter.control_pipe_v1()->flow_model()->receive(make_message_handle(grabber_list({"Camera"})));
    ASSERT_EQ(to_gui.size(), 2u);
    const auto merged = to_gui[0]->read();
    const auto& plugins =
        merged->response()
            .GetExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse)
            .pipelinecomponentplugins();
    // Both the component and the grabber must be there before the lines below index into the list.
    ASSERT_EQ(plugins.size(), 2);
    EXPECT_EQ(plugins[0].supportedproperties(0).defaultvalue(), "1");
    EXPECT_EQ(plugins[0].supportedproperties(0).id(), "Enabled");
    EXPECT_EQ(plugins[1].name(), "Camera");
    EXPECT_EQ(plugins[1].description(), "This is a Keldo System V1 Grabber.");
    // A lower bound, so the conversion may add further properties; only the first is pinned down.
    ASSERT_GE(plugins[1].supportedproperties_size(), 1);
    EXPECT_EQ(plugins[1].supportedproperties(0).name(), "GrabberName");
    EXPECT_EQ(plugins[1].supportedproperties(0).defaultvalue(), "Camera");
}

TEST(AdapterPipes, FourPipesWithTagTwoInOneContainer)
{
    Control_message_v1_v2_layer adapter;
    const auto& pipes = adapter.pipe_container();
    EXPECT_EQ(pipes.name(), "Control_message_v1_v2_layer");
    // Together with the four lookups below, this count shows that the container has no other pipe.
    ASSERT_EQ(pipes.pipes().size(), 4u);
    for (const char* name :
         {"control_pipe_v1", "control_request_v1_pipe", "control_request_pipe", "control_pipe"})
    {
        const auto range = pipes.find(name);
        // An empty range has equal ends. Stopping here keeps the next line from dereferencing an
        // end iterator.
        ASSERT_NE(range.first, range.second) << name;
        EXPECT_EQ(range.first->second.tag, 2) << name;
    }
    // Nothing has called enable() here, so a new adapter starts out disabled.
    EXPECT_FALSE(adapter.enabled());
}

} // namespace
