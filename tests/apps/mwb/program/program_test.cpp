// The GUI program as it starts: its help without a display, refused options,
// the start-up in process, and end to end against the real
// keldo_system_service: its main scene driven from connection to a running
// pipeline, the system configuration, a disconnection by closing the window
// and the service's shutdown. The same program runs offscreen and on a
// virtual X display, where it also saves pictures of the windows.
#include "application.h"
#include "application_options.h"
#include "gst_qt_plugin.h"
#include "main_controller.h"
#include "main_window.h"
#include "presentation_probe.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/gui/gbu/qml/rpc_client.h"
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/mdl/component_properties_model.h"
#include "keldo/gui/mdl/data_content_model.h"
#include "keldo/gui/util/dialogs.h"
#include "keldo/lyr/prs/catalog_manager.h"
#include "keldo/lyr/prs/prs_layer.h"

#include "sdk/gui/gbu/gbu_fixture.h"
#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/data/recording_files.h"
#include "support/data/written_recording.h"
#include "support/peers/free_port.h"
#include "support/peers/namespace_self_run.h"
#include "support/peers/network_namespace.h"
#include "support/peers/python_fake_v1_service.h"
#include "support/qt/event_wait.h"
#include "support/qt/meshwright_in_process.h"
#include "support/qt/qt_test_environment.h"
#include "support/qt/screenshots.h"
#include "support/service/controlled_service.h"
#include "support/service/controlled_service_test.h"
#include "support/service/python_schema_classes.h"
#include "support/temporary_folder.h"

#include <boost/range/iterator_range.hpp>
#include <gst/gst.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <set>
#include <cstdlib>
#include <sstream>

namespace keldo::test
{
namespace
{

namespace mwb = keldo::app::mwb::gui;
namespace v1 = keldo::pb::controlmessages::v1;

// The paths come from the build as macros. The tests that run the Python client, or need the
// message classes for the fake service, pass them on from here.
const Python_client_files files{KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC,
                                KELDO_TEST_PROTO_ROOT};

std::string program()
{
    return std::string(KELDO_TEST_PROGRAM);
}

// Waits on the GUI thread while Qt events are handled, so the program under test goes on working
// during the wait. A false result means that the time ran out, and callers wrap it in ASSERT_TRUE
// or EXPECT_TRUE where that matters.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 20000)
{
    return qt::wait_with_events(condition, timeout_ms);
}

// Puts the line ends back between the lines, so that a failure prints the output as the command
// wrote it. Callers add "echo exit=$?" to the command and then find the exit code as text at the
// end.
std::string output_of(const std::string& command)
{
    std::string out;
    for (const auto& line : command_output_lines(command))
        out += line + "\n";
    return out;
}

// Only the value "xcb" counts as a display. An unset variable gives a null pointer, which is
// tested before a string is made of it.
bool on_a_display()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && std::string(platform) == "xcb";
}

// Saves a picture of a window when the program runs on the X display, and returns at once in the
// offscreen run. An object that is null or no QQuickWindow is passed over without a failure, so a
// missing picture alone does not show up in the result.
void picture(QObject* window, const QString& name)
{
    if (!on_a_display())
        return;
    if (auto* quick = qobject_cast<QQuickWindow*>(window))
    {
        // A window that is visible is not always exposed yet on a loaded
        // machine, and Qt's threaded render loop crashes grabbing a window it
        // has not been shown (it has no record of it until the exposure).
        if (!wait_until([&] { return quick->isExposed(); }))
        {
            ADD_FAILURE() << name.toStdString() << ": the window was never exposed";
            return;
        }
        // Lets Qt handle what is still queued, for at most 200 ms, so that the grab shows the
        // window after its latest changes.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_FALSE(qt::save_screenshot(quick->grabWindow(), name).isEmpty()) << name.toStdString();
    }
}

// Runs the program in process with the arguments; the check runs on the GUI
// thread once the event loop is about to start, and quits the program.
int run_in_process(std::vector<std::string> arguments,
                   const std::function<void(mwb::Program_objects&)>& check)
{
    // The program's own path goes in front, where a command line has it. Callers therefore pass
    // only the options.
    arguments.insert(arguments.begin(), program());
    return qt::run_meshwright_in_process(std::move(arguments), check);
}

// Runs the built program as a separate process. With both display variables removed from its
// environment, reaching exit code 0 shows that the help comes before anything that needs a
// display.
TEST(Gui_program, help_needs_no_display_and_lists_every_group)
{
    const std::string out =
        output_of("env -u DISPLAY -u QT_QPA_PLATFORM " + program() + " --help 2>&1; echo exit=$?");
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix: any line printed ahead of the title makes it fail.
    EXPECT_EQ(out.rfind("Keldo Meshwright (Dusty Delta ", 0), 0u) << out;
    // The default values are part of the searched text, so a changed default fails here as well as
    // a missing option. The blank after names such as "--prj-strip " keeps a longer option with
    // the same beginning from matching.
    for (const char* group :
         {"General options:", "Application:", "Services:", "Discoverer service:", "System V2:",
          "System V2 client:", "System V1:", "Extension framework:", "Presentation:",
          "--presentation-heartbeat arg (=on)", "--multimedia-framework arg (=gstreamer)",
          "--high_dpi_scaling arg (=off)", "--discoverer-url arg (=tcp://*:5556)",
          "Video playback [advanced]:", "--video-decoder-priority arg (=CUDA:D3D11:DXVA:FFmpeg)",
          "--video-decoder-options arg (=analyzeduration:2M probesize:10M fflags:nobuffer "
          "tune:zerolatency,fastdecode)",
          "--video-buffer-packet-size arg (=-1)", "--video-framerate-factor arg (=1)", "--video-format arg (=none)",
          // An extension's group, from the extensions folder beside the program.
          "Projection extension:", "--prj-setup arg", "--prj-tokbs ", "--prj-strip ", "--prj-embed "})
        EXPECT_NE(out.find(group), std::string::npos) << group << "\n" << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("qmlglsink"), std::string::npos);
}

// Each pair is an option with a value it does not take. A process is started for each, so one
// refusal cannot hide another, and the failure message names the pair.
TEST(Gui_program, refused_option_values_end_with_exit_code_1)
{
    for (const char* arguments :
         {"--multimedia-framework vlc", "--high_dpi_scaling maybe", "--v2-server sometimes",
          "--video-decoder-options probesize", "--video-framerate-factor fast"})
    {
        // Standard error is joined to the output, so the text of a refusal is there to read when
        // the exit code is not the expected one.
        const std::string out =
            output_of("env -u DISPLAY " + program() + " " + arguments + " 2>&1; echo exit=$?");
        EXPECT_NE(out.find("exit=1"), std::string::npos) << arguments << "\n" << out;
    }
}

TEST(Gui_program, start_up_registers_the_video_sink_reads_points_and_logs_the_loop_in_order)
{
    // This start-up is expected to open no dialog, so the handler turns any that appears into a
    // failure with its name.
    qt::Qt_test_environment environment([](const QString& dialog)
                                        { ADD_FAILURE() << "unexpected dialog " << dialog.toStdString(); });
    // A comma-decimal numeric locale where the machine has one.
    const bool comma_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // Made before the run, because the first of the messages compared below is logged when the
    // loop starts.
    Captured_log log(keldo::log::Severity::Debug);
    // Shows that the check really ran. Without it, a program that ended with code 0 before its
    // event loop would pass with none of the expectations tried.
    bool checked = false;
    const int result = run_in_process({"--v2-server", "off", "--discoverer-service", "off"},
                                      [&](mwb::Program_objects& objects)
                                      {
                                          checked = true;
                                          EXPECT_TRUE(objects.window.scene_loaded());
                                          // The lookup returns a reference that the caller must
                                          // give back, and null when GStreamer knows no such
                                          // element. The release is therefore inside the null
                                          // test.
                                          GstElementFactory* factory = gst_element_factory_find("qmlglsink");
                                          EXPECT_NE(factory, nullptr);
                                          if (factory)
                                              gst_object_unref(factory);
                                          // Numbers go through two separate settings: the stream
                                          // uses the C++ locale, strtod the C one. With a German
                                          // numeric locale in force, strtod would stop at the
                                          // point and read "2.5" as 2, so this shows that the
                                          // start-up has put the numeric locale right.
                                          std::ostringstream written;
                                          written << 2.5;
                                          EXPECT_EQ(written.str(), "2.5");
                                          EXPECT_DOUBLE_EQ(std::strtod("2.5", nullptr), 2.5);
                                          EXPECT_EQ(keldo::gui::app::multimedia_framework(),
                                                    keldo::gui::app::Multimedia_framework::gstreamer);
                                      });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(checked);
    if (!comma_locale)
        std::cout << "No comma-decimal locale on this machine: the locale case ran with the C locale.\n";
    // Only the four messages of interest are kept, so others logged between them do not matter.
    // Comparing the whole list then demands each of them exactly once and in this order.
    std::vector<std::string> loop;
    for (const auto& m : log.messages())
        if (m == "Start UI-loop" || m == "UI-loop ended" || m == "Stop services-controller ..." ||
            m == "... stopped")
            loop.push_back(m);
    EXPECT_EQ(loop, (std::vector<std::string>{"Start UI-loop", "UI-loop ended",
                                              "Stop services-controller ...", "... stopped"}));
}

