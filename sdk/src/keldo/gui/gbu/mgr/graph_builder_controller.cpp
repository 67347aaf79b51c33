/*
 * Stands between the graph builder window, the Module_controller message pipe and manager_, which
 * holds the graph and the pipeline. Incoming control messages are copied, moved to the
 * controller's thread and shown to listeners; pipeline and statistics responses then update
 * manager_. Window actions come in as slots, which change manager_ or the properties, or send a
 * request with a new id. The current system supplies the web builder address, and the last
 * selection supplies the vertex it is opened for. Slots run inside util::guarded, since Qt does
 * not support exceptions passing through its signal and slot calls.
 */
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"

#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/destroy_elsewhere.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/discovered_system.h"

#include <QDesktopServices>
#include <QThread>

namespace keldo::gui::gbu::mgr
{

namespace v1 = keldo::pb::controlmessages::v1;

namespace
{

const char* const webbuilder_urn = "keldo:service/webbuilder";
const char* const webbuilder_edit_urn = "keldo:service/webbuilder/edit";

// 1 for a System V1 system, 2 for the System V2 versions, 0 for none known.
int system_generation(const lyr::msg::sys::Discovered_system& system)
{
    // Version 1 gives 1, versions 2, 3 and 4 give 2, and any other value gives 0.
    const auto version = lyr::msg::sys::discovered_system_version(system);
    if (version == 1)
        return 1;
    if (version >= 2 && version <= 4)
        return 2;
    return 0;
}

QString edit_address(const lyr::msg::sys::Discovered_system& system)
{
    // The first service with the web builder URN decides: if it has no nested edit service the
    // result is empty, and later services are not looked at. An empty address makes
    // on_request_web_builder do nothing.
    for (const auto& service : system.services())
    {
        if (service.urn() != webbuilder_urn)
            continue;
        for (const auto& nested : service.services())
            if (nested.urn() == webbuilder_edit_urn)
                return QString::fromStdString(nested.url());
        return QString();
    }
    return QString();
}

} // namespace

// Fills the address template and returns an invalid QUrl unless the result is an absolute http or
// https URL with a host. Encoding turns the name "a b/c" into "a%20b%2Fc", so characters of a name
// or key cannot add path or query parts. Braces are encoded too, so a name containing "{type}" is
// not replaced by the second step.
QUrl web_builder_url(const QString& address, const std::string& name, const std::string& component_key)
{
    QString text = address;
    text.replace("{id}", QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(name))));
    text.replace("{type}",
                 QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(component_key))));
    // Strict mode rejects a malformed address, where Qt's default tolerant mode would try to
    // correct it.
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return QUrl();
    return url;
}

Graph_builder_controller::Graph_builder_controller(QObject* parent)
    : QObject(parent), Module_controller(-1, "Graph_builder_controller"), manager_(this)
{
    register_graph_builder_metatypes();
    // The manager asks for descriptions through this signal and gets the lambda's return value, so
    // it needs no access to the model. Until a model is set, the answer is an empty handle.
    manager_.component_description_request().connect([this](const std::string& key)
                                                     { return find_description(key); });
    connect(this, &Graph_builder_controller::current_system_changed, this,
            [this](std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>& system)
            {
                util::guarded("Graph_builder_controller::current_system_changed",
                              [&] { on_current_system_changed(system); });
            });
}

Graph_builder_controller::~Graph_builder_controller()
{
    // Comes while manager_ and the QObject part still exist, because on_control_message uses both.
    stop_control_messages();
}

void Graph_builder_controller::set_component_description_model(
    std::shared_ptr<keldo::gui::mdl::Component_description_model> model)
{
    description_model_ = std::move(model);
}

Description_handle Graph_builder_controller::find_description(const std::string& key) const
{
    return description_model_ ? description_model_->find_description(key) : Description_handle();
}

