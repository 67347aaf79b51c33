/*
 * Relays control messages between four pipes and joins two System V1 answers into one. The pipes'
 * readers call the two handlers, which forward nothing until enabled_ is set. A component list
 * that carries its extension is normalised, stored in components_ and not forwarded; a grabber
 * request goes out in its place. When a grabber list arrives after that, a copy of components_
 * with the grabbers appended goes to control_pipe_, followed by the grabber list itself.
 */
#include "keldo/lyr/prs/control_message_v1_v2_layer.h"

#include "keldo/cmp/pb/system_v1_conversions.h"

#include <exception>
#include <type_traits>
#include <utility>

namespace keldo::lyr::prs
{

namespace v1 = pb::controlmessages::v1;

namespace
{

// The extension's body when the response carries it; a lookup that throws
// counts as absent.
template <typename Extension> auto* find_extension(v1::ResponseBase& response, const Extension& extension)
{
    using Body = std::remove_pointer_t<decltype(response.MutableExtension(extension))>;
    try
    {
        // MutableExtension() creates an extension that is missing, so HasExtension() has to be
        // asked first.
        if (response.HasExtension(extension))
            return response.MutableExtension(extension);
    }
    catch (const std::exception&)
    {
    }
    // The cast gives both return statements the same pointer type, which the deduced auto* needs.
    return static_cast<Body*>(nullptr);
}

} // namespace

Control_message_v1_v2_layer::Control_message_v1_v2_layer()
    : control_pipe_v1_(std::make_shared<Control_pipe>("control_pipe_v1", contracts::in_direction)),
      control_request_v1_pipe_(
          std::make_shared<Control_pipe>("control_request_v1_pipe", contracts::out_direction)),
      control_request_pipe_(std::make_shared<Control_pipe>("control_request_pipe", contracts::in_direction)),
      control_pipe_(std::make_shared<Control_pipe>("control_pipe", contracts::out_direction)),
      pipes_("Control_message_v1_v2_layer")
{
    for (const auto& pipe :
         {control_pipe_v1_, control_request_v1_pipe_, control_request_pipe_, control_pipe_})
        pipes_.add_shared_pipe(pipe, Pipe_container::both_directions);
    // Both readers capture this, so the layer must stay alive for as long as its pipes can
    // deliver.
    control_pipe_v1_->flow_model()->set_reader([this](const lyr::msg::sys::Message_handle& message)
                                               { on_control_message_v1(message); });
    control_request_pipe_->flow_model()->set_reader([this](const lyr::msg::sys::Message_handle& message)
                                                    { on_control_request(message); });
}

void Control_message_v1_v2_layer::on_control_request(const lyr::msg::sys::Message_handle& message)
{
    if (enabled_)
        control_request_v1_pipe_->flow_model()->write(message);
}

void Control_message_v1_v2_layer::on_control_message_v1(const lyr::msg::sys::Message_handle& message)
{
    if (!enabled_ || !message)
        return;
    lyr::msg::sys::Message_handle merged;
    bool held_back = false;
    {
        // Write access is needed because the components are normalised in place. The enclosing
        // block ends it before the message is stored or passed on.
        auto received = message->write();
        if (received->has_response())
        {
            auto& response = *received->mutable_response();
            if (response.type() == v1::LIST_PIPELINE_COMPONENTS)
            {
                if (auto* list = find_extension(
                        response, v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse))
                {
                    for (auto& component : *list->mutable_pipelinecomponentplugins())
                        cmp::pb::normalise_system_v1_component(component);
                    // Set only when the extension was found; a component list without it is
                    // forwarded unchanged.
                    held_back = true;
                }
            }
            else if (response.type() == v1::LIST_GRABBER_PLUGINS && components_)
            {
                // The grabbers go into a copy of the list as it came, so that a
                // second grabber list without a new component list shows each
                // grabber once.
                auto copy = std::make_shared<v1::MessageBase>(*components_->read());
                auto* grabbers = find_extension(
                    response, v1::ListGrabberPluginsResponseMessage::ListGrabberPluginsResponse);
                // Without the grabber extension, or without a response in the copy, list stays
                // null and the copy goes out with no grabbers added.
                v1::ListPipelineComponentsResponseMessage* list =
                    grabbers && copy->has_response()
                        ? find_extension(
                              *copy->mutable_response(),
                              v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse)
                        : nullptr;
                // With 3 cached components and 2 grabbers the copy ends up with 5, while the cache
                // still holds 3 for the next grabber list.
                if (list)
                    for (const auto& grabber : grabbers->grabberplugins())
                        cmp::pb::make_grabber_component_description(grabber,
                                                                    *list->add_pipelinecomponentplugins());
                merged = lyr::msg::sys::make_message_handle(std::move(copy));
            }
        }
    }
    if (held_back)
    {
        // The grabber answer is recognised by its type alone and its id is not compared, so any
        // later grabber list triggers the merge, whoever asked for it.
        components_ = message;
        v1::MessageBase request;
        request.mutable_request()->set_id(++request_counter_);
        request.mutable_request()->set_type(v1::LIST_GRABBER_PLUGINS);
        control_request_v1_pipe_->flow_model()->write(lyr::msg::sys::make_message_handle(std::move(request)));
        return;
    }
    // The joined list has to go out before the grabber list. merged is empty for other messages
    // and for a grabber list that comes before any component list was stored.
    if (merged)
        control_pipe_->flow_model()->write(merged);
    control_pipe_->flow_model()->write(message);
}

} // namespace keldo::lyr::prs