// The option is first tried together with the help, which ends the process by itself. The part
// about the plugin needs a running program and is left to a second test in another process.
TEST(Gui_program, qtav_parses_and_registers_nothing)
{
    const std::string out = output_of(
        "env -u DISPLAY QT_QPA_PLATFORM=offscreen GST_DEBUG=2 " + program() +
        " --multimedia-framework qtav --v2-server off --discoverer-service off --help 2>&1; echo exit=$?");
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    // In a process of its own: an earlier test of this program may have loaded the plugin.
    const std::string alone = run_alone("Gui_program_alone.qtav_loads_no_gstreamer_qt_plugin");
    // Judged by the printed result of the inner run, which is also the failure message, as the
    // expectations that failed there are not seen by this process.
    EXPECT_TRUE(passed(alone)) << alone;
}

// Has its effect only when the test before starts it. In an ordinary run of the whole program it
// skips, since GStreamer's registry and loaded plugins are shared by everything in one process.
TEST(Gui_program_alone, qtav_loads_no_gstreamer_qt_plugin)
{
    if (!running_alone())
        GTEST_SKIP() << "runs alone in a process of its own";
    qt::Qt_test_environment environment([](const QString&) {});
    const int result = run_in_process(
        {"--multimedia-framework", "qtav", "--v2-server", "off", "--discoverer-service", "off"},
        [&](mwb::Program_objects&)
        {
            EXPECT_EQ(keldo::gui::app::multimedia_framework(), keldo::gui::app::Multimedia_framework::qtav);
            // The installed plugin is known to the registry but was not loaded.
            GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "qmlgl");
            // Null when the plugin is not installed on the machine, and then there is nothing to
            // check. A plugin that was found comes with a reference that has to be given back.
            if (plugin)
            {
                EXPECT_FALSE(gst_plugin_is_loaded(plugin));
                gst_object_unref(plugin);
            }
        });
    EXPECT_EQ(result, 0);
}

// Reads a property that holds an object; it does not search the object tree as findChild does. A
// null root, a missing property or a property of another kind gives null, so calls can be nested:
// child(child(root, "toolbar"), "disconnectButton") is null if either step fails.
QObject* child(QObject* root, const char* name)
{
    return root ? root->property(name).value<QObject*>() : nullptr;
}

// The delegate of a list view's row, null when it has none.
QObject* row_at(QObject* list, int row)
{
    // Starts as null and stays so when the call cannot be made. A list view makes items only for
    // rows in or near its visible part, so null can also mean that the row is scrolled away;
    // callers wait for it or scroll first.
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    return item;
}

// A missing item counts as not visible. An expectation that something is hidden would therefore
// also hold for a misspelt name, while one that it is visible would not.
bool visible(QObject* root, const char* name)
{
    QObject* item = child(root, name);
    return item && item->property("visible").toBool();
}

