// The node-graph module's topology: nodes, edges, groups and ports, removal
// and clearing, insertions it refuses, and the selection with its model.
#include "keldo/ext/qan/graph.h"
#include "keldo/ext/qan/object_list_model.h"
#include "keldo/ext/qan/style.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// The warnings written while it lives.
class Captured_warnings
{
  public:
    // qInstallMessageHandler() returns the handler it replaces, which is kept so that the
    // destructor can put it back. Until then Qt's messages go to handle() and do not reach the
    // previous handler.
    Captured_warnings() { previous_ = qInstallMessageHandler(&Captured_warnings::handle); }
    // Instances have to end in the reverse order of their making, as scopes do; otherwise a
    // handler that was already replaced would be installed again.
    ~Captured_warnings() { qInstallMessageHandler(previous_); }
    // Static because a Qt message handler is a plain function without an instance to write to. The
    // list outlives the captures, so a test that looks for its own warnings clears it first.
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> captured;
        return captured;
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Messages of other types are neither stored nor passed on to previous_, so they are lost
        // while a capture lives.
        if (type == QtWarningMsg)
            lines().push_back(text.toStdString());
    }
    QtMessageHandler previous_;
};

// Gives each test its own QML engine and a Graph created through QML, so that the graph has an
// engine to make its items with.
class Qan_graph_test : public ::testing::Test
{
  protected:
    Qan_graph_test()
    {
        qan::initialize(&engine_);
        // The cast leaves graph_ null when the QML does not compile or makes something else, which
        // is why tests begin with ASSERT_TRUE(graph_).
        graph_.reset(qobject_cast<qan::Graph*>(create("import QuickQanava 2.0\nGraph {}")));
    }

    // Compiles the QML from memory and returns the new object, or null on errors. It has no
    // parent, so the caller owns it; the component itself may go at the end of the call.
    QObject* create(const char* qml)
    {
        QQmlComponent component(&engine_);
        component.setData(qml, QUrl("qrc:/test.qml"));
        return component.create();
    }

    // Parented to the engine, so a delegate stays valid for the whole test without being deleted
    // by hand. It is returned even when the QML has errors, which the refusal test needs; other
    // callers check isReady() themselves.
    QQmlComponent* component(const char* qml)
    {
        auto* c = new QQmlComponent(&engine_, &engine_);
        c->setData(qml, QUrl("qrc:/test.qml"));
        return c;
    }

    // Inserts with the graph's defaults and labels the node afterwards, so a delegate sees the
    // label only as a later change. A refused insertion is passed on as null.
    qan::Node* node(const QString& label)
    {
        qan::Node* n = graph_->insertNode();
        if (n)
            n->setLabel(label);
        return n;
    }

    // Declared before graph_, because members are destroyed in reverse order and the graph has to
    // go while its engine still exists.
    QQmlEngine engine_;
    std::unique_ptr<qan::Graph> graph_;
};

