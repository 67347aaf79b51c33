// The graph builder window: its QML registration, the state texts of the
// service's answers and events, the file invokables, the selection rules,
// the layouts and a pipeline file rebuilt into the QML graph.
#include "keldo/gui/gbu/graph/layouts.h"
#include "keldo/gui/gbu/mgr/graph_builder_connector.h"
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/gbu/qml/boost_graph_qan_graph.h"
#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/custom_nodes.h"
#include "keldo/gui/gbu/qml/sort_filter_proxy_model.h"
#include "keldo/gui/gbu/ui/component_properties_edition_widget.h"
#include "keldo/gui/gbu/ui/graph_builder_window.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/qml/app_context.h"
#include "keldo/gui/util/std_meta_types.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "support/qt/qt_test_environment.h"
#include "support/temporary_folder.h"

#include "../gbu_fixture.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <fstream>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

namespace graph = keldo::gui::gbu::graph;
namespace mgr = keldo::gui::gbu::mgr;
namespace qml = keldo::gui::gbu::qml;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::gui::gbu::ui::Graph_builder_window;
using keldo::test::gbu::add_edge;
using keldo::test::gbu::add_vertex;

// Builds one object from QML source held in memory; the URL only gives the source a name and base.
// The result is null when the source does not compile, for instance because a type is not
// registered, and the caller owns the object.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& source)
{
    QQmlComponent component(&engine);
    component.setData(source, QUrl("qrc:/window_test.qml"));
    return std::unique_ptr<QObject>(component.create());
}

// Wraps a copy of the body in the lockable shared holder that on_message_data_received takes. The
// write access lasts for the one assignment, so the message is unlocked when the window reads it.
keldo::pb::Control_message message(const v1::MessageBase& body)
{
    auto m = std::make_shared<keldo::Reader_writer_safe<v1::MessageBase>>();
    *m->write() = body;
    return m;
}

// Both state signals in the order they came, "p:" or "r:" before the text.
class State_record : public QObject
{
  public:
    // Both signals append to one list, which keeps their relative order; two separate signal spies
    // would lose it. The record is the context object of both connections, so they end with it.
    explicit State_record(Graph_builder_window& window)
    {
        connect(&window, &Graph_builder_window::pipelineStateChanged, this,
                [this](const QString& s) { texts << "p:" + s; });
        connect(&window, &Graph_builder_window::recordingStateChanged, this,
                [this](const QString& s) { texts << "r:" + s; });
    }
    QStringList texts;
};

// A window with a model that knows "t::Camera" and an empty QML graph. Members are destroyed in
// reverse order, so the QML graph goes first, then the window, then the engine they both use.
class Graph_builder_window_test : public ::testing::Test
{
  protected:
    Graph_builder_window_test()
    {
        model->add_description(keldo::test::gbu::description("t::Camera"));
        window.set_component_description_model(model);
        // Works only because the window member already exists when the constructor body runs:
        // CustomGraph cannot be created before there is a window.
        custom = create(engine, "import CustomQanava 1.0\nCustomGraph {}");
        window.setGraph(qobject_cast<qml::Custom_graph*>(custom.get()));
    }

    std::shared_ptr<keldo::gui::mdl::Component_description_model> model =
        std::make_shared<keldo::gui::mdl::Component_description_model>();
    QQmlEngine engine;
    Graph_builder_window window{&engine};
    std::unique_ptr<QObject> custom;
};

