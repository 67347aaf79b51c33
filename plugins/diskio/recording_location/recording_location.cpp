// The Recording Location: names a root recording folder and the limits under
// which the file writers connected to it record; readers connected to it
// read from the same root. Nothing travels on its pipes.
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/diskio/recording_location_properties.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/sch/pipe_connection_check.h"
#include "keldo/util/rec/recording_location_guard.h"
#include "keldo/util/rec/recording_manager.h"

#include <memory>

namespace keldo::cmp::plg::diskio::recording_location
{
namespace
{
// Exclusive access to the component while an RPC changes a setting.
constexpr std::int32_t rpc_change_event = 3;
// The component takes no input messages.
constexpr std::int32_t no_input_processing = 2;
} // namespace

// Holds the recording settings and, while started with a writer connected, a guard on the root
// folder. The constructor publishes the settings and sets up the RPC handling, initialize reads
// them, and start passes them to the shared recording manager. stop, a new start and the
// destructor each release the guard.
class Recording_location final : public Plugin_component_implementation
{
  public:
    Recording_location(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
        records_.publish(*this, static_component_info().display_name().str());
        // The callback captures this, which is sound because the manager is a member and goes away
        // with the component.
        rpc_manager_ =
            make_recording_rpc_manager(static_component_info(), property_access(),
                                       [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
                                       {
                                           // Held until the callback returns, so the whole change
                                           // to the records is made under exclusive access.
                                           const auto access = lock_processing_exclusive(rpc_change_event);
                                           records_.set_from_rpc(property_access(), request, call);
                                       });
    }

    // Releases the guard before any member is destroyed, which also covers a component destroyed
    // without a stop.
    ~Recording_location() override { guard_.reset(); }

    static const Component_info& static_component_info()
    {
        // The type name comes from the same function that the File Reader uses to check its
        // connected peer, so both sides agree on it.
        static const Component_info info(
            recording_location_type_name(),
            {{"file_writer_input",
              Component_pipe(Message_type_set({"recording_location_write"}), "File Writer",
                             "Connect to a file writer that should write to this recording location.")}},
            {{"file_reader_output",
              Component_pipe(Message_type_set({"recording_location_read"}), "File Reader",
                             "Connect to a file reader that should read from this recording location.")}},
            no_input_processing, "Recording Location",
            "The Recording Location component manages disk space to which file writers can write and from "
            "which file readers can read.\n\n"
            "A recording location has a root directory. Inside this Root Recording Location, the component "
            "creates subdirectories called Recording Directories which contain the actual data files. The "
            "name "
            "of a Recording Directory reflects the time it was created.",
            {Component_keyword::file_system(), Component_keyword::rpc()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<path d="M2 6a1 1 0 0 1 1-1h6l2 2h9a1 1 0 0 1 1 1v2H7.5a1 1 0 0 0-.95.68L4 18.5V6zM4 19l3-8h16)"
            R"(l-3 8z" fill="none" stroke="#3c6e9f" stroke-width="1.5" stroke-linejoin="round"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        const std::string log_name = describe();
        const auto connections = sch::connection_information(context, log_name, true);
        if (!connections)
            return false;
        // Only the writer side is remembered, because start registers the root with the recording
        // manager for writers alone.
        writer_connected_ = sch::has_input_connection(
            *connections, prop::read_string(property_access(), "instance_id"), "file_writer_input");
        records_.read(property_access());
        return true;
    }

    bool start() override
    {
        // Drops a guard left from an earlier start before the limits are set again, so two guards
        // of this component never overlap.
        guard_.reset();
        // A location of readers only: the recording manager never learns of it.
        if (!writer_connected_)
            return true;
        auto manager = util::rec::Recording_manager::instance();
        const auto root = records_.root.value().value().path;
        const double fraction = records_.maximum_disk_usage_fraction.value().value();
        // The limits are set before the guard is created for the same root, and the disk usage
        // fraction goes to both calls from one variable so that they cannot differ.
        manager->set_limits(root, records_.maximum_size_per_writer.value().value().bytes,
                            records_.maximum_total_recording_size.value().value().bytes, fraction);
        const auto copy = records_.copy_directory.value().value().path;
        // An empty copy directory means that no copy is wanted, so nothing is registered for it.
        if (!copy.empty())
            manager->add_copy_directory(root, copy);
        guard_ = std::make_unique<util::rec::Recording_location_guard>(manager, root, fraction);
        return true;
    }

    bool stop() override
    {
        guard_.reset();
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        // The RPC manager is made in the constructor, so control messages can be handled before
        // initialize or start has run.
        rpc_manager_->process_control_message(message);
    }

  private:
    // Declared before the RPC manager and therefore destroyed after it, so the callback's target
    // outlives the manager that holds the callback.
    Recording_location_records records_;
    bool writer_connected_ = false;
    std::unique_ptr<msg::Rpc_manager> rpc_manager_;
    // Set only between start and stop, and only when a file writer is connected; otherwise null.
    std::unique_ptr<util::rec::Recording_location_guard> guard_;
};

} // namespace keldo::cmp::plg::diskio::recording_location

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::diskio::recording_location::Recording_location)
