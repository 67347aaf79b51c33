// The Interpipe Streamer: joins the component pipeline to GStreamer pipelines
// of the same process. Input frames go to the interpipe node "<id>_sink";
// frames that a pipeline sends into "<id>_src" come back on "src" with the
// geographic coordinates, commands and sensors of the input they answer,
// paired by order. For example, beside the service:
//   --gst-launch "interpipesrc listen-to=<id>_sink is-live=true ! queue ! videoflip method=horizontal-flip !
//   interpipesink name=<id>_src"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/gst/interpipe/interpipe.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

#include <boost/optional/bad_optional_access.hpp>
#include <boost/signals2/connection.hpp>

#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

namespace keldo::cmp::plg::streamer::interpipe
{

using keldo::ext::gst::interpipe::Interpipe;

class Interpipe_streamer final : public Plugin_component_implementation
{
  public:
    static inline const std::string identifier = "2a8fce1b-0203-4ba2-b4b4-90d93cddc003";
    // Inputs that wait for their returning frame; at the bound the oldest
    // goes. The sink link alone may hold its whole waiting queue of admitted
    // inputs, so the bound leaves as many again for the frames in flight.
    static constexpr std::size_t pending_limit = 2 * Interpipe::waiting_limit;

    Interpipe_streamer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          stream_index_(prop::stream_index_property_definition(std::string("1")))
    {
        refuse_stored_values(values, static_component_info(), identifier);
        builtin::add_property_group(*this, stream_index_, "keldo::cmp::prop::Stream_index");
    }

    ~Interpipe_streamer() override
    {
        connection_.disconnect();
        source_link_.reset();
        sink_link_.reset();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::streamer::interpipe::Interpipe_streamer",
            {{"sink",
              Component_pipe(Message_type_set({message_type::base_type_safe()}), "Sink", "Input data")}},
            {{"src",
              Component_pipe(Message_type_set({message_type::base_type_safe()}), "Src", "Output data")}},
            message_processing_policy::Exclusive, "Interpipe Streamer",
            "Stream to and from System V2 and gstreamer pipelines.",
            {Component_keyword("gstreamer", "Gstreamer")},
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 490 490">)"
            R"(<path d="M40 170h170v150H40zM280 170h170v150H280z" fill="none" stroke="#3c6e9f" stroke-width="24"/>)"
            R"(<path d="M210 220h70M280 270h-70" stroke="#d2691e" stroke-width="24"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        stream_index_.read_text_and_choices(property_access());
        return true;
    }

    bool start() override
    {
        if (!stream_index_.value())
            throw boost::bad_optional_access();
        const std::string stream_index = *stream_index_.value();
        {
            // Inputs of an earlier run answer no frame of this one.
            const std::lock_guard<std::mutex> lock(pending_mutex_);
            pending_.clear();
        }
        sink_link_ = std::make_unique<Interpipe>(Interpipe::sink_side, instance_id(), stream_index, 0);
        sink_link_->start();
        source_link_ = std::make_unique<Interpipe>(Interpipe::source_side, instance_id(), stream_index, 0);
        connection_ = source_link_->message_signal.connect([this](const Interpipe::Message& returning)
                                                           { on_link_message(returning); });
        source_link_->start();
        return true;
    }

    bool stop() override
    {
        if (sink_link_)
        {
            KELDO_LOG_STREAM(Debug) << "Stopping intersink" << std::endl;
            sink_link_->stop();
        }
        if (source_link_)
        {
            KELDO_LOG_STREAM(Debug) << "Stopping intersrc" << std::endl;
            source_link_->stop();
        }
        KELDO_LOG_STREAM(Debug) << "STOPPED" << std::endl;
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override
    {
        const auto& input = message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe();
        if (!input)
        {
            KELDO_LOG(Warning,
                      format("Component \"%s\", input pipe '%s': Received invalid message from '%s'.",
                             instance_id(), input_pipe_id, record.source_id));
            return false;
        }
        if (!sink_link_)
        {
            KELDO_LOG_STREAM(Debug) << "No interpipesink" << std::endl;
            return false;
        }
        {
            const auto reader = input->read();
            if (reader->data_size() == 0 || !reader->data(0).has_buffer())
                return true;
        }
        // Until the source link listens, a frame that returned at once would
        // be lost and every later one paired with the input before it: what
        // comes before then is not sent out.
        if (!source_link_ || !source_link_->listening())
            return true;
        const std::lock_guard<std::mutex> lock(pending_mutex_);
        // Only what the link admitted returns, so only that waits for pairing.
        if (sink_link_->push(input))
        {
            if (pending_.size() >= pending_limit)
            {
                log::Log_record_header header(log::Severity::Warning);
                log::apply_log_throttle(header, pending_throttle_);
                log::log_message(header, "Interpipe_streamer: dropping an unpaired input");
                pending_.pop_front();
            }
            pending_.push_back(input);
        }
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

  private:
    void on_link_message(const Interpipe::Message& returning)
    {
        namespace pbc = keldo::pb::container::v1;
        // The host stops the component under its exclusive lock, and the
        // stop waits for this streaming thread: a frame that returns once
        // the component no longer runs takes its pending input without the
        // shared lock, which it would wait for without end.
        std::optional<Processing_reader_lock> shared;
        if (get_state() == component_state::Running)
            shared.emplace(lock_processing_shared());
        Interpipe::Message paired;
        {
            const std::lock_guard<std::mutex> lock(pending_mutex_);
            if (!pending_.empty())
            {
                paired = std::move(pending_.front());
                pending_.pop_front();
            }
        }
        if (paired)
        {
            const auto input = paired->read();
            auto output = returning->write();
            for (const auto& coordinate : input->coordinates())
                if (coordinate.HasExtension(pbc::coordinates::Geographic::coordinate))
                    *output->add_coordinates() = coordinate;
            for (const auto& command : input->commands())
                *output->add_commands() = command;
            for (const auto& sensor : input->sensors())
                *output->add_sensors() = sensor;
        }
        if (shared && get_state() == component_state::Running)
            send_output_message(std::make_unique<msg::Base_type_safe_message>(returning), "src");
    }

    prop::Text_property_definition_record stream_index_;
    std::unique_ptr<Interpipe> sink_link_;
    std::unique_ptr<Interpipe> source_link_;
    boost::signals2::scoped_connection connection_;
    // Guards the pending inputs and the push into the sink link.
    std::mutex pending_mutex_;
    std::deque<Interpipe::Message> pending_;
    log::Log_throttle pending_throttle_{boost::posix_time::seconds(10)};
};

} // namespace keldo::cmp::plg::streamer::interpipe

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::streamer::interpipe::Interpipe_streamer)