// One long session in which each step builds on the one before: connect by the dialog, build and
// run a pipeline, edit stored content, disconnect by closing the window, lose and regain the
// service, and see it shut down. The steps are ASSERTs where the next could not go on.
TEST(Gui_program, end_to_end_with_the_real_service)
{
    qt::Qt_test_environment environment([](const QString& dialog)
                                        { ADD_FAILURE() << "unexpected dialog " << dialog.toStdString(); });
    // The message classes are made before the program starts, because the Python client further
    // down needs them.
    ASSERT_TRUE(shared_python_schema_classes(files.protoc, files.proto_root).ready());
    Temporary_folder folder;
    Controlled_service service(folder.path());
    auto process = service.start();
    // The program's own server gets a free address here, so it cannot meet another server on a
    // default port.
    const int gui_port = free_loopback_port_pair();
    std::vector<QString> boxes;
    // A message box would otherwise wait for a user. The answer is given at once, and title, text
    // and informative text are kept joined by " | " for the check at the end of the session. The
    // list is declared before the run because the handler writes into it by reference.
    qt::Qt_test_environment::set_message_box_answer(
        [&](const keldo::gui::util::Message_box_request& request)
        {
            boxes.push_back(request.title + " | " + request.text + " | " + request.informative_text);
            return QMessageBox::Ok;
        });

    const int result = run_in_process(
        {"--v2-ser-net-url", "tcp://127.0.0.1:" + std::to_string(gui_port), "--v2-discovery", "off",
         "--discoverer-service", "off"},
        [&](mwb::Program_objects& objects)
        {
            environment.application_available();
            auto& window = objects.window;
            auto& controller = objects.controller;
            // value(0) gives null for an empty list, where indexing would not be allowed. The
            // assertion below then reports a scene that did not load.
            QObject* root = window.engine()->rootObjects().value(0);
            ASSERT_NE(root, nullptr);
            auto* quick = qobject_cast<QQuickWindow*>(root);
            // The exposure matters only on the display; offscreen the second half makes the
            // condition true at once.
            ASSERT_TRUE(wait_until([&] { return quick->isExposed() || !on_a_display(); }));
            EXPECT_TRUE(visible(root, "connectionPanel"));
            picture(root, "connection_panel");

            // The manual connection dialog: keys into the address field, the system box, Enter.
            QObject* dialog = child(root, "manualDialog");
            ASSERT_NE(dialog, nullptr);
            QMetaObject::invokeMethod(dialog, "open");
            ASSERT_TRUE(wait_until([&] { return dialog->property("opened").toBool(); }));
            QObject* field = child(dialog, "addressField");
            // Key events go to the item that has the focus. Typing before the field has it would
            // lose the first characters.
            ASSERT_TRUE(wait_until([&] { return field->property("activeFocus").toBool(); }));
            // Selects what the field already holds, so the typed address replaces it.
            QTest::keyClick(quick, Qt::Key_A, Qt::ControlModifier);
            for (const char c : service.control().substr(6))
                QTest::keyClick(quick, c);
            EXPECT_EQ(field->property("text").toString().toStdString(), service.control().substr(6));
            QObject* systems = child(dialog, "systemBox");
            EXPECT_EQ(systems->property("currentText").toString(), "Dusty Delta [System V2]");
            picture(root, "manual_connection_dialog");
            std::vector<int> statuses;
            // The connection ends with this scope (declared after the list,
            // so destroyed before it): the window outlives the check, and a
            // status change while the program shuts down, after a failed
            // step, must not write into the list then.
            QObject statuses_scope;
            QObject::connect(&window, &mwb::Main_window::connectionStatusChanged, &statuses_scope,
                             [&] { statuses.push_back(window.connection_status_value()); });
            QTest::keyClick(quick, Qt::Key_Return);
            ASSERT_TRUE(wait_until([&] { return visible(root, "modulesPanel"); })) << process->output();
            // Connecting is a passing state that is over once the modules panel shows. It is
            // looked for among the recorded changes because reading the status now would come too
            // late.
            EXPECT_NE(std::find(statuses.begin(), statuses.end(), mwb::Main_window::Connecting),
                      statuses.end());
            EXPECT_EQ(root->property("connectingToSystemUrl").toString().toStdString(), service.control());
            picture(root, "modules_panel");

            // The graph builder window from its tile.
            QObject* graph_window = child(root, "graphBuilderWindow");
            // Calls the window's handler directly with the tile's name in place of a click on the
            // tile.
            window.on_module_requested("graphbuilder");
            ASSERT_TRUE(wait_until([&] { return graph_window->property("visible").toBool(); }));

            // The catalog: the service's builtin components.
            auto& descriptions = *controller.component_description_model();
            auto* graph = controller.graph_builder_controller();
            // The plugins load after the service starts: the list and the pipeline are asked for again.
            QElapsedTimer since_request;
            // Limits the repeated requests to one pair in two seconds, though the condition itself
            // is tried far more often.
            since_request.start();
            ASSERT_TRUE(wait_until(
                [&]
                {
                    if (since_request.elapsed() > 2000)
                    {
                        graph->on_control_request(v1::LIST_PIPELINE_COMPONENTS);
                        graph->on_control_request(v1::GET_PIPELINE);
                        since_request.restart();
                    }
                    // Three things have to be there together: both descriptions, whose pipe names
                    // are used next, and a graph to write into. The last is why the pipeline is
                    // asked for as well as the list.
                    return descriptions.find_description("keldo::cmp::msg::Clock_component") &&
                           descriptions.find_description("keldo::cmp::msg::Gate_component") &&
                           graph->graph_manager().graph();
                },
                30000))
                << process->output();

            // A pipeline of builtin components: clock -> gate -> output pipe.
            std::string clock_out, gate_in, gate_out;
            {
                namespace graph_ns = keldo::gui::gbu::graph;
                // The names of the pipes are read from the descriptions the service sent, so the
                // test holds no copy of them. The clock's output name is copied out before the
                // same record is filled for the gate.
                graph_ns::Vertex_properties pipes;
                graph_ns::set_vertex_pipes(
                    pipes, *descriptions.find_description("keldo::cmp::msg::Clock_component")->read());
                clock_out = pipes.outputs.begin()->first;
                graph_ns::set_vertex_pipes(
                    pipes, *descriptions.find_description("keldo::cmp::msg::Gate_component")->read());
                gate_in = pipes.inputs.begin()->first;
                gate_out = pipes.outputs.begin()->first;
                // The writer lives only to the end of this scope. The graph is thus no longer held
                // for writing when the pipeline is sent below.
                auto writer = graph_ns::write_graph(*graph->graph_manager().graph(),
                                                    graph_ns::Graph_change_type::added);
                const auto clock = gbu::add_vertex(*writer, "clock", graph_ns::Vertex_kind::In_out,
                                                   "keldo::cmp::msg::Clock_component");
                const auto gate = gbu::add_vertex(*writer, "gate", graph_ns::Vertex_kind::In_out,
                                                  "keldo::cmp::msg::Gate_component");
                const auto ticks = gbu::add_vertex(*writer, "ticks", graph_ns::Vertex_kind::Output);
                gbu::add_edge(*writer, clock, gate, clock_out, gate_in);
                gbu::add_edge(*writer, gate, ticks, gate_out, "");
                // Names the three new vertices in the change event, which was opened with the kind
                // "added" above.
                writer.event()->vertices = {clock, gate, ticks};
            }
            // The service has to have the pipeline before it can be started, so the start waits
            // for the window's own sign that there is one. A true result here only tells that the
            // request went out of the controller's hands; the waits below look for the effect.
            EXPECT_TRUE(graph->on_system_action_requested("SET_PIPELINE"));
            ASSERT_TRUE(wait_until([&] { return root->property("hasPipeline").toBool(); }))
                << process->output();
            EXPECT_TRUE(graph->on_system_action_requested("START_PIPELINE"));
            ASSERT_TRUE(wait_until([&] { return root->property("isPipelineRunning").toBool(); }))
                << process->output();
            picture(graph_window, "graph_builder_running");
            // A second client asks the service itself, apart from the GUI. What is checked next is
            // therefore the service's state and not just what the window believes: the first
            // answer must tell that the pipeline runs, the second must hold the node "gate".
            const auto seen =
                service.client(files.python, files.script,
                               shared_python_schema_classes(files.protoc, files.proto_root).path(),
                               {"request:57:1", "request:76:2"});
            // Both answers are indexed below, so their number is checked with an ASSERT.
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_NE(seen[0].find(R"("State": "RUNNINGSTATE_RUNNING")"), std::string::npos) << seen[0];
            EXPECT_NE(seen[1].find(R"("Name": "gate")"), std::string::npos) << seen[1];

            // The system configuration dialog: the stored content and the settings edit.
            emit window.configuration_view_requested();
            QObject* configuration = child(root, "configurationDialog");
            ASSERT_TRUE(wait_until([&] { return configuration->property("visible").toBool(); }));
            auto& content = *controller.data_content_model();
            // The rows come with the service's answer, after the dialog is already visible.
            ASSERT_TRUE(wait_until([&] { return content.rowCount() >= 2; })) << "stored content rows";
            QObject* entries = child(configuration, "entries");
            EXPECT_EQ(entries->property("count").toInt(), content.rowCount());
            // Stays -1 when no row holds the presentation settings, and the assertion after the
            // loop stops the test before that value is used as a row.
            int settings_row = -1;
            for (int row = 0; row < content.rowCount(); ++row)
                if (content.is_presentation_settings(row))
                    settings_row = row;
            ASSERT_GE(settings_row, 0);
            // A function written in QML takes its arguments as QVariant. With Q_ARG(int, ...) the
            // call would find no method of that signature and do nothing but print a warning.
            QMetaObject::invokeMethod(configuration, "choose", Q_ARG(QVariant, settings_row));
            picture(configuration, "configuration_dialog");
            // Column 1 is the one that is written; the row is the one chosen above, so the dialog
            // shows the entry that changes.
            ASSERT_TRUE(content.setData(content.index(settings_row, 1),
                                        QStringLiteral("{\"viewer\":{\"layout\":\"grid\"}}")));
            ASSERT_TRUE(
                wait_until([&] { return child(configuration, "saveButton")->property("enabled").toBool(); }));
            // Invoking the signal runs its handlers even on a disabled button. The wait before
            // this is what shows that a user could have pressed it.
            QMetaObject::invokeMethod(child(configuration, "saveButton"), "clicked");
            ASSERT_TRUE(wait_until(
                [&] { return !content.entries()[static_cast<std::size_t>(settings_row)].edited; }));
            {
                // The settings are handed out as a weak pointer, so they are locked for the
                // reading and let go at the end of the scope. The path "viewer.layout" walks into
                // the nested object written above, and an absent value gives the empty default,
                // which is not "grid".
                const auto settings = objects.presentation.settings().lock();
                ASSERT_TRUE(settings);
                EXPECT_EQ(settings->read()->get<std::string>("viewer.layout", ""), "grid");
            }

            // A stored file edited there reaches the service and comes back not edited.
            int stored_row = -1;
            // Takes the last row that has content and may be edited. Rows without either do not
            // qualify, so the settings row is only taken if it has both.
            for (int row = 0; row < content.rowCount(); ++row)
                if (content.entries()[static_cast<std::size_t>(row)].content &&
                    content.entries()[static_cast<std::size_t>(row)].editable)
                    stored_row = row;
            ASSERT_GE(stored_row, 0) << "no stored content to edit";
            // The id is kept because the row number may no longer fit once the service's answers
            // have refreshed the model.
            const std::string stored_id = content.entries()[static_cast<std::size_t>(stored_row)].id;
            QMetaObject::invokeMethod(configuration, "choose", Q_ARG(QVariant, stored_row));
            const QString edited_text = QStringLiteral("{\"edited\": \"by the gui\"}\n");
            ASSERT_TRUE(content.setData(content.index(stored_row, 1), edited_text));
            // The rows may be refreshed by the service's answers meanwhile: the model's own request.
            emit content.persist();
            // Looks the row up by its id at every use and gives -1 while the entry is not in the
            // list. The condition below tests for that before it uses the number as an index.
            const auto row_of_stored = [&]
            {
                for (std::size_t row = 0; row < content.entries().size(); ++row)
                    if (content.entries()[row].id == stored_id)
                        return static_cast<int>(row);
                return -1;
            };
            QElapsedTimer since_asked;
            // The stored content is asked for again every two seconds, since one answer could have
            // been made before the service had the edited text.
            since_asked.start();
            ASSERT_TRUE(wait_until(
                [&]
                {
                    const int row = row_of_stored();
                    if (since_asked.elapsed() > 2000)
                    {
                        graph->on_control_request(v1::GET_DATA_CONTENT);
                        since_asked.restart();
                    }
                    // Both parts are needed. That the entry is no longer marked as edited does not
                    // show what the service has; that the received value equals the typed text
                    // does.
                    return row >= 0 && !content.entries()[static_cast<std::size_t>(row)].edited &&
                           content.entries()[static_cast<std::size_t>(row)].received_value == edited_text;
                }))
                << process->output();

            // Closing the main window while connected starts a disconnection and keeps it open.
            QMetaObject::invokeMethod(root, "close");
            // Checked right after the close, before any further events are handled: the window has
            // refused to close. The check is made again when the disconnection is over.
            EXPECT_TRUE(quick->isVisible());
            ASSERT_TRUE(wait_until([&] { return visible(root, "connectionPanel"); })) << process->output();
            EXPECT_TRUE(quick->isVisible());
            // The dialogs of a session do not outlive it: the configuration dialog, open until
            // now, has to be gone with the connection.
            EXPECT_FALSE(configuration->property("visible").toBool());

            // Again, and the service ends.
            window.do_connection(QString::fromStdString(service.control()), "System_v2_dusty_delta", "", "");
            ASSERT_TRUE(wait_until([&] { return visible(root, "modulesPanel"); })) << process->output();
            // A service that stops answering: the connection is lost, then found again.
            QObject* toast = child(root, "toast");
            QObject* disconnect_button = child(child(root, "toolbar"), "disconnectButton");
            // SIGSTOP freezes the process but leaves its sockets open. No end of the connection is
            // reported, so the program can only notice the loss by answers that stay away.
            process->send(SIGSTOP);
            ASSERT_TRUE(wait_until(
                [&] { return window.connection_status() == keldo::gui::sys::Connection_status::Lost; },
                30000))
                << process->output();
            EXPECT_EQ(toast->property("text").toString(), "Connection lost");
            EXPECT_TRUE(toast->property("visible").toBool());
            EXPECT_EQ(disconnect_button->property("text").toString(), "Disconnect - connection lost");
            // A lost connection is not a disconnection: the modules stay on the screen, and only
            // the button's text and the notification tell of the loss.
            EXPECT_TRUE(visible(root, "modulesPanel"));
            picture(root, "connection_lost");
            // The same process goes on where it stopped. No new connection is asked for here, so
            // the program has to return to Connected by itself.
            process->send(SIGCONT);
            ASSERT_TRUE(wait_until(
                [&] { return window.connection_status() == keldo::gui::sys::Connection_status::Connected; },
                30000))
                << process->output();
            EXPECT_EQ(disconnect_button->property("text").toString(), "Disconnect");

            // Disconnect returns to the connection panel; then once more, and the service ends.
            QMetaObject::invokeMethod(disconnect_button, "clicked");
            ASSERT_TRUE(wait_until([&] { return visible(root, "connectionPanel"); })) << process->output();
            window.do_connection(QString::fromStdString(service.control()), "System_v2_dusty_delta", "", "");
            ASSERT_TRUE(wait_until([&] { return visible(root, "modulesPanel"); })) << process->output();
            process->send(SIGTERM);
            // Waits for the message box and the connection panel together, so the order in which
            // they come does not matter. The box has to be in the list before front() is read.
            ASSERT_TRUE(wait_until([&] { return !boxes.empty() && visible(root, "connectionPanel"); }, 30000))
                << process->output();
            // The prefix ends with an opening quotation mark, because a quoted text that the test
            // does not fix follows it. This is the first box of the whole session; one that
            // appeared in an earlier step would be found here and fail.
            EXPECT_EQ(boxes.front().toStdString().rfind("Remote system shut down | \"", 0), 0u)
                << boxes.front().toStdString();
            EXPECT_NE(boxes.front().toStdString().find("You have been disconnected from the remote system."),
                      std::string::npos);
        });
    EXPECT_EQ(result, 0);
}