// Synchronizes the manager first, so listeners get the graph as it is afterwards; without a graph
// nothing is emitted. publish_graph, in contrast, emits the present handle without synchronizing
// or testing it.
void Graph_builder_controller::refresh_graph(bool force)
{
    manager_.synchronize(force);
    if (manager_.graph())
        emit graph_created(manager_.graph());
}

void Graph_builder_controller::publish_graph()
{
    emit graph_created(manager_.graph());
}

void Graph_builder_controller::on_new_presentation_access(std::shared_ptr<lyr::Presentation_access> access)
{
    emit new_presentation_access(std::move(access));
}

void Graph_builder_controller::on_presentation_layer_notification(
    lyr::prs::Prs_layer_notifications notification)
{
    emit presentation_layer_notification(notification);
}

void Graph_builder_controller::on_control_message(const Control_message_handle& message)
{
    if (!message)
        return;
    // A copy of its own: the delivering thread's message may change once this returns.
    auto copy = std::make_shared<Reader_writer_safe<v1::MessageBase>>(
        std::make_shared<v1::MessageBase>(*message->read()));
    // Freed on another thread once handled: a list of every component, or
    // thousands of discovered devices, would hold the GUI thread while freed.
    if (QThread::currentThread() == thread())
    {
        handle_control_message(copy);
        util::destroy_elsewhere(std::move(copy));
        return;
    }
    // Queued to the controller's thread, with the controller as context object: Qt drops the call
    // if the controller is destroyed first. The lambda is mutable so that it can move its handle
    // out; a const capture could only be copied, and the last reference might then be released on
    // this thread after all.
    QMetaObject::invokeMethod(
        this,
        [this, copy]() mutable
        {
            util::guarded("Graph_builder_controller::on_control_message",
                          [&] { handle_control_message(copy); });
            util::destroy_elsewhere(std::move(copy));
        },
        Qt::QueuedConnection);
}

void Graph_builder_controller::handle_control_message(const keldo::pb::Control_message& message)
{
    // Emitted before the reader is taken, so slots called directly can lock the message themselves
    // without meeting a lock held here.
    emit message_data_received(message);
    const auto reader = message->read();
    if (!reader->has_response())
        return;
    const auto& response = reader->response();
    // Both the type and the extension must match, so a response without its payload is passed
    // over. The pipeline leads to a refresh only when take_pipeline returns true, and statistics
    // are applied only when there is a graph to show them on.
    if (response.type() == v1::GET_PIPELINE &&
        response.HasExtension(v1::GetPipelineResponseMessage::GetPipelineResponse))
    {
        const auto& answer = response.GetExtension(v1::GetPipelineResponseMessage::GetPipelineResponse);
        if (answer.has_pipeline() && manager_.take_pipeline(answer.pipeline()))
            refresh_graph(false);
    }
    else if (response.type() == v1::GET_CONNECTION_STATISTICS &&
             response.HasExtension(
                 v1::GetConnectionStatisticsResponseMessage::GetConnectionStatisticsResponse))
    {
        if (manager_.graph())
            manager_.update_connection_statistics(response.GetExtension(
                v1::GetConnectionStatisticsResponseMessage::GetConnectionStatisticsResponse));
    }
}

void Graph_builder_controller::on_current_system_changed(
    const std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>& system)
{
    // Cleared first, so a null system leaves no address of the previous one behind. The manager's
    // generation is left unchanged in that case.
    web_builder_address_.clear();
    if (!system)
        return;
    const auto reader = system->read();
    manager_.set_system_generation(system_generation(*reader));
    web_builder_address_ = edit_address(*reader);
}

keldo::pb::Control_message Graph_builder_controller::make_request(keldo::pb::Control_message_type type)
{
    auto message = std::make_shared<Reader_writer_safe<v1::MessageBase>>();
    // This write access ends on return, so send_pipeline_request can take its own to add the
    // pipeline.
    auto writer = message->write();
    writer->mutable_request()->set_id(next_request_id());
    writer->mutable_request()->set_type(type);
    return message;
}

