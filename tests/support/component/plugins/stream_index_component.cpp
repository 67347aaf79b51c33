// A fixture plugin with the shared "stream_index" property (default "1")
// whose RPC "set" hands a change of a configured value to the configurator
// that set it, through the host's property container configuration manager,
// as components with configurable properties do. RPC: "get_capabilities",
// "get" and "set".
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/log/logger.h"

#include <memory>

namespace keldo::test::plg
{

// Routes a "set" of the stream index through an Rpc_property_reclaimer, so that the configurator
// behind a value can be involved. The constructor registers the property and builds the RPC
// manager; initialize() creates the reclaimer from the manager found in the context. The two meet
// in the "set" handler, which passes on whatever reclaimer_ holds at that moment.
class Stream_index_component : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    Stream_index_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                           const keldo::cmp::Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          stream_index_(keldo::cmp::prop::stream_index_property_definition(std::string("1")))
    {
        keldo::cmp::plg::refuse_stored_values(values, static_component_info());
        add_property(stream_index_.id(), stream_index_.create_property());
        rpc_ = keldo::cmp::msg::make_property_rpc_manager(
            static_component_info(), property_access(),
            [this](const keldo::cmp::msg::Rpc_request& request, const keldo::cmp::msg::Rpc_call& call)
            { stream_index_.set_from_rpc(property_access(), request, call, reclaimer_.get()); });
    }

    static const keldo::cmp::Component_info& static_component_info()
    {
        static const keldo::cmp::Component_info info("keldo::test::plg::Stream_index_component", {}, {},
                                                     keldo::cmp::message_processing_policy::Concurrent,
                                                     "Stream index component",
                                                     "Holds a configurable stream index.", {}, "");
        return info;
    }
    const keldo::cmp::Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const keldo::cmp::Component_context& context) override
    {
        // Dropped first, so that a repeated initialize() that finds no manager does not go on with
        // the one from an earlier context.
        reclaimer_.reset();
        const auto manager =
            context.find_as<std::shared_ptr<keldo::cmp::Property_container_configuration_manager_safe>>(
                keldo::cmp::property_container_configuration_manager_safe_entry());
        // Two cases end here: the context has no such entry, or the entry holds an empty pointer.
        // The component still reports success and runs without a reclaimer.
        if (!manager || !*manager)
        {
            KELDO_LOG(Error, "Unable to access the property configuration manager.");
            return true;
        }
        reclaimer_ = std::make_unique<keldo::cmp::Rpc_property_reclaimer>(
            *manager,
            keldo::cmp::Property_container_entry{
                keldo::cmp::Property_container_identity(instance_id(), static_component_info().type_name()),
                dynamic_cast<keldo::cmp::Property_container*>(&property_access())});
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        rpc_->process_control_message(message);
    }

  private:
    // Members are destroyed in reverse order: rpc_ goes first, and with it the handler that uses
    // the other two.
    keldo::cmp::prop::Text_property_definition_record stream_index_;
    std::unique_ptr<keldo::cmp::Rpc_property_reclaimer> reclaimer_;
    std::unique_ptr<keldo::cmp::msg::Rpc_manager> rpc_;
};

} // namespace keldo::test::plg

KELDO_COMPONENT_PLUGIN(keldo::test::plg::Stream_index_component)
