/*
 * Joins the QML graph scene, the shared graph and the floating properties panel, and passes
 * requests and results between them and the rest of the program as signals. Scene edits arrive in
 * the slots and go through sync_, which is handed graph_ with nearly every call; changes of the
 * graph come back through the subscription to on_boost_graph_changed. A drop or a selection sends
 * a signal out, and its answer arrives later as another signal that the constructor has connected
 * to a slot. setGraph must have supplied the scene before a new graph or node arrives, since both
 * are ignored without it.
 */
#include "keldo/gui/gbu/ui/graph_builder_window.h"

#include "keldo/ext/qan/edge.h"
#include "keldo/ext/qan/group.h"
#include "keldo/ext/qan/node.h"
#include "keldo/gui/gbu/graph/layouts.h"
#include "keldo/gui/gbu/qml/boost_graph_qan_graph.h"
#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/custom_nodes.h"
#include "keldo/gui/gbu/qml/graph_builder_types.h"
#include "keldo/gui/gbu/qml/sort_filter_proxy_model.h"
#include "keldo/gui/gbu/ui/component_properties_edition_widget.h"
#include "keldo/gui/gbu/ui/pipeline_file_actions.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/qml/app_context.h"
#include "keldo/gui/qml/events_client.h"
#include "keldo/gui/util/dialogs.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/gui/util/std_meta_types.h"
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QWindow>

