/*
 * Answers three simple requests by writing the response into the request's own message and sending
 * that back through the node. The services list is built once from the options at construction and
 * copied into each answer, while a key pair is generated for every request.
 */
#include "keldo/lyr/msg/system_v2/easy_requests_node.h"

#include "keldo/cmp/system_services.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/util/rsa_key_pair.h"

namespace keldo::lyr::msg::system_v2::pimpl
{

namespace v1 = pb::controlmessages::v1;

namespace
{
v1::GetServicesResponseMessage prepare_services(const boost::program_options::variables_map& variables)
{
    // A service whose option is off gets no record, so with both off the list is empty and
    // GET_SERVICES still gets an answer.
    v1::GetServicesResponseMessage services;
    auto ssh = ssh_server_option();
    ssh.read(variables);
    if (ssh.value() == po::Enable_option::on)
    {
        auto endpoint = ssh_server_endpoint_option();
        endpoint.read(variables);
        // A record whose scheme is not "ssh" stays empty but is still listed.
        cmp::set_ssh_service(*services.add_services(), endpoint.value());
    }
    auto webbuilder = webbuilder_option();
    webbuilder.read(variables);
    if (webbuilder.value() == po::Enable_option::on)
    {
        auto endpoint = webbuilder_endpoint_option();
        endpoint.read(variables);
        auto* record = services.add_services();
        cmp::set_webbuilder_service(*record, endpoint.value(), false);
        // The edit service is nested in the web builder's own record, not listed beside it, and
        // uses the same endpoint.
        cmp::set_webbuilder_edit_service(*record->add_services(), endpoint.value(), false);
    }
    return services;
}

void answer_keypair(v1::ResponseBase& response)
{
    auto* body = response.MutableExtension(v1::GenerateKeypairResponseMessage::GenerateKeypairResponse);
    const auto pair = util::generate_rsa_key_pair();
    // A missing key or an empty PEM text leaves its field unset, so a client has to test for
    // presence.
    if (pair.first && !pair.first->pem.empty())
        body->set_publickey(pair.first->pem);
    if (pair.second && !pair.second->pem.empty())
        body->set_privatekey(pair.second->pem);
}
} // namespace

Easy_requests_node::Easy_requests_node(std::shared_ptr<sys::Service_bus> bus,
                                       const boost::program_options::variables_map& variables,
                                       std::string system_guid)
    : services_(prepare_services(variables)), system_guid_(std::move(system_guid))
{
    // Attached in the body, after the services list and the GUID are initialised, because handle
    // may be called as soon as the node is on the bus.
    node_.attach("EASY_REQUEST", std::move(bus),
                 {v1::GENERATE_KEYPAIR, v1::GET_SYSTEM_GUID, v1::GET_SERVICES},
                 [this](const sys::Message_ptr& message) { handle(message); });
}

Easy_requests_node::~Easy_requests_node()
{
    // The node is declared before the list and the GUID, so it is destroyed after them. Detaching
    // here takes it off the bus while the members that handle reads still exist.
    node_.detach();
}

void Easy_requests_node::handle(const sys::Message_ptr& message)
{
    if (message->is_response)
        return;
    {
        // The block ends the write access before the reply hands the message on.
        auto control = message->message->write();
        if (!pb::controlmessages::awaits_response(*control))
            return;
        const auto type = control->request().type();
        // Tested before make_response, so a request of another type leaves here without a response
        // added to it.
        if (type != v1::GENERATE_KEYPAIR && type != v1::GET_SYSTEM_GUID && type != v1::GET_SERVICES)
            return;
        auto& response = pb::controlmessages::make_response(*control);
        if (type == v1::GENERATE_KEYPAIR)
            answer_keypair(response);
        else if (type == v1::GET_SYSTEM_GUID)
            response.MutableExtension(v1::GetSystemGuidResponseMessage::GetSystemGuidResponse)
                ->set_guid(system_guid_);
        else
            *response.MutableExtension(v1::GetServicesResponseMessage::GetServicesResponse) = services_;
    }
    node_.reply(message);
}

} // namespace keldo::lyr::msg::system_v2::pimpl