TEST(Graph_builder_window_registration, graph_items_are_creatable_only_once_a_window_exists)
{
    QQmlEngine engine;
    // The same six snippets are tried before and after the window is made, so a refusal before it
    // cannot come from a misspelt snippet.
    const QByteArray items[] = {"CustomGraph {}", "ComponentNode {}", "InputNode {}",
                                "OutputNode {}",  "CustomGroup {}",   "CustomEdge {}"};
    for (const auto& item : items)
        EXPECT_FALSE(create(engine, "import CustomQanava 1.0\n" + item)) << item.constData();
    Graph_builder_window window(&engine);
    for (const auto& item : items)
        EXPECT_TRUE(create(engine, "import CustomQanava 1.0\n" + item)) << item.constData();

    // The list models and the context objects of the views.
    const auto filter = create(engine, "import Keldo 1.0\nFilterComponentDescriptionModel {}");
    // An ASSERT, because the meta object of filter is read below.
    ASSERT_TRUE(filter);
    auto* context = engine.rootContext();
    // Equal meta objects show that the context property is of the QML type's class, not that it is
    // the same object. The two checks after this one compare the pointers themselves.
    EXPECT_EQ(context->contextProperty("component_description_model").value<QObject*>()->metaObject(),
              filter->metaObject());
    EXPECT_EQ(context->contextProperty("graph_visualizer").value<QObject*>(), &window);
    EXPECT_EQ(context->contextProperty("keldo").value<QObject*>(), window.app_context());
    // Both proxies start with a different filter setting, 1 for the devices and 0 for the
    // component descriptions.
    EXPECT_EQ(window.devices_proxy()->property("activeFilter").toInt(), 1);
    EXPECT_EQ(window.component_description_proxy()->property("activeFilter").toInt(), 0);
    EXPECT_TRUE(context->contextProperty("defaultNodeStyle").isValid());
    // QML finds types by their exact spelling, so "Window_uitl" has to stand here as it is
    // registered.
    for (const char* type : {"RpcClient {}", "QKeyValuePair {}", "QFileSize {}", "UrlParser {}",
                             "Window_uitl {}", "VideoItem {}", "SortFilterModel {}"})
        EXPECT_TRUE(create(engine, QByteArray("import Keldo 1.0\n") + type)) << type;
    const auto video = create(engine, "import Keldo 1.0\nVideoItem {}");
    EXPECT_EQ(video->property("status").toString(), "Unregistered");
}

TEST_F(Graph_builder_window_test, states_of_events_and_running_state_answers_become_texts)
{
    State_record record(window);
    v1::MessageBase event;
    // One event carries both states. The window must announce the pipeline state first and the
    // recording state second.
    auto* e = event.add_events();
    e->set_type(v1::events::NEW_PIPELINE_STATE);
    e->mutable_newpipelinestateevent()->set_state(
        v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_RUNNING);
    e->mutable_newpipelinestateevent()->set_recordingstate(
        v1::events::NewPipelineStateEventMessage::RECORDINGSTATE_PAUSED);
    window.on_message_data_received(message(event));
    EXPECT_EQ(record.texts, (QStringList{"p:RUNNING", "r:PAUSED"}));

    // Numeric state and expected text. Both tables are walked with the same index, so index 2
    // expects "p:INITIALIZED" and then "r:PAUSED".
    const std::pair<int, const char*> pipeline[] = {
        {0, "NO_PIPELINE"}, {1, "RUNNING"}, {2, "INITIALIZED"}, {3, "STOPPED"}};
    // Values 0 and 3 both read as "STOPPED": the texts distinguish fewer states than the message
    // does.
    const std::pair<int, const char*> recording[] = {
        {0, "STOPPED"}, {1, "RUNNING"}, {2, "PAUSED"}, {3, "STOPPED"}};
    for (int i = 0; i < 4; ++i)
    {
        record.texts.clear();
        v1::MessageBase answer;
        answer.mutable_response()->set_type(v1::GET_RUNNING_STATE);
        answer.mutable_response()->set_responseto(1);
        // The answer's payload is a protobuf extension of the general response, so it is reached
        // through MutableExtension and not through a plain field setter.
        auto* state = answer.mutable_response()->MutableExtension(
            v1::GetRunningStateResponseMessage::GetRunningStateResponse);
        state->set_state(static_cast<v1::GetRunningStateResponseMessage::RunningState>(pipeline[i].first));
        state->set_recordingstate(
            static_cast<v1::GetRunningStateResponseMessage::RecordingStateEnum>(recording[i].first));
        window.on_message_data_received(message(answer));
        EXPECT_EQ(record.texts,
                  (QStringList{QString("p:") + pipeline[i].second, QString("r:") + recording[i].second}));
    }

    // Values this GUI does not know (9 and 9), as a newer service sends them.
    const std::string unknown_state("\x08\x09\x10\x09", 4);
    record.texts.clear();
    v1::MessageBase answer;
    answer.mutable_response()->set_type(v1::GET_RUNNING_STATE);
    answer.mutable_response()->set_responseto(1);
    // The states are parsed from raw bytes because the generated setters are meant for values of
    // the enum only. The partial parse also does not insist on required fields.
    ASSERT_TRUE(answer.mutable_response()
                    ->MutableExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
                    ->ParsePartialFromString(unknown_state));
    window.on_message_data_received(message(answer));
    // An answer with unknown values still reports something: the same two texts as value 0 in the
    // tables above.
    EXPECT_EQ(record.texts, (QStringList{"p:NO_PIPELINE", "r:STOPPED"}));

    record.texts.clear();
    v1::MessageBase unknown_event;
    auto* u = unknown_event.add_events();
    u->set_type(v1::events::NEW_PIPELINE_STATE);
    ASSERT_TRUE(u->mutable_newpipelinestateevent()->ParsePartialFromString(unknown_state));
    window.on_message_data_received(message(unknown_event));
    // An event with unknown values emits nothing at all, unlike the answer, so the last announced
    // state stays in place.
    EXPECT_TRUE(record.texts.isEmpty()) << record.texts.join(",").toStdString();
}

