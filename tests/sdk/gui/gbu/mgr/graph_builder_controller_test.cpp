// The graph builder controller: action texts to control requests, the
// answers it takes, the current system, lookups, the connector's wiring and
// the pipeline file actions.
#include "keldo/gui/gbu/graph/vertex_component.h"
#include "keldo/gui/gbu/mgr/graph_builder_connector.h"
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/gbu/ui/pipeline_file_actions.h"
#include "keldo/gui/mdl/component_description_model.h"

#include "../gbu_fixture.h"
#include "support/captured_log.h"
#include "support/qt/qt_test.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace keldo::test::gbu
{

using Controller = mgr::Graph_builder_controller;
using Message = keldo::pb::Control_message;

// The signals and slots through which the window meets the controller.
class Fake_window : public QWidget
{
    Q_OBJECT

  public:
    int resets = 0;
    int systems = 0;
    std::vector<v1::MessageBase> messages;

    // What the file actions hand a chosen file to.
    bool load_pipeline_file(const QString& path)
    {
        emit graph_path_loaded(path.toStdString());
        return true;
    }
    bool save_pipeline_file(const QString& path)
    {
        emit graph_path_saved(path.toStdString());
        return true;
    }

  signals:
    void graph_path_loaded(const std::string& path);
    void graph_path_saved(std::string path);
    void graph_created(std::shared_ptr<keldo::gui::gbu::graph::Graph_subject> graph);
    void new_node_requested(std::shared_ptr<keldo::pb::Component_description_safe> description);
    void selection_node_changed(std::vector<keldo::gui::gbu::graph::Vertex> vertices);
    void selection_component_description_changed(
        std::vector<keldo::gui::cmp::Component_description_and_properties_pair> pairs);
    void new_component_requested(const std::string& id);
    // The emitter gets the return value of the connected slot, which is how the controller's
    // answer reaches the caller. With no slot connected Qt returns a default value, here false.
    bool system_action_requested(std::string action);
    // The reference is not const so that the receiver can take the changes out of the vector. Such
    // a parameter needs a direct connection, since Qt cannot queue it.
    void update_vertices_properties(std::vector<keldo::gui::gbu::mgr::Vertex_property_change>& changes);

  public slots:
    void on_reset() { ++resets; }
    void on_current_system_changed(std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>&)
    {
        ++systems;
    }
    void on_message_data_received(const keldo::pb::Control_message& message)
    {
        // Stores a copy of the content, so a later change to the shared message does not alter
        // what was recorded.
        messages.push_back(*message->read());
    }
};

namespace
{

// The sole description in the model of the controller fixture, so a type such as "t::Unknown" has
// none there.
const Description camera = description("t::Camera", {{"frequency", "Frequency", Definition::DOUBLE, "1"}});

// An answer without payload; a test that needs one adds the extension belonging to the type. It
// always claims to answer request 1, and the controller takes it even in tests where no request
// has been sent.
Message response(v1::MessageType type)
{
    auto message = std::make_shared<Reader_writer_safe<v1::MessageBase>>();
    auto writer = message->write();
    writer->mutable_response()->set_type(type);
    writer->mutable_response()->set_responseto(1);
    return message;
}

// Puts the controller between two pipe ends and plays the system at the other side: what the
// controller requests is collected in sent, and what a test writes to answers arrives at the
// controller as an incoming message.
class Graph_builder_controller_test : public qt::Qt_test
{
  protected:
    Graph_builder_controller_test()
    {
        model->add_description(camera);
        controller.set_component_description_model(model);
        // The reader is set before the pipes are connected and copies each message, so sent keeps
        // the content as it was at the time of sending.
        requests.flow_model()->set_reader([this](const Message& m) { sent.push_back(*m->read()); });
        EXPECT_TRUE(requests.connect_to_source(*controller.control_request_pipe(), {}));
        EXPECT_TRUE(controller.control_pipe()->connect_to_source(answers, {}));
    }

    // Needs an existing graph, since the pointer is dereferenced unchecked. After a change of the
    // current system a test has to call refresh_graph first. The key may also carry device and
    // discoverer, as in "t::Camera@dev@disc".
    graph::Vertex place(const std::string& name, const std::string& key = "t::Camera")
    {
        auto writer =
            graph::write_graph(*controller.graph_manager().graph(), graph::Graph_change_type::added);
        const auto v = add_vertex(*writer, name, graph::Vertex_kind::In_out, key);
        // The change event names the new vertex, so that whoever receives the event can tell what
        // was added.
        writer.event()->vertices.push_back(v);
        return v;
    }

    // The types in the order of sending, so one comparison checks the number, kind and order of
    // the requests.
    std::vector<int> sent_types() const
    {
        std::vector<int> types;
        for (const auto& m : sent)
            types.push_back(m.request().type());
        return types;
    }

    std::shared_ptr<keldo::gui::mdl::Component_description_model> model =
        std::make_shared<keldo::gui::mdl::Component_description_model>();
    Controller controller;
    // The directions mirror the controller's own pipes: the test reads at the in end and writes at
    // the out end.
    Controller::Control_pipe requests{"control_request_pipe", contracts::in_direction};
    Controller::Control_pipe answers{"control_pipe", contracts::out_direction};
    std::vector<v1::MessageBase> sent;
};

TEST_F(Graph_builder_controller_test, is_module_minus_one_and_a_module_controller_for_qt)
{
    EXPECT_EQ(controller.module_id(), -1);
    EXPECT_EQ(controller.name(), "Graph_builder_controller");
    EXPECT_FALSE(controller.connects_on_visibility());
    // The cast by name returns an untyped pointer to the base part of the object. The expected
    // side is converted to the same base first, because a base class can lie at another address
    // than the controller itself.
    EXPECT_EQ(controller.qt_metacast("keldo::gui::util::Module_controller"),
              static_cast<keldo::gui::util::Module_controller*>(&controller));
    // QMetaType::type gives 0 for a name that is not registered. Qt needs the registration to
    // carry these arguments through queued connections, and it looks them up by exactly this
    // spelling.
    EXPECT_TRUE(QMetaType::type("std::shared_ptr<keldo::gui::gbu::graph::Graph_subject>") != 0);
    EXPECT_TRUE(QMetaType::type("keldo::pb::Control_message") != 0);
}

TEST_F(Graph_builder_controller_test, sends_a_request_per_action_with_ids_counting_from_one)
{
    EXPECT_TRUE(controller.on_system_action_requested("START_PIPELINE"));
    EXPECT_TRUE(controller.on_system_action_requested("START_PIPELINE"));
    ASSERT_EQ(sent.size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        // Comparing the serialized bytes with a request of just id and type also rules out any
        // additional field, which a check of the two values would miss.
        v1::MessageBase bare;
        bare.mutable_request()->set_id(i + 1);
        bare.mutable_request()->set_type(v1::START_PIPELINE);
        EXPECT_EQ(sent[static_cast<std::size_t>(i)].SerializeAsString(), bare.SerializeAsString());
    }
    const std::vector<std::pair<std::string, int>> table{{"STOP_PIPELINE", v1::STOP_PIPELINE},
                                                         {"START_RECORDING", v1::START_RECORDING},
                                                         {"PAUSE_RECORDING", v1::PAUSE_RECORDING},
                                                         {"STOP_RECORDING", v1::STOP_RECORDING},
                                                         {"DISCOVER_DEVICES", v1::DISCOVER_DEVICES}};
    for (const auto& [action, type] : table)
    {
        sent.clear();
        EXPECT_TRUE(controller.on_system_action_requested(action));
        ASSERT_EQ(sent_types(), std::vector<int>{type}) << action;
    }
    sent.clear();
    // Unknown texts (also the persist action with an underscore) send nothing.
    for (const char* action : {"PERSIST_PIPELINE", "start_pipeline", "", "SET PIPELINE"})
        EXPECT_TRUE(controller.on_system_action_requested(action)) << action;
    // Such texts take no id either: two starts and the five actions of the table used 1 to 7, so
    // the next request below has id 8.
    EXPECT_TRUE(sent.empty());
    // Requests by type instead of by action text draw their ids from the same counter.
    controller.on_control_request(v1::GET_PIPELINE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request().id(), 8);
    EXPECT_EQ(sent[0].request().type(), v1::GET_PIPELINE);
}

TEST_F(Graph_builder_controller_test, sends_the_graph_as_pipeline_and_nothing_when_it_does_not_convert)
{
    place("front");
    EXPECT_TRUE(controller.on_system_action_requested("SET_PIPELINE"));
    EXPECT_TRUE(controller.on_system_action_requested("PERSIST PIPELINE"));
    ASSERT_EQ(sent_types(), (std::vector<int>{v1::SET_PIPELINE, v1::PERSIST_PIPELINE}));
    // Refers into the first element of sent, so it is valid only until sent is cleared further
    // down.
    const auto& set =
        sent[0].request().GetExtension(v1::SetPipelineRequestMessage::SetPipelineRequest).pipeline();
    EXPECT_EQ(set.recordingsettings().pipelinecomponents(0).name(), "front");
    EXPECT_EQ(set.recordingsettings().pipelinecomponents(0).componenttype(), "t::Camera");
    // Both actions must carry the same pipeline, so their bytes are compared instead of single
    // fields.
    EXPECT_EQ(sent[1]
                  .request()
                  .GetExtension(v1::PersistPipelineRequestMessage::PersistPipelineRequest)
                  .pipeline()
                  .SerializeAsString(),
              set.SerializeAsString());

    // A component without description has no definition.
    place("stray", "t::Unknown");
    sent.clear();
    {
        Captured_log log;
        // The return value does not tell whether a request went out: it is true here although the
        // conversion fails and nothing is sent.
        EXPECT_TRUE(controller.on_system_action_requested("SET_PIPELINE"));
        EXPECT_TRUE(log.contains("Cannot send the pipeline. Please check if the graph is valid."));
        EXPECT_TRUE(controller.on_system_action_requested("PERSIST PIPELINE"));
        EXPECT_TRUE(log.contains("Cannot send the persistent pipeline. Is the graph valid?"));
    }
    EXPECT_TRUE(sent.empty());
    // An id is spent before the graph is converted: set and persist took 1 and 2, the two failed
    // attempts 3 and 4. An action text the controller does not know, by contrast, spends none.
    controller.on_system_action_requested("STOP_PIPELINE");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request().id(), 5) << "the refused requests took ids 3 and 4";
}

TEST_F(Graph_builder_controller_test, refresh_re_emits_the_graph_and_a_pipeline_answer_rebuilds_it)
{
    QSignalSpy created(&controller, &Controller::graph_created);
    // The one action in these tests that returns false. It is answered locally by emitting the
    // present graph, with no request to the system.
    EXPECT_FALSE(controller.on_system_action_requested("REFRESH_GRAPH"));
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created[0][0].value<std::shared_ptr<graph::Graph_subject>>(),
              controller.graph_manager().graph());
    EXPECT_TRUE(sent.empty());

    // The system's pipeline: every message is passed on, and the graph is rebuilt.
    controller.set_component_description_model(model);
    auto answer = response(v1::GET_PIPELINE);
    {
        // The writer is a temporary that ends with this statement, while the pointer stays valid
        // because answer owns the message. Nobody else has the message until it is written to the
        // pipe below.
        auto* pipeline = answer->write()
                             ->mutable_response()
                             ->MutableExtension(v1::GetPipelineResponseMessage::GetPipelineResponse)
                             ->mutable_pipeline();
        *pipeline = mgr::fresh_pipeline(2);
        auto* component = pipeline->mutable_recordingsettings()->add_pipelinecomponents();
        component->set_componenttype("t::Camera");
        component->set_id(4);
        component->set_name("remote");
    }
    QSignalSpy received(&controller, &Controller::message_data_received);
    controller.graph_manager().set_system_generation(2);
    // Written on the test's own thread, so the controller has handled the answer when the call
    // returns and the counts can be checked without waiting.
    answers.flow_model()->write(answer);
    ASSERT_EQ(received.count(), 1);
    ASSERT_EQ(created.count(), 2);
    {
        // The block ends the read access before the next answer is written, as the controller may
        // need to change the graph then.
        const auto reader = controller.graph_manager().graph()->read();
        ASSERT_EQ(boost::num_vertices(*reader), 1u);
        EXPECT_EQ((*reader)[*boost::vertices(*reader).first].name, "remote");
    }

    // One that does not convert changes nothing.
    const auto graph = controller.graph_manager().graph();
    auto bad = response(v1::GET_PIPELINE);
    {
        auto* pipeline = bad->write()
                             ->mutable_response()
                             ->MutableExtension(v1::GetPipelineResponseMessage::GetPipelineResponse)
                             ->mutable_pipeline();
        *pipeline = mgr::fresh_pipeline(2);
        // Both components get id 1. The duplicate makes the conversion fail, which is the map
        // insertion error expected in the log.
        for (int i = 0; i < 2; ++i)
        {
            auto* component = pipeline->mutable_recordingsettings()->add_pipelinecomponents();
            component->set_componenttype("t::Camera");
            component->set_id(1);
        }
    }
    Captured_log log;
    answers.flow_model()->write(bad);
    // The message is passed on even though its pipeline is refused, so this count rises while that
    // of graph_created stays at 2.
    EXPECT_EQ(received.count(), 2);
    EXPECT_EQ(created.count(), 2);
    // Graph and pipeline are kept together: the same graph object is still in place, and the
    // stored pipeline still holds the component taken from the previous answer.
    EXPECT_EQ(controller.graph_manager().graph(), graph);
    EXPECT_EQ(controller.graph_manager().pipeline().recordingsettings().pipelinecomponents(0).name(),
              "remote");
    EXPECT_TRUE(log.contains(
        "The pipeline cannot be shown as a graph and is not taken: keldo::cntr: Map insertion failed."));
}