// One long scenario on a single graph: the counts expected further down depend on what the earlier
// steps inserted and removed.
TEST_F(Qan_graph_test, nodes_edges_and_groups_keep_their_topology_through_removal_and_clearing)
{
    ASSERT_TRUE(graph_);
    qan::Node* a = node("a");
    qan::Node* b = node("b");
    qan::Node* c = node("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->getItem()->getNode(), a);
    EXPECT_EQ(a->getItem()->parentItem(), graph_.get());
    EXPECT_EQ(graph_->getNodesModel()->rowCount(), 3);

    qan::Edge* ab = graph_->insertEdge(a, b);
    qan::Edge* bc = graph_->insertEdge(b, c);
    qan::Edge* ac = graph_->insertEdge(a, c);
    ASSERT_TRUE(ab && bc && ac);
    EXPECT_EQ(ab->getSource(), a);
    EXPECT_EQ(ab->getDestination(), b);
    EXPECT_EQ(ab->getItem()->getSourceItem(), a->getItem());
    EXPECT_EQ(ab->getItem()->getDestinationItem(), b->getItem());
    // a is the source of ab and ac, and c is the destination of bc and ac, so both degrees are 2.
    EXPECT_EQ(a->getOutDegree(), 2);
    EXPECT_EQ(c->getInDegree(), 2);
    EXPECT_TRUE(graph_->hasEdge(a, b));
    // Edges are directed: a to b does not count as b to a.
    EXPECT_FALSE(graph_->hasEdge(b, a));

    // Ports: bound by identifier on the end's own node; an unknown one or a
    // port of another node leaves the end on the node.
    qan::PortItem* out =
        graph_->insertPort(a, qan::NodeItem::Dock::Right, qan::PortItem::Type::Out, "Out", "out");
    qan::PortItem* in = graph_->insertPort(b, qan::NodeItem::Dock::Left, qan::PortItem::Type::In, "In", "in");
    ASSERT_TRUE(out && in);
    EXPECT_EQ(out->getNodeItem(), a->getItem());
    EXPECT_EQ(out->getDockType(), qan::NodeItem::Dock::Right);
    EXPECT_EQ(a->getItem()->findPort("out"), out);
    EXPECT_EQ(a->getItem()->findPort("none"), nullptr);
    EXPECT_TRUE(graph_->bindEdgeSourcePort(ab, "out"));
    // The refusal is told by the result alone; the next check shows that the end still rests on
    // b's item and was not left without one.
    EXPECT_FALSE(graph_->bindEdgeDestinationPort(ab, "none"));
    EXPECT_EQ(ab->getItem()->getDestinationItem(), b->getItem());
    // ac ends at c while the port belongs to b, so the binding is refused. The same port is
    // accepted for ab, which does end at b.
    EXPECT_FALSE(graph_->bindEdgeDestination(ac, in));
    EXPECT_TRUE(graph_->bindEdgeDestination(ab, in));
    EXPECT_EQ(ab->getItem()->getSourceItem(), out);
    EXPECT_EQ(ab->getItem()->getDestinationItem(), in);
    // The line runs from the port's border to the other port's border.
    a->getItem()->setPosition({0, 0});
    // With b to the right of a, the line leaves the right border of out (x = its width) and meets
    // the left border of in (x = 0).
    b->getItem()->setPosition({400, 0});
    // The end points are in the edge item's own coordinates, so they are mapped to the graph's
    // before being compared with the ports' borders, which are mapped the same way.
    const QPointF p1 = ab->getItem()->mapToItem(graph_.get(), ab->getItem()->getP1());
    const QPointF p2 = ab->getItem()->mapToItem(graph_.get(), ab->getItem()->getP2());
    EXPECT_NEAR(p1.x(), out->mapToItem(graph_.get(), {out->width(), 0}).x(), 0.5);
    EXPECT_NEAR(p2.x(), in->mapToItem(graph_.get(), {0, 0}).x(), 0.5);

    // Groups: members live in the group's container at the same place.
    qan::Group* g = graph_->insertGroup();
    ASSERT_TRUE(g);
    g->getItem()->setPosition({100, 100});
    c->getItem()->setPosition({150, 130});
    EXPECT_TRUE(graph_->groupNode(g, c));
    EXPECT_EQ(c->getGroup(), g);
    EXPECT_TRUE(g->hasNode(c));
    EXPECT_EQ(c->getItem()->parentItem(), g->getItem()->getContainer());
    // Grouping changes the parent item and with it the meaning of position(), so the place is
    // compared in graph coordinates: still (150, 130), as set before grouping.
    EXPECT_EQ(c->getItem()->mapToItem(graph_.get(), {0, 0}), QPointF(150, 130));
    qan::Group* h = graph_->insertGroup();
    ASSERT_TRUE(h);
    // An ASSERT, since indexing a shorter list in the next two lines would be undefined.
    ASSERT_EQ(graph_->getGroups().size(), 2u);
    EXPECT_EQ(graph_->getGroups()[0], g);
    EXPECT_EQ(graph_->getGroups()[1], h);

    // Removing a node takes its edges; removing a group leaves its nodes.
    graph_->removeNode(b);
    EXPECT_EQ(graph_->getNodeCount(), 2);
    // ab and bc both touched b and went with it, leaving 3 - 2 = 1 edge. The pointers b, ab, bc
    // and in are not used from here on.
    ASSERT_EQ(graph_->getEdgeCount(), 1);
    EXPECT_EQ(graph_->getEdgeAt(0), ac);
    EXPECT_EQ(a->getOutDegree(), 1);
    EXPECT_EQ(graph_->getNodesModel()->rowCount(), 2);
    graph_->removeEdge(ac);
    EXPECT_EQ(graph_->getEdgeCount(), 0);
    EXPECT_EQ(c->getInDegree(), 0);
    // h remains, so one group is left. c returns to the graph as its parent, and its position is
    // again the (150, 130) it had before grouping.
    graph_->removeGroup(g);
    EXPECT_EQ(graph_->getGroupCount(), 1);
    EXPECT_EQ(c->getGroup(), nullptr);
    EXPECT_EQ(c->getItem()->parentItem(), graph_.get());
    EXPECT_EQ(c->getItem()->position(), QPointF(150, 130));

    // Without this edge the count would already be 0 and clearing would prove nothing about edges;
    // a, c and h stand for the nodes and groups.
    graph_->insertEdge(a, c);
    graph_->clearGraph();
    EXPECT_EQ(graph_->getNodeCount(), 0);
    EXPECT_EQ(graph_->getEdgeCount(), 0);
    EXPECT_EQ(graph_->getGroupCount(), 0);
    EXPECT_EQ(graph_->getNodesModel()->rowCount(), 0);
}

// Each case spoils one thing the insertion needs. A refusal has to show in three ways: a null
// result, an unchanged node count and a warning that names the reason.
TEST_F(Qan_graph_test, refused_insertions_answer_null_with_a_warning)
{
    ASSERT_TRUE(graph_);
    qan::NodeStyle style;
    struct Case
    {
        const char* name;
        const char* qml; // null: no delegate
        bool with_style;
        const char* warning;
    };
    const Case cases[] = {
        {"no delegate", nullptr, true, "without a delegate"},
        {"a delegate with errors", "import QuickQanava 2.0\nNodeItem { width: }", true,
         "delegate has errors"},
        {"a delegate that makes no node item", "import QtQuick 2.15\nItem {}", true,
         "does not make a node item"},
        {"no style", "import QuickQanava 2.0\nNodeItem {}", false, "without a style"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Captured_warnings warnings;
        // The list is shared by all captures, so a warning left by the previous case could
        // otherwise satisfy this one.
        Captured_warnings::lines().clear();
        QQmlComponent* delegate = c.qml ? component(c.qml) : nullptr;
        EXPECT_EQ(
            graph_->insertNode(std::make_shared<qan::Node>(), delegate, c.with_style ? &style : nullptr),
            nullptr);
        EXPECT_EQ(graph_->getNodeCount(), 0);
        bool warned = false;
        // One matching line is enough: the engine may write warnings of its own during the same
        // call.
        for (const auto& line : Captured_warnings::lines())
            warned = warned || line.find(c.warning) != std::string::npos;
        EXPECT_TRUE(warned);
    }
    // Edges need nodes of this graph, and an edge delegate that makes edges.
    qan::Node* a = node("a");
    qan::Node* b = node("b");
    // Keeps the warnings of the refusals below out of the test's output; here only the results and
    // the counts are checked.
    Captured_warnings warnings;
    EXPECT_EQ(graph_->insertEdge(a, nullptr), nullptr);
    EXPECT_EQ(
        graph_->insertEdge(std::make_shared<qan::Edge>(), a, b, component("import QtQuick 2.15\nItem {}")),
        nullptr);
    EXPECT_EQ(graph_->insertGroup(std::make_shared<qan::Group>(), nullptr, graph_->getDefaultGroupStyle()),
              nullptr);
    // a and b are in the graph by now, but a refused edge or group must not be left half
    // registered.
    EXPECT_EQ(graph_->getEdgeCount(), 0);
    EXPECT_EQ(graph_->getGroupCount(), 0);

    // Without an engine nothing can be made.
    qan::Graph orphan;
    // orphan is constructed directly in C++, so no QML engine is associated with it, unlike
    // graph_, which a component created.
    EXPECT_EQ(orphan.insertNode(), nullptr);
}

TEST_F(Qan_graph_test, the_selection_keeps_selection_order_and_its_model_follows_it)
{
    ASSERT_TRUE(graph_);
    qan::Node* a = node("a");
    qan::Node* b = node("b");
    qan::Node* c = node("c");
    qan::ObjectListModel* model = graph_->getSelectedNodesModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(graph_->getSelectedNodesModel(), model);
    // Reads the objects back through the model's rows instead of getSelectedNodes(), so that a
    // model which lags behind the selection is noticed.
    const auto rows = [&]
    {
        std::vector<QObject*> objects;
        for (int i = 0; i < model->rowCount(); ++i)
            objects.push_back(
                model->data(model->index(i), qan::ObjectListModel::ItemDataRole).value<QObject*>());
        return objects;
    };

    // The order c, a, b differs from the insertion order a, b, c, so the checks can tell the two
    // apart. Control adds to the selection instead of replacing it.
    EXPECT_TRUE(graph_->selectNode(c));
    EXPECT_TRUE(graph_->selectNode(a, Qt::ControlModifier));
    EXPECT_TRUE(graph_->selectNode(b, Qt::ControlModifier));
    EXPECT_EQ(graph_->getSelectedNodes(), (std::vector<qan::Node*>{c, a, b}));
    EXPECT_EQ(rows(), (std::vector<QObject*>{c, a, b}));
    EXPECT_TRUE(a->getItem()->getSelected());
    EXPECT_EQ(model->data(model->index(0), qan::ObjectListModel::LabelRole).toString(), "c");

    graph_->setNodeSelected(a, false);
    EXPECT_FALSE(a->getItem()->getSelected());
    EXPECT_EQ(rows(), (std::vector<QObject*>{c, b}));
    // A node selected again goes to the end and does not return to its old row: c, a, b becomes c,
    // b and then c, b, a.
    graph_->setNodeSelected(a, true);
    EXPECT_EQ(rows(), (std::vector<QObject*>{c, b, a}));

    // A plain selection replaces the others; removal leaves the selection.
    EXPECT_TRUE(graph_->selectNode(b));
    EXPECT_EQ(rows(), (std::vector<QObject*>{b}));
    EXPECT_FALSE(c->getItem()->getSelected());
    // Makes the selection b, c, so that removing b has to take out the first row and keep the
    // second.
    graph_->selectNode(c, Qt::ControlModifier);
    graph_->removeNode(b);
    EXPECT_EQ(rows(), (std::vector<QObject*>{c}));

    qan::Group* g = graph_->insertGroup();
    EXPECT_TRUE(graph_->selectGroup(g, Qt::ControlModifier));
    EXPECT_EQ(graph_->getSelectedGroups().size(), 1u);
    // One call has to empty both lists, the flag on the group's item and the model's rows.
    graph_->clearSelection();
    EXPECT_TRUE(graph_->getSelectedNodes().empty());
    EXPECT_TRUE(graph_->getSelectedGroups().empty());
    EXPECT_FALSE(g->getItem()->getSelected());
    EXPECT_EQ(model->rowCount(), 0);

    // A node that is not selectable stays out.
    a->getItem()->setSelectable(false);
    EXPECT_FALSE(graph_->selectNode(a));
    EXPECT_EQ(model->rowCount(), 0);
}

// Follows one node item through two lives: configured by a setup callback on its first insertion,
// then taken again after clearing, with the delegate's own size back.
TEST_F(Qan_graph_test,
       a_node_item_is_set_up_before_its_delegate_completes_and_is_kept_as_the_delegate_made_it)
{
    // What the delegate saw when it completed: the item's size, its ports
    // and the label of a node labelled before insertion.
    QQmlComponent* delegate = component("import QtQuick 2.15\nimport QuickQanava 2.0\n"
                                        "NodeItem { width: 80; height: 40\n"
                                        "  property string seen\n"
                                        "  Component.onCompleted: seen = width + 'x' + height + ' ' + "
                                        "getPortCount() + ' ' + node.label }");
    ASSERT_TRUE(delegate->isReady()) << delegate->errorString().toStdString();
    qan::NodeStyle style;
    // Made by the test, because the callback needs the element while insertNode() is still running
    // and a has no value yet.
    auto element = std::make_shared<qan::Node>();
    element->setLabel("camera");
    qan::Node* a = graph_->insertNode(element, delegate, &style,
                                      [&](qan::NodeItem& item)
                                      {
                                          item.setSize({300, 200});
                                          graph_->insertPort(element.get(), qan::NodeItem::Dock::Right,
                                                             qan::PortItem::Type::Out, "video", "video");
                                      });
    ASSERT_TRUE(a);
    QPointer<qan::NodeItem> item = a->getItem();
    // The callback's work is already visible at completion: its 300x200 instead of the delegate's
    // 80x40, one port, and the label set before insertion.
    EXPECT_EQ(item->property("seen").toString(), "300x200 1 camera");
    EXPECT_EQ(item->size(), QSizeF(300, 200));

    // Ports made without a port delegate are as wide as their label needs,
    // also when a kept one shows another label.
    qan::PortItem* port = item->findPort("video");
    ASSERT_TRUE(port);
    const qreal video_width = port->width();
    EXPECT_GT(video_width, 16.0);
    EXPECT_EQ(port->height(), 18.0);

    graph_->clearGraph();
    // No events are processed after clearGraph(), so the item is still there, and an insertion
    // with the same delegate takes it.
    qan::Node* b = graph_->insertNode(delegate);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getItem(), item.data());
    EXPECT_EQ(item->size(), QSizeF(80, 40));
    qan::PortItem* kept = graph_->insertPort(b, qan::NodeItem::Dock::Left, qan::PortItem::Type::In, "a", "a");
    ASSERT_EQ(kept, port);
    // The kept port had been sized for "video"; with the label "a" it has to shrink, so the width
    // is worked out again on reuse.
    EXPECT_LT(kept->width(), video_width);
    // The only kept port is taken by now, so this one is new. Its identifier differs, but its
    // label is "video" again and it comes out exactly as wide as the first.
    qan::PortItem* fresh =
        graph_->insertPort(b, qan::NodeItem::Dock::Left, qan::PortItem::Type::In, "video", "video 2");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, kept);
    EXPECT_EQ(fresh->width(), video_width);
}