void Graph_builder_controller::send_request(const keldo::pb::Control_message& request)
{
    control_request_pipe()->flow_model()->write(request);
}

void Graph_builder_controller::on_control_request(keldo::pb::Control_message_type type)
{
    util::guarded("Graph_builder_controller::on_control_request", [&] { send_request(make_request(type)); });
}

// Brings the pipeline up to date from the graph, copies it into the request and sends it. If any
// of these steps throws a std::exception, the failure text and then the exception are logged, and
// the caller is not told. Any type other than SET_PIPELINE is filled in as a persist request, so
// only those two types belong here.
void Graph_builder_controller::send_pipeline_request(keldo::pb::Control_message_type type,
                                                     const char* failure)
{
    const auto request = make_request(type);
    try
    {
        manager_.update_pipeline_from_graph();
        {
            // The inner block releases the write access before the request is sent, so whoever
            // receives it can read it at once.
            auto writer = request->write();
            auto* base = writer->mutable_request();
            auto* pipeline =
                type == v1::SET_PIPELINE
                    ? base->MutableExtension(v1::SetPipelineRequestMessage::SetPipelineRequest)
                          ->mutable_pipeline()
                    : base->MutableExtension(v1::PersistPipelineRequestMessage::PersistPipelineRequest)
                          ->mutable_pipeline();
            pipeline->CopyFrom(manager_.pipeline());
        }
        send_request(request);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Warning, failure);
        log::log_exception(log::Severity::Warning, e);
    }
}

// Returns false for REFRESH_GRAPH, which is carried out here from the manager without a request,
// and true for every other name that completes, including unknown ones, for which nothing is sent.
// A pipeline request that failed also gives true, because send_pipeline_request catches the error.
bool Graph_builder_controller::on_system_action_requested(std::string action)
{
    return util::guarded(
        "Graph_builder_controller::on_system_action_requested", true,
        [&]
        {
            if (action == "REFRESH_GRAPH")
            {
                refresh_graph(true);
                return false;
            }
            // Names are compared exactly; "PERSIST PIPELINE" is written with a space, unlike its
            // neighbours with underscores.
            if (action == "SET_PIPELINE")
                send_pipeline_request(v1::SET_PIPELINE,
                                      "Cannot send the pipeline. Please check if the graph is valid.");
            else if (action == "PERSIST PIPELINE")
                send_pipeline_request(v1::PERSIST_PIPELINE,
                                      "Cannot send the persistent pipeline. Is the graph valid?");
            else if (action == "START_PIPELINE")
                send_request(make_request(v1::START_PIPELINE));
            else if (action == "STOP_PIPELINE")
                send_request(make_request(v1::STOP_PIPELINE));
            else if (action == "START_RECORDING")
                send_request(make_request(v1::START_RECORDING));
            else if (action == "PAUSE_RECORDING")
                send_request(make_request(v1::PAUSE_RECORDING));
            else if (action == "STOP_RECORDING")
                send_request(make_request(v1::STOP_RECORDING));
            else if (action == "DISCOVER_DEVICES")
                send_request(make_request(v1::DISCOVER_DEVICES));
            return true;
        });
}

void Graph_builder_controller::on_new_component_requested(std::string component_id)
{
    util::guarded("Graph_builder_controller::on_new_component_requested",
                  [&]
                  {
                      // An id without a description emits nothing, so no node is placed for it.
                      if (const auto description = find_description(component_id))
                          emit new_node_requested(description);
                  });
}

