#include "control_runnable.h"
#include "rpc_message_scope.h"

#include "keldo/cmp/property.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/pb/protobuf_extensions.h"
#include "keldo/xtn/capability_names.h"

#include <filesystem>

namespace keldo::xtn::control
{

namespace
{

namespace pbc = keldo::pb::controlmessages::v1;
namespace fs = std::filesystem;

constexpr int reply_timeout_ms = 10000;
constexpr int settle_time_ms = 250;

void log_warning(const std::string& text)
{
    KELDO_LOG(Warning, log::join_with_colon("Control_runnable", text));
}

} // namespace

const std::string& pipeline_action_property_id()
{
    static const std::string id = "pipeline_action";
    return id;
}
const std::string& set_pipeline_property_id()
{
    static const std::string id = "set_pipeline";
    return id;
}
const std::string& get_pipeline_property_id()
{
    static const std::string id = "get_pipeline";
    return id;
}
const std::string& files_property_id()
{
    static const std::string id = "files";
    return id;
}
const std::string& action_property_id()
{
    static const std::string id = "action";
    return id;
}

cmp::Property_value_list make_text_choices(const std::vector<std::string>& texts)
{
    cmp::Property_value_list choices;
    for (const std::string& text : texts)
        choices.add(cmp::Property_value(text), Message_text(text, false), Message_text(text, false));
    return choices;
}

cmp::Property_value_list make_pipeline_choices(const std::vector<std::string>& paths)
{
    if (paths.empty())
        throw cmp::Bad_property_value_list();
    cmp::Property_value_list choices;
    for (const std::string& path : paths)
        choices.add(cmp::Property_value(path), Message_text(fs::path(path).stem().string(), false),
                    Message_text(path, false));
    return choices;
}

std::unique_ptr<cmp::Property> make_enumeration_property(Message_text display_name, Message_text description,
                                                         cmp::Property_value_list choices)
{
    if (choices.empty())
        throw cmp::Bad_property_value_list();
    cmp::Property_value first = choices.entries().front().value;
    return std::make_unique<cmp::Property>(std::move(display_name), std::move(description), std::move(first),
                                           std::move(choices), cmp::Property_dependencies(),
                                           cmp::default_property_attributes(), cmp::Property_attributes(),
                                           cmp::Property::single);
}

void add_control_methods(cmp::msg::Rpc_manager& rpc, cmp::msg::Rpc_handler set)
{
    rpc.add_property_face(cmp::msg::base_property_ids());
    rpc.set_method("set", std::move(set), cmp::msg::Rpc_manager::set_property_value_method_info());
}

Control_runnable::Control_runnable(std::string endpoint)
    : endpoint_(std::move(endpoint)), pool_(ext::bst::asio::Io_service_context::instance())
{
    pb::ensure_protobuf_extensions_linked();
    add_capability(cap::names::system_v2_service());
    add_capability(cap::names::rpc());
}

void Control_runnable::add_search_directories(const std::vector<std::string>& directories)
{
    search_directories_.insert(search_directories_.end(), directories.begin(), directories.end());
}

void Control_runnable::refresh_pipeline_files()
{
    pipeline_files_.clear();
    for (const std::string& directory : search_directories_)
    {
        std::error_code error;
        if (!fs::is_directory(directory, error))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(directory))
            if (entry.is_regular_file() && entry.path().extension() == ".kdp")
                pipeline_files_.push_back(entry.path().string());
    }
}

