// The Gst context: owns one shared GStreamer pipeline of a component
// pipeline. The element, pad and interpipe components connected below its
// output "src" describe the pipeline in a shared model when the context hands
// itself to them; the context completes the model, builds the GStreamer
// pipeline from it on its own thread and runs and restarts it. Example:
// examples/pipelines/gst_test_pattern.pbtxt.
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/cmp/start_confirmation.h"
#include "keldo/ext/gst/core/hand_over.h"
#include "keldo/ext/gst/core/pipeline_manipulator.h"
#include "keldo/log/logger.h"
#include "keldo/run/blocking_runnable_wrapper.h"

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace keldo::cmp::plg::gst
{

namespace gst_pipeline = keldo::ext::gst::core::pipeline;

// What the host runs for a Gst context: the instance's current context,
// which a repeated set-up replaces and a stop releases.
struct Runnable_sync_gst_cmp_ctx
{
    virtual ~Runnable_sync_gst_cmp_ctx() = default;

    // Runs the current context, if any, until it stops.
    void start()
    {
        if (const auto held = context())
            held->start();
    }
    void stop()
    {
        if (const auto held = context())
            held->stop();
    }

    std::shared_ptr<gst_pipeline::Gst_cmp_context> context() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return context_pointer;
    }
    void set_context(std::shared_ptr<gst_pipeline::Gst_cmp_context> context)
    {
        std::shared_ptr<gst_pipeline::Gst_cmp_context> previous;
        const std::lock_guard<std::mutex> lock(mutex);
        previous = std::exchange(context_pointer, std::move(context));
    }

    mutable std::mutex mutex;
    std::shared_ptr<gst_pipeline::Gst_cmp_context> context_pointer;
};

} // namespace keldo::cmp::plg::gst

namespace keldo::cmp::plg::gst::context
{

using keldo::contracts::Context_reason;
using keldo::contracts::Context_state;

enum class Pipeline_command
{
    build = 0,
    play = 1,
};

// How long a start waits for the shared pipeline's build, made on the
// context's and the pipeline's own threads once the host runs them.
constexpr std::chrono::seconds build_wait{10};

class Gst_context final : public Plugin_component_implementation, public Start_confirmation
{
  public:
    Gst_context(const Plugin_callback_data& callbacks, const Property_id_to_value_map*)
        : Plugin_component_implementation(callbacks)
    {
        add_property(retries_key,
                     prop::make_int_property("Max retries",
                                             "Maximum number of retries when an error occurs in the "
                                             "pipeline. Set to -1 for infinite retries",
                                             5));
    }

    ~Gst_context() override
    {
        log_connection_.disconnect();
        context_connection_.disconnect();
        release();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::gst::Gst_context", {},
            {{"src", Component_pipe(Message_type_set({"gst_pad_element"}), "src", "src")}}, 2,
            "Gstreamer context", "Gstreamer context.", {Component_keyword("gstreamer", "Gstreamer")},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="150" height="150" viewBox="0 0 150 150">)"
            R"(<rect x="10" y="10" width="130" height="130" rx="18" fill="none" stroke="#2b6a8f" stroke-width="8"/>)"
            R"(<circle cx="45" cy="75" r="14" fill="#d2691e"/><circle cx="105" cy="45" r="14" fill="#2b6a8f"/>)"
            R"(<circle cx="105" cy="105" r="14" fill="#2b6a8f"/>)"
            R"(<path d="M59 75 L91 45 M59 75 L91 105" stroke="#444" stroke-width="6"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        max_retries_ = prop::read_int(property_access(), retries_key);
        runnable_ = std::make_shared<Runnable_sync_gst_cmp_ctx>();
        started_before_ = false;
        component_context_ = std::make_unique<Component_context>(context);
        if (!initialize_W())
            return false;
        push_command(Pipeline_command::build);
        runnable_->context()->request(context_connection_id_);
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        // Every start after the first runs a new context (see start): no rearm.
        return {new run::Blocking_runnable_wrapper([runnable = runnable_] { runnable->start(); },
                                                   [runnable = runnable_] { runnable->stop(); })};
    }

    bool start() override
    {
        if (started_before_)
        {
            if (!initialize_W())
                return false;
            push_command(Pipeline_command::build);
        }
        {
            const std::lock_guard<std::mutex> lock(command_mutex_);
            build_outcome_ = std::promise<bool>();
            build_result_ = build_outcome_->get_future();
        }
        push_command(Pipeline_command::play);
        runnable_->context()->request(context_connection_id_);
        started_before_ = true;
        return true;
    }

    // The pipeline is built once the context runs: a build that fails (pads
    // that cannot be made or linked) fails the start, so that the failure
    // handling applies instead of a pipeline that reads running and plays
    // nothing.
    bool confirm_start() override
    {
        if (!build_result_.valid())
            return true;
        if (build_result_.wait_for(build_wait + std::chrono::seconds(2)) != std::future_status::ready)
        {
            KELDO_LOG(Warning, make_log_message("The GStreamer pipeline was not built in time."));
            return true;
        }
        return build_result_.get();
    }

    // The host has stopped the context (and with it the pipeline) already.
    bool stop() override
    {
        release();
        return true;
    }

