// The graph builder's QML graph against the real keldo_system_service: the
// descriptions of its component list and the graph of its running pipeline
// rebuild the QML graph with the ports the descriptions name; an edge drawn
// with the connector and admitted by the rules reaches the service with
// SET_PIPELINE and comes back in its GET_PIPELINE.
#include "connected_controller.h"
#include "keldo/gui/gbu/qml/boost_graph_qan_graph.h"
#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/custom_nodes.h"
#include "keldo/gui/gbu/qml/graph_items_registration.h"
#include "support/qt/qt_test.h"
#include "support/service/controlled_service_test.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace keldo::test::gbu
{
namespace
{

using Controller = Connected_controller::Controller;

using Graph_items_with_service = Qt_service_test;

// The pipeline goes to the service twice: first built in code, then with an edge drawn in the QML
// graph. Between the two, the graph that the service gives back is turned into QML items and
// checked port by port.
TEST_F(Graph_items_with_service, the_running_pipeline_rebuilds_and_a_drawn_edge_reaches_the_service)
{
    auto process = service.start();
    Connected_controller connected(service);
    auto& controller = connected.controller;
    const auto& model = connected.model;
    auto system = connected.system;
    const auto seen = [&](Connected_controller::State::PipelineState state) { return connected.seen(state); };
    ASSERT_TRUE(connected.wait_for_description("keldo::cmp::msg::Gate_component")) << process->output();
    controller.on_control_request(v1::GET_PIPELINE);
    ASSERT_TRUE(wait_until([&] { return controller.graph_manager().graph() != nullptr; }, 20000));

    const std::string clock_key = "keldo::cmp::msg::Clock_component";
    const std::string gate_key = "keldo::cmp::msg::Gate_component";
    // The pipes are kept in two objects because the port checks later compare whole lists, not
    // just the first ids taken here.
    graph::Vertex_properties clock_pipes;
    graph::Vertex_properties gate_pipes;
    graph::set_vertex_pipes(clock_pipes, *model->find_description(clock_key)->read());
    graph::set_vertex_pipes(gate_pipes, *model->find_description(gate_key)->read());
    const std::string clock_out = clock_pipes.outputs.begin()->first;
    const std::string gate_in = gate_pipes.inputs.begin()->first;
    const std::string gate_out = gate_pipes.outputs.begin()->first;
    {
        auto writer =
            graph::write_graph(*controller.graph_manager().graph(), graph::Graph_change_type::added);
        const auto clock = add_vertex(*writer, "clock", graph::Vertex_kind::In_out, clock_key);
        // A second clock is left without an edge so that its output is free for the drawing step;
        // being of the same type, it has the same output id as the first, clock_out.
        const auto spare = add_vertex(*writer, "spare", graph::Vertex_kind::In_out, clock_key);
        const auto gate = add_vertex(*writer, "gate", graph::Vertex_kind::In_out, gate_key);
        const auto ticks = add_vertex(*writer, "ticks", graph::Vertex_kind::Output);
        add_edge(*writer, clock, gate, clock_out, gate_in);
        add_edge(*writer, gate, ticks, gate_out, "");
        writer.event()->vertices = {clock, spare, gate, ticks};
    }
    EXPECT_TRUE(controller.on_system_action_requested("SET_PIPELINE"));
    ASSERT_TRUE(
        wait_until([&] { return seen(Connected_controller::State::RUNNINGSTATE_INITIALIZED); }, 20000))
        << ::testing::PrintToString(connected.answer_errors) << process->output();
    EXPECT_TRUE(controller.on_system_action_requested("START_PIPELINE"));
    ASSERT_TRUE(wait_until([&] { return seen(Connected_controller::State::RUNNINGSTATE_RUNNING); }, 20000))
        << process->output();

    // The running pipeline as the service gives it back.
    QSignalSpy created(&controller, &Controller::graph_created);
    emit controller.current_system_changed(system);
    controller.on_control_request(v1::GET_PIPELINE);
    ASSERT_TRUE(wait_until([&] { return created.count() > 0 && controller.graph_manager().graph(); }, 10000));
    // The drawn edge is later added to this graph, and SET_PIPELINE sends the controller's graph,
    // so it has to be the one the controller holds now.
    const auto subject = controller.graph_manager().graph();

    // The engine is declared before the component, the graph and the synchronizer, so it is
    // destroyed after them.
    QQmlEngine engine;
    // Registration comes first, since the import of CustomQanava is resolved when the component's
    // text is loaded.
    gui::gbu::qml::register_graph_items(&engine);
    QQmlComponent scene(&engine);
    scene.setData("import CustomQanava 1.0\nCustomGraph { connectorEnabled: true }", QUrl("qrc:/e2e.qml"));
    std::unique_ptr<gui::gbu::qml::Custom_graph> custom(
        qobject_cast<gui::gbu::qml::Custom_graph*>(scene.create()));
    // qobject_cast gives null both for a failed create and for an object of another type, so the
    // one ASSERT covers both.
    ASSERT_TRUE(custom);
    gui::gbu::qml::Boost_graph_qan_graph sync;
    sync.set_description_model(model);
    sync.set_system_kind(2);
    sync.rebuild_items(subject, custom.get());

    // One component node per component, with the ports its description names.
    std::map<std::string, gui::gbu::qml::Component_node*> components;
    // The cast passes over nodes of other kinds, such as that of the output ticks. Four vertices
    // thus give three entries, and as the label is the key, two components of one name would count
    // once.
    for (qan::Node* node : custom->getNodes())
        if (auto* component = qobject_cast<gui::gbu::qml::Component_node*>(node))
            components[component->getLabel().toStdString()] = component;
    ASSERT_EQ(components.size(), 3u);
    // operator[] would put a null pointer in for a missing name, so the names are checked before
    // the map is indexed below.
    ASSERT_TRUE(components.count("clock") && components.count("spare") && components.count("gate"));
    const auto port_ids = [](qan::Node* node)
    {
        std::vector<std::string> ids;
        for (qan::PortItem* port : node->getItem()->getPorts())
            ids.push_back(port->getId().toStdString());
        return ids;
    };
    // Inputs come before outputs, and the comparison of the lists is sensitive to this order.
    const auto expected_ports = [](const graph::Vertex_properties& pipes)
    {
        std::vector<std::string> ids;
        for (const auto& [id, pipe] : pipes.inputs)
            ids.push_back(id);
        for (const auto& [id, pipe] : pipes.outputs)
            ids.push_back(id);
        return ids;
    };
    EXPECT_EQ(port_ids(components["clock"]), expected_ports(clock_pipes));
    EXPECT_EQ(port_ids(components["gate"]), expected_ports(gate_pipes));
    EXPECT_EQ(components["gate"]->component_type().toStdString(), gate_key);
    ASSERT_EQ(custom->getEdgeCount(), 2);
    qan::Edge* first = custom->getEdgeAt(0);
    EXPECT_EQ(first->getItem()->getSourceItem(), components["clock"]->getItem()->findPort(clock_out.c_str()));
    EXPECT_EQ(first->getItem()->getDestinationItem(),
              components["gate"]->getItem()->findPort(gate_in.c_str()));

    // Draw spare's output to the gate's input with the connector (the
    // service's layout puts every node at 0, 0: spread them first).
    double x = 0;
    // Nodes are set side by side at x 0, 300, 600 and so on, all at y 200, so that the drop does
    // not land on a stack of nodes.
    for (qan::Node* node : custom->getNodes())
    {
        node->getItem()->setPosition({x, 200});
        x += 300;
    }
    QSignalSpy drawn(custom.get(), &qan::Graph::connectorEdgeInserted);
    qan::PortItem* from = components["spare"]->getItem()->findPort(clock_out.c_str());
    qan::PortItem* to = components["gate"]->getItem()->findPort(gate_in.c_str());
    ASSERT_TRUE(from && to);
    custom->beginConnection(from);
    // The drop point is the middle of the port in the graph's coordinates, the ones the connector
    // calls take: for a port 10 by 10, its point 5, 5 is mapped.
    const QPointF drop = to->mapToItem(custom.get(), QPointF(to->width() / 2, to->height() / 2));
    custom->moveConnection(drop);
    qan::Edge* edge = custom->endConnection(drop);
    ASSERT_TRUE(edge);
    EXPECT_EQ(drawn.count(), 1);
    EXPECT_EQ(edge->getDestination(), components["gate"]);
    EXPECT_EQ(edge->getItem()->getDestinationItem(), to);
    // The edge exists only as a QML item so far. The rules are asked before add_edge puts it in
    // the controller's graph, and the multiplicity is 1 although the clock's edge ends at the same
    // port.
    EXPECT_TRUE(sync.can_add_edge(edge, subject));
    EXPECT_EQ(custom->get_edge_multiplicity(edge), 1);
    sync.add_edge(subject, edge);

    EXPECT_TRUE(controller.on_system_action_requested("STOP_PIPELINE"));
    ASSERT_TRUE(wait_until([&] { return seen(Connected_controller::State::RUNNINGSTATE_STOPPED); }, 20000))
        << process->output();
    // The first SET_PIPELINE left an initialized state in the list, and seen() would find it at
    // once. Emptying both lists ties the wait and the error check to the second one.
    connected.states.clear();
    connected.answer_errors.clear();
    EXPECT_TRUE(controller.on_system_action_requested("SET_PIPELINE"));
    ASSERT_TRUE(
        wait_until([&] { return seen(Connected_controller::State::RUNNINGSTATE_INITIALIZED); }, 20000))
        << process->output();
    EXPECT_TRUE(connected.answer_errors.empty()) << ::testing::PrintToString(connected.answer_errors);

    // The service's pipeline now holds the drawn connection. Any answer to
    // GET_PIPELINE rebuilds the graph, among them one asked for by the
    // client's own nodes while the pipeline was being replaced (it holds no
    // components yet): the pipeline is asked for again until an answer holds
    // the connection.
    const auto connections = [&]
    {
        std::vector<std::string> found;
        // The graph may be gone between a system change and the answer; this then counts as no
        // connections.
        if (!controller.graph_manager().graph())
            return found;
        const auto reader = controller.graph_manager().graph()->read();
        for (const auto e : boost::make_iterator_range(boost::edges(*reader)))
            found.push_back((*reader)[boost::source(e, *reader)].name + ">" +
                            (*reader)[boost::target(e, *reader)].name + " " + (*reader)[e].source_pipe + ">" +
                            (*reader)[e].target_pipe);
        return found;
    };
    const std::string drawn_connection = "spare>gate " + clock_out + ">" + gate_in;
    const auto holds_drawn = [&]
    {
        const auto found = connections();
        return std::find(found.begin(), found.end(), drawn_connection) != found.end();
    };
    QElapsedTimer since_request;
    bool asked = false;
    EXPECT_TRUE(wait_until(
        [&]
        {
            // The signal count is cleared with each request, so the graph held before the last
            // request does not count.
            if (asked && created.count() > 0 && holds_drawn())
                return true;
            // The timer is first started by restart() below, so asked is tested before elapsed()
            // is read. After that a new request goes out at most about once a second.
            if (!asked || since_request.elapsed() > 1000)
            {
                created.clear();
                emit controller.current_system_changed(system);
                controller.on_control_request(v1::GET_PIPELINE);
                since_request.restart();
                asked = true;
            }
            return false;
        },
        20000))
        << ::testing::PrintToString(connections());
    process->send(SIGTERM);
    EXPECT_EQ(process->wait_for_exit(), 0);
}

} // namespace
} // namespace keldo::test::gbu
