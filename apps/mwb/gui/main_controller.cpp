/*
 * Turns the control messages of a connected system into changes of the shared GUI models and into
 * signals, and sends the user's edits of data content back as requests. Messages arrive through
 * pipes_ on the delivering thread; on_control_message copies out what it needs and posts the model
 * changes to the GUI thread, while status and view signals are emitted straight away. The
 * presentation settings are held apart from the data content model, so that a reset can put them
 * back.
 */
#include "main_controller.h"

#include "keldo/gui/cbr/component_browser_controller.h"
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/mdl/data_content_model.h"
#include "keldo/gui/mdl/discovered_systems_model.h"
#include "keldo/gui/mdl/notification_model.h"
#include "keldo/gui/scv/scene_viewer.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/prs/presentation_access.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <QMetaObject>

#include <vector>

namespace keldo::app::mwb::gui
{

namespace v1 = keldo::pb::controlmessages::v1;
namespace events = v1::events;
using keldo::gui::sys::Connection_status;

// The body runs once, at the first call, as the initialiser of a static. Qt must know these types
// before it can queue them as signal arguments to another thread, so the call has to precede the
// first such signal.
void register_meta_types()
{
    static const bool done = []
    {
        qRegisterMetaType<std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>>(
            "std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>");
        qRegisterMetaType<keldo::gui::sys::Connection_status>("keldo::gui::sys::Connection_status");
        qRegisterMetaType<keldo::gui::Module>("keldo::gui::Module");
        qRegisterMetaType<lyr::prs::Prs_layer_notifications>("keldo::lyr::prs::Prs_layer_notifications");
        qRegisterMetaType<std::shared_ptr<keldo::lyr::Presentation_access>>(
            "std::shared_ptr<keldo::lyr::Presentation_access>");
        qRegisterMetaType<boost::property_tree::ptree>("boost::property_tree::ptree");
        return true;
    }();
    (void)done;
}

// Members are set up in declaration order, so the models and module controllers exist when pipes_
// gets its callback, which reaches them through this. The browser and the graph builder are given
// the same component description model.
Main_controller::Main_controller()
    : component_description_model_(std::make_shared<keldo::gui::mdl::Component_description_model>()),
      discovered_systems_model_(std::make_shared<keldo::gui::mdl::Discovered_systems_model>()),
      notification_model_(std::make_shared<keldo::gui::mdl::Notification_model>()),
      data_content_model_(std::make_shared<keldo::gui::mdl::Data_content_model>()),
      component_browser_controller_(new keldo::gui::cbr::Component_browser_controller(this)),
      graph_builder_controller_(new keldo::gui::gbu::mgr::Graph_builder_controller(this)),
      scene_viewer_controller_(new keldo::gui::scv::Scene_viewer_controller(this)),
      pipes_("Main_controller",
             [this](const Control_message_handle& message) { on_control_message(message); })
{
    register_meta_types();

    connect(this, &Main_controller::system_changed, this, &Main_controller::on_system_changed);
    // Direct connections run in the order they were made: on a reset the graph builder and the
    // browser come first, then on_reset empties the models, then the scene viewer resets. Moving a
    // line changes which controllers still see the old models.
    connect(this, &Main_controller::reset, graph_builder_controller_,
            &keldo::gui::gbu::mgr::Graph_builder_controller::reset);
    connect(this, &Main_controller::reset, component_browser_controller_,
            &keldo::gui::cbr::Component_browser_controller::reset);
    connect(this, &Main_controller::reset, this, &Main_controller::on_reset);
    connect(this, &Main_controller::reset, scene_viewer_controller_,
            &keldo::gui::scv::Scene_viewer_controller::reset);
    connect(scene_viewer_controller_, &keldo::gui::scv::Scene_viewer_controller::module_visibility_changed,
            this, &Main_controller::on_module_visibility_changed);

    component_browser_controller_->set_component_description_model(component_description_model_);
    graph_builder_controller_->set_component_description_model(component_description_model_);

    connect(data_content_model_.get(), &keldo::gui::mdl::Data_content_model::persist, this,
            &Main_controller::on_persist);
}

// The pipes' callback captures this, so it is stopped here, while the members are still whole.
Main_controller::~Main_controller()
{
    // No message reaches a controller that is going.
    pipes_.stop();
}

std::map<keldo::gui::Module, keldo::gui::util::Module_controller*> Main_controller::module_controllers() const
{
    return {{keldo::gui::component_browser_module, component_browser_controller_},
            {keldo::gui::scene_viewer_module, scene_viewer_controller_},
            {keldo::gui::graph_builder_module, graph_builder_controller_}};
}

void Main_controller::set_presentation_settings(const Settings& settings)
{
    // This copy is the one that on_reset puts back once the model has been emptied.
    presentation_settings_ = settings;
    data_content_model_->add_presentation_settings(presentation_settings_);
}

// AutoConnection calls the function at once when already on this object's thread and queues it
// otherwise. Qt drops calls still queued when the object is destroyed, so the captured this is not
// used afterwards. As the function may run after the message is gone, it must own what it captures
// and hold no reference into the message.
template <typename F> void Main_controller::post(F function)
{
    QMetaObject::invokeMethod(this, std::move(function), Qt::AutoConnection);
}

// An answer is dealt with first, then the events; one message may carry both. Presence is tested
// before reading, because protobuf returns an empty default for an absent part: without the test,
// an answer with no catalog would replace the shown one by an empty one.
void Main_controller::on_control_message(const Control_message_handle& message)
{
    if (!message)
        return;
    // The reader stays in scope to the end, since base and the references taken from it point into
    // the message.
    const auto reader = message->read();
    const v1::MessageBase& base = *reader;
    if (base.has_response())
    {
        const auto& response = base.response();
        switch (response.type())
        {
        case v1::LIST_PIPELINE_COMPONENTS:
            if (response.HasExtension(
                    v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse))
            {
                const auto& list = response.GetExtension(
                    v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse);
                std::vector<v1::PipelineComponentPlugin> plugins(list.pipelinecomponentplugins().begin(),
                                                                 list.pipelinecomponentplugins().end());
                // One insertion, the descriptions taken: a list's icons may be
                // large and many, and this runs on the GUI thread.
                post(
                    [this, plugins = std::move(plugins)]() mutable
                    {
                        // The answer replaces the model's content, so the old descriptions go
                        // first; the graph is refreshed last, when the new ones are in.
                        component_description_model_->reset_model();
                        component_description_model_->add_descriptions(std::move(plugins));
                        graph_builder_controller_->refresh_graph(false);
                    });
            }
            break;
        case v1::GET_OUTPUT_CATALOG:
            if (response.HasExtension(v1::GetOutputCatalogResponseMessage::GetOutputCatalogResponse))
            {
                const auto& answer =
                    response.GetExtension(v1::GetOutputCatalogResponseMessage::GetOutputCatalogResponse);
                if (answer.has_catalog())
                    post([this, catalog = answer.catalog()]
                         { data_content_model_->set_output_catalog(catalog); });
            }
            break;
        case v1::GET_DATA_CONTENT:
            if (response.HasExtension(v1::GetDataContentResponseMessage::GetDataContentResponse))
            {
                const auto& answer =
                    response.GetExtension(v1::GetDataContentResponseMessage::GetDataContentResponse);
                std::vector<v1::DataContent> contents(answer.datacontent().begin(),
                                                      answer.datacontent().end());
                post(
                    [this, contents = std::move(contents)]
                    {
                        // No reset comes first: this answer adds or updates contents and does not
                        // replace them all.
                        for (const auto& content : contents)
                            data_content_model_->add_or_update_content(content);
                    });
            }
            break;
        case v1::GET_SYSTEM_CATALOG:
            if (response.HasExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse))
            {
                const auto& answer =
                    response.GetExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse);
                if (answer.has_catalog())
                    post([this, catalog = answer.catalog()]
                         { data_content_model_->set_system_catalog(catalog); });
            }
            break;
        default:
            break;
        }
    }

    for (const auto& event : base.events())
    {
        // The type decides between these two; the tests further down go by the sub-messages
        // present, so one event can trigger several of them.
        if (event.type() == events::SHUTTING_DOWN)
            emit show_view(QStringLiteral("shutting_down_warning"));
        else if (event.type() == events::COMPONENT_PROPERTIES_LOADED &&
                 event.has_componentpropertiesloadedevent())
            post(
                [this, loaded = event.componentpropertiesloadedevent()]
                {
                    // One event with a component and done false updates a description and no more;
                    // one with done true also refreshes the graph, after its own component is in.
                    // With 20 components and done set on the last, the graph is refreshed once,
                    // not 20 times.
                    if (loaded.has_component())
                        component_description_model_->add_or_update_description(loaded.component());
                    if (loaded.has_done() && loaded.done())
                        graph_builder_controller_->refresh_graph(false);
                });

        if (event.has_connectionstateevent())
        {
            // The status goes out together with the system last requested. A state not listed here
            // emits nothing.
            switch (event.connectionstateevent().connectionstate())
            {
            case events::ConnectionStateEventMessage::DISCONNECTED:
                emit connection_status_changed(Connection_status::Disconnected, current_system_);
                break;
            case events::ConnectionStateEventMessage::CONNECTING:
                emit connection_status_changed(Connection_status::Connecting, current_system_);
                break;
            case events::ConnectionStateEventMessage::CONNECTED:
                emit connection_status_changed(Connection_status::Connected, current_system_);
                break;
            case events::ConnectionStateEventMessage::LOST:
                // The value 3, which the main window reads as a lost connection.
                emit connection_status_changed(Connection_status::Disconnecting, current_system_);
                break;
            default:
                break;
            }
        }
        // Each system is posted by itself: an event with three systems queues three calls, which
        // run in the event's order.
        if (event.has_discoveredsystemevent())
            for (const auto& system : event.discoveredsystemevent().systems())
                post([this, system] { discovered_systems_model_->add_system(system); });
        if (event.has_logmessageevent() && event.logmessageevent().has_message())
            post([this, log = event.logmessageevent()] { notification_model_->add_notification(log); });
        if (event.has_discovereddeviceevent() && event.discovereddeviceevent().devices_size() > 0)
        {
            // One call for the event's devices: their new rows come in at once.
            const auto& found = event.discovereddeviceevent().devices();
            post([this, devices = std::vector<keldo::gui::mdl::Component_description_model::Device>(
                            found.begin(), found.end())]() mutable
                 { component_description_model_->add_discovered_devices(std::move(devices)); });
        }
    }
}

