// The sensor controller: the sensor sources it registers with the real
// presentation layer from an output catalog, their clean-up, and the
// sensors it makes of the container messages delivered to it (the signal
// generator's through the layer's own adapter among them).
#include "keldo/lyr/base_type_safe_source.h"
#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/presentation_manager.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/lyr/sink.h"

#include "keldo/cmp/builtin/signal_generator.h"
#include "keldo/gui/scv/sensor_controller.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/tsf/data.h"
#include "sdk/cmp/builtin/builtin_harness.h"
#include "support/captured_log.h"
#include "support/qt/qt_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace cm = keldo::pb::controlmessages::v1;
namespace pbc = keldo::pb::container::v1;
namespace prs = keldo::lyr::prs;
using keldo::gui::scv::Sensor_controller;
using keldo::gui::sen::logic::Sensor_manager;
using Sensor_controller_test = keldo::test::qt::Qt_test;

// One sensor of a test message. An empty unit leaves the units field unset, which is not the same
// message as one with a unit number written into it; values may be empty as well, for a sensor
// that arrives without data.
struct Sensor_values
{
    std::string name;
    // The raw number of the schema's enum value, so that the tests can list units as plain
    // integers.
    std::optional<int> unit;
    std::vector<double> values;
};

// Builds a container message with the sensors in the order given. The order matters to callers,
// since the controller works through a message from front to back and may stop part way.
std::shared_ptr<keldo::tsf::Data> sensors_data(const std::vector<Sensor_values>& sensors)
{
    auto base_type = std::make_shared<pbc::BaseType>();
    base_type->set_sourceid("test");
    for (const auto& s : sensors)
    {
        auto* sensor = base_type->add_sensors();
        sensor->set_name(s.name);
        // Touching mutable_units() at all would create the submessage, so it is only called when
        // there is a unit to write.
        if (s.unit)
            sensor->mutable_units()->set_unitvalue(static_cast<pbc::units::Unit::UnitType>(*s.unit));
        for (const double v : s.values)
            sensor->add_doublevalue(v);
    }
    return keldo::tsf::make_base_type_data(base_type);
}

// Reads the whole grid of a sensor by linear index, rows times columns values. A sensor of zero
// size gives an empty vector, while an unknown name makes the manager throw std::out_of_range, so
// an empty result also proves that the sensor exists.
std::vector<double> values_of(const Sensor_manager& manager, const std::string& name)
{
    std::vector<double> values;
    const QString key = QString::fromStdString(name);
    const int size = manager.get_number_of_rows(key) * manager.get_number_of_columns(key);
    for (int i = 0; i < size; ++i)
        values.push_back(manager.get_value_at_index(key, i));
    return values;
}

// Counts the messages that contain the text, not its occurrences: a message holding it twice
// counts once.
int count_of(const std::vector<std::string>& messages, const std::string& text)
{
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const std::string& m)
                                          { return m.find(text) != std::string::npos; }));
}

// The manager is declared first, so it exists before the controller is made, and this struct's
// reference to it is released only after the controller is destroyed.
struct Controller_with_manager
{
    std::shared_ptr<Sensor_manager> manager = std::make_shared<Sensor_manager>();
    Sensor_controller controller;
    Controller_with_manager() { controller.set_sensor_manager(manager); }
};

