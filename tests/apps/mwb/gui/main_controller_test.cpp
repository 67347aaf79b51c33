// The main controller's handling of what the connected system sends on its
// "control_pipe", and of the data content model's persist request.
#include "main_controller.h"

#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/mdl/data_content_model.h"
#include "keldo/gui/mdl/discovered_systems_model.h"
#include "keldo/gui/mdl/notification_model.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/captured_log.h"
#include "support/qt/qt_test.h"

#include <boost/property_tree/json_parser.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sstream>

namespace keldo::test
{
namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
namespace events = v1::events;
using keldo::app::mwb::gui::Main_controller;
using keldo::gui::sys::Connection_status;

// Plays the connected system for a real controller. What the controller sends on its request pipe
// is gathered in sent, and what a test hands to deliver reaches the controller's control_pipe by
// way of answers. The tests then look at the controller's models and signals, so no service and no
// network take part.
class Main_controller_test : public qt::Qt_test
{
  protected:
    Main_controller_test()
    {
        // The reader stores a copy of the message, not the handle, so a test can look at it long
        // after the sending. It is set before the pipes are joined, so nothing sent from then on
        // is missed.
        requests.flow_model()->set_reader([this](const Main_controller::Control_message_handle& m)
                                          { sent.push_back(*m->read()); });
        // The two pipes are joined in opposite directions: requests takes from the controller,
        // while the controller takes from answers. Without either one the tests would see empty
        // results rather than an error, hence the checks.
        EXPECT_TRUE(requests.connect_to_source(*controller.control_request_pipe(), {}));
        EXPECT_TRUE(controller.control_pipe()->connect_to_source(answers, {}));
    }

    // Writes the message as the system's answer and then runs the Qt events, so that work the
    // controller leaves to the event loop is also done on return. Tests can check their
    // expectations right after the call, without waiting.
    void deliver(const v1::MessageBase& message)
    {
        answers.flow_model()->write(lyr::msg::sys::make_message_handle(message));
        process_events();
    }

    // Only the name is filled in: it is what find_description looks a component up by.
    static v1::PipelineComponentPlugin plugin(const std::string& name)
    {
        v1::PipelineComponentPlugin p;
        p.set_name(name);
        return p;
    }

    // Declared before the two pipes, so it exists when the constructor joins them to it and is
    // destroyed after them.
    Main_controller controller;
    Main_controller::Control_pipe requests{"control_request_pipe", contracts::in_direction};
    Main_controller::Control_pipe answers{"control_pipe", contracts::out_direction};
    // Holds the requests in the order sent. Nothing clears it within a test, so its size counts
    // all requests since the fixture was built.
    std::vector<v1::MessageBase> sent;
};

// The answer and the shutdown event travel in one message, so the order in which the controller
// works through its parts is what counts. The row count is noted at the moment the warning is
// asked for: a warning that came before the list was taken over would not find the two rows.
TEST_F(Main_controller_test, a_component_list_with_a_shutdown_refreshes_the_descriptions_before_the_warning)
{
    std::vector<int> rows_at_warning;
    QObject::connect(&controller, &Main_controller::show_view,
                     [&](const QString& id)
                     {
                         // Other views may be asked for as well and are ignored. As each warning
                         // adds an entry, the expected {2} also means that it is shown exactly
                         // once.
                         if (id == "shutting_down_warning")
                             rows_at_warning.push_back(controller.component_description_model()->rowCount());
                     });
    v1::MessageBase message;
    message.mutable_response()->set_responseto(1);
    message.mutable_response()->set_type(v1::LIST_PIPELINE_COMPONENTS);
    // The list is a protobuf extension of the response, separate from the type field set above, so
    // both have to be filled in.
    auto* list = message.mutable_response()->MutableExtension(
        v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse);
    *list->add_pipelinecomponentplugins() = plugin("keldo::cmp::msg::Clock_component");
    *list->add_pipelinecomponentplugins() = plugin("keldo::cmp::msg::Counter_component");
    message.add_events()->set_type(events::SHUTTING_DOWN);
    deliver(message);
    EXPECT_EQ(rows_at_warning, std::vector<int>{2});
}

// A description loaded alone updates the model and leaves the graph; the
// last one of a loading (Done) rebuilds it once.
TEST_F(Main_controller_test, a_loaded_description_updates_the_model_and_only_done_rebuilds_the_graph)
{
    // Made before the first delivery, so its count covers every rebuild the three descriptions
    // could cause.
    QSignalSpy rebuilt(controller.graph_builder_controller(),
                       &keldo::gui::gbu::mgr::Graph_builder_controller::graph_created);
    const auto loaded = [](const std::string& name, const std::string& display, bool done)
    {
        v1::MessageBase message;
        auto* event = message.add_events();
        event->set_type(events::COMPONENT_PROPERTIES_LOADED);
        auto* body = event->mutable_componentpropertiesloadedevent();
        *body->mutable_component() = plugin(name);
        // Has to follow the assignment above, which replaces the whole component and would wipe a
        // display name set earlier.
        body->mutable_component()->set_displayname(display);
        body->set_done(done);
        return message;
    };
    deliver(loaded("keldo::cmp::msg::Clock_component", "Clock", false));
    // The same name with another display name: the entry is replaced, not added to, so the model
    // stays at one row and shows "Clock 2".
    deliver(loaded("keldo::cmp::msg::Clock_component", "Clock 2", false));
    const auto entry =
        controller.component_description_model()->find_description("keldo::cmp::msg::Clock_component");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->read()->displayname(), "Clock 2");
    EXPECT_EQ(controller.component_description_model()->rowCount(), 1);
    EXPECT_EQ(rebuilt.count(), 0);

