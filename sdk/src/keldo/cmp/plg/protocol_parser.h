// A protocol parser: the component that translates between Keldo messages and
// the raw bytes of a protocol through a codec. Text data items arriving on
// "raw_in" are fed to the incoming handler, and every item it completes leaves
// on "kld_out" as a message of its own; the items of messages arriving on
// "kld_in" are encoded by the outgoing handler, and each that gives bytes
// leaves on "raw_out" as a message of its own. A side without a handler passes
// its messages over. The PTZ parser and the sensor parser are two codecs.
//
// A codec is a class with
//   Item, Handler      what the handlers decode and encode, and their base:
//                      Handler::Emit_callback takes an Item&, encode(const
//                      Item&) gives a std::vector<char> (empty: nothing to
//                      send), decode(const char*, std::size_t) emits.
//   Properties         the protocol properties, a property group:
//                      create_properties(Property_owner&) const; a member
//                      `properties` of this type.
//   text, icon()       the component's names (a Protocol_parser_text) and
//                      picture (static).
//   read(properties)   takes the properties' values at initialize.
//   make_handler(side, emit, warn)
//                      the handler of a side (null for none); warn logs a
//                      warning in the component's name.
//   for_each_outgoing(container, encode)
//                      calls encode with every item of a "kld_in" message.
//   decoded_container(source id, item), raw_container(source id, bytes)
//                      the messages sent on "kld_out" and "raw_out" (static).
#pragma once

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg
{

// Logs one warning in the component's name.
using Protocol_parser_warning = std::function<void(const std::string& text)>;

enum class Protocol_side
{
    incoming,
    outgoing,
};

struct Protocol_parser_text
{
    const char* type_name;
    const char* display_name;
    const char* description;
};

template <typename Codec> class Protocol_parser final : public Plugin_component_implementation
{
  public:
    using Item = typename Codec::Item;
    using Handler = typename Codec::Handler;

    Protocol_parser(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<typename Codec::Properties>(
            [&] { codec_.properties.create_properties(*this); });
    }

    ~Protocol_parser() override
    {
        outgoing_.reset();
        incoming_.reset();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            Codec::text.type_name,
            builtin::make_pipes(
                {{"kld_in", {message_type::base_type_safe()}, "Keldo-Input", "Keldo encoded ASCII messages."},
                 {"raw_in", {message_type::base_type_safe()}, "Raw-Input", "Raw messages."}}),
            builtin::make_pipes(
                {{"kld_out",
                  {message_type::base_type_safe()},
                  "Keldo-Output",
                  "Keldo encoded ASCII messages."},
                 {"raw_out", {message_type::base_type_safe()}, "Raw-Output", "Raw messages."}}),
            message_processing_policy::Exclusive, Codec::text.display_name, Codec::text.description,
            {Component_keyword::ptz()}, Codec::icon());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        instance_id_ = prop::read_string(property_access(), "instance_id");
        branch_.read_value(property_access());
        codec_.read(property_access());
        const typename Handler::Emit_callback emit = [this](Item& item)
        { send(Codec::decoded_container(instance_id_, item), "kld_out"); };
        const Protocol_parser_warning warn = [this](const std::string& text)
        { KELDO_LOG(Warning, make_log_message(text)); };
        incoming_ = codec_.make_handler(Protocol_side::incoming, emit, warn);
        outgoing_ = codec_.make_handler(Protocol_side::outgoing, emit, warn);
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        if (input_pipe_id == "raw_in")
            raw_input(message);
        else
            item_input(message);
        return true;
    }

  private:
    // Every TEXT data item with a buffer goes to the incoming handler.
    void raw_input(const Input_message& message)
    {
        if (!incoming_)
            return;
        const auto container =
            message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        builtin::for_each_text_item(*container, [&](const std::string& bytes)
                                    { incoming_->decode(bytes.data(), bytes.size()); });
    }

    void item_input(const Input_message& message)
    {
        if (!outgoing_)
            return;
        const auto container =
            message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        codec_.for_each_outgoing(*container,
                                 [&](const Item& item)
                                 {
                                     const auto bytes = outgoing_->encode(item);
                                     if (!bytes.empty())
                                         send(Codec::raw_container(instance_id_, bytes), "raw_out");
                                 });
    }

    void send(std::shared_ptr<keldo::pb::container::v1::BaseType> container,
              const std::string& output_pipe_id)
    {
        send_output_message(std::make_unique<msg::Base_type_safe_message>(
                                std::make_shared<msg::Base_type_safe>(std::move(container))),
                            output_pipe_id);
    }

    std::string instance_id_;
    prop::Unsigned_property_definition_record branch_;
    Codec codec_;
    std::shared_ptr<Handler> incoming_;
    std::shared_ptr<Handler> outgoing_;
};

} // namespace keldo::cmp::plg