TEST_F(Graph_builder_controller_test, answers_from_another_thread_are_handled_on_the_controllers_thread)
{
    const auto a = place("a");
    const auto b = place("b");
    {
        // In a block of its own so that the write access ends before the statistics arrive and
        // have to be entered at this edge.
        auto writer =
            graph::write_graph(*controller.graph_manager().graph(), graph::Graph_change_type::added);
        add_edge(*writer, a, b, "out", "in");
    }
    auto statistics = response(v1::GET_CONNECTION_STATISTICS);
    {
        auto* s = statistics->write()
                      ->mutable_response()
                      ->MutableExtension(
                          v1::GetConnectionStatisticsResponseMessage::GetConnectionStatisticsResponse)
                      ->add_connectionstatistics();
        // Names, pipes and ids all describe the edge made above, from "out" of a to "in" of b,
        // with 0 and 1 as the ids of the two vertices in the order they were placed.
        s->set_sourcecomponentname("a");
        s->set_sourcepipename("out");
        s->set_sinkcomponentname("b");
        s->set_sinkpipename("in");
        s->set_sourcecomponentid(0);
        s->set_sinkcomponentid(1);
        s->set_packetspersecond(4.0f);
        s->set_bytespersecond(64);
    }
    QThread* handled_on = nullptr;
    // The direct connection is essential: the lambda then runs on whichever thread emits the
    // signal. A queued one would always run on the controller's thread and the check below would
    // prove nothing.
    QObject::connect(
        &controller, &Controller::message_data_received, &controller,
        [&](const Message&) { handled_on = QThread::currentThread(); }, Qt::DirectConnection);
    // The join comes before any event is processed here, so the write must return without waiting
    // for the controller's thread; otherwise both would block. It also keeps the captured message
    // alive for as long as the thread uses it.
    std::thread([&] { answers.flow_model()->write(statistics); }).join();
    // Handling is still pending at this point and takes place while the wait lets the event loop
    // run.
    ASSERT_TRUE(wait_until([&] { return handled_on != nullptr; }));
    EXPECT_EQ(handled_on, controller.thread());
    const auto reader = controller.graph_manager().graph()->read();
    EXPECT_EQ((*reader)[*boost::edges(*reader).first].bytes_per_second, 64);
}

