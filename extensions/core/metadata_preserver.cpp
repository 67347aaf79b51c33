/*
 * Carries metadata around a processing chain that may lose or change it. An accepted input leaves
 * a metadata copy in the ring and goes out on "pre"; the chain's answer on "post" takes the oldest
 * copy, has it written into its container and leaves on "output", while an answer on "fail" just
 * discards the oldest copy. Pairing rests on order alone, so the chain has to give one answer per
 * message, in the order it received them. The ring is made in initialize and emptied in stop.
 */
#include "metadata_preserver.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/metadata_copy.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/prop/property_makers.h"

namespace keldo::xtn::core
{

namespace
{
const std::string queue_size_key = "queue_size_id";

std::shared_ptr<const cmp::msg::Base_type_safe_message>
safe_message(const cmp::Component::Input_message& message)
{
    return cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
}
} // namespace

const cmp::Component_info& Metadata_preserver_component::static_component_info()
{
    static const cmp::Component_info info(
        "keldo::xtn::core::Metadata_preserver",
        cmp::builtin::make_pipes({{"input", {"base_type_safe"}, "Input", "Input."},
                                  {"post", {"base_type_safe"}, "Post", "Post."},
                                  {"fail", {"base_type_safe"}, "Fail", "Fail."}}),
        cmp::builtin::make_pipes({{"output", {"base_type_safe"}, "Output", "Output."},
                                  {"pre", {"base_type_safe"}, "Pre", "Pre."}}),
        cmp::message_processing_policy::Exclusive, "Metadata Preserver",
        "Preserves original identifiers, coordinates, command and sensor metadata between pre and post pipes "
        "by "
        "overwriting them.",
        {}, std::string());
    return info;
}

Metadata_preserver_component::Metadata_preserver_component(const cmp::Property_id_to_value_map* values)
    : Component(values), throttle_(boost::posix_time::microseconds(4000000))
{
    add_property(queue_size_key,
                 cmp::prop::make_unsigned_property("Queue size", "Number of metadata messages to queue.", 1));
}

bool Metadata_preserver_component::initialize(const cmp::Component_context&)
{
    // The size is the number of messages that may be inside the chain at once. With the default of
    // 1, a second input is refused until the first has come back on "post" or "fail".
    ring_ = std::make_unique<Ring>(cmp::prop::read_unsigned(properties(), queue_size_key));
    return true;
}

bool Metadata_preserver_component::stop()
{
    // Copies left from this run would otherwise be paired with the answers of the next one. The
    // ring is null when stop comes without an earlier initialize.
    if (ring_)
        ring_->consume_all([](const Preserved_metadata&) {});
    return true;
}

bool Metadata_preserver_component::process_message_exclusive(const std::string& input_pipe_id,
                                                             const Input_message& message,
                                                             const cmp::Delivery_record&)
{
    if (!ring_)
        return false;
    if (input_pipe_id == "input")
        return on_input(message);
    if (input_pipe_id == "post")
        return on_post(message);
    if (input_pipe_id == "fail")
        return on_fail();
    return false;
}

// The callers share one throttle, set to 4,000,000 microseconds (4 seconds), so their different
// texts are limited together and not one by one.
void Metadata_preserver_component::log_throttled(const char* text)
{
    log::Log_record_header header(log::Severity::Error);
    log::apply_log_throttle(header, throttle_);
    log::log_message(header, make_log_message(text));
}

bool Metadata_preserver_component::on_input(const Input_message& message)
{
    const auto safe = safe_message(message);
    {
        const auto container = safe->get_base_type_safe()->read();
        // The copy is queued before the message is forwarded, because the answer may arrive as
        // soon as the chain has the message. A refused input is not forwarded either, which keeps
        // the ring and the chain in step.
        if (!ring_->push(cmp::msg::make_metadata_copy(*container)))
        {
            log_throttled("Metadata message queue is full, message is dropped.");
            return false;
        }
    }
    return forward("input", message, message, "pre");
}

bool Metadata_preserver_component::on_fail()
{
    log_error("Processing failed, metadata message is being dropped.");
    // Taking the oldest copy off keeps the later pairs right: with A and B in the chain, a failure
    // of A removes A's copy, and the next "post" gets B's.
    Preserved_metadata dropped;
    if (!ring_->pop(dropped))
        log_error("Processing failed received while no metadata message available.");
    return true;
}

bool Metadata_preserver_component::on_post(const Input_message& message)
{
    Preserved_metadata preserved;
    // This pop and the one in on_fail are both the consumer side of a single-consumer queue, so
    // the two must not run at the same time.
    if (!ring_->pop(preserved))
    {
        log_throttled("'Post' message received while no 'Pre' message available.");
        return false;
    }
    const cmp::msg::Own_container own(message);
    {
        const auto container = own.write();
        auto& target = *container;
        // Blocks are matched by position, so the counts have to agree, and this is tested before
        // the container is changed. The copy is already off the ring at this point: a result with
        // 2 blocks for an input with 3 is dropped together with its metadata, and the next result
        // still meets its own copy.
        if (target.data_size() != preserved->data_size())
        {
            log_throttled("Number of data blocks is not equal, message is dropped.");
            return false;
        }
        // MergeFrom adds to what is there, so clearing first turns the merges of coordinates and
        // commands into a replacement.
        target.clear_coordinates();
        target.clear_commands();
        target.set_sourceid(preserved->sourceid());
        target.mutable_coordinates()->MergeFrom(preserved->coordinates());
        target.mutable_commands()->MergeFrom(preserved->commands());
        // Sensors are not cleared beforehand: those the chain put in stay in front and the kept
        // ones follow, so 1 from the chain and 2 kept give 3.
        target.mutable_sensors()->MergeFrom(preserved->sensors());
        for (int k = 0; k < target.data_size(); ++k)
        {
            auto& block = *target.mutable_data(k);
            const auto& kept = preserved->data(k);
            block.clear_coordinates();
            *block.mutable_streamindices() = kept.streamindices();
            block.mutable_coordinates()->MergeFrom(kept.coordinates());
        }
    }
    return forward("post", message, own.message(), "output");
}

} // namespace keldo::xtn::core
