// A fixture plugin whose component overrides nothing but its description.
#include "keldo/cmp/plg/plugin_export.h"

namespace keldo::test::plg
{

// Declares a component with one input pipe for "any" message and no output, and leaves
// initializing, message handling and stopping to the base class.
class Plain_component : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    Plain_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                    const keldo::cmp::Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        // The description is a static function so that the constructor can pass it on here,
        // without going through the virtual get_component_info().
        keldo::cmp::plg::refuse_stored_values(values, static_component_info());
    }

    static const keldo::cmp::Component_info& static_component_info()
    {
        // Built at the first call; later calls return the same object.
        static const keldo::cmp::Component_info info(
            "keldo::test::plg::Plain_component",
            {{"input",
              keldo::cmp::Component_pipe(keldo::cmp::Message_type_set({"any"}), "Input", "Ignored.")}},
            {}, keldo::cmp::message_processing_policy::Concurrent, "Plain component", "Does nothing.", {},
            "");
        return info;
    }
    const keldo::cmp::Component_info& get_component_info() const override { return static_component_info(); }
};

} // namespace keldo::test::plg

KELDO_COMPONENT_PLUGIN(keldo::test::plg::Plain_component)