// Builds a discovered system from a shorthand version: 1 is SystemV1 without a system_version, 2
// is SystemV2 with system_version 1, 3 is SystemV2 with system_version 2, and a higher one has
// system_version 0. The 3 is thus what leads to generation 2 in the test below.
std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>
system_with(std::uint32_t version, const std::vector<std::pair<std::string, std::string>>& webbuilders)
{
    v1::discovery::DiscoveredSystemMessage system;
    system.set_system(version == 1 ? v1::discovery::DiscoveredSystemMessage::SystemV1
                                   : v1::discovery::DiscoveredSystemMessage::SystemV2);
    if (version > 1)
        system.set_system_version(version == 2 ? 1 : version == 3 ? 2 : 0);
    system.set_hostname("host");
    // Each pair becomes a web builder service of its own with a single nested entry. Two pairs
    // therefore make two services, not one service with two entries.
    for (const auto& [urn, url] : webbuilders)
    {
        auto* service = system.add_services();
        service->set_urn("keldo:service/webbuilder");
        auto* nested = service->add_services();
        nested->set_urn(urn);
        nested->set_url(url);
    }
    return std::make_shared<keldo::msg::controlmessages::v1::Discovered_system_safe>(
        std::make_shared<v1::discovery::DiscoveredSystemMessage>(system));
}

