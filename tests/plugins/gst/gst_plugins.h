// The GStreamer component plugins of the build, wired by hand below a Gst
// context through their connection information, and a spy that takes the
// context's hand-over like any receiver and lets a test see the shared
// pipeline.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/gst/core/hand_over.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/captured_log.h"
#include "support/component/connection_table.h"
#include "support/component/gst_test_support.h"
#include "support/component/probe_component.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace keldo::test
{

namespace gst_core = keldo::ext::gst::core::pipeline;
namespace proto = keldo::pb::controlmessages::v1;

// A REMOTE_PROCEDURE_CALL request of one call of the method, addressed to no
// one in particular.
inline proto::MessageBase rpc_call(const std::string& method)
{
    proto::MessageBase request;
    request.mutable_request()->set_type(proto::REMOTE_PROCEDURE_CALL);
    request.mutable_request()
        ->MutableExtension(proto::RPCRequestMessage::RPCRequest)
        ->add_requests()
        ->set_method(method);
    return request;
}

inline const std::string context_plugin = "gst_context";
inline const std::string element_plugin = "gst_element";
inline const std::string identity_plugin = "gst_identity";
inline const std::string interpipe_plugin = "gst_interpipe";
inline const std::string appsink_plugin = "gst_appsink";
inline const std::string appsrc_plugin = "gst_appsrc";
inline const std::string srcpad_plugin = "gst_srcpad";
inline const std::string sinkpad_plugin = "gst_sinkpad";

inline std::filesystem::path gst_plugin_path(const std::string& name)
{
    return std::filesystem::path(KELDO_TEST_PLUGIN_DIR) / ("keldo_cmp_plg_" + name + ".so");
}

// A component of the plugin; with values (which then hold the base
// properties) as the service makes discovered devices, else with the
// instance id set afterwards.
inline std::shared_ptr<cmp::Component>
create_gst_plugin(const std::string& name, const std::string& instance_id,
                  const cmp::Property_id_to_value_map* values = nullptr)
{
    auto component = cmp::man::pimpl::Create_plugin_component(
        cmp::man::load_plugin_shared_library(gst_plugin_path(name)))(values);
    component->properties().get_property("instance_id")->set_value(cmp::Property_value(instance_id));
    return component;
}

// Configured values of an element component: the base properties, its path
// and the element's own property texts.
inline cmp::Property_id_to_value_map
element_values(const std::string& instance_id, const std::string& gst_path,
               const std::vector<std::pair<std::string, std::string>>& texts = {})
{
    cmp::Property_id_to_value_map values = base_values(instance_id);
    if (!gst_path.empty())
        values["gst_path"].values = {gst_path};
    for (const auto& [key, text] : texts)
        values[key].values = {text};
    return values;
}

inline std::shared_ptr<cmp::Component>
create_element(const std::string& instance_id, const std::string& gst_path,
               const std::vector<std::pair<std::string, std::string>>& texts = {})
{
    const auto values = element_values(instance_id, gst_path, texts);
    return create_gst_plugin(element_plugin, instance_id, &values);
}

// Takes the hand-over like any receiver; remembers each context and
// configuration it was given and the pipeline of the running context. Its
// set-up runs the test's function first.
class Gst_spy : public Probe_component
{
  public:
    explicit Gst_spy(const std::string& name = "spy")
        : Probe_component(make_component_info("test::Gst_spy", "Spy", {{"sink", {"gst_pad_element"}}}, {}, 1))
    {
        properties().get_property("instance_id")->set_value(cmp::Property_value(name));
    }

    void process_control_message(proto::MessageBase& message) override
    {
        if (gst_core::handle_gst_context_request(
                link, message,
                [this](gst_core::Pipeline* pipeline, contracts::Context_state state,
                       contracts::Context_reason)
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    states.push_back(state);
                    if (state == contracts::Context_state::Started)
                        pipeline_ = pipeline;
                    else if (state != contracts::Context_state::Starting)
                        pipeline_ = nullptr;
                },
                [this]
                {
                    const auto config = link.config();
                    contexts.push_back(link.context().get());
                    configs.push_back(config.get());
                    return on_set_up ? on_set_up(*config) : true;
                }))
            return;
        const std::lock_guard<std::mutex> lock(mutex_);
        ordinary.push_back(message);
    }

    gst_core::Pipeline* pipeline() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return pipeline_;
    }

    // Waits until the shared pipeline is in the state.
    bool reaches(GstState wanted, std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        return wait_until(
            [&]
            {
                gst_core::Pipeline* current = pipeline();
                if (!current)
                    return false;
                GstState state = GST_STATE_NULL;
                gst_element_get_state(current->pipeline(), &state, nullptr, 20 * GST_MSECOND);
                return state == wanted;
            },
            limit);
    }

    std::function<bool(gst_core::Gst_pipeline_config&)> on_set_up;
    gst_core::Gst_context_link link;
    std::vector<const void*> contexts;
    std::vector<const void*> configs;
    std::vector<contracts::Context_state> states;
    std::vector<proto::MessageBase> ordinary;

  private:
    mutable std::mutex mutex_;
    gst_core::Pipeline* pipeline_ = nullptr;
};

// A Gst context with what hangs below it, run through the host's life cycle.
class Gst_pipeline_harness : public Gst_initialised
{
  public:
    explicit Gst_pipeline_harness(const cmp::Property_id_to_value_map* context_values = nullptr)
        : pool_(ext::bst::asio::Io_service_context::instance()),
          context_(create_gst_plugin(context_plugin, "ctx", context_values))
    {
        table_.add(context_);
    }
    ~Gst_pipeline_harness() { stop(); }

    cmp::Component& context() { return *context_; }
    const std::shared_ptr<cmp::Component>& context_pointer() const { return context_; }
    Connection_table& table() { return table_; }

    // Connects the component's input "sink" to the output "src" of the
    // upstream one (the context when none is given).
    void below(const std::shared_ptr<cmp::Component>& component,
               const std::shared_ptr<cmp::Component>& upstream = nullptr)
    {
        table_.connect(upstream ? upstream : context_, "src", component, "sink");
    }

    void set_retries(int retries)
    {
        context_->properties().get_property("retries")->set_value(cmp::Property_value(retries));
    }

    bool initialize() { return context_->initialize_component(table_.context()); }
    bool start() { return context_->start_component(); }
    bool run() { return initialize() && start(); }
    bool stop() { return context_->stop_component(); }

  private:
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    Connection_table table_;
    std::shared_ptr<cmp::Component> context_;
};

// The answer to one RPC request to the component.
inline proto::RPCResponse rpc(cmp::Component& component, const std::string& method,
                              const std::vector<std::string>& args)
{
    proto::MessageBase message;
    message.mutable_request()->set_id(1);
    message.mutable_request()->set_type(proto::REMOTE_PROCEDURE_CALL);
    auto& body = *message.mutable_request()->MutableExtension(proto::RPCRequestMessage::RPCRequest);
    body.set_recipient("x");
    auto& request = *body.add_requests();
    request.set_method(method);
    for (const auto& arg : args)
        request.add_args(arg);
    component.process_control_message(message);
    if (!message.has_response() || !message.response().HasExtension(proto::RPCResponseMessage::RPCResponse))
        return proto::RPCResponse();
    const auto& responses = message.response().GetExtension(proto::RPCResponseMessage::RPCResponse);
    return responses.response_size() > 0 ? responses.response(0) : proto::RPCResponse();
}

inline std::size_t count_messages(const Captured_log& log, const std::string& text)
{
    std::size_t found = 0;
    for (const auto& message : log.messages())
        found += message == text;
    return found;
}

} // namespace keldo::test
