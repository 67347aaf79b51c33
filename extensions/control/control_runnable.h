// The pipeline control runnable: lets an RPC client start and stop the
// service's pipeline, set it from a pipeline file found in the search
// folders, and read a pipeline file as JSON. It acts as an ordinary control
// client of the service's own control endpoint.
#pragma once

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/xtn/cap/run/cap/extension_runnable_capabilities.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::bst::asio
{
class Io_service_context;
}

namespace keldo::xtn::control
{

// "pipeline_action", "set_pipeline", "get_pipeline", "files" and "action".
const std::string& pipeline_action_property_id();
const std::string& set_pipeline_property_id();
const std::string& get_pipeline_property_id();
const std::string& files_property_id();
const std::string& action_property_id();

// One entry per text, each its own display text and description.
cmp::Property_value_list make_text_choices(const std::vector<std::string>& texts);

// One entry per path: the path as value and description, its stem as display
// text. An empty list or a path given twice throws Bad_property_value_list.
cmp::Property_value_list make_pipeline_choices(const std::vector<std::string>& paths);

// A text property restricted to the choices, the first one its default.
std::unique_ptr<cmp::Property> make_enumeration_property(Message_text display_name, Message_text description,
                                                         cmp::Property_value_list choices);

// The RPC set-up both runnables share: "get_capabilities", "get" and the
// runnable's own "set" under the standard description.
void add_control_methods(cmp::msg::Rpc_manager& rpc, cmp::msg::Rpc_handler set);

class Control_runnable final : public cap::run::Extension_runnable,
                               public cap::run::cap::Extension_runnable_with_rpc,
                               public std::enable_shared_from_this<Control_runnable>
{
  public:
    explicit Control_runnable(std::string endpoint);

    int type() const override { return 1; }
    // Finds the pipeline files and builds the RPC manager anew.
    void start() override;
    void stop() override;

    // "keldo::xtn::control::rpc"
    std::string rpc_id() const override;
    void process_rpc(keldo::pb::controlmessages::v1::MessageBase& message) override;

    const std::string& endpoint() const { return endpoint_; }
    void add_search_directories(const std::vector<std::string>& directories);
    const std::vector<std::string>& pipeline_files() const { return pipeline_files_; }

  private:
    using Client = ext::zmq::Zmq_client<msg::zmq::Message_handle, msg::zmq::Safe_transcoder>;

    void refresh_pipeline_files();
    void on_set(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void send_pipeline_action(const std::string& action);
    void send_set_pipeline(const std::string& path);
    // Sends one request and logs a missing or failed answer.
    void send(std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase> message);

    std::string endpoint_;
    // The shared pool that runs the posted requests, held while they may come.
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    // Made at the first request, when the service knows its control security.
    std::mutex client_mutex_;
    std::unique_ptr<Client> client_;
    std::atomic<std::int32_t> request_counter_{0};
    std::unique_ptr<cmp::msg::Rpc_manager> rpc_;
    std::vector<std::string> search_directories_;
    std::vector<std::string> pipeline_files_;
};

} // namespace keldo::xtn::control