TEST_F(Graph_builder_controller_test, the_current_system_sets_the_generation_and_the_web_builder_address)
{
    auto v1_system = system_with(1, {});
    // The controller reacts to its own signal, so emitting it is enough to switch the system. The
    // signal takes a reference that is not const, which is why the argument has to be a named
    // variable.
    emit controller.current_system_changed(v1_system);
    EXPECT_EQ(controller.graph_manager().system_generation(), 1);
    EXPECT_EQ(controller.graph_manager().pipeline().version(), 2);
    // The switch drops the graph that the controller had from the start; there is none until
    // refresh_graph is called or a pipeline is taken.
    EXPECT_FALSE(controller.graph_manager().graph());
    EXPECT_TRUE(controller.web_builder_edit_address().isEmpty());

    auto v2_system = system_with(3, {{"keldo:service/webbuilder/view", "http://x/view"},
                                     {"keldo:service/webbuilder/edit", "http://y/edit"}});
    emit controller.current_system_changed(v2_system);
    EXPECT_EQ(controller.graph_manager().system_generation(), 2);
    // Only the first web builder service counts, and it has no edit entry.
    EXPECT_TRUE(controller.web_builder_edit_address().isEmpty());
    // There is neither an address nor a graph at this point, and the call has to cope with both.
    // If it opened anything, the next take() below would return it.
    controller.on_request_web_builder();

    auto with_edit =
        system_with(2, {{"keldo:service/webbuilder/edit", "http://host:8080/edit/{id}/{type}?again={id}"}});
    emit controller.current_system_changed(with_edit);
    EXPECT_EQ(controller.web_builder_edit_address(), "http://host:8080/edit/{id}/{type}?again={id}");
    // Without this call there would be no graph after the switch, and place would dereference a
    // null pointer.
    controller.refresh_graph(false);
    // The name contains a space and a slash and the key contains colons and at signs, all of which
    // have to be escaped in the address.
    const auto v = place("front cam/1", "t::Camera@dev@disc");
    controller.on_request_web_builder();
    EXPECT_TRUE(qt::Captured_urls::instance().take().isEmpty()) << "nothing selected";
    controller.on_selection_node_changed({v});
    controller.on_request_web_builder();
    const auto urls = qt::Captured_urls::instance().take();
    ASSERT_EQ(urls.size(), 1);
    // Every placeholder is filled, also the second {id} in the query. The slash of the name
    // becomes %2F, so the name remains one path segment, and {type} takes the whole key including
    // device and discoverer.
    EXPECT_EQ(urls[0].toString(QUrl::FullyEncoded),
              "http://host:8080/edit/front%20cam%2F1/t%3A%3ACamera%40dev%40disc?again=front%20cam%2F1");

    // A script, a local file, a relative path and an http address without a host: having the right
    // scheme is not enough if the host is empty.
    for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "/relative/{id}", "http://"})
    {
        auto odd = system_with(2, {{"keldo:service/webbuilder/edit", address}});
        // Each round switches the system and so loses the graph and its vertices, hence the new
        // graph, the new vertex and the new selection every time.
        emit controller.current_system_changed(odd);
        controller.refresh_graph(false);
        controller.on_selection_node_changed({place("x")});
        // A fresh log per round, so that the line of an earlier address cannot satisfy the check
        // for this one.
        Captured_log log;
        controller.on_request_web_builder();
        EXPECT_TRUE(qt::Captured_urls::instance().take().isEmpty()) << address;
        EXPECT_TRUE(log.contains(std::string("The web builder address '") + address +
                                 "' is no http or https address; nothing is opened."))
            << address;
    }
}