// Changes the item, its port and its edge in ways the delegate did not, clears the graph, and then
// checks that the next insertions get the same objects without those changes.
TEST_F(Qan_graph_test, a_cleared_graph_gives_its_items_to_the_next_insertions_as_the_delegate_made_them)
{
    // The delegate's label binding shows which node the item stands for.
    QQmlComponent* delegate = component("import QtQuick 2.15\nimport QuickQanava 2.0\n"
                                        "NodeItem { width: 80; height: 40; draggable: false\n"
                                        "  property string shown: node ? node.label : \"\" }");
    ASSERT_TRUE(delegate->isReady()) << delegate->errorString().toStdString();
    qan::Node* a = graph_->insertNode(delegate);
    ASSERT_TRUE(a);
    a->setLabel("a");
    QPointer<qan::NodeItem> item = a->getItem();
    qan::PortItem* in = graph_->insertPort(a, qan::NodeItem::Dock::Left, qan::PortItem::Type::In, "in", "in");
    ASSERT_TRUE(in);
    QPointer<qan::PortItem> port = in;
    // A property the port does not declare, so Qt stores it dynamically. It has to be gone after
    // reuse, hence the later check with isValid().
    port->setProperty("description", "old");
    port->setConnectable(qan::NodeItem::Connectable::UnConnectable);
    graph_->selectNode(a);
    item->setSize({300, 200});
    item->setDraggable(true);
    item->setVisible(false);
    qan::Node* x = node("x");
    ASSERT_TRUE(x);
    qan::Edge* edge = graph_->insertEdge(a, x);
    ASSERT_TRUE(edge);
    // The QPointers become null when their objects are deleted, which lets the test tell kept
    // items from deleted ones.
    QPointer<qan::EdgeItem> edge_item = edge->getItem();

    graph_->clearGraph();
    ASSERT_TRUE(item && port && edge_item);
    EXPECT_EQ(item->parentItem(), nullptr);
    EXPECT_EQ(item->getNode(), nullptr);

    // In a batch the new element shows once it is complete.
    graph_->beginBatch();
    qan::Node* b = graph_->insertNode(delegate);
    ASSERT_TRUE(b);
    b->setLabel("b");
    EXPECT_EQ(b->getItem(), item.data());
    qan::PortItem* out =
        graph_->insertPort(b, qan::NodeItem::Dock::Right, qan::PortItem::Type::Out, "out", "out");
    // What was an input port on the left returns as an output port on the right, so type, label,
    // dock and identifier all have to be set anew.
    EXPECT_EQ(out, port.data());
    qan::Node* y = node("y");
    // Places y far to the right, so that an edge end computed towards it lies well beyond x = 300,
    // which the check after the batch relies on.
    y->getItem()->setPosition({400, 0});
    qan::Edge* by = graph_->insertEdge(b, y);
    ASSERT_TRUE(by);
    EXPECT_EQ(by->getItem(), edge_item.data());
    // b already carries its label, yet the delegate's binding still shows the previous node's
    // text; only endBatch() brings it up to date.
    EXPECT_EQ(item->property("shown").toString(), "a");
    graph_->endBatch();
    EXPECT_EQ(item->property("shown").toString(), "b");

    // Back as the delegate made it, on the new element.
    EXPECT_EQ(item->getNode(), b);
    EXPECT_EQ(item->parentItem(), graph_.get());
    // The test had set 300x200, selected, draggable and hidden; the delegate's values are 80x40
    // and not draggable.
    EXPECT_EQ(item->size(), QSizeF(80, 40));
    EXPECT_FALSE(item->getSelected());
    EXPECT_FALSE(item->getDraggable());
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(port->getNodeItem(), item.data());
    EXPECT_EQ(port->parentItem(), item.data());
    EXPECT_EQ(port->getType(), qan::PortItem::Type::Out);
    EXPECT_EQ(port->getLabel(), "out");
    EXPECT_EQ(port->getConnectable(), qan::NodeItem::Connectable::Connectable);
    EXPECT_FALSE(port->property("description").isValid());
    EXPECT_EQ(item->findPort("in"), nullptr);
    EXPECT_EQ(edge_item->getEdge(), by);
    EXPECT_EQ(edge_item->getSourceItem(), item.data());
    EXPECT_EQ(edge_item->getDestinationItem(), y->getItem());
    // The end points were worked out when the batch ended: towards y.
    EXPECT_GT(edge_item->x() + edge_item->getP2().x(), 300.0);

    // Items nobody took go when control returns to the event loop.
    graph_->clearGraph();
    // Clearing alone does not delete the items; they go only once events are processed, which is
    // what makes reuse straight after clearing possible.
    ASSERT_TRUE(item);
    QCoreApplication::processEvents();
    EXPECT_FALSE(item);
    EXPECT_FALSE(port);
    EXPECT_FALSE(edge_item);
}

} // namespace