    // The message that says Done carries a description of its own. It is taken into the model like
    // the others, which makes two rows, and only then is one rebuild counted.
    deliver(loaded("keldo::cmp::msg::Counter_component", "Counter", true));
    EXPECT_EQ(controller.component_description_model()->rowCount(), 2);
    EXPECT_EQ(rebuilt.count(), 1);
}

// Each reported state must come out as one of the window's statuses, together with the very system
// that the connection was requested for.
TEST_F(Main_controller_test, connection_states_become_the_window_s_statuses)
{
    const auto system = std::make_shared<keldo::msg::controlmessages::v1::Discovered_system_safe>();
    controller.on_services_connection_requested(system);
    // Made after the request, so it records only what the delivered events cause.
    QSignalSpy spy(&controller, &Main_controller::connection_status_changed);
    const struct
    {
        events::ConnectionStateEventMessage::ConnectionState state;
        Connection_status status;
    } cases[] = {
        {events::ConnectionStateEventMessage::DISCONNECTED, Connection_status::Disconnected},
        {events::ConnectionStateEventMessage::CONNECTING, Connection_status::Connecting},
        {events::ConnectionStateEventMessage::CONNECTED, Connection_status::Connected},
        // The value 3, which the window reads as lost.
        {events::ConnectionStateEventMessage::LOST, Connection_status::Disconnecting},
    };
    for (const auto& c : cases)
    {
        v1::MessageBase message;
        auto* event = message.add_events();
        // The part counts, not the type.
        event->set_type(events::LOG_MESSAGE);
        event->mutable_connectionstateevent()->set_connectionstate(c.state);
        deliver(message);
        ASSERT_FALSE(spy.isEmpty()) << c.state;
        // Taking from an empty spy is not allowed, which is why the check above ends the test. The
        // entry is removed, so the next case cannot pass on this signal.
        const auto arguments = spy.takeLast();
        EXPECT_EQ(arguments.at(0).value<Connection_status>(), c.status) << c.state;
        // Shared pointers compare by address: the same object is expected, not an equal copy.
        EXPECT_EQ(
            arguments.at(1).value<std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>>(),
            system);
    }
}

TEST_F(Main_controller_test, one_event_updates_systems_then_notifications_and_skips_a_log_without_text)
{
    v1::MessageBase message;
    // This event carries two parts, a system and a log message, though its type names only the
    // first. Both have to be handled.
    auto* event = message.add_events();
    event->set_type(events::DISCOVERED_SYSTEM);
    auto* system = event->mutable_discoveredsystemevent()->add_systems();
    system->set_name("remote");
    system->set_guid("0e5c3f0a-4a38-4c55-9f3e-5a3b1d6c7e01");
    auto* url = system->add_services();
    url->set_url("tcp://10.0.0.2:12345");
    url->set_urn("keldo:service/control");
    event->mutable_logmessageevent()->set_message("hello");
    // A second event: its log message has no text.
    auto* silent = message.add_events();
    silent->set_type(events::LOG_MESSAGE);
    // Severity alone makes no notification. If it did, the notification model would end with two
    // rows instead of one.
    silent->mutable_logmessageevent()->set_severity(events::LogMessageEventMessage::SEV_ERROR);
    deliver(message);
    EXPECT_EQ(controller.discovered_systems_model()->rowCount(), 1);
    EXPECT_EQ(controller.notification_model()->rowCount(), 1);
}