TEST_F(Graph_builder_controller_test, answers_lookups_selections_and_property_updates)
{
    QSignalSpy requested(&controller, &Controller::new_node_requested);
    controller.on_new_component_requested("t::Unknown");
    controller.on_new_component_requested("t::Camera");
    // One signal for two requests: the type without description is dropped silently as far as the
    // window can see.
    ASSERT_EQ(requested.count(), 1);
    // Compares pointers: the window gets the very object the model holds, not a copy.
    EXPECT_EQ(requested[0][0].value<std::shared_ptr<keldo::pb::Component_description_safe>>(),
              model->find_description("t::Camera"));

    const auto cam = place("cam");
    const auto stray = place("stray", "t::Unknown");
    // The lambda confines the writer, so write access to the graph has ended before the selection
    // is handled.
    const auto pipe = [&]
    {
        auto writer =
            graph::write_graph(*controller.graph_manager().graph(), graph::Graph_change_type::added);
        return add_vertex(*writer, "in", graph::Vertex_kind::Input);
    }();
    QSignalSpy selected(&controller, &Controller::selection_component_description_changed);
    // Three vertices are selected, but just cam yields a pair: the Input vertex is no component,
    // and stray has no description. The selection itself still keeps all three.
    controller.on_selection_node_changed({pipe, stray, cam});
    ASSERT_EQ(selected.count(), 1);
    const auto pairs = selected[0][0].value<mgr::Component_pairs>();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(controller.selection().size(), 3u);
    ASSERT_TRUE(pairs[0].properties);
    EXPECT_EQ(pairs[0].properties->front().first, "frequency");

    QSignalSpy updated(&controller, &Controller::component_description_updated);
    // One change that fits and one for a key the component does not have. Both are taken out of
    // the vector, and the single signal carries one pair because both concern the same vertex.
    std::vector<mgr::Vertex_property_change> changes{{cam, "frequency", 9.5}, {cam, "nothing", 1.0}};
    controller.on_update_vertices_properties(changes);
    EXPECT_TRUE(changes.empty());
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated[0][0].value<mgr::Component_pairs>().size(), 1u);
    const auto reader = controller.graph_manager().graph()->read();
    const auto definition = (*reader)[cam].definition->read();
    // The definition stores values as text, so the number 9.5 arrives as "9.5". It gets there
    // through the binding between property and definition.
    EXPECT_EQ(definition->properties(0).values(0).stringvalue(), "9.5");
}