// The names of the model's descriptions, in row order.
std::vector<std::string> description_names(const keldo::gui::mdl::Component_description_model& model)
{
    // A row without a description is passed over, so the result can be shorter than the model.
    // Each entry is held for reading only while its name is copied.
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(); ++row)
        if (const auto entry = model.description_at(model.index(row, 0)))
            names.push_back(entry->read()->name());
    return names;
}

// Used for both directions: 1 for an entry that must be there once, 0 for one that must not be
// there.
std::size_t occurrences(const std::vector<std::string>& names, const std::string& name)
{
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// How many of the fake's requests were of the type.
std::size_t requests_of(const std::vector<std::string>& requests, const std::string& type)
{
    // The blank after the type belongs to the prefix: "GET_PIPELINE 1" is counted for
    // "GET_PIPELINE" but not for "GET".
    return static_cast<std::size_t>(std::count_if(
        requests.begin(), requests.end(), [&](const std::string& r) { return r.rfind(type + " ", 0) == 0; }));
}

// The names the catalog's grid shows, one per entry, scrolled to each in
// turn as a user would; an entry without a drawn cell or name shows "".
std::vector<std::string> shown_entries(QObject* grid)
{
    // A grid view makes cells only in or near its visible part, which is why each entry is
    // scrolled into view before its cell is asked for.
    std::vector<std::string> names;
    const int count = grid->property("count").toInt();
    for (int i = 0; i < count; ++i)
    {
        QMetaObject::invokeMethod(grid, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 2 /* Contain */));
        QObject* cell = nullptr;
        // The condition stores the cell as it tests it. If none comes within two seconds the cell
        // stays null and "" is added, so the result keeps one place for each entry and a
        // comparison shows which is missing.
        wait_until([&] { return (cell = row_at(grid, i)) != nullptr; }, 2000);
        QObject* text = cell ? cell->findChild<QObject*>("entryName") : nullptr;
        const bool drawn = cell && cell->objectName() == "catalogEntry" &&
                           cell->property("visible").toBool() && text && text->property("visible").toBool();
        names.push_back(drawn ? text->property("text").toString().toStdString() : std::string());
    }
    // Puts the view back to its top, so a picture taken afterwards does not show the last entry
    // scrolled to.
    QMetaObject::invokeMethod(grid, "positionViewAtBeginning");
    return names;
}

// Clicks an item at its centre, as the mouse would.
void click(QQuickWindow* window, QObject* object)
{
    // The assertions in here only end this function. A caller goes on after a click that was not
    // made and notices it by the missing effect.
    auto* item = qobject_cast<QQuickItem*>(object);
    ASSERT_NE(item, nullptr);
    // Gives the item's centre in the window's coordinates, which the mouse event needs. An item of
    // 60 by 20 that lies unscaled at (100, 40) is clicked at (130, 50). A point outside the window
    // would reach no item, so it is reported instead.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    ASSERT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(centre))
        << "outside the window: " << centre.x() << "," << centre.y();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// What a property menu shows, row by row: the property's name, its editor
// and, for a switch, whether it is on ("on"/"off").
struct Shown_property
{
    std::string name;
    std::string editor;
    // Empty for an editor that is no switch, so "off" and "not a switch" can be told apart.
    std::string state;
};

std::vector<Shown_property> shown_properties(QObject* menu)
{
    std::vector<Shown_property> rows;
    QObject* list = child(menu, "list");
    if (!list)
        return rows;
    // The count is read again on every pass, as rows may still be added while the waits inside the
    // loop handle events.
    for (int i = 0; i < list->property("count").toInt(); ++i)
    {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 2 /* Contain */));
        QObject* chooser = nullptr;
        wait_until([&] { return (chooser = row_at(list, i)) != nullptr; }, 2000);
        QObject* editor = child(chooser, "editor");
        if (!editor)
        {
            // An empty record holds the place of a row whose editor is not there yet. The caller,
            // which reads the whole list again until it finds what it wants, sees it as a row
            // without a name.
            rows.push_back({});
            continue;
        }
        Shown_property row;
        row.editor = editor->objectName().toStdString();
        // Only a switch has this property. Its presence decides both the state and where the name
        // is searched below: within the editor for a switch, in the whole row for the others.
        QObject* check = child(editor, "check");
        if (check)
            row.state = check->property("checked").toBool() ? "on" : "off";
        // The name as the row draws it: a switch labels itself, other editors sit under a header.
        for (QObject* label : (check ? editor : chooser)->findChildren<QObject*>())
            if (label != check && label->metaObject()->indexOfProperty("description") >= 0 &&
                label->property("visible").toBool() && !label->property("text").toString().isEmpty())
            {
                // The first label that fits gives the name. The switch's inner check is left out
                // of the search, and hidden or empty labels do not count, so the name is one that
                // a user can read.
                row.name = label->property("text").toString().toStdString();
                break;
            }
        rows.push_back(row);
    }
    return rows;
}

