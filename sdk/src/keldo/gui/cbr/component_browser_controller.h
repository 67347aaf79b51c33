// The component browser's module controller: asks the connected service for
// folder listings of its machine (LIST_DIRECTORY_CONTENTS) and to load
// components from chosen locations (LOAD_COMPONENTS), and answers the
// browser's questions about the selected component types.
#pragma once

#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/mdl/remote_file_system_model.h"
#include "keldo/gui/util/discovered_system_safe.h"
#include "keldo/gui/util/module_controller.h"

#include <boost/signals2/signal.hpp>

#include <QListWidget>
#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::gui::cbr
{

// The last connected slot's answer.
template <typename T> struct Last_value
{
    using result_type = std::optional<T>;
    template <typename It> result_type operator()(It first, It last) const
    {
        result_type result;
        for (; first != last; ++first)
            result = *first;
        return result;
    }
};

class Component_browser_controller : public QObject, public util::Module_controller
{
    Q_OBJECT

  public:
    using Description_handle = std::shared_ptr<keldo::pb::Component_description_safe>;
    using Lookup_signal =
        boost::signals2::signal<Description_handle(const std::string&), Last_value<Description_handle>>;

    explicit Component_browser_controller(QObject* parent = nullptr);
    ~Component_browser_controller() override;

    void set_component_description_model(std::shared_ptr<mdl::Component_description_model> model)
    {
        description_model_ = std::move(model);
    }
    const std::shared_ptr<mdl::Component_description_model>& component_description_model() const
    {
        return description_model_;
    }
    mdl::Remote_file_system_model* remote_file_system_model() const { return remote_file_system_model_; }
    Lookup_signal& lookup_signal() { return lookup_; }

    bool connects_on_visibility() const override { return false; }
    // Presentation accesses and presentation-layer notifications are not used here.
    void on_new_presentation_access(std::shared_ptr<lyr::Presentation_access> access) override;
    void on_presentation_layer_notification(lyr::prs::Prs_layer_notifications notification) override;
    void on_control_message(const Control_message_handle& message) override;

  signals:
    void selection_component_description_changed(
        const std::vector<std::shared_ptr<keldo::pb::Component_description_safe>>& descriptions);
    void list_directory_contents_response(
        const keldo::pb::controlmessages::v1::ListDirectoryContentsResponseMessage& message);
    void current_system_changed(
        std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>& _current_system);
    void reset();

  public slots:
    void on_list_directory_contents_request(const std::string& path);
    void on_selection_component_id_changed(std::vector<std::string> component_id_selection);
    void on_location_list_changed(QListWidget* location_list);
    void on_reset();

  private:
    void send(keldo::pb::controlmessages::v1::MessageBase message);

    std::shared_ptr<mdl::Component_description_model> description_model_;
    mdl::Remote_file_system_model* remote_file_system_model_;
    Lookup_signal lookup_;
};

// The meta-types that the browser's queued signals carry; safe to call
// more than once.
void register_component_browser_types();

} // namespace keldo::gui::cbr
