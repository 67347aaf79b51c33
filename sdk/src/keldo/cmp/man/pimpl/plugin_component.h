// The host's component for a component of a plugin library: it forwards the
// component operations to the plugin's implementation and keeps the library
// loaded for as long as it lives.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/cmp/start_confirmation.h"
#include "keldo/ext/bst/dll/plugin_object_deleter.h"

#include <memory>

namespace keldo::cmp::man::pimpl
{

class Plugin_component : public Component, public Start_confirmation
{
  public:
    // A null library or a null implementation throws keldo::Invalid_pointer;
    // the exception of the plugin's constructor passes on.
    Plugin_component(ext::bst::dll::Shared_library library, const Property_id_to_value_map* values);
    // Deletes the implementation while the library is still loaded.
    ~Plugin_component() override;

    const Component_info& get_component_info() const override { return info_; }
    void pipeline_started() override;
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override;
    // The implementation's answer when it confirms its starts; true otherwise.
    bool confirm_start() override;

  protected:
    bool initialize(const Component_context& context) override;
    Blocking_runnables create_blocking_runnables(const Component_context& context) override;
    bool start() override;
    bool stop() override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    struct Host_functions;

    // Declared first so that it goes last.
    ext::bst::dll::Shared_library library_;
    Component_info info_;
    std::unique_ptr<plg::Plugin_component_implementation> implementation_;
};

// The creation function of one plugin type.
class Create_plugin_component
{
  public:
    explicit Create_plugin_component(ext::bst::dll::Shared_library library) : library_(std::move(library)) {}

    std::shared_ptr<Component> operator()(const Property_id_to_value_map* values) const;

  private:
    ext::bst::dll::Shared_library library_;
};

} // namespace keldo::cmp::man::pimpl