// A System V1 system (the Python fake) and the real service in turn: each
// catalog is that system's own, with every grabber once, and the other side
// gets nothing meanwhile.
TEST(Gui_program, each_system_s_catalog_is_its_own_and_grabbers_come_once)
{
    // The session goes to the fake, to the real service, and back to each once more. Both run from
    // the start, so an entry of the wrong system could come in at any time and would be seen.
    qt::Qt_test_environment environment([](const QString& dialog)
                                        { ADD_FAILURE() << "unexpected dialog " << dialog.toStdString(); });
    const auto& classes = shared_python_schema_classes(files.protoc, files.proto_root);
    ASSERT_TRUE(classes.ready());
    Temporary_folder folder;
    Controlled_service service(folder.path());
    // Makes the service print the requests it gets. That output is searched further down for one
    // that must not have reached it.
    auto process = service.start({"--v2-show-upstream"});
    // The two lists are the plugins the fake offers: the first two names as components, the last
    // two as grabbers. Together they are the four entries expected in the catalog.
    Python_fake_v1_service fake(files.python, KELDO_TEST_FAKE_V1_SERVICE, classes, free_loopback_port_pair(),
                                "Legacy_reader,Legacy_writer", "Brisk_camera,Brisk_gps");
    const std::string grabber = "Brisk_camera";

    const int result = run_in_process(
        {"--v2-server", "off", "--discoverer-service", "off"},
        [&](mwb::Program_objects& objects)
        {
            environment.application_available();
            auto& window = objects.window;
            auto& controller = objects.controller;
            QObject* root = window.engine()->rootObjects().value(0);
            ASSERT_NE(root, nullptr);
            auto* quick = qobject_cast<QQuickWindow*>(root);
            auto& descriptions = *controller.component_description_model();
            auto* graph = controller.graph_builder_controller();

            // The manual connection dialog, as System V1.
            QObject* dialog = child(root, "manualDialog");
            ASSERT_NE(dialog, nullptr);
            QMetaObject::invokeMethod(dialog, "open");
            ASSERT_TRUE(wait_until([&] { return dialog->property("opened").toBool(); }));
            child(dialog, "addressField")->setProperty("text", QString::fromStdString(fake.endpoint()));
            QObject* systems = child(dialog, "systemBox");
            for (int i = 0; i < systems->property("count").toInt(); ++i)
            {
                // The entry is found by its text, so its place in the box may change. If no entry
                // fits, the loop leaves the box as it was, and the assertion after it reports
                // that.
                QString text;
                QMetaObject::invokeMethod(systems, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
                if (text == "Brisk Beacon [System V1]")
                    systems->setProperty("currentIndex", i);
            }
            ASSERT_EQ(systems->property("currentText").toString(), "Brisk Beacon [System V1]");
            QMetaObject::invokeMethod(dialog, "accept");
            ASSERT_TRUE(wait_until([&] { return visible(root, "modulesPanel"); })) << fake.output();
            QObject* graph_window = child(root, "graphBuilderWindow");
            window.on_module_requested("graphbuilder");
            ASSERT_TRUE(wait_until([&] { return graph_window->property("visible").toBool(); }));
            ASSERT_TRUE(wait_until([&] { return descriptions.find_description(grabber) != nullptr; }))
                << fake.output();
            auto names = description_names(descriptions);
            for (const char* name : {"Legacy_reader", "Legacy_writer", "Brisk_camera", "Brisk_gps"})
                EXPECT_EQ(occurrences(names, name), 1u) << name;
            // With each of the four names found once, a size of four leaves no room for any other
            // entry.
            EXPECT_EQ(names.size(), 4u) << testing::PrintToString(names);
            {
                // The description is held for reading only within this scope and is let go before
                // the next list is asked for.
                const auto camera = descriptions.find_description(grabber)->read();
                EXPECT_EQ(camera->description(), "This is a Keldo System V1 Grabber.");
                // Guards the two indexed reads below it.
                ASSERT_GE(camera->supportedproperties_size(), 3);
                EXPECT_EQ(camera->supportedproperties(0).name(), "GrabberName");
                EXPECT_EQ(camera->supportedproperties(1).name(), "Enabled");
                EXPECT_EQ(camera->supportedproperties(1).defaultvalue(), "1");
            }
            // A second list from the same system: still each grabber once.
            graph->on_control_request(v1::LIST_PIPELINE_COMPONENTS);
            // The first request came with the connection, the second is the one just made.
            ASSERT_TRUE(wait_until([&] { return requests_of(fake.requests(), "LIST_GRABBER_PLUGINS") >= 2; }))
                << fake.output();
            // The fake counts a request when it arrives, which is before the GUI has the answer.
            // Half a second of events lets the answer reach the model, or the check for doubled
            // grabbers could look at the old list.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
            names = description_names(descriptions);
            EXPECT_EQ(occurrences(names, grabber), 1u) << testing::PrintToString(names);
            // The "Components" tab shows them: one drawn entry each, named as the system names them.
            auto* graph_quick = qobject_cast<QQuickWindow*>(graph_window);
            ASSERT_NE(graph_quick, nullptr);
            // The tabs and the catalog are found by their object names in the window's tree,
            // unlike the items that child() reads from properties.
            QObject* tabs = graph_window->findChild<QObject*>("catalogTabs");
            ASSERT_NE(tabs, nullptr);
            EXPECT_EQ(child(tabs, "currentItem")->property("text").toString(), "Components");
            QObject* catalog = graph_window->findChild<QObject*>("componentsCatalog");
            ASSERT_NE(catalog, nullptr);
            EXPECT_TRUE(catalog->property("visible").toBool());
            auto shown = shown_entries(catalog);
            // The order in the grid is not what is tested here, so the names are sorted before
            // they are compared.
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, (std::vector<std::string>{"Brisk_camera", "Brisk_gps", "Legacy_reader",
                                                       "Legacy_writer"}));
            picture(graph_window, "graph_builder_system_v1_catalog");

            // A grabber dropped on the page becomes a node with its converted properties.
            QObject* page = nullptr;
            // The page is known by its drop handler: it is the object with a method of this exact
            // signature. With several such objects the last one would be taken.
            for (auto* object : graph_window->findChildren<QObject*>())
                if (object->metaObject()->indexOfMethod(
                        "handleDrop(QVariant,QVariant,QVariant,QVariant,QVariant,QVariant)") >= 0)
                    page = object;
            ASSERT_NE(page, nullptr);
            QVariant accepted;
            // Calls the drop handler directly in place of a drag with the mouse. The text names
            // the dropped component as "keldo-component:Brisk_camera", and the last argument is
            // the place on the page.
            QMetaObject::invokeMethod(
                page, "handleDrop", Q_RETURN_ARG(QVariant, accepted), Q_ARG(QVariant, false),
                Q_ARG(QVariant, QVariantList()), Q_ARG(QVariant, true),
                Q_ARG(QVariant, QString::fromStdString("keldo-component:" + grabber)),
                Q_ARG(QVariant, QVariant::fromValue(page)), Q_ARG(QVariant, QPointF(300, 300)));
            EXPECT_TRUE(accepted.toBool());
            std::string enabled;
            ASSERT_TRUE(wait_until(
                [&]
                {
                    const auto current = graph->graph_manager().graph();
                    if (!current)
                        return false;
                    // The graph is held for reading only during one try. The GUI can write to it
                    // while the wait handles events between the tries.
                    const auto reader = current->read();
                    for (const auto vertex : boost::make_iterator_range(boost::vertices(*reader)))
                    {
                        const auto& record = (*reader)[vertex];
                        // A node of another component, or one whose definition has not been filled
                        // in yet, is not the one waited for.
                        if (record.component_key != grabber || !record.definition)
                            continue;
                        // If the property is missing or has no value, the text stays empty and the
                        // comparison after the wait fails with that.
                        for (const auto& property : record.definition->read()->properties())
                            if (property.key() == "Enabled" && property.values_size() > 0)
                                enabled = keldo::ext::jsn::message_to_json(property.values(0));
                        return true;
                    }
                    return false;
                }))
                << "no node for the dropped grabber";
            // "True" of the System V1 side, converted to the boolean text "1" (on).
            EXPECT_EQ(enabled, R"({"StringValue": "1"})");
            // Its properties panel, opened as a user does: a click selects the
            // node, a click on its pencil opens the panel beside it.
            QObject* node = nullptr;
            ASSERT_TRUE(wait_until(
                [&]
                {
                    // The page hands its nodes out as a list in a variant. The drawn item belongs
                    // to the record and may come later than the record itself, hence the wait for
                    // an item that is not null.
                    QVariant all;
                    QMetaObject::invokeMethod(page, "nodes", Q_RETURN_ARG(QVariant, all));
                    for (const QVariant& entry : all.toList())
                        if (QObject* record = entry.value<QObject*>())
                            if (record->property("componentType").toString().toStdString() == grabber)
                                node = child(record, "item");
                    return node != nullptr;
                }))
                << "no item for the dropped grabber's node";
            ASSERT_TRUE(wait_until([&] { return graph_quick->isExposed(); }));
            // The view may still be settling after the drop: clicked again until it takes.
            ASSERT_TRUE(wait_until(
                [&]
                {
                    // Clicks only while the node is not selected, so a try that comes after a
                    // click that took does not click it once more.
                    if (!node->property("selected").toBool())
                        click(graph_quick, node);
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
                    return node->property("selected").toBool();
                }))
                << "a click does not select the node";
            QObject* pencil = nullptr;
            ASSERT_TRUE(wait_until(
                [&]
                {
                    // Searched again at each try, because the button may only be made when the
                    // node is selected.
                    pencil = node->findChild<QObject*>("propertyButton");
                    return pencil && pencil->property("visible").toBool();
                }))
                << "the selected node shows no pencil";
            click(graph_quick, pencil);
            QObject* menu = nullptr;
            ASSERT_TRUE(wait_until(
                [&]
                {
                    // The menu too is read anew each time and may be null at first. It counts as
                    // open only when it says so itself.
                    menu = child(node, "propertyMenu");
                    return menu && menu->property("opened").toBool();
                }))
                << "the pencil opened no properties panel";
            // The panel is open before its rows are made.
            std::vector<Shown_property> rows;
            EXPECT_TRUE(wait_until(
                [&]
                {
                    // The list is built from scratch at each try, so rows read too early do not
                    // stay in the result. One try can take some time, since each row is waited for
                    // by itself.
                    rows = shown_properties(menu);
                    return std::any_of(rows.begin(), rows.end(),
                                       [](const Shown_property& row) { return row.name == "Enabled"; });
                }));
            std::vector<std::string> shown_names;
            for (const auto& row : rows)
                shown_names.push_back(row.name);
            // The panel must show a property once, even though it is known from the description as
            // well as from the node's own definition.
            EXPECT_EQ(occurrences(shown_names, "GrabberName"), 1u) << testing::PrintToString(shown_names);
            EXPECT_EQ(occurrences(shown_names, "Host"), 1u) << testing::PrintToString(shown_names);
            const auto enabled_row = std::find_if(
                rows.begin(), rows.end(), [](const Shown_property& row) { return row.name == "Enabled"; });
            // An ASSERT, because the iterator is read below and must not be the end.
            ASSERT_NE(enabled_row, rows.end()) << testing::PrintToString(shown_names);
            // The V1 default "True" is shown as a switch that is on.
            EXPECT_EQ(enabled_row->editor, "GbSwitch");
            EXPECT_EQ(enabled_row->state, "on");
            picture(graph_window, "graph_builder_system_v1_grabber_node");
            QMetaObject::invokeMethod(menu, "close");

            // The real service as System V2: its builtins once each, nothing of the fake.
            window.do_connection(QString::fromStdString(service.control()), "System_v2_dusty_delta", "", "");
            // As in the test above, the list is asked for every two seconds until the service has
            // loaded its builtin components.
            QElapsedTimer since_request;
            since_request.start();
            ASSERT_TRUE(wait_until(
                [&]
                {
                    if (since_request.elapsed() > 2000)
                    {
                        graph->on_control_request(v1::LIST_PIPELINE_COMPONENTS);
                        since_request.restart();
                    }
                    return descriptions.find_description("keldo::cmp::msg::Clock_component") != nullptr;
                },
                30000))
                << process->output();
            // Noted when the program is already connected to the real service. The count has to be
            // the same after the next listing, so a request that still went to the fake would
            // show.
            const std::size_t fake_requests = fake.requests().size();
            graph->on_control_request(v1::LIST_PIPELINE_COMPONENTS);
            // The listing is replaced when its answer arrives, which on a busy
            // machine can take longer than a moment: wait for it, and for the
            // list to stay the same for a second.
            QElapsedTimer unchanged;
            unchanged.start();
            // The names are compared as a whole, in row order. Any difference, even a list that is
            // empty for a moment while it is replaced, starts the second again.
            auto last_names = description_names(descriptions);
            EXPECT_TRUE(wait_until(
                [&]
                {
                    auto now = description_names(descriptions);
                    if (now != last_names)
                    {
                        last_names = std::move(now);
                        unchanged.restart();
                    }
                    // A list that stays the same is not enough: an empty one could do so too. The
                    // clock component has to be in it.
                    return unchanged.elapsed() > 1000 &&
                           descriptions.find_description("keldo::cmp::msg::Clock_component") != nullptr;
                },
                30000));
            names = description_names(descriptions);
            EXPECT_EQ(occurrences(names, "keldo::cmp::msg::Clock_component"), 1u);
            // Every name is counted in the full list, so a doubled entry is reported with its name
            // and not only by a wrong total.
            for (const auto& name : names)
                EXPECT_EQ(occurrences(names, name), 1u) << name;
            for (const char* name : {"Legacy_reader", "Brisk_camera", "Brisk_gps"})
                EXPECT_EQ(occurrences(names, name), 0u) << name;
            // While the real one is connected the fake hears nothing, and no
            // grabber request reaches the real one.
            EXPECT_EQ(fake.requests().size(), fake_requests) << fake.output();
            // The service's upstream trace prints types by number.
            EXPECT_EQ(process->output().find("\"Type\": 52"), std::string::npos) << process->output();
            // A new connection closes the module windows: open it again for its picture.
            window.on_module_requested("graphbuilder");
            ASSERT_TRUE(wait_until([&] { return graph_window->property("visible").toBool(); }));
            picture(graph_window, "graph_builder_system_v2_catalog");

            // Back to the fake, then to the real one: each list is that system's own.
            window.do_connection(QString::fromStdString(fake.endpoint()), "System_v1_brisk_beacon", "", "");
            ASSERT_TRUE(wait_until(
                [&]
                {
                    // Both halves are needed: the new system's entry has come and the old one's is
                    // gone. The first alone would also be true of a list in which the two systems
                    // are mixed.
                    return descriptions.find_description(grabber) != nullptr &&
                           !descriptions.find_description("keldo::cmp::msg::Clock_component");
                }))
                << fake.output();
            window.do_connection(QString::fromStdString(service.control()), "System_v2_dusty_delta", "", "");
            ASSERT_TRUE(wait_until(
                [&]
                {
                    // The same the other way round. The fake's grabber must have left the list,
                    // although the program was connected to it only a moment ago.
                    return descriptions.find_description("keldo::cmp::msg::Clock_component") &&
                           !descriptions.find_description(grabber);
                },
                30000))
                << process->output();
            (void)quick;
        });
    EXPECT_EQ(result, 0);
}

