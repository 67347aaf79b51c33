// The SHA-256 File Writer: records its input messages into .dat and .idx
// files and leaves the SHA-256 digest of each data file beside it.
#include "keldo/cmp/plg/diskio/base_type_writer_component.h"
#include "keldo/cmp/plg/plugin_export.h"

namespace keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256
{

// Differs from the plain File Writer in its template argument: the shared base is given the Sha256
// class as its hash and does both the recording and the hashing. This class keeps no state of its
// own, so a change to how files or digests are written belongs in the base and affects both
// writers.
class Base_type_writer_sha256 final : public Base_type_writer_component<ext::openssl::crypto::Sha256>
{
  public:
    // Passes the static description, since get_component_info cannot yet be dispatched to this
    // class while its base is being constructed.
    Base_type_writer_sha256(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Base_type_writer_component(callbacks, values, static_component_info())
    {
    }

    static const Component_info& static_component_info()
    {
        // The class name given here is a string of its own and must be kept in step by hand with
        // the namespace and class name if either is changed.
        static const Component_info info = make_writer_component_info(
            "keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256::Base_type_writer_sha256",
            "SHA-256 File Writer",
            "The SHA-256 File Writer stores the messages that it receives as specified by the connected "
            "Recording Location component.\n\n"
            "The SHA-256 File Writer adds a SHA-256 hash to the stored files. This hash can later be used to "
            "check the integrity of the data written.",
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<path d="M6 2h8l6 6v14H6z" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M14 2v6h6" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M10 12v8M14 12v8M8.5 14.5h7M8.5 17.5h7" fill="none" stroke="#2e8b57" )"
            R"(stroke-width="1.5"/><path d="M2 10h5M5 8l2 2-2 2" fill="none" stroke="#d2691e" )"
            R"(stroke-width="1.5"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }
};

} // namespace keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256::Base_type_writer_sha256)
