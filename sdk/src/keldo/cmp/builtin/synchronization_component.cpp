/*
 * Collects related messages until a compound message is complete, then sends that compound.
 * Initialize creates the Message_synchronizer from the two configured numbers, and each incoming
 * message is handed to it together with the id of its sender. Most of the state lives in that
 * object: this component only creates it, feeds it, clears it on stop and sends what it returns.
 */
#include "keldo/cmp/builtin/synchronization_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::builtin
{

namespace
{

const std::string input_key = "input";
const std::string output_key = "output";

const char* const synchronization_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="35.0891" height="36.0291" viewBox="0 0 35.0891 36.0291">)svg"
    R"svg(<title>Synchronization_component_blue</title>)svg"
    R"svg(<path fill="#1cb8e8" d="M4 0.5 H14.5 V3 H20.5 V0.5 H31.0891 A3.5 3.5 0 0 1 34.5891 4 V32.0291 A3.5 3.5 0 0 1 31.0891 35.5291 H20.5 V33 H14.5 V35.5291 H4 A3.5 3.5 0 0 1 0.5 32.0291 V4 A3.5 3.5 0 0 1 4 0.5 Z"/>)svg"
    R"svg(<circle fill="#414042" cx="17.5446" cy="18.0146" r="11.5"/>)svg"
    R"svg(<g fill="none" stroke="#1cb8e8" stroke-width="2" stroke-linecap="round">)svg"
    R"svg(<path d="M10.5 16.5 A7.2 7.2 0 0 1 23.8 14.2"/><path d="M24.6 19.5 A7.2 7.2 0 0 1 11.3 21.8"/></g>)svg"
    R"svg(<g fill="#1cb8e8"><path d="M21.2 11.6 L26.2 12.4 L24.4 17.0 Z"/><path d="M13.9 24.4 L8.9 23.6 L10.7 19.0 Z"/></g>)svg"
    R"svg(</svg>)svg";

} // namespace

const std::string& Synchronization_component::number_of_input_messages_key()
{
    // Created on the first call, so the key can also be used while static objects of other source
    // files are still being set up.
    static const std::string key = "number_of_input_messages";
    return key;
}

const std::string& Synchronization_component::capacity_key()
{
    static const std::string key = "compound_output_message_cache_capacity";
    return key;
}

Synchronization_component::Synchronization_component(const Property_id_to_value_map* values)
    : Other_component(values)
{
    refuse_stored_values(values, component_info());
    // The range begins at 2, since a compound made of a single message would have nothing to join.
    add_property(number_of_input_messages_key(),
                 prop::make_unsigned_property(
                     "Number Of Input Messages",
                     "The number of input messages to synchronize into a compound output message.", 2,
                     Property_value_range(Property_value(std::uint32_t{2}), std::nullopt, std::nullopt)));
    // This limits compounds still waiting for messages, not finished ones, which are sent as soon
    // as they are complete.
    add_property(
        capacity_key(),
        prop::make_unsigned_property(
            "Output Message Queue Capacity",
            "The maximum number of partly filled compound output messages that are queued, while waiting "
            "for the remaining input messages with a matching timestamp.",
            100, Property_value_range(Property_value(std::uint32_t{1}), std::nullopt, std::nullopt)));
}

Synchronization_component::~Synchronization_component() = default;

const Component_info& Synchronization_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::Synchronization_component",
        make_pipes({{input_key,
                     {"any"},
                     "Input",
                     "Messages from multiple components that require synchronization."}}),
        make_pipes({{output_key,
                     {"compound"},
                     "Output",
                     "The compound message consisting of the synchronized input messages."}}),
        1, "Synchronizer",
        "The Synchronizer places multiple input messages together and outputs them in a single compound "
        "message.\n\n"
        "The component synchronizes input messages based on their timestamps. When a message is\n"
        "received, it is stored in a queue until the remaining messages with a matching timestamp are "
        "found.\n\n"
        "Compound messages created by the Synchronizer can be decomposed by the Selector component.",
        {Component_keyword::control()}, synchronization_icon);
    return info;
}

bool Synchronization_component::initialize(const Component_context&)
{
    const std::uint32_t capacity = prop::read_unsigned(properties(), capacity_key());
    const std::uint32_t number = prop::read_unsigned(properties(), number_of_input_messages_key());
    // The number of messages comes first and the capacity second. Both have the same type, so
    // swapping them would still compile. A repeated initialize replaces the old synchronizer, and
    // whatever that one was still holding goes with it.
    synchronizer_ = std::make_unique<Message_synchronizer>(number, capacity);
    return true;
}

bool Synchronization_component::stop()
{
    // Partly filled compounds are thrown away so that messages from before the stop cannot be
    // joined with later ones. The synchronizer itself stays and can be used again by the next
    // start. The test covers a stop without an earlier initialize.
    if (synchronizer_)
        synchronizer_->clear();
    return true;
}

bool Synchronization_component::process_message_exclusive(const std::string& input_pipe_id,
                                                          const Input_message& message,
                                                          const Delivery_record& record)
{
    // Before initialize there is nowhere to store a message, so it is dropped and reported as
    // handled.
    if (!synchronizer_)
        return true;
    // The sender comes from the delivery record, not from the source id inside the message. With a
    // configured number of 3, the first two matching messages from different senders give null
    // here and the third gives the finished compound.
    std::shared_ptr<Compound_message> complete = synchronizer_->add_message(record.source_id, message);
    if (!complete)
        return true;
    // The compound is sent as derived from the message that completed it; the messages that
    // arrived earlier are not named as inputs.
    return send_derived(input_pipe_id, message, std::move(complete), output_key);
}

} // namespace keldo::cmp::builtin