// Sends one message per unit through the same controller and checks the signal, the page and the
// stored value after each. The calls are made on the test's own thread, so the signal has been
// counted by the time on_sensor_data returns.
TEST_F(Sensor_controller_test, the_unit_of_a_new_sensor_chooses_its_page)
{
    struct Case
    {
        std::vector<int> units;
        const char* page;
    };
    const std::vector<Case> cases = {
        {{2, 3}, "/sen/widgets/compass/CompassPage.qml"},
        {{4}, "/sen/widgets/temperature/ThermPage.qml"},
        {{31}, "/sen/widgets/quaternion/QuaternionPage.qml"},
        {{5, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34, 39, 40, 41, 42, 50, 51, 52, 53, 54, 55},
         "/sen/widgets/timeseries/TimeSeriesPage.qml"},
    };
    Controller_with_manager c;
    QSignalSpy created(c.manager.get(), &Sensor_manager::sensor_created);
    int rows = 0;
    for (const auto& row : cases)
        for (const int unit : row.units)
        {
            // The name has to differ for each unit: the manager ignores a second create of a name
            // and sends no signal for it, which would break the running count.
            const std::string name = "s" + std::to_string(unit);
            c.controller.on_sensor_data(sensors_data({{name, unit, {1.5}}}));
            // An assertion rather than an expectation, because last() below needs a recorded
            // signal. It also shows that each message creates exactly one sensor.
            ASSERT_EQ(created.count(), ++rows) << unit;
            EXPECT_EQ(created.last().at(0).toString().toStdString(), name);
            EXPECT_EQ(created.last().at(2).toString().toStdString(), row.page) << unit;
            EXPECT_EQ(values_of(*c.manager, name), std::vector<double>{1.5}) << unit;
        }
    // 2 compass units, 1 thermometer, 1 quaternion and 23 time-series units make 27. With the two
    // table sizes below, a unit added to the controller without a row here makes the test fail.
    EXPECT_EQ(rows, 27);
    EXPECT_EQ(Sensor_controller::page_kind_by_unit().size(), 27u);
    EXPECT_EQ(Sensor_controller::sensor_input_descriptions().size(), 27u);
    // The unit text is the schema's name of the value.
    EXPECT_EQ(created.at(0).at(1).toString(), "Degree");
    // The third signal belongs to unit 4, after the compass units 2 and 3. The text is compared
    // letter by letter.
    EXPECT_EQ(created.at(2).at(1).toString(), "Celcius");
}

// The middle sensor of the message has a unit without a page. What stands before it is written,
// what stands after it is not, and the caller sees no exception.
TEST_F(Sensor_controller_test, a_unit_without_a_page_ends_the_message_and_is_logged_once)
{
    Controller_with_manager c;
    keldo::test::Captured_log log;
    // The heading goes 10, 11, 12 over the three rounds, so a final 12 shows that the failure in
    // one message does not keep the next from being handled.
    for (int round = 0; round < 3; ++round)
        EXPECT_NO_THROW(c.controller.on_sensor_data(
            sensors_data({{"heading", 2, {10.0 + round}}, {"elapsed", 62, {1.0}}, {"after", 2, {3.0}}})));
    EXPECT_EQ(values_of(*c.manager, "heading"), std::vector<double>{12.0});
    EXPECT_FALSE(c.manager->exists_sensor(std::string("elapsed")));
    // Unit 2 does have a page, so this sensor is absent only because the message ended at the one
    // before it.
    EXPECT_FALSE(c.manager->exists_sensor(std::string("after")));
    // Three rounds failed in the same way, yet only the first wrote a line.
    EXPECT_EQ(count_of(log.messages(), "invalid map<K, T> key"), 1);

    // No units at all counts as unit 0, which has no page either: one more line.
    EXPECT_NO_THROW(c.controller.on_sensor_data(sensors_data({{"bare", std::nullopt, {1.0}}})));
    EXPECT_FALSE(c.manager->exists_sensor(std::string("bare")));
    // The count covers both failures, one line each. Logging once is therefore not tied to the
    // error text alone, as the text is the same for both.
    EXPECT_EQ(count_of(log.messages(), "invalid map<K, T> key"), 2);
}

