// The File Writer: records its input messages into .dat and .idx files.
#include "keldo/cmp/plg/diskio/base_type_writer_component.h"
#include "keldo/cmp/plg/plugin_export.h"

namespace keldo::cmp::plg::diskio::file_writer::base_type_writer
{

// Adds only a description and a type to the shared writer base, which does the recording. The
// std::nullptr_t argument fills the place where the SHA-256 writer names its hash class, so no
// digest is made here.
class Base_type_writer final : public Base_type_writer_component<std::nullptr_t>
{
  public:
    // The description comes from the static method because the base constructor runs before this
    // class exists as an object, when a virtual call would not reach its override.
    Base_type_writer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Base_type_writer_component(callbacks, values, static_component_info())
    {
    }

    static const Component_info& static_component_info()
    {
        // Built once, so the reference passed to the base class stays valid for the whole run.
        static const Component_info info = make_writer_component_info(
            "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer", "File Writer",
            "The File Writer stores the messages that it receives as specified by the connected Recording "
            "Location component.",
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<path d="M6 2h8l6 6v14H6z" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M14 2v6h6M9 13h8M9 16h8M9 19h5" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M2 10h5M5 8l2 2-2 2" fill="none" stroke="#d2691e" stroke-width="1.5"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }
};

} // namespace keldo::cmp::plg::diskio::file_writer::base_type_writer

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer)