TEST(Gui_program, a_connection_without_an_answer_is_given_up_with_a_notification)
{
    // Dialogs are ignored here; what the program tells the user is read from the notification at
    // the end.
    qt::Qt_test_environment environment([](const QString&) {});
    // A port nobody listens on.
    const std::string closed = "tcp://127.0.0.1:" + std::to_string(free_loopback_port());
    const int result = run_in_process(
        {"--v2-server", "off", "--discoverer-service", "off"},
        [&](mwb::Program_objects& objects)
        {
            auto& window = objects.window;
            QObject* root = window.engine()->rootObjects().value(0);
            ASSERT_NE(root, nullptr);
            QElapsedTimer clock;
            // Started just before the connection is asked for, so the time measured below is the
            // whole time until the program gives up.
            clock.start();
            window.do_connection(QString::fromStdString(closed), "System_v2_dusty_delta", "", "");
            ASSERT_TRUE(wait_until(
                [&]
                { return window.connection_status() == keldo::gui::sys::Connection_status::Connecting; }));
            // The panel belongs to the state that has just been waited for, and is read before
            // further events can change it.
            EXPECT_TRUE(visible(root, "busyPanel"));
            // Given up after the time-out: "Disconnecting...", then the client layer's
            // teardown (its event subscriber polls once a second) and "not connected".
            qint64 given_up = -1;
            // The connection to the signal ends with this object. The window outlives the check,
            // and the slot writes into a local variable that does not.
            QObject scope;
            QObject::connect(&window, &mwb::Main_window::connectionTimedOut, &scope,
                             [&] { given_up = clock.elapsed(); });
            // The four seconds above the time-out leave room for the teardown, so this wait does
            // not end before the program's own.
            ASSERT_TRUE(wait_until(
                [&]
                { return window.connection_status() == keldo::gui::sys::Connection_status::Disconnected; },
                mwb::Main_window::connect_timeout_ms + 4000));
            // The start value -1 lies below the lower bound, so a signal that did not come fails
            // here. For a time-out of 10000 ms, anything from 9500 to 11000 would pass.
            EXPECT_GE(given_up, mwb::Main_window::connect_timeout_ms - 500);
            EXPECT_LE(given_up, mwb::Main_window::connect_timeout_ms + 1000);
            EXPECT_TRUE(visible(root, "connectionPanel"));
            QObject* toast = child(root, "toast");
            ASSERT_NE(toast, nullptr);
            EXPECT_TRUE(toast->property("visible").toBool());
            const std::string text = toast->property("text").toString().toStdString();
            // The notification has to name the address that was tried, so a user with several
            // systems can tell which one did not answer.
            EXPECT_NE(text.find(closed), std::string::npos) << text;
            EXPECT_NE(text.find("not connected"), std::string::npos) << text;
        });
    EXPECT_EQ(result, 0);
}

// Discovery works by broadcast, so the real test runs in a network namespace with an interface of
// its own. There no service of the surrounding network can be listed. Where the machine allows no
// namespace, the test skips with the reason.
TEST(Gui_program, a_discovered_service_is_listed_and_a_click_connects_to_it)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    ASSERT_TRUE(add_broadcast_interface(space));
    const auto output = run_inside(space, "Gui_program_inside.discover");
    EXPECT_TRUE(passed(output)) << output;
}

