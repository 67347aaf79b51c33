/*
 * Translates between the browser's Qt signals and the service's control messages. A folder request
 * from the file system model or a changed location list becomes a numbered request written to the
 * control pipe; a listing response comes back through on_control_message and is emitted to the
 * model. Selections are answered locally: each id goes through the lookup signal, and the
 * descriptions found are emitted together. The constructor makes these connections after
 * registering the types that queued signals carry.
 */
#include "keldo/gui/cbr/component_browser_controller.h"

#include "keldo/gui/cmp/component_description_widget.h"
#include "keldo/gui/cmp/filtered_component_list_widget.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/lyr/msg/sys/message.h"

#include <QMetaType>
#include <QSequentialIterable>

#include <mutex>

namespace keldo::gui::cbr
{

namespace v1 = keldo::pb::controlmessages::v1;

void register_component_browser_types()
{
    // The flag is shared by all controllers and call_once lets concurrent callers wait, so the
    // registration is complete when any call returns.
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            // A queued connection copies its arguments, which Qt can do only for registered types.
            // String-based connections look them up by name, so these names must match the
            // spelling in the signal signatures.
            qRegisterMetaType<std::string>("std::string");
            // Also registers the converter to a sequential iterable.
            qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
            qRegisterMetaType<QListWidget*>("QListWidget*");
            qRegisterMetaType<v1::ListDirectoryContentsResponseMessage>(
                "keldo::pb::controlmessages::v1::ListDirectoryContentsResponseMessage");
            qRegisterMetaType<std::vector<std::shared_ptr<keldo::pb::Component_description_safe>>>(
                "std::vector<std::shared_ptr<keldo::pb::Component_description_safe>>");
            qRegisterMetaType<std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>>(
                "std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>");
        });
}

Component_browser_controller::Component_browser_controller(QObject* parent)
    : QObject(parent), Module_controller(0, "Component_browser_controller"),
      remote_file_system_model_(new mdl::Remote_file_system_model(this))
{
    // Comes before the connections below, so the types are known before a signal can be queued.
    register_component_browser_types();
    // The controller's own answer is connected first. Since Last_value keeps the last result, a
    // slot connected later in the default position replaces it, even with a null handle. The model
    // is read at each lookup, so it may be set or exchanged after construction.
    lookup_.connect(
        [this](const std::string& id) -> Description_handle
        { return description_model_ ? description_model_->find_description(id) : Description_handle(); });
    connect(this, &Component_browser_controller::list_directory_contents_response, remote_file_system_model_,
            &mdl::Remote_file_system_model::on_list_directory_contents_response);
    connect(remote_file_system_model_, &mdl::Remote_file_system_model::list_directory_contents_request, this,
            &Component_browser_controller::on_list_directory_contents_request);
    connect(this, &Component_browser_controller::reset, this, &Component_browser_controller::on_reset);
}

Component_browser_controller::~Component_browser_controller()
{
    // on_control_message emits through this object, so deliveries have to end while its members
    // still exist; the destructor body runs before they are destroyed.
    stop_control_messages();
}

void Component_browser_controller::on_new_presentation_access(std::shared_ptr<lyr::Presentation_access>) {}

void Component_browser_controller::on_presentation_layer_notification(lyr::prs::Prs_layer_notifications) {}

void Component_browser_controller::send(v1::MessageBase message)
{
    control_request_pipe()->flow_model()->write(lyr::msg::sys::make_message_handle(std::move(message)));
}

void Component_browser_controller::on_list_directory_contents_request(const std::string& path)
{
    util::guarded("Component_browser_controller::on_list_directory_contents_request",
                  [&]
                  {
                      v1::MessageBase message;
                      // Each request takes a fresh id from next_request_id, as the load request
                      // does too.
                      message.mutable_request()->set_id(next_request_id());
                      message.mutable_request()->set_type(v1::LIST_DIRECTORY_CONTENTS);
                      message.mutable_request()
                          ->MutableExtension(
                              v1::ListDirectoryContentsRequestMessage::ListDirectoryContentsRequest)
                          ->set_path(path);
                      send(std::move(message));
                  });
}

void Component_browser_controller::on_location_list_changed(QListWidget* location_list)
{
    util::guarded("Component_browser_controller::on_location_list_changed",
                  [&]
                  {
                      v1::MessageBase message;
                      message.mutable_request()->set_id(next_request_id());
                      message.mutable_request()->set_type(v1::LOAD_COMPONENTS);
                      auto* load = message.mutable_request()->MutableExtension(
                          v1::LoadComponentsRequestMessage::LoadComponentsRequest);
                      // A null or empty list still sends the request, only without paths. Items
                      // are added in row order, and duplicates are kept.
                      if (location_list != nullptr)
                          for (int i = 0; i < location_list->count(); ++i)
                              load->add_paths(location_list->item(i)->text().toStdString());
                      send(std::move(message));
                  });
}

void Component_browser_controller::on_control_message(const Control_message_handle& message)
{
    if (!message)
        return;
    // Holds a copy of the listing beyond the block, so the read access has ended before the signal
    // is emitted and no directly connected slot runs while it is held.
    std::optional<v1::ListDirectoryContentsResponseMessage> listing;
    {
        const auto control = message->read();
        // Other responses, and messages that are not responses, are ignored. The extension is
        // checked as well as the type because protobuf returns a default instance for one that is
        // absent, which would look like an empty listing.
        if (!control->has_response() || control->response().type() != v1::LIST_DIRECTORY_CONTENTS ||
            !control->response().HasExtension(
                v1::ListDirectoryContentsResponseMessage::ListDirectoryContentsResponse))
            return;
        listing = control->response().GetExtension(
            v1::ListDirectoryContentsResponseMessage::ListDirectoryContentsResponse);
    }
    // Emitted on the delivering thread; the model's slot runs on its own.
    emit list_directory_contents_response(*listing);
}

void Component_browser_controller::on_selection_component_id_changed(
    std::vector<std::string> component_id_selection)
{
    util::guarded("Component_browser_controller::on_selection_component_id_changed",
                  [&]
                  {
                      std::vector<Description_handle> descriptions;
                      for (const auto& id : component_id_selection)
                      {
                          // The result has two layers: the optional is empty when no slot is
                          // connected, and the handle inside is null when the last slot found
                          // nothing. Both cases skip the id, so three ids of which one is unknown
                          // give two descriptions, in the order of the selection.
                          const auto found = lookup_(id);
                          if (found && *found)
                              descriptions.push_back(*found);
                      }
                      // Emitted for an empty selection too, with an empty vector, so the receiver
                      // learns that nothing is selected.
                      emit selection_component_description_changed(descriptions);
                  });
}

void Component_browser_controller::on_reset()
{
    // Reached through the reset signal, which the constructor connects to this slot; callers emit
    // reset instead of touching the model themselves.
    util::guarded("Component_browser_controller::on_reset",
                  [&] { remote_file_system_model_->reset_model(); });
}

} // namespace keldo::gui::cbr