    // The context takes no hand-over; a message naming one is only refused.
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        gst_pipeline::accept_gst_context(message);
    }

  private:
    static inline const std::string retries_key = "retries";

    // A new configuration and context, the root node, and the delivery of
    // the hand-over down the graph; the collected texts are logged.
    bool initialize_W()
    {
        bool result = true;
        // The old context's pipeline builds from the old definition: it goes first.
        runnable_->set_context(nullptr);
        config_ = gst_pipeline::make_gst_pipeline_config(*component_context_);
        config_->propagate = true;
        gst_pipeline::Pipeline_definition& definition = config_->definition;
        try
        {
            const std::weak_ptr<gst_pipeline::Gst_pipeline_config> weak_config = config_;
            const int retries = max_retries_;
            auto context = gst_pipeline::make_gst_cmp_context(
                [weak_config, retries]() -> std::unique_ptr<gst_pipeline::Pipeline>
                {
                    const auto config = weak_config.lock();
                    if (!config)
                        return nullptr;
                    return std::make_unique<gst_pipeline::Pipeline>(config->definition, retries);
                });
            runnable_->set_context(context);
            const keldo::contracts::Context_connection connection = context->connect(
                [this](gst_pipeline::Pipeline* pipeline, Context_state state, Context_reason reason)
                { on_context_state(pipeline, state, reason); });
            context_connection_id_ = connection.id;
            context_connection_ = connection.connection;

            const auto message = gst_pipeline::make_gst_context_message(context.get(), config_.get());
            const std::string name = get_instance_id(property_access());
            definition.add_node(name);
            definition.modify_node(name, [](gst_pipeline::Node_info& node)
                                   { node.kind = gst_pipeline::Node_kind::root; });
            const gst_pipeline::Gst_context_delivery delivery(context, config_);
            gst_pipeline::deliver_control_message(*config_, name, message);
        }
        catch (const std::exception& e)
        {
            definition.errors.push_back(std::string("Gst_context::initialize_W: ") + e.what());
            result = false;
        }
        return log_lists(definition) && result;
    }

    // Every text of the lists, errors at Error and warnings at Warning; true
    // when there was none.
    bool log_lists(const gst_pipeline::Pipeline_definition& definition) const
    {
        const std::string name = get_instance_id(property_access());
        for (const std::string& text : definition.errors)
            KELDO_LOG(Error, make_log_message(
                                 format("Could not setup gstreamer-pipeline '%s': %s", name, text).str()));
        for (const std::string& text : definition.warnings)
            KELDO_LOG(Warning, make_log_message(
                                   format("Could not setup gstreamer-pipeline '%s': %s", name, text).str()));
        return definition.errors.empty() && definition.warnings.empty();
    }

    // On the context's thread.
    void on_context_state(gst_pipeline::Pipeline* pipeline, Context_state state, Context_reason reason)
    {
        if ((state == Context_state::Stopping || state == Context_state::Failed) && pipeline)
            pipeline->stop();
        if (state == Context_state::Stopping || state == Context_state::Failed)
            tell_build(false);
        if (reason != Context_reason::Requested || !pipeline)
            return;
        while (const std::optional<Pipeline_command> command = pop_command())
        {
            if (*command == Pipeline_command::build)
            {
                gst_pipeline::Pipeline_manipulator::run_passes(*config_);
                log_lists(config_->definition);
                log_connection_ = pipeline->log_signal.connect(
                    [this](log::Severity severity, const std::string& source, const std::string& text)
                    { on_pipeline_log(severity, source, text); });
            }
            else
            {
                pipeline->start();
                tell_build(pipeline->wait_for_build(build_wait).value_or(true));
            }
        }
    }

    // The first word on the last start's build counts.
    void tell_build(bool built)
    {
        const std::lock_guard<std::mutex> lock(command_mutex_);
        if (build_outcome_)
        {
            build_outcome_->set_value(built);
            build_outcome_.reset();
        }
    }

    // On the pipeline's loop thread: the build's texts, each once. The base
    // logs GStreamer's own errors and warnings, throttled per pipeline.
    void on_pipeline_log(log::Severity severity, const std::string& source, const std::string& text)
    {
        if (severity == log::Severity::Warning || severity == log::Severity::Error)
            log::log_message(log::Log_record_header(severity), format("%s: %s", source, text));
    }

    void push_command(Pipeline_command command)
    {
        const std::lock_guard<std::mutex> lock(command_mutex_);
        command_queue_.push_back(command);
    }

    std::optional<Pipeline_command> pop_command()
    {
        const std::lock_guard<std::mutex> lock(command_mutex_);
        if (command_queue_.empty())
            return std::nullopt;
        const Pipeline_command command = command_queue_.front();
        command_queue_.pop_front();
        return command;
    }

    // The context (with its pipeline) before the configuration it builds from.
    void release()
    {
        if (runnable_)
        {
            if (const auto context = runnable_->context())
            {
                // Only when the host did not stop it: a context that runs
                // must not outlive the definition its pipeline uses.
                if (context->state() == Context_state::Started)
                    context->stop();
            }
            runnable_->set_context(nullptr);
        }
        config_.reset();
    }

    std::int32_t max_retries_ = 5;
    std::mutex command_mutex_;
    std::deque<Pipeline_command> command_queue_;
    std::shared_ptr<Runnable_sync_gst_cmp_ctx> runnable_;
    std::int32_t context_connection_id_ = -1;
    boost::signals2::scoped_connection context_connection_;
    std::shared_ptr<gst_pipeline::Gst_pipeline_config> config_;
    boost::signals2::scoped_connection log_connection_;
    std::unique_ptr<Component_context> component_context_;
    // The last start's build, told by the context's thread (under command_mutex_).
    std::optional<std::promise<bool>> build_outcome_;
    std::future<bool> build_result_;
    bool started_before_ = false;
};

} // namespace keldo::cmp::plg::gst::context

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::gst::context::Gst_context)