// The first message fixes the size of the grid; later ones write as many values as both the
// message and the grid have, and do not resize it.
TEST_F(Sensor_controller_test, a_changing_value_count_writes_the_smaller_count_and_warns_throttled)
{
    Controller_with_manager c;
    keldo::test::Captured_log log;
    const std::string warning = "Sensor 'acc': dimension of received data is not constant";
    c.controller.on_sensor_data(sensors_data({{"acc", 24, {1, 2, 3}}}));
    // Three values become three rows of one column.
    EXPECT_EQ(c.manager->get_number_of_rows(std::string("acc")), 3u);
    EXPECT_EQ(c.manager->get_number_of_columns(std::string("acc")), 1u);
    EXPECT_EQ(count_of(log.messages(), warning), 0);

    c.controller.on_sensor_data(sensors_data({{"acc", 24, {4, 5, 6, 7, 8}}}));
    // Five values meet a grid of three: 4, 5 and 6 are written, 7 and 8 are dropped.
    EXPECT_EQ(values_of(*c.manager, "acc"), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(count_of(log.messages(), warning), 1);

    // Within 10 s of the written line the next one is only counted.
    c.controller.on_sensor_data(sensors_data({{"acc", 24, {9, 10}}}));
    // Only two values arrive, so indexes 0 and 1 are overwritten and index 2 keeps the 6 of the
    // message before. A reader can thus see values of two messages side by side.
    EXPECT_EQ(values_of(*c.manager, "acc"), (std::vector<double>{9, 10, 6}));
    EXPECT_EQ(count_of(log.messages(), warning), 1);

    // A sensor first seen without values never gets any.
    c.controller.on_sensor_data(sensors_data({{"empty", 24, {}}}));
    c.controller.on_sensor_data(sensors_data({{"empty", 24, {1.0}}}));
    // The sensor exists with a grid of size zero, so the smaller of 1 and 0 values is written:
    // none. Were the name unknown, values_of would throw here.
    EXPECT_TRUE(values_of(*c.manager, "empty").empty());
}

// The GET_OUTPUT_CATALOG response of a pipe entry "imu" whose grabbers are
// the given (name, type, stream indices).
std::shared_ptr<Sensor_controller::Control_message_handle::element_type>
catalog_response(const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>& grabbers)
{
    // The response type and the catalog extension are separate fields; writing one does not set
    // the other, so both are filled in.
    auto message = std::make_shared<cm::MessageBase>();
    auto* response = message->mutable_response();
    response->set_type(cm::GET_OUTPUT_CATALOG);
    auto* catalog = response->MutableExtension(cm::GetOutputCatalogResponseMessage::GetOutputCatalogResponse)
                        ->mutable_catalog();
    auto* entry = catalog->add_entries();
    entry->set_url("keldo:/pipe");
    entry->set_name("imu");
    entry->set_direction(cm::OutputCatalogEntry::OUTGOING);
    for (const auto& [name, type, streams] : grabbers)
    {
        auto* grabber = entry->add_grabbers();
        grabber->set_name(name);
        grabber->set_type(type);
        // An empty list adds nothing and leaves the grabber without stream indices, the case in
        // which a further source, "Sensor nameless", is expected.
        for (const auto& s : streams)
            grabber->add_streamindices(s);
    }
    return std::make_shared<Sensor_controller::Control_message_handle::element_type>(message);
}

// One message with one event per state, in the given order, since the controller's reaction
// depends on which event comes first. The states are raw enum numbers; the tests use 3 for a
// stopped pipeline.
std::shared_ptr<Sensor_controller::Control_message_handle::element_type>
pipeline_states(std::vector<int> states)
{
    auto message = std::make_shared<cm::MessageBase>();
    for (const int state : states)
    {
        auto* event = message->add_events();
        event->set_type(cm::events::NEW_PIPELINE_STATE);
        event->mutable_newpipelinestateevent()->set_state(
            static_cast<cm::events::NewPipelineStateEventMessage::PipelineState>(state));
        // The same recording state goes into each event, so that the events differ in the pipeline
        // state alone.
        event->mutable_newpipelinestateevent()->set_recordingstate(
            cm::events::NewPipelineStateEventMessage::RECORDINGSTATE_NO_PIPELINE);
    }
    return std::make_shared<Sensor_controller::Control_message_handle::element_type>(message);
}

// The two grabber types are told apart by the catalog test: a signal generator gets a source of
// its own, a network reader does not.
const std::string generator_type = "keldo::cmp::builtin::Signal_generator";
const std::string network_reader = "keldo::cmp::plg::network::reader::Network_reader";

// Each case goes through three deliveries of the same catalog: while hidden, when first shown, and
// once more on top of the sources already registered.
TEST_F(Sensor_controller_test, an_output_catalog_registers_one_source_per_sink_and_grabber_while_shown)
{
    struct Case
    {
        const char* name;
        std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> grabbers;
        std::vector<std::string> sources;
    };
    // The expected names are written in sorted order. The pipe entry "imu" gives a source in all
    // three cases; the grabber "net" gives none, "gen" gives one, and "gen" without streams gives
    // "Sensor nameless" besides.
    const std::vector<Case> cases = {
        {"network reader", {{"net", network_reader, {"0"}}}, {"Sensor imu"}},
        {"grabber with streams", {{"gen", generator_type, {"0"}}}, {"Sensor gen", "Sensor imu"}},
        {"grabber without streams",
         {{"gen", generator_type, {}}},
         {"Sensor gen", "Sensor imu", "Sensor nameless"}},
    };
    for (const auto& test_case : cases)
    {
        // A fresh layer and controller for each case keep the sources of one case out of the next.
        // The layer is declared first and so outlives the controller.
        prs::Prs_layer layer{prs::Presentation_options{}};
        Controller_with_manager c;
        std::shared_ptr<keldo::lyr::Presentation_access> access =
            layer.presentation_access("Scene_viewer_controller");
        c.controller.set_presentation_access(access);
        const auto response = catalog_response(test_case.grabbers);

        // Delivered before on_window_visible(true), when the window still counts as hidden.
        c.controller.on_control_message(response);
        EXPECT_TRUE(c.controller.source_names().empty()) << test_case.name << ": hidden";

        c.controller.on_window_visible(true);
        c.controller.on_control_message(response);
        auto names = c.controller.source_names();
        // Sorted so that the comparison does not depend on the order in which the controller lists
        // its sources.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, test_case.sources) << test_case.name;

        // A second catalog first cleans everything up, then registers anew.
        c.manager->create_sensor("old", "m", keldo::gui::sen::logic::Sensor_page_kind::Time_series, 1, 1);
        // The keys are taken before the second catalog, to be compared with those registered
        // afterwards.
        const auto keys = c.controller.source_keys();
        c.controller.on_control_message(response);
        // This sensor was put into the manager by hand and not by a source, so the clean-up is not
        // limited to sensors that came from messages.
        EXPECT_FALSE(c.manager->exists_sensor(std::string("old"))) << test_case.name;
        // The same number as before, not twice as many: the old sources went before the new ones
        // came.
        EXPECT_EQ(c.controller.source_names().size(), test_case.sources.size()) << test_case.name;
        // Equal names could hide sources that were simply left in place. That none of the old keys
        // returns proves that they were registered anew.
        const auto new_keys = c.controller.source_keys();
        for (const auto& key : keys)
            EXPECT_EQ(std::count(new_keys.begin(), new_keys.end(), key), 0) << test_case.name;
    }
}

// Two messages hold the same two states in opposite order, and only the one that starts with 3
// removes the sources.
TEST_F(Sensor_controller_test, only_a_first_pipeline_state_event_of_stopped_cleans_up)
{
    prs::Prs_layer layer{prs::Presentation_options{}};
    Controller_with_manager c;
    std::shared_ptr<keldo::lyr::Presentation_access> access =
        layer.presentation_access("Scene_viewer_controller");
    c.controller.set_presentation_access(access);
    c.controller.on_window_visible(true);
    c.controller.on_control_message(catalog_response({{"gen", generator_type, {"0"}}}));
    ASSERT_EQ(c.controller.source_names().size(), 2u);

    // The first event here is 1; the 3 behind it has no effect.
    c.controller.on_control_message(pipeline_states({1, 3}));
    EXPECT_EQ(c.controller.source_names().size(), 2u);
    c.controller.on_control_message(pipeline_states({3, 1}));
    EXPECT_TRUE(c.controller.source_names().empty());

    // Hiding the window cleans up as well.
    c.controller.on_control_message(catalog_response({{"gen", generator_type, {"0"}}}));
    // The catalog sent after the stop has registered sources again, so hiding the window has both
    // sources and a sensor to remove.
    c.manager->create_sensor("shown", "m", keldo::gui::sen::logic::Sensor_page_kind::Time_series, 1, 1);
    c.controller.on_window_visible(false);
    EXPECT_TRUE(c.controller.source_names().empty());
    EXPECT_FALSE(c.manager->exists_sensor(std::string("shown")));
}

// Checks each message twice: right after the sending thread has ended, when nothing may have
// changed yet, and again once the controller's thread has handled its events.
TEST_F(Sensor_controller_test, control_messages_of_another_thread_are_handled_in_the_controllers_thread)
{
    // The GUI's control pipe delivers on a thread of its own while the GUI
    // thread hides the window, resets and reads the sources.
    prs::Prs_layer layer{prs::Presentation_options{}};
    Controller_with_manager c;
    std::shared_ptr<keldo::lyr::Presentation_access> access =
        layer.presentation_access("Scene_viewer_controller");
    c.controller.set_presentation_access(access);
    c.controller.on_window_visible(true);
    // Joining inside the helper means that the call has returned before the checks run. The test's
    // thread handles no events while it waits in join, so whatever was queued is still pending
    // afterwards.
    const auto from_the_pipe = [&](const Sensor_controller::Control_message_handle& message)
    { std::thread([&] { c.controller.on_control_message(message); }).join(); };

    from_the_pipe(catalog_response({{"gen", generator_type, {"0"}}}));
    EXPECT_TRUE(c.controller.source_names().empty()) << "registered on the pipe's thread";
    // The wait lets the queued call run on this thread, which then registers "Sensor gen" and
    // "Sensor imu".
    ASSERT_TRUE(wait_until([&] { return c.controller.source_names().size() == 2u; }));

    from_the_pipe(pipeline_states({3}));
    EXPECT_EQ(c.controller.source_names().size(), 2u) << "cleaned up on the pipe's thread";
    EXPECT_TRUE(wait_until([&] { return c.controller.source_names().empty(); }));
}

// Covers both ways of having no access: none was ever set, and one was set but has gone since.
// Neither throws; both are reported in the log.
TEST_F(Sensor_controller_test, without_a_presentation_access_nothing_is_registered_and_nothing_cleaned_up)
{
    keldo::test::Captured_log log;
    Controller_with_manager c;
    c.controller.on_window_visible(true);
    c.controller.on_control_message(catalog_response({{"gen", generator_type, {"0"}}}));
    EXPECT_TRUE(c.controller.source_names().empty());
    EXPECT_TRUE(log.contains("Cannot register source 'Sensor gen' because presentation presentation access "
                             "is not available anymore."));

    // Registered, then the layer goes: clean-up keeps sources and sensors.
    auto layer = std::make_unique<prs::Prs_layer>(prs::Presentation_options{});
    std::shared_ptr<keldo::lyr::Presentation_access> access =
        layer->presentation_access("Scene_viewer_controller");
    c.controller.set_presentation_access(access);
    c.controller.on_control_message(catalog_response({{"gen", generator_type, {"0"}}}));
    ASSERT_EQ(c.controller.source_names().size(), 2u);
    // Both the test's pointer and the layer are let go. The controller was handed a shared_ptr and
    // yet finds the access gone below, so it does not keep it alive.
    access.reset();
    layer.reset();
    c.controller.clean_up_sources();
    EXPECT_TRUE(log.contains(
        "Cannot clean up sources because presentation presentation access is not available anymore."));
    // The count stays at 2: names are not dropped while the layer could not be told to let the
    // sources go.
    EXPECT_EQ(c.controller.source_names().size(), 2u);
}

// The layer's own adapter of a registered source, found by its presentation id.
std::shared_ptr<prs::Presentation_manager::Sink_adapter> layer_sink(prs::Prs_layer& layer,
                                                                    const std::string& id)
{
    // The presentation id alone is enough to find a sink. The tests pass a key from source_keys()
    // here, and get a null pointer once the source has been let go.
    keldo::lyr::prs::Document_tree tree;
    tree.put("ids.presentation", id);
    return layer.presentation_manager()->find_sink(prs::document_from_tree(tree));
}

// Follows a sample the whole way: the catalog registers a source, the layer finds its adapter, a
// separate thread pushes into it, the controller writes to the manager, and the signal arrives on
// the GUI thread.
TEST_F(Sensor_controller_test,
       the_signal_generator_feeds_a_sensor_through_the_layers_adapter_on_a_data_thread)
{
    prs::Prs_layer layer{prs::Presentation_options{}};
    Controller_with_manager c;
    std::shared_ptr<keldo::lyr::Presentation_access> access =
        layer.presentation_access("Scene_viewer_controller");
    c.controller.set_presentation_access(access);
    c.controller.on_window_visible(true);
    c.controller.on_control_message(catalog_response({{"gen", generator_type, {}}}));
    ASSERT_FALSE(c.controller.source_keys().empty());
    // Without streams the grabber leads to three sources; the test takes the first key, whichever
    // name it belongs to.
    const auto key = c.controller.source_keys().front();
    const auto sink = layer_sink(layer, key);
    ASSERT_TRUE(sink);

    keldo::test::Builtin_harness<keldo::cmp::builtin::Signal_generator> generator{"gen"};
    // Set before run(). The unit decides both the unit text and the compass page checked at the
    // end.
    generator.set("units_id", std::string("Degree"));
    generator.run();
    const auto tick = keldo::test::double_sensor_message({});
    std::vector<std::shared_ptr<keldo::tsf::Data_container>> samples;
    for (int i = 0; i < 5; ++i)
    {
        // Without clearing, each tick would collect the earlier outputs again: 1 + 2 + 3 + 4 + 5 =
        // 15 samples instead of 5.
        generator.outputs.clear();
        ASSERT_TRUE(generator.deliver("clk", tick));
        for (const auto& output : generator.outputs.on("output"))
            samples.push_back(keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(output)
                                  ->get_base_type_safe());
    }
    ASSERT_EQ(samples.size(), 5u);
    // Each sample overwrites the one value of the sensor, so the last one pushed is what the
    // manager must hold in the end.
    const double last = samples.back()->read()->sensors(0).doublevalue(0);

    // A message whose sensor has no page is delivered too: nothing escapes
    // to the delivering thread.
    const auto no_page = sensors_data({{"elapsed", 62, {1.0}}})->container;
    QSignalSpy created(c.manager.get(), &Sensor_manager::sensor_created);
    // Written on the delivery thread and read here only after join(), which orders the two
    // accesses; a plain bool is enough.
    bool thrown = false;
    std::thread delivery(
        [&]
        {
            // An exception that left the thread's function would end the whole process through
            // std::terminate, so it is caught and turned into a flag for the test to check.
            try
            {
                for (const auto& sample : samples)
                    sink->push(nullptr, sample);
                sink->push(nullptr, no_page);
            }
            catch (...)
            {
                thrown = true;
            }
        });
    delivery.join();
    EXPECT_FALSE(thrown);
    // Checked right after the join, with no events handled in between: sensor data is written on
    // the delivering thread, unlike control messages, which wait for the controller's thread.
    ASSERT_TRUE(c.manager->exists_sensor(std::string("sinusoid")));
    EXPECT_EQ(c.manager->get_value_at_index(QStringLiteral("sinusoid"), 0), last);
    // The manager's signals reach the GUI thread queued.
    EXPECT_TRUE(wait_until([&] { return created.count() == 1; }));
    // Five samples led to a single signal, as the sensor is created once and then only written to.
    EXPECT_EQ(created.at(0).at(1).toString(), "Degree");
    EXPECT_EQ(created.at(0).at(2).toString(), "/sen/widgets/compass/CompassPage.qml");

    // The pipeline stops: the layer lets the sources go and the sensor goes.
    c.controller.on_control_message(pipeline_states({3}));
    EXPECT_TRUE(c.controller.source_keys().empty());
    // The test still holds its own pointer to the adapter, so this asks whether the layer can find
    // it by id, not whether the object is destroyed.
    EXPECT_FALSE(layer_sink(layer, key));
    EXPECT_FALSE(c.manager->exists_sensor(std::string("sinusoid")));
}

} // namespace
