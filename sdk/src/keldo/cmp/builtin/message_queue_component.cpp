/*
 * Buffers messages from the data input and sends the oldest one out each time a control message
 * carries a non-zero value. process_message_exclusive splits the traffic by pipe: data messages go
 * into queue_, while control messages pass through triggers and, if they qualify, lead to release.
 * The settings are registered as properties in the constructor and reach the members in
 * initialize. start empties the queue, so messages left from an earlier run are not released in
 * the next one.
 */
#include "keldo/cmp/builtin/message_queue_component.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/builtin/control_data_inputs.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::builtin
{

namespace
{

const char* const message_queue_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="35.0891" height="36.0291" viewBox="0 0 35.0891 36.0291">)svg"
    R"svg(<path fill="#ffffff" d="M9 9 H12.5 V24 H9 Z M15.8 9 H19.3 V24 H15.8 Z M22.6 9 H26.1 V24 H22.6 Z )svg"
    R"svg(M6 20 H7.6 V25.6 H27.5 V20 H29.1 V27.2 H6 Z M1 14.5 L4.6 16.5 L1 18.5 Z M30.5 14.5 L34.1 16.5 L30.5 18.5 Z"/>)svg"
    R"svg(</svg>)svg";

} // namespace

// The constructor registers each property under its key and initialize reads it back with the same
// key. The retain key has no "_id" ending, unlike the other two.
const std::string Message_queue_component::queue_size_key = "queue_size_id";
const std::string Message_queue_component::element_index_key = "element_index_id";
const std::string Message_queue_component::retain_last_message_key = "retain_last_message";

Message_queue_component::Message_queue_component(const Property_id_to_value_map* values)
    : Other_component(values)
{
    refuse_stored_values(values, component_info());
    // The members' own initial values serve as the property defaults. The lower bound of 1
    // matters: with a size of 0 the trimming loop would discard each message right after it was
    // pushed.
    add_property(queue_size_key,
                 prop::make_unsigned_property(
                     "Size", "The maximum number of messages to store in the queue.", queue_size_,
                     Property_value_range(Property_value(std::uint32_t{1}), std::nullopt, std::nullopt)));
    add_property(element_index_key, make_control_element_index_property(element_index_));
    add_property(retain_last_message_key,
                 prop::make_bool_property(
                     "Retain last message",
                     "Don't pop the last message from the queue, but keep it until a new one comes in",
                     retain_last_message_));
}

Message_queue_component::~Message_queue_component() = default;

const Component_info& Message_queue_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Message_queue_component",
        control_data_input_pipes(
            "Input message with the sensor value that pops the front of the queue and outputs it.",
            "The input message that will be pushed to the queue."),
        control_data_output_pipes("The message from the 'Data' that has been popped from the front of the queue."),
        1, "Message Queue",
        "The Message Queue can store incoming messages and output the front of the queue on a incoming "
        "control "
        "message.\n\n"
        "The Message Queue has two input pipes.\n"
        "The \u2018Control\u2019 input pipe is used to determine whether to pop the front of the queue.\n"
        "The input should be a sensor type message containing a numeric value. If this value is not 0, the "
        "queue "
        "will pop the message at the front of the queue and send it on the output pipe.\n"
        "The \u2018Data\u2019 input pipe is for the message that will be pushed to the queue. If the maximum "
        "size of "
        "the queue is exceeded the front of the queue is popped and discarded.",
        {Component_keyword::control()}, message_queue_icon);
    return info;
}

bool Message_queue_component::initialize(const Component_context&)
{
    queue_size_ = prop::read_unsigned(properties(), queue_size_key);
    element_index_ = prop::read_unsigned(properties(), element_index_key);
    retain_last_message_ = prop::read_bool(properties(), retain_last_message_key);
    return true;
}

bool Message_queue_component::start()
{
    queue_.clear();
    return true;
}

// Any pipe other than the control pipe counts as data. A control message that does not trigger, or
// that finds the queue empty, is still handled successfully and changes nothing.
bool Message_queue_component::process_message_exclusive(const std::string& input_pipe_id,
                                                        const Input_message& message, const Delivery_record&)
{
    if (input_pipe_id != control_pipe_key)
    {
        // Pushing comes before trimming, so the newest message stays and the oldest goes. With a
        // size of 2, pushing A, B and C leaves B and C.
        queue_.push_back(message);
        while (queue_.size() > queue_size_)
            queue_.pop_front();
        return true;
    }
    if (!triggers(message) || queue_.empty())
        return true;
    return release();
}

// The type is checked before the cast, so a control message of another type simply does not
// trigger. The same holds when the container has no typed sensor.
bool Message_queue_component::triggers(const Input_message& message) const
{
    if (message->get_type() != message_type::base_type_safe())
        return false;
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    const auto container = safe->get_base_type_safe()->read();
    const pbc::sensors::Sensor* sensor = first_typed_sensor(*container);
    return sensor && numeric_value_is_non_zero(*sensor, element_index_);
}

bool Message_queue_component::release()
{
    const Input_message front = queue_.front();
    // Named as arriving on the data input, which takes every message type, so
    // that a queued message of any kind leaves instead of being lost.
    const bool result = forward(data_pipe_key, front, front, output_pipe_key);
    // The front leaves whether or not forward succeeded. With retaining on and A, B queued, the
    // first trigger sends A and drops it, the second sends B and keeps it as the only entry, and a
    // third sends B again.
    if (!retain_last_message_ || queue_.size() != 1)
        queue_.pop_front();
    return result;
}

} // namespace keldo::cmp::builtin