TEST(Gui_program_inside, discover)
{
    // In an ordinary run of all tests this one skips; the test above starts it in the namespace.
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    qt::Qt_test_environment environment([](const QString&) {});
    Temporary_folder folder;
    Controlled_service service(folder.path());
    auto process = service.start({"--v2-discovery", "on"});
    // The GUI's own server and discoverer on their defaults: the namespace is the test's own.
    const int result =
        run_in_process({},
                       [&](mwb::Program_objects& objects)
                       {
                           QObject* root = objects.window.engine()->rootObjects().value(0);
                           ASSERT_NE(root, nullptr);
                           QObject* list = child(root, "systemList");
                           // Goes through the rows and gives the first whose item exists and fits.
                           // A row without an item is passed over, so null can also mean "not
                           // drawn yet", and the caller waits.
                           const auto row_named = [&](const std::function<bool(QObject*)>& wanted) -> QObject*
                           {
                               const int count = list->property("count").toInt();
                               for (int i = 0; i < count; ++i)
                               {
                                   QObject* item = row_at(list, i);
                                   if (item && wanted(item))
                                       return item;
                               }
                               return nullptr;
                           };
                           // Announced with an address of the namespace's interface: the port tells it apart.
                           const std::string port = service.control().substr(service.control().rfind(':'));
                           const auto is_service = [&](QObject* item)
                           {
                               const std::string url = item->property("rowUrl").toString().toStdString();
                               return url.size() > port.size() &&
                                      url.compare(url.size() - port.size(), port.size(), port) == 0;
                           };
                           // The rows as text, for the message of the wait below when the service
                           // is not found.
                           const auto rows = [&]
                           {
                               std::string text;
                               for (int i = 0; i < list->property("count").toInt(); ++i)
                                   if (QObject* item = row_at(list, i))
                                       text += item->property("rowName").toString().toStdString() + " " +
                                               item->property("rowUrl").toString().toStdString() + "; ";
                               return text;
                           };
                           ASSERT_TRUE(wait_until([&] { return row_named(is_service) != nullptr; }, 60000))
                               << rows() << "\n"
                               << process->output();

                           // The row is looked up again, since the list may have made new items
                           // after the wait ended. Invoking the signal stands for the click.
                           QMetaObject::invokeMethod(row_named(is_service), "clicked");
                           ASSERT_TRUE(wait_until([&] { return visible(root, "modulesPanel"); }))
                               << process->output();
                           // Emits the window's own signal, the same way out that a user's action
                           // takes, and not a call into the connection.
                           emit objects.window.disconnect();
                           ASSERT_TRUE(wait_until([&] { return visible(root, "connectionPanel"); }));
                       });
    EXPECT_EQ(result, 0);
    process->send(SIGTERM);
    // The service has to end by itself with code 0 after SIGTERM. A process ended by the signal
    // would not give that code.
    EXPECT_EQ(process->wait_for_exit(), 0);
}

// The editor of a properties list view's row, null until its delegate exists.
QObject* editor_of(QObject* list, int row)
{
    // The editor is a property of the row's item. Both steps can be null while the view is still
    // making its rows, so callers wait for a result before they use it.
    QObject* chooser = row_at(list, row);
    return chooser ? chooser->property("editor").value<QObject*>() : nullptr;
}

// The presentation layer's control node "keldo::prs::control" driven from
// the program's Controls window and its RPC property menu, through the
// program's own System V2 server, which the program is connected to; the
// layer plays a scanned folder of recordings.
TEST(Gui_program, the_controls_window_drives_the_presentation_control_node)
{
    qt::Qt_test_environment environment([](const QString& dialog)
                                        { ADD_FAILURE() << "unexpected dialog " << dialog.toStdString(); });
    Temporary_folder folder;
    // One recording lies in the folder itself and one in a subfolder. The two sources expected
    // after the scan therefore show that the subfolder was searched too.
    const auto recordings = folder.path() / "F";
    // The product is about 1.8 thousand million million and does not fit 32 bits, hence the ULL on
    // its first factor.
    const auto one = std::vector{stamped_message("cam", 1767225600ULL * 1000000)};
    write_recording(recordings / "a", "run1", one);
    write_recording(recordings, "run2", one);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(free_loopback_port_pair());

    // The pipeline file named here lies in the temporary folder and is not made by the test, so no
    // pipeline of the machine is used.
    const int result = run_in_process(
        {"--v2-ser-net-url", url, "--v2-pipeline", (folder.path() / "none.kdp").string(), "--v2-discovery",
         "off", "--discoverer-service", "off"},
        [&](mwb::Program_objects& objects)
        {
            environment.application_available();
            auto& window = objects.window;
            QObject* root = window.engine()->rootObjects().value(0);
            ASSERT_NE(root, nullptr);
            // The program connects to the server it runs itself, under the address given in its
            // options.
            window.do_connection(QString::fromStdString(url), QString::fromStdString(mwb::default_system_name()),
                                 QString(), QString());
            ASSERT_TRUE(wait_until([&] { return visible(root, "modulesPanel"); }));
            ASSERT_TRUE(wait_until([&] { return objects.presentation.control() != nullptr; }));

            // The Controls window of the program, on the connected (own) server.
            emit window.showView(QStringLiteral("rpcTargetsDialog"));
            QObject* loader = child(root, "controlsDialog");
            ASSERT_NE(loader, nullptr);
            // The window is made by a loader, whose item stays null until it is loaded. The dialog
            // is therefore waited for in two steps, first that it exists and then that it is
            // visible.
            ASSERT_TRUE(wait_until([&] { return child(loader, "item") != nullptr; }));
            QObject* dialog = child(loader, "item");
            ASSERT_TRUE(wait_until([&] { return dialog->property("visible").toBool(); }));
            EXPECT_EQ(dialog->property("endpoint").toString().toStdString(), url);
            auto* client = qobject_cast<keldo::gui::gbu::qml::QRPCClient*>(child(dialog, "client"));
            ASSERT_NE(client, nullptr);
            QVariant control_target;
            // Each target is a property map inside a variant. The variant itself is kept, because
            // the dialog's function takes it in that form; it stays invalid if no target has the
            // name.
            for (const auto& entry : client->targets())
                if (auto* map = qobject_cast<QQmlPropertyMap*>(entry.value<QObject*>()))
                    if (map->value("value").toString() == "keldo::prs::control")
                        control_target = entry;
            ASSERT_TRUE(control_target.isValid()) << "no target keldo::prs::control";
            QMetaObject::invokeMethod(dialog, "selectTarget", Q_ARG(QVariant, control_target));
            ASSERT_EQ(client->target().toStdString(), "keldo::prs::control");

            // Its capabilities: the properties, and the methods without the hidden three.
            client->getCapabilities();
            std::set<std::string> methods;
            for (const auto& entry : client->methods())
                if (auto* map = qobject_cast<QQmlPropertyMap*>(entry.value<QObject*>()))
                    methods.insert(map->value("value").toString().toStdString());
            for (const char* name : {"play", "pause", "reset", "graph", "log-graph", "log-documents",
                                     "get-stream-info", "log-mute-states"})
                EXPECT_EQ(methods.count(name), 1u) << name;
            for (const char* name : {"set", "get", "get_capabilities"})
                EXPECT_EQ(methods.count(name), 0u) << name;
            // A row number of zero or more means that the property is in the list.
            for (const char* name : {"stream_mode", "playback_speed", "add_playback_path", "playback_time"})
                EXPECT_GE(client->row_of(name), 0) << name;

            // The folder scanned through its row: two disk sources.
            ASSERT_TRUE(client->set("add_playback_path", QString::fromStdString(recordings.string())));
            ASSERT_TRUE(wait_until([&] { return sources_with_categories(objects.presentation) == 2; }));

            // What "log-mute-states" of the window's method menu writes, as the layer logs it.
            const auto mute_states = [&]
            {
                // The watch has to exist before the call is made, or the answer could be logged
                // unseen. Being new each time, it holds no line of an earlier call, and a text
                // that is not empty must be this call's.
                Layer_log_watch watch(objects.presentation, "log_valves");
                if (!watch.watching())
                    return std::string("no router");
                client->call(QStringLiteral("log-mute-states"));
                // The result of the wait is not looked at: after ten seconds without a line the
                // text is empty, and the caller's comparison fails with that.
                wait_until([&] { return !watch.last().empty(); }, 10000);
                return watch.last();
            };
            const auto count = [](const std::string& text, const std::string& part)
            {
                // Moves on by one character after each match, so overlapping ones count: "aa" is
                // found twice in "aaa". The lines counted here end in a line break and cannot
                // overlap.
                std::size_t n = 0;
                for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
                    ++n;
                return n;
            };

            // "stream_mode" chosen in the window's property list: "playback" plays the
            // disk sources, "live" mutes them.
            QObject* list = child(dialog, "propertyList");
            const int mode_row = client->row_of("stream_mode");
            ASSERT_GE(mode_row, 0);
            // The list view makes the row's editor some time after the model has the row.
            ASSERT_TRUE(wait_until([&] { return editor_of(list, mode_row) != nullptr; }));
            QObject* mode_editor = editor_of(list, mode_row);
            ASSERT_EQ(mode_editor->objectName().toStdString(), "GbComboBox");
            // Does what a choice in the box does: it looks up the place of the mode in the values
            // the property offers and activates that place. For the values "live" and "playback"
            // in this order, "playback" would be 1. The ASSERT leaves only this lambda, and the
            // wait for the mute states then fails.
            const auto choose = [&](const QString& mode)
            {
                const QStringList values =
                    client->data(client->index(mode_row, 0), keldo::gui::mdl::property_role::property_value_list)
                        .toStringList();
                const int index = values.indexOf(mode);
                ASSERT_GE(index, 0) << values.join(",").toStdString();
                QMetaObject::invokeMethod(child(mode_editor, "combo"), "activated", Q_ARG(int, index));
            };
            choose(QStringLiteral("playback"));
            std::string states;
            EXPECT_TRUE(wait_until(
                [&]
                {
                    // Asked anew at each try, since the sources change a little after the mode.
                    // One answer taken too early would otherwise decide the result.
                    states = mute_states();
                    return count(states, " : is not muted, categories: disksource\n") == 2;
                }))
                << states;
            choose(QStringLiteral("live"));
            EXPECT_TRUE(wait_until(
                [&]
                {
                    // The same two sources in the opposite state. It shows that the mode changes
                    // them both ways, and it is the state that the last part of the test expects
                    // to find again.
                    states = mute_states();
                    return count(states, " : is muted, categories: disksource\n") == 2;
                }))
                << states;
            picture(dialog, "controls_window");

            // The RPC property menu of the same target: "abc" is no speed.
            QQmlComponent component(window.engine());
            // A small piece of QML written here makes the menu by itself. The address given with
            // it lies in the resources, so the import of the widgets is found there.
            component.setData("import QtQuick 2.15\nimport \"qrc:/widgets\"\n"
                              "GbRpcPropertyMenu { componentName: \"keldo::prs::control\" }",
                              QUrl("qrc:/controls_menu_test.qml"));
            // Made in two steps, so that the menu has its parent before its creation is completed.
            // The object belongs to the caller and is therefore held in a unique_ptr.
            std::unique_ptr<QObject> menu(component.beginCreate(window.engine()->rootContext()));
            ASSERT_TRUE(menu) << component.errorString().toStdString();
            menu->setProperty("parent", dialog->property("contentItem"));
            component.completeCreate();
            menu->setProperty("url", QString::fromStdString(url));
            QMetaObject::invokeMethod(menu.get(), "open");
            QObject* menu_list = child(menu.get(), "list");
            // The rows come with the answer of the control node, once the menu has an address and
            // is open.
            ASSERT_TRUE(wait_until([&] { return menu_list->property("count").toInt() > 0; }));
            auto* menu_client = qobject_cast<keldo::gui::gbu::qml::QRPCClient*>(child(menu.get(), "client"));
            ASSERT_NE(menu_client, nullptr);
            const int speed_row = menu_client->row_of("playback_speed");
            ASSERT_GE(speed_row, 0);
            ASSERT_TRUE(wait_until([&] { return editor_of(menu_list, speed_row) != nullptr; }));
            Clock_reading before;
            // Read before the wrong value is written; it is the state that must be left.
            ASSERT_TRUE(read_clock(objects.presentation, before));
            // Writes through the editor of the row, as a user's input would, and not through the
            // client. The value therefore passes every step that an input passes.
            QMetaObject::invokeMethod(editor_of(menu_list, speed_row), "write", Q_ARG(QVariant, QVariant("abc")));
            // Ticks later the clock runs as before and the sources are as they were.
            Clock_reading after;
            // Different ticks show two things: that the clock still runs, and that some time has
            // passed since the write. Comparing the speed at once could miss a change that came
            // later.
            EXPECT_TRUE(wait_until([&]
                                   { return read_clock(objects.presentation, after) && after.ticks != before.ticks; }));
            EXPECT_EQ(after.speed_numerator, before.speed_numerator);
            EXPECT_EQ(after.speed_denominator, before.speed_denominator);
            states = mute_states();
            // A refused speed must leave the rest alone too: both sources are still muted, as
            // "live" left them.
            EXPECT_EQ(count(states, " : is muted, categories: disksource\n"), 2u) << states;
            if (on_a_display())
                picture(dialog, "controls_window_with_menu");
            QMetaObject::invokeMethod(menu.get(), "close");
            // Destroyed here, while the dialog that it is drawn in still exists.
            menu.reset();
        });
    EXPECT_EQ(result, 0);
}

