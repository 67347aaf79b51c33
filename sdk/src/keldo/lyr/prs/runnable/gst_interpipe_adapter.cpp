#include "keldo/lyr/prs/runnable/gst_interpipe_adapter.h"

#include "keldo/exception.h"
#include "keldo/log/log_stream.h"
#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <iostream>
#include <vector>

namespace keldo::lyr::prs::runnable
{

namespace v1 = pb::controlmessages::v1;

namespace
{
constexpr int rpc_type = v1::REMOTE_PROCEDURE_CALL;
}

bool is_interpipe_entry(const Output_catalog_entry& entry)
{
    return entry.has_url() && entry.grabbers_size() == 1 &&
           entry.grabbers(0).type() == Gst_interpipe_adapter::component_type && entry.has_direction() &&
           entry.direction() == v1::OutputCatalogEntry::OUTGOING;
}

Gst_interpipe_adapter::Gst_interpipe_adapter(const std::shared_ptr<const Output_catalog_entry>& entry,
                                             std::shared_ptr<msg::Message_router> router)
    : router_(router), gate_(std::make_shared<lyr::msg::sys::Lifetime_gate>())
{
    if (!entry || !router)
        throw Invalid_pointer();
    entry_ = *entry;
    if (is_interpipe_entry(entry_))
    {
        auto tree = document()->write();
        add(*tree, Document_key::endpoint_url, entry_.url());
        add(*tree, Document_key::endpoint_name, entry_.name());
        add(*tree, Document_key::shared_memory_type, "gst-interpipe");
        add(*tree, Document_key::ids_shared_memory_adapter, "Gst_interpipe_adapter");
        if (entry_.grabbers(0).streamindices_size() > 0)
            add(*tree, Document_key::media_streamindex, entry_.grabbers(0).streamindices(0));
    }
    // The adapter is not shared yet: the gate, closed by the destructor,
    // keeps deliveries from reaching it once it goes.
    msg::Message_router::Slot slot([this, gate = gate_](const msg::Message_ptr& message)
                                   { gate->run([&] { on_message(message); }); });
    connection_ = router->connect(slot);
    try
    {
        router->register_name(connection_.id, entry_.name());
    }
    catch (const std::exception& e)
    {
        // Another receiver has the name already (an adapter of the same
        // endpoint made before a stop); answers then reach that one.
        KELDO_LOG_STREAM(Warning) << "Gst_interpipe_adapter::" << entry_.name() << ": " << e.what() << std::endl;
    }
}

Gst_interpipe_adapter::~Gst_interpipe_adapter()
{
    gate_->close();
    connection_.connection.disconnect();
}

std::set<std::string> Gst_interpipe_adapter::capabilities() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return capabilities_;
}

void Gst_interpipe_adapter::send_request(const char* method, bool with_sample_arguments)
{
    v1::MessageBase control;
    auto* request = control.mutable_request();
    request->set_id(1);
    request->set_type(v1::REMOTE_PROCEDURE_CALL);
    auto* rpc = request->MutableExtension(v1::RPCRequestMessage::RPCRequest);
    auto* call = rpc->add_requests();
    call->set_id(++requests_);
    call->set_method(method);
    if (with_sample_arguments)
    {
        call->add_args("Sample");
        call->add_args("document");
    }
    rpc->set_recipient(entry_.name());
    auto message =
        msg::make_message(msg::types::control, lyr::msg::sys::make_message_handle(std::move(control)));
    message->control_type = rpc_type;
    message->flag = traced_;
    if (const auto router = router_.lock())
        router->dispatch(message, connection_.id);
}

void Gst_interpipe_adapter::start()
{
    traced_ = traced(document());
    if (traced_)
        trace(document(), "Gst_interpipe_adapter");
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = true;
    state_ = asking_capabilities;
    if (traced_)
        KELDO_LOG_STREAM(Debug) << "Gst_interpipe_adapter::" << entry_.name() << std::endl;
    while (running_)
    {
        const int state = state_;
        lock.unlock();
        if (state == asking_capabilities)
        {
            if (traced_)
                KELDO_LOG_STREAM(Debug) << "Gst_interpipe_adapter::get_capabilities::" << entry_.name() << std::endl;
            send_request("get_capabilities", false);
        }
        else if (state == asking_sample)
        {
            if (traced_)
                KELDO_LOG_STREAM(Debug) << "Gst_interpipe_adapter::get_sample::" << entry_.name() << std::endl;
            send_request("get", true);
        }
        else if (state == done && traced_)
            KELDO_LOG_STREAM(Debug) << "Gst_interpipe_adapter::done::" << entry_.name() << std::endl;
        lock.lock();
        // A stop ends the wait, so that the runner's thread is free at once.
        wake_.wait_for(lock, resend_interval_, [&] { return !running_; });
    }
}

void Gst_interpipe_adapter::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
}

void Gst_interpipe_adapter::on_message(const msg::Message_ptr& message)
{
    if (!message->control_type || *message->control_type != rpc_type)
        return;
    const auto& control = msg::payload<msg::Control_message>(*message);
    if (!control)
        return;
    Document published;
    {
        const auto read = control->read();
        if (!read->has_response() || !read->response().HasExtension(v1::RPCResponseMessage::RPCResponse))
            return;
        const auto& responses = read->response().GetExtension(v1::RPCResponseMessage::RPCResponse);
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& response : responses.response())
        {
            if (state_ == asking_capabilities)
            {
                std::set<std::string> offered;
                for (const auto& definition : response.properties())
                    if (definition.name() == "Sample")
                        offered.insert(definition.validvalues().begin(), definition.validvalues().end());
                capabilities_ = std::move(offered);
                if (capabilities_.count("document"))
                    state_ = asking_sample;
            }
            else if (state_ == asking_sample)
            {
                std::vector<std::string> texts;
                for (const auto& property : response.propertyvalues())
                {
                    if (property.key() != "Sample")
                        continue;
                    KELDO_LOG_STREAM(Debug) << property.key() << " Sample" << std::endl
                              << property.values_size() << std::endl;
                    for (const auto& value : property.values())
                        if (value.has_stringvalue())
                            texts.push_back(value.stringvalue());
                }
                if (texts.empty())
                    continue;
                try
                {
                    auto child = child_from_json(document(), texts.front());
                    document() = child;
                    published = std::move(child);
                    state_ = done;
                }
                catch (const std::exception& e)
                {
                    KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
                }
            }
        }
    }
    if (published)
        if (const auto router = router_.lock())
            router->dispatch(msg::make_message(msg::types::document, published), connection_.id);
}

} // namespace keldo::lyr::prs::runnable