TEST_F(Graph_builder_window_test, file_invokables_emit_the_path_and_the_location)
{
    // A controller that reads and writes every file.
    QObject::connect(&window, &Graph_builder_window::graph_path_saved,
                     [](const std::string&) { return true; });
    // The slot's return value comes back to the window as the result of the signal. Returning true
    // stands for a served file, so no file has to exist under the paths used below.
    QObject::connect(&window, &Graph_builder_window::graph_path_loaded,
                     [](const std::string&) { return true; });
    QSignalSpy saved(&window, &Graph_builder_window::graph_path_saved);
    QSignalSpy loaded(&window, &Graph_builder_window::graph_path_loaded);
    QSignalSpy location(&window, &Graph_builder_window::locationChanged);
    // With no location yet, save() passes on an empty path and does not announce a location.
    window.save();
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][0].value<std::string>(), "");
    EXPECT_EQ(location.count(), 0);

    window.open(QUrl::fromLocalFile("/tmp/a.kdp"));
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded[0][0].value<std::string>(), "/tmp/a.kdp");
    // From here the window remembers the new path: the plain save() that follows must use b.kdp,
    // not the a.kdp opened before.
    window.saveTo(QUrl::fromLocalFile("/tmp/b.kdp"));
    window.save();
    // Index 2 is the third save signal: the first came from save() without a location, the second
    // from saveTo(), the third from the save() just made.
    EXPECT_EQ(saved[2][0].value<std::string>(), "/tmp/b.kdp");
    EXPECT_EQ(window.location(), "/tmp/b.kdp");
    // One change for open() and one for saveTo(); plain saves add none.
    EXPECT_EQ(location.count(), 2);

    window.on_reset();
    EXPECT_EQ(window.location(), "");
    // Nothing connected: the action is not served and the state is emptied.
    QSignalSpy state(&window, &Graph_builder_window::pipelineStateChanged);
    // Without a receiver the signal gives no positive answer, so the call returns false and an
    // empty state text is sent out.
    EXPECT_FALSE(window.on_system_action_requested("START_PIPELINE"));
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state[0][0].toString(), "");
}