// A System V1 session (the Python fake), then a System V2 one (the program's
// own server): the second is served as after a fresh start, with the
// gateway's catalogs of the new system and the presentation control node
// reachable through it.
TEST(Gui_program, a_system_v2_connection_after_a_system_v1_session_has_its_gateway)
{
    // Two sessions in one run of the program. The first leaves its gateway and catalogs behind,
    // and the checks look for signs that the second has new ones of its own.
    qt::Qt_test_environment environment([](const QString& dialog)
                                        { ADD_FAILURE() << "unexpected dialog " << dialog.toStdString(); });
    const auto& classes = shared_python_schema_classes(files.protoc, files.proto_root);
    ASSERT_TRUE(classes.ready());
    Temporary_folder folder;
    // One component and one grabber are enough here, as the fake only has to give the program a
    // finished session of the other kind.
    Python_fake_v1_service fake(files.python, KELDO_TEST_FAKE_V1_SERVICE, classes, free_loopback_port_pair(),
                                "Legacy_reader", "Brisk_camera");
    const std::string url = "tcp://127.0.0.1:" + std::to_string(free_loopback_port_pair());

    const int result = run_in_process(
        {"--v2-ser-net-url", url, "--v2-pipeline", (folder.path() / "none.kdp").string(), "--v2-discovery",
         "off", "--discoverer-service", "off"},
        [&](mwb::Program_objects& objects)
        {
            environment.application_available();
            auto& window = objects.window;
            auto& descriptions = *objects.controller.component_description_model();
            window.do_connection(QString::fromStdString(fake.endpoint()), "System_v1_brisk_beacon", "", "");
            // The grabber in the list shows that the first session is really in use before it is
            // ended.
            ASSERT_TRUE(wait_until([&] { return descriptions.find_description("Brisk_camera") != nullptr; }))
                << fake.output();
            emit window.disconnect();
            // The next connection is only asked for when this one is over, so the two do not
            // overlap.
            ASSERT_TRUE(wait_until([&] { return !window.property("isConnected").toBool(); }));
            // Kept to tell the manager of the new build from this one. The assertion makes sure
            // that there was one, or any manager at all would count as new below.
            const auto v1_catalogs = objects.presentation.catalog_manager();
            ASSERT_TRUE(v1_catalogs);

            window.do_connection(QString::fromStdString(url), QString::fromStdString(mwb::default_system_name()),
                                 QString(), QString());
            // The gateway of the new build asked the new system for both catalogs.
            EXPECT_TRUE(wait_until(
                [&]
                {
                    // The manager is fetched again at each try, since the layer may be rebuilt
                    // during the wait. It must be there, differ from the first session's, and hold
                    // both catalogs.
                    const auto catalogs = objects.presentation.catalog_manager();
                    return catalogs && catalogs != v1_catalogs && catalogs->system_catalog() &&
                           catalogs->output_catalog();
                },
                30000));
            // The presentation control node answers its capabilities through the connected server.
            keldo::gui::gbu::qml::QRPCClient client;
            // A client of the test's own, without the Controls window, so only the server and the
            // control node behind it are tried.
            client.set_endpoint(QString::fromStdString(url));
            client.set_target(QStringLiteral("keldo::prs::control"));
            std::set<std::string> methods;
            EXPECT_TRUE(wait_until(
                [&]
                {
                    client.getCapabilities();
                    // Emptied at each try, so that the result is what the last answer held. On a
                    // failure the message prints that set.
                    methods.clear();
                    for (const auto& entry : client.methods())
                        if (auto* map = qobject_cast<QQmlPropertyMap*>(entry.value<QObject*>()))
                            methods.insert(map->value("value").toString().toStdString());
                    return methods.count("play") == 1;
                },
                30000))
                << testing::PrintToString(methods);
            // The methods and the properties come with the same capabilities, so no further wait
            // is needed.
            EXPECT_GE(client.row_of("playback_speed"), 0);
        });
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace keldo::test