// Empties the component descriptions and the data contents; the discovered systems, the
// notifications and current_system_ are left alone.
void Main_controller::on_reset()
{
    component_description_model_->reset_model();
    data_content_model_->reset_model();
    data_content_model_->add_presentation_settings(presentation_settings_);
}

// Sends the edited rows as one request. With two edited contents and an edited settings row, the
// request carries the two contents, while the settings stay in the GUI: they are parsed, kept and
// announced by presentation_settings_changed.
void Main_controller::on_persist()
{
    v1::MessageBase message;
    auto* request = message.mutable_request();
    // Counted up before use, so the first request has the id 1.
    request->set_id(++request_counter_);
    request->set_type(v1::SET_DATA_CONTENT);
    auto* body = request->MutableExtension(v1::SetDataContentRequestMessage::SetDataContentRequest);

    const auto& entries = data_content_model_->entries();
    // The settings row is refreshed after the loop: that changes the entries.
    bool settings_applied = false;
    for (std::size_t row = 0; row < entries.size(); ++row)
    {
        const auto& entry = entries[row];
        if (!entry.editable || !entry.edited)
            continue;
        // A row with content goes to the system under its own id and type; a row without one may
        // be the settings row.
        if (entry.content)
        {
            auto* content = body->add_datacontent();
            content->set_id(entry.id);
            content->set_type(entry.content->type());
            content->set_data(entry.value.toStdString());
        }
        else if (data_content_model_->is_presentation_settings(static_cast<int>(row)))
        {
            // Parsed into a local, so that text which cannot be read leaves the kept settings as
            // they were.
            Settings parsed;
            std::string error;
            if (data_content_model_->read_presentation_settings(static_cast<int>(row), parsed, &error))
            {
                presentation_settings_ = std::move(parsed);
                settings_applied = true;
            }
            else
            {
                // The row keeps the user's text, still marked edited.
                KELDO_LOG(Warning, format("Presentation settings are not valid JSON: %s", error));
            }
        }
    }
    if (settings_applied)
    {
        emit presentation_settings_changed(presentation_settings_);
        data_content_model_->add_presentation_settings(presentation_settings_);
    }
    // Comes last, because the handle takes the message over by move.
    pipes_.control_request_pipe()->flow_model()->write(
        lyr::msg::sys::make_message_handle(std::move(message)));
}

// The system is stored before the signal, so that a listener asking for current_system, and the
// status signals that follow, already get the new one.
void Main_controller::on_services_connection_requested(System_handle system)
{
    current_system_ = system;
    emit services_connection_requested(system);
}

// Emits the two controllers' own signals for them. system_changed carries no system, so the one
// stored by on_services_connection_requested is passed on.
void Main_controller::on_system_changed()
{
    emit component_browser_controller_->current_system_changed(current_system_);
    emit graph_builder_controller_->current_system_changed(current_system_);
}

void Main_controller::on_module_visibility_changed(keldo::gui::Module module, bool visible)
{
    emit module_visibility_changed(module, visible);
}

// The receiver of show_view picks the view by this id, so both sides must use the same text.
void Main_controller::on_configuration_view_requested()
{
    emit show_view(QStringLiteral("configuration"));
}

} // namespace keldo::app::mwb::gui