void Control_runnable::start()
{
    refresh_pipeline_files();
    rpc_ = std::make_unique<cmp::msg::Rpc_manager>("Control_runnable");
    rpc_->add_property(pipeline_action_property_id(),
                       make_enumeration_property("Pipeline Action",
                                                 "Change the current state of the pipeline client.",
                                                 make_text_choices({"start", "stop"})));
    if (!pipeline_files_.empty())
    {
        rpc_->add_property(set_pipeline_property_id(),
                           make_enumeration_property("Set Pipeline", "Sets the current pipeline.",
                                                     make_pipeline_choices(pipeline_files_)));
        rpc_->add_property(get_pipeline_property_id(),
                           make_enumeration_property("Get Pipeline", "Retrieves the current pipeline.",
                                                     make_pipeline_choices(pipeline_files_)));
    }
    add_control_methods(*rpc_, [this](const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
                        { on_set(request, response); });
    request_counter_ = 0;
}

void Control_runnable::stop()
{
    request_counter_ = 0;
}

std::string Control_runnable::rpc_id() const
{
    return "keldo::xtn::control::rpc";
}

void Control_runnable::process_rpc(pbc::MessageBase& message)
{
    if (!rpc_)
        return;
    const Rpc_message_scope scope;
    rpc_->process_control_message(message);
}

void Control_runnable::on_set(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
{
    if (request.args_size() < 2)
        return;
    const auto call = rpc_->make_call(request, &response);
    const std::string& id = request.args(0);
    // The tasks hold the runnable until they have run.
    if (id == pipeline_action_property_id())
    {
        if (const std::string* action = call.get_argument(1))
            pool_->post([self = shared_from_this(), action = *action]
                        { self->send_pipeline_action(action); });
    }
    else if (id == set_pipeline_property_id())
    {
        if (const std::string* path = call.get_argument(1))
            pool_->post([self = shared_from_this(), path = *path] { self->send_set_pipeline(path); });
    }
    else if (id == get_pipeline_property_id())
    {
        const std::string* path = call.get_argument(1);
        std::error_code error;
        if (path && fs::exists(*path, error))
            if (const auto pipeline =
                    pb::controlmessages::read_pipeline_file(pb::controlmessages::pipeline_file_path(*path)))
            {
                std::string json = ext::jsn::message_to_json_or_empty(*pipeline);
                // The pipelines that one message reads share the bound of one answer.
                util::Answer_file_reads own;
                auto& answer = rpc_message_shares ? rpc_message_shares->reads : own;
                if (!json.empty() && !answer.take(json.size()))
                    call.report_error(format("'%s' not read: %s.", *path, answer.refusal()).str());
                else if (!json.empty())
                {
                    auto& property = *response.add_propertyvalues();
                    property.set_key("pipeline");
                    property.add_values()->set_stringvalue(std::move(json));
                }
            }
    }
    rpc_->make_set_property_value_handler(cmp::msg::base_property_ids())(request, response);
}

void Control_runnable::send(std::shared_ptr<pbc::MessageBase> message)
{
    const auto id = std::to_string(message->request().id());
    const auto handle = std::make_shared<Reader_writer_safe<pbc::MessageBase>>(std::move(message));
    try
    {
        std::unique_lock<std::mutex> lock(client_mutex_);
        if (!client_)
        {
            const auto part = ext::zmq::control_client_part();
            client_ = std::make_unique<Client>(ZMQ_REQ, endpoint_, reply_timeout_ms, settle_time_ms,
                                               Client::Hook(), Client::Hook(), part.settings);
        }
        Client& client = *client_;
        lock.unlock();
        const auto reply = client.send_request(handle, reply_timeout_ms);
        const auto answer = reply->read();
        if (reply == handle || !answer->has_response())
            log_warning(format("Request %s to %s got no reply.", id, endpoint_).str());
        else if (answer->response().errors_size() > 0)
            log_warning(format("Request %s to %s failed: %s", id, endpoint_,
                               answer->response().errors(0).description())
                            .str());
    }
    catch (const std::exception& e)
    {
        log_warning(format("Request %s to %s was not sent: %s", id, endpoint_, std::string(e.what())).str());
    }
}

void Control_runnable::send_pipeline_action(const std::string& action)
{
    auto message = std::make_shared<pbc::MessageBase>();
    message->mutable_request()->set_id(++request_counter_);
    if (action == "start")
        message->mutable_request()->set_type(pbc::START_PIPELINE);
    else if (action == "stop")
        message->mutable_request()->set_type(pbc::STOP_PIPELINE);
    else
        return;
    send(std::move(message));
}

void Control_runnable::send_set_pipeline(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return;
    auto message = std::make_shared<pbc::MessageBase>();
    message->mutable_request()->set_id(++request_counter_);
    message->mutable_request()->set_type(pbc::SET_PIPELINE);
    auto& body =
        *message->mutable_request()->MutableExtension(pbc::SetPipelineRequestMessage::SetPipelineRequest);
    const auto pipeline =
        pb::controlmessages::read_pipeline_file(pb::controlmessages::pipeline_file_path(path));
    if (!pipeline)
        return;
    body.mutable_pipeline()->CopyFrom(*pipeline);
    send(std::move(message));
}

} // namespace keldo::xtn::control