TEST_F(Main_controller_test, data_content_answers_fill_the_model_and_a_response_without_its_part_is_skipped)
{
    v1::MessageBase content;
    content.mutable_response()->set_responseto(1);
    content.mutable_response()->set_type(v1::GET_DATA_CONTENT);
    auto* stored = content.mutable_response()
                       ->MutableExtension(v1::GetDataContentResponseMessage::GetDataContentResponse)
                       ->add_datacontent();
    stored->set_id("/etc/keldo/site.txt");
    stored->set_type(v1::DataContentType(1));
    stored->set_data("site=1");
    v1::MessageBase empty;
    empty.mutable_response()->set_responseto(2);
    empty.mutable_response()->set_type(v1::GET_SYSTEM_CATALOG);
    // Rows are counted from here rather than from zero, so entries the model may already have do
    // not matter.
    const int before = controller.data_content_model()->rowCount();
    // Delivered first, so the unchanged count can be checked before the real answer adds its row.
    deliver(empty);
    EXPECT_EQ(controller.data_content_model()->rowCount(), before);
    deliver(content);
    EXPECT_EQ(controller.data_content_model()->rowCount(), before + 1);
}

TEST_F(Main_controller_test, persisting_sends_set_data_content_with_a_fresh_id_each_time)
{
    // The signal is emitted by the test in place of the view. Nothing has been edited, so each
    // request carries its extension but no content.
    emit controller.data_content_model()->persist();
    emit controller.data_content_model()->persist();
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ(sent[i].request().type(), v1::SET_DATA_CONTENT);
        // A fresh controller counts its requests from 1, so entries 0 and 1 have the ids 1 and 2.
        // This also means that nothing was sent before the first persist.
        EXPECT_EQ(sent[i].request().id(), static_cast<int>(i) + 1);
        EXPECT_TRUE(sent[i].request().HasExtension(v1::SetDataContentRequestMessage::SetDataContentRequest));
        EXPECT_EQ(sent[i]
                      .request()
                      .GetExtension(v1::SetDataContentRequestMessage::SetDataContentRequest)
                      .datacontent_size(),
                  0);
    }
}

// The presentation settings row, edited with a text.
class Edited_settings : public Main_controller_test
{
  protected:
    // Sets empty settings first, so that the row is there to be found, then searches for it, as
    // its position is not fixed. Gives -1 when there is none, so callers must check before using
    // it as an index.
    int settings_row()
    {
        controller.set_presentation_settings({});
        auto& model = *controller.data_content_model();
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.is_presentation_settings(row))
                return row;
        return -1;
    }
};

TEST_F(Edited_settings, valid_json_is_applied_and_shown_as_written)
{
    const int row = settings_row();
    ASSERT_GE(row, 0);
    auto& model = *controller.data_content_model();
    // Column 1 is the editable text, read back below as the entry's value. The nested object
    // becomes the path video.fps in the property tree, which keeps 30 as text.
    ASSERT_TRUE(model.setData(model.index(row, 1), QStringLiteral("{\"video\":{\"fps\":\"30\"}}")));
    // Made after settings_row, whose own setting of the empty settings must not be counted.
    QSignalSpy applied(&controller, &Main_controller::presentation_settings_changed);
    emit model.persist();
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(controller.presentation_settings().get<std::string>("video.fps"), "30");
    const auto& entry = model.entries()[static_cast<std::size_t>(row)];
    EXPECT_FALSE(entry.edited);
    // The row is expected to show the applied settings as the property tree prints them, with its
    // line breaks and indents, not the compact text typed above. Trimming takes away the line end
    // that the printing adds.
    std::ostringstream written;
    boost::property_tree::write_json(written, controller.presentation_settings(), true);
    EXPECT_EQ(entry.value.trimmed().toStdString(),
              QString::fromStdString(written.str()).trimmed().toStdString());
    // Applying the settings does not take the place of the request: one still goes to the system.
    ASSERT_EQ(sent.size(), 1u);
}

TEST_F(Edited_settings, invalid_json_keeps_the_edit_and_warns)
{
    const int row = settings_row();
    ASSERT_GE(row, 0);
    auto& model = *controller.data_content_model();
    // Cut off after the colon, so parsing it must fail.
    const QString typed = QStringLiteral("{\"video\": ");
    ASSERT_TRUE(model.setData(model.index(row, 1), typed));
    QSignalSpy applied(&controller, &Main_controller::presentation_settings_changed);
    Captured_log log(keldo::log::Severity::Warning);
    emit model.persist();
    EXPECT_EQ(applied.count(), 0);
    // Fetched after persist, so the reference does not depend on the entries staying in place
    // during the call. The text and its edited mark are kept, so the user can go on correcting it.
    const auto& entry = model.entries()[static_cast<std::size_t>(row)];
    EXPECT_TRUE(entry.edited);
    EXPECT_EQ(entry.value, typed);
    EXPECT_TRUE(log.mentions("Presentation settings are not valid JSON: "))
        << ::testing::PrintToString(log.lines());
    // The stored-content part of the request still goes.
    EXPECT_EQ(sent.size(), 1u);
}

} // namespace
} // namespace keldo::test
