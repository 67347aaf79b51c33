// What travels through a pipe between components: a message with its type
// name, the instance id of its sender and its synchronization timestamp.
// Messages are shared read-only (shared pointers to const) once sent.
#pragma once

#include "keldo/exception.h"

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::cmp
{

// The type names of messages. "any" is reserved for message type sets that
// accept every type; no message has it.
namespace message_type
{
const std::string& any();
const std::string& base_type();
const std::string& base_type_safe();
const std::string& compound();
const std::string& empty();
} // namespace message_type

// A UTC time point in microseconds since 1970, taken from the system clock
// when made. Immutable: messages derived from one input share the object.
class Message_synchronization_timestamp
{
  public:
    Message_synchronization_timestamp();
    explicit Message_synchronization_timestamp(std::int64_t microseconds) : microseconds_(microseconds) {}

    std::int64_t microseconds() const { return microseconds_; }

    friend bool operator==(const Message_synchronization_timestamp& a,
                           const Message_synchronization_timestamp& b)
    {
        return a.microseconds_ == b.microseconds_;
    }
    friend bool operator!=(const Message_synchronization_timestamp& a,
                           const Message_synchronization_timestamp& b)
    {
        return !(a == b);
    }
    friend bool operator<(const Message_synchronization_timestamp& a,
                          const Message_synchronization_timestamp& b)
    {
        return a.microseconds_ < b.microseconds_;
    }

  private:
    std::int64_t microseconds_;
};

class Message
{
  public:
    // A fresh timestamp of the current time and an empty source id.
    Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    virtual ~Message();

    // The static type name of the concrete class.
    virtual const std::string& get_type() const = 0;

    const std::shared_ptr<const Message_synchronization_timestamp>& get_synchronization_timestamp() const
    {
        return synchronization_timestamp_;
    }
    // Used by the component base when it sends; a null timestamp throws keldo::Invalid_pointer.
    void set_synchronization_timestamp(std::shared_ptr<const Message_synchronization_timestamp> timestamp);

    // Stamps the message with the present time. The timestamp it was made
    // with is set anew in place while nobody else holds it, which spares a
    // sender an allocation per message; any other is replaced.
    void stamp_now();

    // The instance id of the sender; empty until the message is sent.
    const std::string& get_source_id() const { return source_id_; }
    void set_source_id(std::string source_id) { source_id_ = std::move(source_id); }

  private:
    std::shared_ptr<const Message_synchronization_timestamp> synchronization_timestamp_;
    std::string source_id_;
    // The timestamp made with the message, which only it may change.
    Message_synchronization_timestamp* own_timestamp_ = nullptr;
};

// The message as its concrete class, after a comparison of get_type(); a
// message of another class throws keldo::Bad_down_cast, a null one
// keldo::Invalid_pointer.
template <typename T> std::shared_ptr<const T> message_cast(const std::shared_ptr<const Message>& message)
{
    if (!message)
        throw Invalid_pointer();
    auto cast = std::dynamic_pointer_cast<const T>(message);
    if (!cast)
        throw Bad_down_cast();
    return cast;
}

} // namespace keldo::cmp
