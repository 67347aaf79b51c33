// The SDK's exception base and the exception classes of the service program.
#pragma once

#include "keldo/message_text.h"

#include <exception>
#include <string>
#include <utility>

// Plugins and extensions are built with hidden visibility; exception classes
// keep default visibility so that one library can catch what another throws.
#pragma GCC visibility push(default)

namespace keldo
{

// Base of every exception that the SDK throws: a category (the thrower's
// namespace), a message, and what() built once as "%s: %s" of the two.
class Exception : public std::exception
{
  public:
    Exception(std::string category, Message_text message);
    ~Exception() override;

    const char* what() const noexcept override { return what_text_.c_str(); }
    const std::string& category() const { return category_; }
    const Message_text& message() const { return message_; }

  private:
    std::string category_;
    Message_text message_;
    std::string what_text_;
};

} // namespace keldo

// A class with a fixed category and a fixed (literal) message.
#define KELDO_LITERAL_EXCEPTION(name, base, category, text)                                                  \
    class name : public base                                                                                 \
    {                                                                                                        \
      public:                                                                                                \
        name() : base(category, ::keldo::Message_text(text)) {}                                              \
                                                                                                             \
      protected:                                                                                             \
        name(std::string cat, ::keldo::Message_text message) : base(std::move(cat), std::move(message)) {}   \
    }

// A class with a fixed category whose message is given by the thrower or a subclass.
#define KELDO_OPEN_EXCEPTION(name, base, category)                                                           \
    class name : public base                                                                                 \
    {                                                                                                        \
      public:                                                                                                \
        explicit name(::keldo::Message_text message) : base(category, std::move(message)) {}                 \
                                                                                                             \
      protected:                                                                                             \
        name(std::string cat, ::keldo::Message_text message) : base(std::move(cat), std::move(message)) {}   \
    }

namespace keldo
{

KELDO_LITERAL_EXCEPTION(Invalid_pointer, Exception, "keldo", "Pointer is null.");

KELDO_OPEN_EXCEPTION(Bijection_exception, Exception, "keldo");
KELDO_LITERAL_EXCEPTION(First_already_present, Bijection_exception, "keldo", "First already present.");
KELDO_LITERAL_EXCEPTION(Second_already_present, Bijection_exception, "keldo", "Second already present.");

class Singleton_registered_twice : public Exception
{
  public:
    explicit Singleton_registered_twice(const std::string& type_name)
        : Exception("keldo", format("Singleton '%s' registered twice.", type_name))
    {
    }
};

KELDO_OPEN_EXCEPTION(Bad_cast, Exception, "keldo");
KELDO_LITERAL_EXCEPTION(Bad_cast_to, Bad_cast, "keldo", "Cast to failed.");
KELDO_LITERAL_EXCEPTION(Bad_down_cast, Bad_cast, "keldo", "Downcast failed.");

KELDO_OPEN_EXCEPTION(Enum_info_exception, Exception, "keldo");
class Bad_enum_storage_string : public Enum_info_exception
{
  public:
    explicit Bad_enum_storage_string(const std::string& storage_text)
        : Enum_info_exception("keldo", format("Unable to convert '%s' to enum value.", storage_text))
    {
    }
};

namespace util
{
KELDO_OPEN_EXCEPTION(Validation_exception, Exception, "keldo::util");
KELDO_OPEN_EXCEPTION(Filesystem_exception, Exception, "keldo::util");

namespace bus
{
class Invalid_receiver_node_id : public Exception
{
  public:
    explicit Invalid_receiver_node_id(unsigned long long node_id)
        : Exception("keldo::util::bus", format("The node ID \"%s\"is not associated with a receiver node.",
                                               std::to_string(node_id)))
    {
    }
};
} // namespace bus
} // namespace util

namespace cntr
{
KELDO_LITERAL_EXCEPTION(Map_insertion_failure, Exception, "keldo::cntr", "Map insertion failed.");
KELDO_LITERAL_EXCEPTION(Set_insertion_failure, Exception, "keldo::cntr", "Set insertion failed.");
KELDO_LITERAL_EXCEPTION(Map_erasure_failure, Exception, "keldo::cntr", "Map erasure failed.");
} // namespace cntr

namespace cmp
{
class Bad_property_value_storage_string : public Exception
{
  public:
    Bad_property_value_storage_string(const std::string& stored_text, const std::string& type_name)
        : Exception("keldo::cmp", format("\"%s\" is not a valid representation of a %s property value.",
                                         stored_text, type_name))
    {
    }
};

KELDO_LITERAL_EXCEPTION(Bad_property_type, Exception, "keldo::cmp", "Wrong property type.");
KELDO_LITERAL_EXCEPTION(Bad_property_value_type, Exception, "keldo::cmp", "Wrong property value type.");

class Bad_property_value : public Exception
{
  public:
    Bad_property_value() : Exception("keldo::cmp", Message_text("Property value is not valid.")) {}
    explicit Bad_property_value(const std::string& property_key)
        : Exception("keldo::cmp", format("The value of property '%s' is not valid.", property_key))
    {
    }
};

KELDO_LITERAL_EXCEPTION(Bad_property_value_list, Exception, "keldo::cmp",
                        "Property value list is not valid.");

class Component_construction_from_properties_not_supported : public Exception
{
  public:
    Component_construction_from_properties_not_supported(std::string category, const std::string& name,
                                                         const std::string& id)
        : Exception(
              std::move(category),
              format("Component '%s' with ID '%s' does not support construction from properties.", name, id))
    {
    }
};

KELDO_LITERAL_EXCEPTION(Bad_message_type_set, Exception, "keldo::cmp", "Message type set is not valid.");

class Message_not_found : public Exception
{
  public:
    explicit Message_not_found(const std::string& key)
        : Exception("keldo::cmp", format("No message found with key \"%s\".", key))
    {
    }
};

namespace prop::reflection
{
// A settings record refuses a value for one of its fields by name.
KELDO_LITERAL_EXCEPTION(Invalid_reflection, Exception, "keldo::cmp::prop::reflection",
                        "Value cannot be set on the refelcted type");
} // namespace prop::reflection

namespace pb
{
KELDO_LITERAL_EXCEPTION(Invalid_protobuf_property, Exception, "keldo::cmp::pb",
                        "Invalid keldo::pb::controlmessages::v1::Property.");
namespace man
{
KELDO_LITERAL_EXCEPTION(Invalid_pipeline_component_definition, Exception, "keldo::cmp::pb::man",
                        "Invalid keldo::pb::controlmessages::v1::PipelineComponentDefinition.");
} // namespace man
} // namespace pb
} // namespace cmp

namespace msg::controlmessages::v1
{
KELDO_LITERAL_EXCEPTION(Invalid_pipeline, Exception, "keldo::msg::controlmessages::v1",
                        "Invalid keldo::pb::controlmessages::v1::Pipeline.");
} // namespace msg::controlmessages::v1

} // namespace keldo

#pragma GCC visibility pop