void Graph_builder_controller::on_request_web_builder()
{
    util::guarded("Graph_builder_controller::on_request_web_builder",
                  [&]
                  {
                      const auto& graph = manager_.graph();
                      // Needs a graph, a selection and an address from the current system. Only
                      // the first selected vertex is used.
                      if (!graph || selection_.empty() || web_builder_address_.isEmpty())
                          return;
                      QUrl url;
                      {
                          // The read access ends with this block, so the graph is not locked while
                          // the browser is started or the warning is logged.
                          const auto reader = graph->read();
                          const auto& vertex = (*reader)[selection_.front()];
                          url = web_builder_url(web_builder_address_, vertex.name, vertex.component_key);
                      }
                      if (!url.isValid())
                      {
                          log::log_message(log::Severity::Warning,
                                           format("The web builder address '%s' is no http or https address; "
                                                  "nothing is opened.",
                                                  web_builder_address_.toStdString()));
                          return;
                      }
                      QDesktopServices::openUrl(url);
                  });
}

void Graph_builder_controller::on_selection_node_changed(
    std::vector<keldo::gui::gbu::graph::Vertex> vertex_list)
{
    util::guarded("Graph_builder_controller::on_selection_node_changed",
                  [&]
                  {
                      // Kept for on_request_web_builder as well. The descriptors index the graph
                      // directly, so they must belong to the manager's current graph.
                      selection_ = std::move(vertex_list);
                      Component_pairs result;
                      if (const auto& graph = manager_.graph())
                      {
                          const auto reader = graph->read();
                          for (const auto vertex : selection_)
                          {
                              const auto& record = (*reader)[vertex];
                              // Vertices without properties or without a known description are
                              // left out, so the result can be shorter than the selection. Each
                              // pair shares the vertex's property entries, so an edit made through
                              // it changes the vertex itself.
                              if (!record.properties)
                                  continue;
                              if (auto description = find_description(record.component_key))
                                  result.push_back({std::move(description), record.properties});
                          }
                      }
                      // Emitted after the reader is released, and also with an empty result, so
                      // that clearing the selection reaches the listeners too.
                      emit selection_component_description_changed(result);
                  });
}

void Graph_builder_controller::on_update_vertices_properties(std::vector<Vertex_property_change>& changes)
{
    util::guarded("Graph_builder_controller::on_update_vertices_properties",
                  [&]
                  {
                      Component_pairs result;
                      if (const auto graph = manager_.graph())
                      {
                          // Read access is enough: the property values live behind a shared
                          // pointer, and the graph's own records are not changed.
                          const auto reader = graph->read();
                          for (const auto& [vertex, key, value] : changes)
                          {
                              const auto& record = (*reader)[vertex];
                              // The exception ends the whole batch: changes already applied stay,
                              // while the clearing and the signal below are skipped.
                              if (!record.properties)
                                  throw Invalid_pointer();
                              auto description = find_description(record.component_key);
                              if (!description)
                                  continue;
                              for (const auto& [id, property] : *record.properties)
                                  if (id == key)
                                  {
                                      // Setting the value fires the property's change signal,
                                      // through which a property bound by
                                      // bind_component_definition also updates its definition.
                                      // Every applied change adds a pair, so two changes to one
                                      // vertex list it twice.
                                      property->set_value(value);
                                      result.push_back({description, record.properties});
                                  }
                          }
                      }
                      changes.clear();
                      emit component_description_updated(result);
                  });
}

bool Graph_builder_controller::on_graph_path_loaded(std::string path)
{
    return util::guarded("Graph_builder_controller::on_graph_path_loaded", false,
                         [&]
                         {
                             // A file that cannot be loaded ends here with false, before the graph
                             // is synchronized or announced.
                             if (!manager_.load_file(path))
                                 return false;
                             manager_.synchronize(true);
                             emit graph_created(manager_.graph());
                             return true;
                         });
}

bool Graph_builder_controller::on_graph_path_saved(std::string path)
{
    // Passes on save_file's answer and emits nothing, since saving gives listeners no new graph.
    return util::guarded("Graph_builder_controller::on_graph_path_saved", false,
                         [&] { return manager_.save_file(path); });
}

} // namespace keldo::gui::gbu::mgr