TEST_F(Graph_builder_controller_test, loads_and_saves_files_for_the_window)
{
    place("front");
    Temporary_folder folder;
    const auto path = (folder.path() / "saved.kdp").string();
    controller.on_graph_path_saved(path);
    controller.graph_manager().set_system_generation(2);
    QSignalSpy created(&controller, &Controller::graph_created);
    controller.on_graph_path_loaded(path);
    ASSERT_EQ(created.count(), 1);
    const auto reader = controller.graph_manager().graph()->read();
    // One vertex rather than two: loading replaces the graph and does not add to what was placed
    // before.
    ASSERT_EQ(boost::num_vertices(*reader), 1u);
    EXPECT_EQ((*reader)[*boost::vertices(*reader).first].name, "front");
    // A loaded vertex has its properties as well, so it is joined with the description from the
    // model and can be edited like a placed one.
    EXPECT_TRUE((*reader)[*boost::vertices(*reader).first].properties);
    Captured_log log;
    // A file that does not exist must leave the present graph alone, so no further graph_created
    // is emitted.
    controller.on_graph_path_loaded((folder.path() / "none.kdp").string());
    EXPECT_EQ(created.count(), 1);
}

TEST_F(Graph_builder_controller_test, the_connector_wires_each_connection_once)
{
    Fake_window window;
    mgr::Graph_builder_connector connector;
    // A null window has to be tolerated, and the call must not count as having made the
    // connection: the reset further down still arrives, once.
    connector.connect_reset<Fake_window>(nullptr, &controller);
    connector.connect_all(&window, &controller);
    // The repeated call must add nothing. A doubled connection would show up below as a count of
    // two, for example two requests for one START_PIPELINE.
    connector.connect_all(&window, &controller);

    emit controller.reset();
    EXPECT_EQ(window.resets, 1);
    // The controller's answer comes back through the window's signal, true for the start and false
    // for the refresh, which sends no request.
    EXPECT_TRUE(emit window.system_action_requested("START_PIPELINE"));
    EXPECT_FALSE(emit window.system_action_requested("REFRESH_GRAPH"));
    EXPECT_EQ(sent.size(), 1u);
    ASSERT_EQ(window.messages.size(), 0u);
    answers.flow_model()->write(response(v1::PING));
    EXPECT_EQ(window.messages.size(), 1u);
    // Spies on the window's own signal, which the connector chains to the controller's signal of
    // the same name.
    QSignalSpy forwarded(&window, &Fake_window::graph_created);
    controller.publish_graph();
    EXPECT_EQ(forwarded.count(), 1);
    auto system = system_with(2, {});
    emit controller.current_system_changed(system);
    EXPECT_EQ(window.systems, 1);
    QSignalSpy nodes(&window, &Fake_window::new_node_requested);
    // A round trip: the window asks for a component, the controller looks up the description, and
    // its new_node_requested comes out again as the window's signal.
    emit window.new_component_requested("t::Camera");
    EXPECT_EQ(nodes.count(), 1);
}