namespace keldo::gui::gbu::ui
{

namespace v1 = keldo::pb::controlmessages::v1;

// Any number outside 1 to 3, zero included, gives NO_PIPELINE.
QString pipeline_state_text(int state)
{
    switch (state)
    {
    case 1:
        return QStringLiteral("RUNNING");
    case 2:
        return QStringLiteral("INITIALIZED");
    case 3:
        return QStringLiteral("STOPPED");
    default:
        return QStringLiteral("NO_PIPELINE");
    }
}

// The numbering differs from pipeline_state_text: 2 is PAUSED here but INITIALIZED there, and 3
// falls to the default. The two kinds of state must not be swapped between the functions.
QString recording_state_text(int state)
{
    switch (state)
    {
    case 1:
        return QStringLiteral("RUNNING");
    case 2:
        return QStringLiteral("PAUSED");
    default:
        return QStringLiteral("STOPPED");
    }
}

Graph_builder_window::Graph_builder_window(QQmlEngine* engine, QWidget* parent)
    : QWidget(parent), graph_(graph::make_graph_subject()), sync_(new qml::Boost_graph_qan_graph(this)),
      engine_(engine)
{
    // Qt can carry a custom type through a queued connection only once it is registered, so this
    // comes before any signal is connected.
    mgr::register_graph_builder_metatypes();
    qRegisterMetaType<std::string>("std::string");
    qml::register_graph_builder_types(engine_);

    descriptions_ = new qml::SortFilterProxyModel(this);
    devices_ = new qml::SortFilterProxyModel(this);
    app_context_ = new keldo::gui::qml::App_context(this);
    if (engine_)
    {
        QQmlContext* context = engine_->rootContext();
        // QML looks these objects up by exactly these names, so a renamed property breaks the
        // documents that use it. The context doesn't take ownership; the objects belong to this
        // window.
        context->setContextProperty("keldo", app_context_);
        context->setContextProperty("graph_visualizer", this);
        context->setContextProperty("component_description_model", descriptions_);
        context->setContextProperty("devices", devices_);
    }
    devices_->set_active_filter_value(1);

    connect(sync_, &qml::Boost_graph_qan_graph::node_has_changed, this,
            &Graph_builder_window::on_node_has_changed);
    connect(sync_, &qml::Boost_graph_qan_graph::update_vertices_properties, this,
            [this](const qml::Vertex_property_updates& updates)
            {
                Vertex_property_changes changes = updates;
                emit update_vertices_properties(changes);
            });

    panel_ = new Component_properties_edition_widget(this);
    panel_->setMinimumWidth(450);
    // As a tool window the panel floats on its own, yet this widget remains its parent and deletes
    // it.
    panel_->setWindowFlags(Qt::Tool);
    panel_->setObjectName("dark_grey_element");
    panel_->setWindowTitle("Properties");
    // Asking for the id creates the native window now, so windowHandle() in show_properties_panel
    // has something to return even before the first show.
    panel_->winId();
    QFile style(":/qss/keldo_blue_grey.qss");
    if (style.open(QIODevice::ReadOnly))
        panel_->setStyleSheet(QString::fromUtf8(style.readAll()));

    connect(panel_, &Component_properties_edition_widget::request_web_builder, this,
            &Graph_builder_window::request_web_builder);
    connect(this, &Graph_builder_window::new_presentation_access, this,
            [this](std::shared_ptr<keldo::lyr::Presentation_access> access)
            { app_context_->set_presentation_access(std::move(access)); });
    connect(this, &Graph_builder_window::presentation_layer_notification, this,
            [this](keldo::lyr::prs::Prs_layer_notifications notification)
            { app_context_->video_controller()->on_presentation_layer_notification(notification); });
    // From here on the window listens to its own signals, so other code can deliver results by
    // emitting them. With Qt's automatic connection, a signal emitted in another thread still runs
    // the slot in the window's thread.
    connect(this, &Graph_builder_window::graph_created, this, &Graph_builder_window::on_graph_created);
    connect(this, &Graph_builder_window::new_node_requested, this,
            &Graph_builder_window::on_new_node_requested);
    connect(this, &Graph_builder_window::selection_component_description_changed, this,
            &Graph_builder_window::on_selection_component_description_changed);
    connect(this, &Graph_builder_window::reset, this, &Graph_builder_window::on_reset);
}

Graph_builder_window::~Graph_builder_window()
{
    // The subscribed callback captures this, and the shared graph may outlive the window; a change
    // after destruction would otherwise call into a dead object.
    subscription_.disconnect();
}

void Graph_builder_window::set_component_description_model(
    std::shared_ptr<keldo::gui::mdl::Component_description_model> model)
{
    sync_->set_description_model(model);
    if (engine_ && model)
    {
        // The old provider is removed first so that the new one can take over the id by which QML
        // image sources address it. The engine owns the provider it is given. A null model leaves
        // the current provider in place.
        engine_->removeImageProvider("image_provider");
        engine_->addImageProvider("image_provider", new util::Shared_image_provider(model->image_provider()));
    }
    // Both proxies sit on the same model; the constructor gives devices_ an active filter value.
    // They take a plain pointer and don't keep the model alive.
    descriptions_->setSourceModel(model.get());
    devices_->setSourceModel(model.get());
    // The move has to come last, because model is empty afterwards and the calls above still need
    // it.
    panel_->set_component_description_model(std::move(model));
}

void Graph_builder_window::setGraph(qml::Custom_graph* graph)
{
    // Until this is set, on_new_node_requested and on_graph_created return without doing anything.
    custom_graph_ = graph;
}

void Graph_builder_window::set_target(QQuickItem* target)
{
    target_ = target;
    if (target)
    {
        // An item has no window until it is placed in a scene, so the panel is attached either
        // when the window arrives or, if there is one already, right below.
        connect(target, &QQuickItem::windowChanged, this,
                [this](QQuickWindow* window)
                {
                    if (window)
                        place_panel(window);
                });
        if (auto* window = target->window())
            place_panel(window);
    }
    emit targetChanged();
}

// The panel follows the graph view's window: hidden when that window
// changes state or visibility, kept at its top-right corner.
void Graph_builder_window::place_panel(QQuickWindow* window)
{
    const auto hide = [this] { panel_->hide(); };
    connect(window, &QWindow::windowStateChanged, panel_, hide, Qt::UniqueConnection);
    connect(window, &QWindow::visibleChanged, panel_, hide, Qt::UniqueConnection);
    // The width of 200 is only a request: the minimum of 450 set in the constructor wins. The
    // height follows the window, so 900 gives a panel of 800.
    connect(window, &QWindow::heightChanged, panel_,
            [this, window] { panel_->resize(200, window->height() - 100); });
    // The panel's width is read at each call, so the right edge stays 10 pixels inside the window.
    // For a window at (100, 50) that is 1600 wide and a panel of 450, the panel goes to x = 100 +
    // 1600 - 450 - 10 = 1240 and y = 70.
    const auto move = [this, window]
    { panel_->move(window->x() + window->width() - panel_->width() - 10, window->y() + 20); };
    connect(window, &QWindow::xChanged, panel_, move);
    connect(window, &QWindow::yChanged, panel_, move);
    connect(window, &QWindow::widthChanged, panel_, move);
}

void Graph_builder_window::set_location(const QString& location)
{
    // An unchanged location emits nothing, which keeps a QML binding that writes the value back
    // from looping.
    if (location == location_)
        return;
    location_ = location;
    emit locationChanged();
}

void Graph_builder_window::show_properties_panel()
{
    // With no graph view to align with, the panel is shown wherever it is. A target that isn't in
    // a window yet shows nothing.
    if (!target_)
    {
        panel_->show();
        return;
    }
    QQuickWindow* window = target_->window();
    if (!window)
        return;
    // The panel becomes a companion of the graph view's window rather than of this widget's, and
    // this is done before it is shown.
    if (QWindow* native = panel_->windowHandle())
        native->setTransientParent(window);
    // Resized before the move, because the x position depends on the width that results.
    panel_->resize(200, window->height() - 100);
    panel_->move(window->x() + window->width() - panel_->width() - 10, window->y() + 20);
    panel_->show();
}

void Graph_builder_window::open(const QUrl& url)
{
    // A URL that isn't a local file gives an empty path.
    const QString path = url.toLocalFile();
    if (!load_pipeline_file(path))
        return;
    // Taken over only after a successful load, so a failed open leaves save() pointing at the
    // previous file. saveTo follows the same rule.
    location_ = path;
    emit locationChanged();
}

void Graph_builder_window::saveTo(const QUrl& url)
{
    const QString path = url.toLocalFile();
    if (!save_pipeline_file(path))
        return;
    location_ = path;
    emit locationChanged();
}

void Graph_builder_window::save()
{
    save_pipeline_file(location_);
}

bool Graph_builder_window::load_pipeline_file(const QString& path)
{
    // The answer is the return value of the slot connected to the signal. If nothing is connected,
    // it is false and the warning appears.
    if (emit graph_path_loaded(path.toStdString()))
        return true;
    util::show_warning(this, QStringLiteral("Open Keldo Pipeline"),
                       QStringLiteral("The pipeline \"%1\" could not be opened.").arg(path),
                       QStringLiteral("The file is missing, unreadable or not a Keldo pipeline; the graph is "
                                      "unchanged. The notifications say more."));
    return false;
}

bool Graph_builder_window::save_pipeline_file(const QString& path)
{
    // The signal goes out for an empty path too; only the warning is left out then, so save()
    // before any location is set stays quiet.
    const bool written = emit graph_path_saved(path.toStdString());
    // Without a location nothing is written, and nothing went wrong.
    if (written || path.isEmpty())
        return written;
    util::show_warning(this, QStringLiteral("Save Keldo Pipeline"),
                       QStringLiteral("The pipeline could not be saved as \"%1\".").arg(path),
                       QStringLiteral("The folder may be full or not writable. The notifications say more."));
    return false;
}

bool Graph_builder_window::on_system_action_requested(QString action)
{
    // For an action that isn't handled, listeners get a pipeline state change with an empty text,
    // and the caller gets false.
    const bool handled = handle_file_action(*this, action);
    if (!handled)
        emit pipelineStateChanged(QString());
    return handled;
}

void Graph_builder_window::on_catch_drag(QVariant, QString component_id, double x, double y)
{
    // The component itself arrives later in on_new_node_requested, which carries no position, so
    // the drop point is kept here. There is room for one: the latest drop counts.
    drop_x_ = x;
    drop_y_ = y;
    emit new_component_requested(component_id.toStdString());
}

void Graph_builder_window::on_new_node_requested(
    std::shared_ptr<keldo::pb::Component_description_safe> component_description_safe)
{
    if (!custom_graph_)
        return;
    util::guarded(
        "Graph_builder_window::on_new_node_requested", [&]
        { sync_->add_component_node(graph_, custom_graph_, component_description_safe, drop_x_, drop_y_); });
}

void Graph_builder_window::subscribe(const std::shared_ptr<graph::Graph_subject>& graph)
{
    subscription_ = graph->signal().connect([this](const graph::Graph_change_event_ptr& event)
                                            { on_boost_graph_changed(event); });
}

void Graph_builder_window::on_graph_created(
    std::shared_ptr<keldo::gui::gbu::graph::Graph_subject> boost_graph)
{
    if (!custom_graph_ || !boost_graph)
        return;
    // graph_ is replaced first because the rebuild reads the new graph. Subscribing comes after
    // the rebuild, so events raised while the items are built don't come back through the new
    // subscription.
    graph_ = std::move(boost_graph);
    util::guarded("Graph_builder_window::on_graph_created",
                  [&] { sync_->rebuild_items(graph_, custom_graph_); });
    subscribe(graph_);
    emit event(QStringLiteral("graph_loaded"));
}

void Graph_builder_window::on_boost_graph_changed(
    std::shared_ptr<keldo::gui::gbu::graph::Graph_change_event> graph_change_event)
{
    // Only events of type changed are shown. Clearing the graph in on_graph_changed is written as
    // removed and therefore passes by here.
    if (!graph_change_event || graph_change_event->type != graph::Graph_change_type::changed)
        return;
    std::vector<std::pair<graph::Edge, graph::Edge_properties>> edges;
    {
        // The edge properties are copied in a block of their own so that the read access ends
        // before the scene is updated; refresh_node_properties is handed the graph itself and must
        // not be called with that access still held here.
        const auto access = graph_->read();
        const graph::Graph& g = *access;
        for (const auto& edge : graph_change_event->edges)
            edges.emplace_back(edge, g[edge]);
    }
    for (const auto& [edge, properties] : edges)
        sync_->show_edge_statistics(edge, properties);
    for (const auto vertex : graph_change_event->vertices)
        sync_->refresh_node_properties(graph_, vertex);
}

void Graph_builder_window::on_graph_changed(QString event_type, QVariant variant)
{
    util::guarded(
        "Graph_builder_window::on_graph_changed",
        [&]
        {
            // A variant without an object gives null, and each cast below then fails, so "add" and
            // "remove" do nothing. "clear" doesn't need an object.
            QObject* object = variant.value<QObject*>();
            if (event_type == QLatin1String("clear"))
            {
                auto access = graph::write_graph(*graph_, graph::Graph_change_type::removed);
                access->clear();
                sync_->clear();
                emit event(QStringLiteral("graph_loaded"));
            }
            else if (event_type == QLatin1String("add"))
            {
                // Input and output nodes are entered into the graph from here, while a dropped
                // component takes the way through on_new_node_requested and add_component_node.
                if (qobject_cast<qml::Input_node*>(object) || qobject_cast<qml::Output_node*>(object))
                {
                    if (custom_graph_)
                        sync_->add_pipe_node(graph_, custom_graph_, qobject_cast<qan::Node*>(object));
                }
                else if (auto* edge = qobject_cast<qan::Edge*>(object))
                    sync_->add_edge(graph_, edge);
                else if (auto* group = qobject_cast<qan::Group*>(object))
                    sync_->add_group(graph_, group);
            }
            else if (event_type == QLatin1String("remove"))
            {
                if (auto* node = qobject_cast<qan::Node*>(object))
                {
                    // Whichever node was removed, the selection is dropped and announced as empty,
                    // so selected_ can't go on naming a node that is gone.
                    sync_->remove_node(graph_, node);
                    selected_ = nullptr;
                    emit selection_node_changed({});
                }
                else if (auto* edge = qobject_cast<qan::Edge*>(object))
                    sync_->remove_edge(graph_, edge);
            }
        });
}

bool Graph_builder_window::can_add_edge(QVariant variant)
{
    auto* edge = qobject_cast<qan::Edge*>(variant.value<QObject*>());
    if (!edge)
        return false;
    return util::guarded("Graph_builder_window::can_add_edge", false,
                         [&] { return sync_->can_add_edge(edge, graph_); });
}

void Graph_builder_window::on_create_connections(QVariant variant, QString type)
{
    QObject* object = variant.value<QObject*>();
    // Objects that are neither a node nor a group are ignored.
    if (qobject_cast<qan::Node*>(object) || qobject_cast<qan::Group*>(object))
        sync_->create_connections(object, type);
}

void Graph_builder_window::on_node_has_changed(qan::Node* node)
{
    // sync_ reports the changed node, but the current graph is held here, so the node is handed
    // straight back together with graph_.
    util::guarded("Graph_builder_window::on_node_has_changed",
                  [&] { sync_->apply_node_change(graph_, node); });
}

void Graph_builder_window::on_apply_layout(QString layout_name)
{
    util::guarded("Graph_builder_window::on_apply_layout",
                  [&]
                  {
                      {
                          // The inner block ends the write access before rebuild_items is given
                          // the same graph.
                          auto access = graph::write_graph(*graph_, graph::Graph_change_type::changed);
                          graph::Graph& g = *access;
                          // "grid", "linear" and the fallback share one layout function and differ
                          // only in the last argument: 3, 1 and 10. An unknown or empty name takes
                          // the fallback.
                          if (layout_name == QLatin1String("circle"))
                              graph::circle_layout(g, 500);
                          else if (layout_name == QLatin1String("grid"))
                              graph::ordered_rows_layout(g, 300, 300, 3);
                          else if (layout_name == QLatin1String("linear"))
                              graph::ordered_rows_layout(g, 300, 300, 1);
                          else if (layout_name == QLatin1String("transpose"))
                              graph::transpose_layout(g);
                          else
                              graph::ordered_rows_layout(g, 300, 300, 10);
                          // on_boost_graph_changed refreshes just the vertices named in the event,
                          // and a layout can move all of them, so each is listed.
                          for (const auto vertex : boost::make_iterator_range(boost::vertices(g)))
                              access.event()->vertices.push_back(vertex);
                      }
                      if (custom_graph_)
                      {
                          sync_->rebuild_items(graph_, custom_graph_);
                          emit event(QStringLiteral("graph_loaded"));
                      }
                  });
}

void Graph_builder_window::on_node_selected_changed(QVariant variant)
{
    // Anything but a Component_node counts as no node.
    auto* node = qobject_cast<qml::Component_node*>(variant.value<QObject*>());
    // Selecting A and then B emits a selection each time. Selecting B again emits nothing but
    // brings the panel back, for instance after the user closed it. A null node only clears
    // selected_; the empty selection is announced by on_node_unselected.
    if (node != selected_)
    {
        selected_ = node;
        if (node)
        {
            // A node without a vertex in sync_ is still announced, with an empty list.
            std::vector<graph::Vertex> vertices;
            if (const auto vertex = sync_->find_vertex(node))
                vertices.push_back(*vertex);
            emit selection_node_changed(vertices);
        }
    }
    else if (node)
        show_properties_panel();
}

void Graph_builder_window::on_node_unselected()
{
    selected_ = nullptr;
    emit selection_node_changed({});
}

void Graph_builder_window::on_selection_component_description_changed(
    std::vector<keldo::gui::cmp::Component_description_and_properties_pair> component_description_vector)
{
    // An empty vector means nothing is selected. With several entries, only the first is shown in
    // the panel.
    if (component_description_vector.empty())
    {
        panel_->hide();
        return;
    }
    show_properties_panel();
    panel_->on_selection_component_changed(component_description_vector.front());
}

void Graph_builder_window::on_current_system_changed(
    std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>& system)
{
    if (!system)
        return;
    const auto access = system->read();
    const auto& message = *access;
    // The message belongs to the access and can't be used once that ends, so the client gets a
    // constant copy of its own.
    keldo::gui::qml::QEventsClient::set_connected_system(
        std::make_shared<const keldo::lyr::msg::sys::Discovered_system>(message));
    // 0 means the message names no system, 1 stands for SystemV1 and 2 for any other system.
    int kind = 0;
    if (message.has_system())
        kind = message.system() == v1::discovery::DiscoveredSystemMessage::SystemV1 ? 1 : 2;
    sync_->set_system_kind(kind);

    // True only if the web builder service itself lists the edit service beneath it; the edit urn
    // at the top level doesn't count. The search stops at the first web builder service, whatever
    // it contains.
    bool web_builder = false;
    for (const auto& service : message.services())
    {
        if (service.urn() != "keldo:service/webbuilder")
            continue;
        for (const auto& nested : service.services())
            web_builder = web_builder || nested.urn() == "keldo:service/webbuilder/edit";
        break;
    }
    // Set on each system change, false included, so an offer from the previous system doesn't
    // linger.
    panel_->set_web_builder(web_builder);
}

void Graph_builder_window::on_message_data_received(keldo::pb::Control_message message_data)
{
    if (!message_data)
        return;
    const auto access = message_data->read();
    const v1::MessageBase& message = *access;
    // One message can hold several events, and each new pipeline state is passed on in order. The
    // two states are tested separately, since an event may carry just one of them.
    for (const auto& e : message.events())
    {
        if (e.type() != v1::events::NEW_PIPELINE_STATE || !e.has_newpipelinestateevent())
            continue;
        const auto& state = e.newpipelinestateevent();
        // A value this GUI does not know arrives unset: no text for it.
        if (state.has_state())
            emit pipelineStateChanged(pipeline_state_text(state.state()));
        if (state.has_recordingstate())
            emit recordingStateChanged(recording_state_text(state.recordingstate()));
    }
    // The answer to a state query has the same two values in a protobuf extension, whose presence
    // is checked before it is read. Both texts are emitted here, an unset field going in with its
    // protobuf default.
    if (message.has_response() && message.response().type() == v1::GET_RUNNING_STATE &&
        message.response().HasExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse))
    {
        const auto& state =
            message.response().GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse);
        emit pipelineStateChanged(pipeline_state_text(state.state()));
        emit recordingStateChanged(recording_state_text(state.recordingstate()));
    }
}

void Graph_builder_window::on_reset()
{
    // Cleared before the scene is emptied, because clearGraph takes the nodes away. No selection
    // signal is sent; the panel is hidden directly below.
    selected_ = nullptr;
    if (custom_graph_)
    {
        custom_graph_->clearGraph();
        sync_->clear();
    }
    drop_x_ = 0.0;
    drop_y_ = 0.0;
    emit disconnected();
    panel_->hide();
    // With the location empty, a later save() neither writes to the former file nor shows a
    // warning.
    location_.clear();
    emit locationChanged();
}

} // namespace keldo::gui::gbu::ui