TEST_F(Graph_builder_window_test,
       selecting_a_node_twice_shows_the_panel_and_removing_it_empties_the_selection)
{
    auto subject = graph::make_graph_subject();
    graph::Vertex camera;
    {
        // The writer lives in its own block so that its access to the graph ends before
        // on_graph_created reads the same graph.
        auto writer = graph::write_graph(*subject, graph::Graph_change_type::added);
        camera = add_vertex(*writer, "front", graph::Vertex_kind::In_out, "t::Camera");
    }
    // qOverload is needed because QObject::event(QEvent*) shares its name with this signal.
    QSignalSpy events(&window, qOverload<QString>(&Graph_builder_window::event));
    window.on_graph_created(subject);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events[0][0].toString(), "graph_loaded");
    // on_graph_created has built a QML node for each vertex, here one; the synchroniser maps the
    // vertex to it.
    auto* node = qobject_cast<qml::Component_node*>(window.synchroniser().node_of(camera));
    ASSERT_NE(node, nullptr);

    QSignalSpy selection(&window, &Graph_builder_window::selection_node_changed);
    // The cast makes the variant hold a QObject* instead of a Component_node*, since those are
    // different types to QVariant.
    window.on_node_selected_changed(QVariant::fromValue(static_cast<QObject*>(node)));
    ASSERT_EQ(selection.count(), 1);
    EXPECT_EQ(selection[0][0].value<std::vector<graph::Vertex>>(), std::vector<graph::Vertex>{camera});
    // A first selection only announces the vertex; the panel stays hidden.
    EXPECT_FALSE(window.properties_panel()->isVisible());
    // Selecting the node that is already selected brings up the panel and must not announce the
    // selection again, hence the count of 1.
    window.on_node_selected_changed(QVariant::fromValue(static_cast<QObject*>(node)));
    EXPECT_EQ(selection.count(), 1);
    EXPECT_TRUE(window.properties_panel()->isVisible());
    EXPECT_EQ(window.properties_panel()->windowTitle(), "Properties");

    // Objects of other types are ignored.
    QObject stranger;
    window.on_graph_changed("add", QVariant::fromValue(&stranger));
    window.on_graph_changed("remove", QVariant::fromValue(&stranger));
    EXPECT_EQ(selection.count(), 1);

    window.on_graph_changed("remove", QVariant::fromValue(static_cast<QObject*>(node)));
    // Removing the selected node announces an empty selection, and the change goes back from the
    // QML side into the subject, whose only vertex disappears.
    ASSERT_EQ(selection.count(), 2);
    EXPECT_TRUE(selection[1][0].value<std::vector<graph::Vertex>>().empty());
    EXPECT_EQ(boost::num_vertices(*subject->read()), 0u);
}

TEST_F(Graph_builder_window_test, layouts_by_name_and_unknown_names_use_ten_per_row)
{
    // Builds the same chain c0 to c13 on every call, so an expected graph can be laid out
    // separately and compared with the window's. Fourteen vertices are more than the largest limit
    // of ten, so that limit has an effect too.
    const auto make = []
    {
        auto g = std::make_shared<graph::Graph>();
        graph::Vertex previous{};
        for (int i = 0; i < 14; ++i)
        {
            const auto v = add_vertex(*g, "c" + std::to_string(i), graph::Vertex_kind::In_out, "t::Camera");
            // The first vertex has no predecessor to connect to.
            if (i > 0)
                add_edge(*g, previous, v);
            previous = v;
        }
        return g;
    };
    // Coordinates are listed in vertex order, which is the same for all graphs from make(), so two
    // lists can be compared entry by entry.
    const auto positions = [](const graph::Graph& g)
    {
        std::vector<std::pair<double, double>> xy;
        for (const auto v : boost::make_iterator_range(boost::vertices(g)))
            xy.emplace_back(g[v].x, g[v].y);
        return xy;
    };
    const auto subject = graph::make_graph_subject(make());
    window.on_graph_created(subject);
    // Created after on_graph_created, so the "graph_loaded" event is not in the count below.
    QSignalSpy events(&window, qOverload<QString>(&Graph_builder_window::event));
    // Layout name and the row limit it must lead to. "spiral" is the unknown name and gets the
    // limit of 10.
    const std::pair<const char*, std::size_t> cases[] = {{"grid", 3}, {"linear", 1}, {"spiral", 10}};
    for (const auto& [name, limit] : cases)
    {
        window.on_apply_layout(name);
        auto expected = make();
        graph::ordered_rows_layout(*expected, 300, 300, limit);
        EXPECT_EQ(positions(*subject->read()), positions(*expected)) << name;
    }
    window.on_apply_layout("transpose");
    auto transposed = make();
    // The last case left the subject with ten per row, so the expected graph gets the same
    // positions before it is transposed.
    graph::ordered_rows_layout(*transposed, 300, 300, 10);
    graph::transpose_layout(*transposed);
    EXPECT_EQ(positions(*subject->read()), positions(*transposed));
    // Three cases and the transposition, one event each.
    EXPECT_EQ(events.count(), 4);
    // A layout moves nodes but must neither lose nor duplicate them.
    EXPECT_EQ(window.synchroniser().node_count(), 14u);
}