class Pipeline_file_actions : public qt::Qt_test
{
  protected:
    // QSettings outlives a single test run, so the remembered location is removed first. Otherwise
    // the first dialog would not start in the documents folder.
    Pipeline_file_actions() { QSettings().remove("last_location_key"); }
};

TEST_F(Pipeline_file_actions, ask_for_files_remember_the_folder_and_pass_other_actions_on)
{
    Fake_window window;
    std::vector<keldo::gui::util::File_dialog_request> asked;
    QString answer;
    // Stands in for the real dialog. The lambda captures by reference, so assigning answer further
    // down changes what the next dialog returns; an empty answer counts as cancelled.
    qt::Qt_test_environment::set_file_dialog_answer(
        [&](const keldo::gui::util::File_dialog_request& request)
        {
            asked.push_back(request);
            return answer;
        });
    std::vector<std::string> loaded;
    std::vector<std::string> saved;
    QObject::connect(&window, &Fake_window::graph_path_loaded,
                     [&](const std::string& p) { loaded.push_back(p); });
    QObject::connect(&window, &Fake_window::graph_path_saved, [&](std::string p) { saved.push_back(p); });

    // Cancelled: nothing.
    EXPECT_TRUE(keldo::gui::gbu::ui::handle_file_action(window, "LOAD_PIPELINE"));
    // A cancelled dialog still means that the action was handled, hence the true above. It neither
    // emits a path nor remembers a location.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Open Keldo Pipeline");
    EXPECT_EQ(asked[0].mode, keldo::gui::util::File_dialog_mode::open);
    EXPECT_EQ(asked[0].filter, "Keldo Pipeline (*.kdp);;All files (*.*)");
    EXPECT_EQ(asked[0].folder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(asked[0].parent, &window);
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(QSettings().contains("last_location_key"));

    answer = "relative/mine.kdp";
    EXPECT_TRUE(keldo::gui::gbu::ui::handle_file_action(window, "LOAD_PIPELINE"));
    // The window receives the path just as the dialog returned it, here relative, while the
    // settings keep the absolute form.
    EXPECT_EQ(loaded, std::vector<std::string>{"relative/mine.kdp"});
    // What is remembered is the full path of the file, not its folder, and the next dialog gets it
    // unchanged as its starting point.
    const QString remembered = QDir::current().absoluteFilePath("relative/mine.kdp");
    EXPECT_EQ(QSettings().value("last_location_key").toString(), remembered);

    answer = "/tmp/other.kdp";
    EXPECT_TRUE(keldo::gui::gbu::ui::handle_file_action(window, "SAVE_AS_PIPELINE"));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].title, "Save Keldo Pipeline");
    EXPECT_EQ(asked[2].mode, keldo::gui::util::File_dialog_mode::save);
    // Opening and saving share one remembered location: the file loaded before sets where the save
    // dialog starts.
    EXPECT_EQ(asked[2].folder, remembered);
    EXPECT_EQ(saved, std::vector<std::string>{"/tmp/other.kdp"});

    // Not one of the actions with a dialog, so it is passed on through system_action_requested,
    // and false comes back as no slot is connected yet.
    EXPECT_FALSE(keldo::gui::gbu::ui::handle_file_action(window, "SAVE_PIPELINE"));
    EXPECT_EQ(asked.size(), 3u);
    // Nothing connected: false; the controller's answer once it is.
    EXPECT_FALSE(keldo::gui::gbu::ui::handle_file_action(window, "START_PIPELINE"));
    Controller controller;
    mgr::Graph_builder_connector connector;
    // Connects the system actions alone. The controller has no pipes connected here, yet still
    // answers true for the start, so the result does not depend on a receiver of the request.
    connector.connect_system_actions(&window, &controller);
    EXPECT_TRUE(keldo::gui::gbu::ui::handle_file_action(window, "START_PIPELINE"));
    EXPECT_FALSE(keldo::gui::gbu::ui::handle_file_action(window, "REFRESH_GRAPH"));
}

} // namespace
} // namespace keldo::test::gbu

#include "graph_builder_controller_test.moc"