TEST_F(Graph_builder_window_test, a_pipeline_file_opened_is_rebuilt_into_the_qml_graph)
{
    mgr::Graph_builder_controller controller;
    controller.set_component_description_model(model);
    mgr::Graph_builder_connector connector;
    // The connector joins the window's signals to the controller, so saveTo() and open() below
    // really write and read a file.
    connector.connect_all(&window, &controller);
    {
        auto writer =
            graph::write_graph(*controller.graph_manager().graph(), graph::Graph_change_type::added);
        // The vertex is also entered in the writer's change event, which tells listeners what was
        // added; changing the graph alone would not name it.
        writer.event()->vertices.push_back(
            add_vertex(*writer, "front", graph::Vertex_kind::In_out, "t::Camera"));
    }
    keldo::test::Temporary_folder folder;
    const auto path = QString::fromStdString((folder.path() / "saved.kdp").string());
    window.saveTo(QUrl::fromLocalFile(path));
    ASSERT_TRUE(std::filesystem::exists(path.toStdString()));
    controller.graph_manager().set_system_generation(2);

    // Created after the setup, so the one event it counts comes from open().
    QSignalSpy events(&window, qOverload<QString>(&Graph_builder_window::event));
    window.open(QUrl::fromLocalFile(path));
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events[0][0].toString(), "graph_loaded");
    // Window and controller must share one graph object; with a copy, edits on one side would not
    // reach the other.
    EXPECT_EQ(window.graph(), controller.graph_manager().graph());
    ASSERT_EQ(window.synchroniser().node_count(), 1u);
    const auto reader = window.graph()->read();
    // The label shows that the vertex name survived the way through the file and into the QML
    // node.
    EXPECT_EQ(window.synchroniser().node_of(*boost::vertices(*reader).first)->getLabel(), "front");
}

TEST_F(Graph_builder_window_test, a_refused_file_or_a_failed_save_is_shown_and_the_location_stays)
{
    mgr::Graph_builder_controller controller;
    controller.set_component_description_model(model);
    mgr::Graph_builder_connector connector;
    connector.connect_all(&window, &controller);
    keldo::test::Temporary_folder folder;
    const auto kept = QString::fromStdString((folder.path() / "kept.kdp").string());
    // A successful save first, so there is a location that the two failures below could wrongly
    // replace.
    window.saveTo(QUrl::fromLocalFile(kept));
    ASSERT_EQ(window.location(), kept);

    std::vector<keldo::gui::util::Message_box_request> shown;
    // The handler refers to the local vector shown, so it must not outlast this test.
    keldo::test::qt::Qt_test_environment::set_message_box_answer(
        [&](const keldo::gui::util::Message_box_request& request)
        {
            shown.push_back(request);
            return QMessageBox::Ok;
        });
    // Three bytes are no pipeline; a file where the folder should be cannot
    // be written into, whoever runs the test (root writes into read-only folders).
    std::ofstream(folder.path() / "short.kdp") << "abc";
    // Here "full" is a regular file, so "full/new.kdp" has no folder to be created in. Both
    // streams are temporaries, closed at the end of their statements, so the files are complete
    // before they are used.
    std::ofstream(folder.path() / "full") << "";
    // Created after the first save, whose change of location would otherwise be counted.
    QSignalSpy location(&window, &Graph_builder_window::locationChanged);
    // The refused open comes before the failed save; the order of the entries in shown depends on
    // it.
    window.open(QUrl::fromLocalFile(QString::fromStdString((folder.path() / "short.kdp").string())));
    window.saveTo(QUrl::fromLocalFile(QString::fromStdString((folder.path() / "full" / "new.kdp").string())));
    // Comes before the ASSERT below, which leaves the test early on failure and would skip it.
    keldo::test::qt::Qt_test_environment::restore_default_answers();

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Open Keldo Pipeline");
    EXPECT_TRUE(shown[0].text.contains("short.kdp")) << shown[0].text.toStdString();
    EXPECT_EQ(shown[1].title, "Save Keldo Pipeline");
    EXPECT_TRUE(shown[1].text.contains("new.kdp")) << shown[1].text.toStdString();
    EXPECT_EQ(window.location(), kept);
    EXPECT_EQ(location.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "full" / "new.kdp"));
}

} // namespace
