/*
 * Passes messages either through a filter graph over raw frames or through a bitstream filter over
 * encoded packets; the resolved filter name decides which. The component's initialize reads the
 * properties and fixes the mode, but the filter is configured only when a message arrives, because
 * it needs that message's stream data. Once configured, each message goes to filter_frames or
 * filter_packet, which send results derived from their input. A failed set-up is tried again with
 * the next message. Values set over RPC are judged as a pair before either property changes.
 */
#include "ffmpeg_filter_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/log/logger.h"
#include "keldo/sch/pipe_connection_check.h"

#include <chrono>
#include <cmath>

namespace keldo::xtn::ffmpeg
{
namespace
{
namespace fx = keldo::ext::ffmpeg;

const std::string input_key = "input";
const std::string filter_key = "filter_id";
const std::string args_key = "args_id";

// Lists the filter graph first, then the presets, then the bitstream filters. One name serves as
// the stored value and as both texts.
cmp::prop::Text_property_definition_record::Choices filter_choices()
{
    cmp::prop::Text_property_definition_record::Choices choices;
    const auto add = [&choices](const std::string& name) {
        choices.push_back({name, Message_text(name, false), Message_text(name, false)});
    };
    add(fx::filter_graph_id);
    for (const auto& preset : fx::filter_presets())
        add(preset.first);
    for (const auto& name : fx::Bitstream_filter::filter_names())
        add(name);
    return choices;
}

// The refusal of the guard for the graph or bitstream filter that the
// filter id and arguments make, none when what they make may run.
std::optional<std::string> refuse_selection(const std::string& filter_id, const std::string& args)
{
    // The same resolution that initialize makes, so a preset is judged by the filter and
    // description it stands for.
    const auto selection = fx::resolve_filter(filter_id, args);
    if (selection.filter_name != fx::filter_graph_id)
        return fx::refuse_bitstream_filter_arguments(selection.filter_name, selection.description);
    return fx::refuse_filter_specs(fx::parse_filter_specs(selection.description));
}

// The decimal value of the first stream index of the first data item; 0 when
// there is none or it is no number.
unsigned stream_index_of(const fx::Base_type& message)
{
    // Both sizes are tested before an element is read, since indexing an empty repeated field is
    // out of range.
    if (message.data_size() == 0 || message.data(0).streamindices_size() == 0)
        return 0;
    try
    {
        // The conversion takes leading digits, so "2a" gives 2; text without digits or too large
        // for the type throws and ends as 0. A value beyond 32 bits becomes 0 too instead of being
        // cut: 4294967298 would otherwise turn into stream 2.
        const unsigned long value = std::stoul(message.data(0).streamindices(0));
        return value > 0xffffffffUL ? 0 : static_cast<unsigned>(value);
    }
    catch (const std::exception&)
    {
        return 0;
    }
}
} // namespace

FFmpeg_filter_component::FFmpeg_filter_component(const cmp::Property_id_to_value_map* values)
    : FFmpeg_media_component(values),
      filter_id_(filter_key, "Filter", "Select the filter to be used.", std::nullopt,
                 std::string(fx::filter_graph_id), filter_choices()),
      args_id_(args_key, "Arguments", "Filter arguments (optional).", std::nullopt, std::string())
{
    cmp::builtin::add_property_group<FFmpeg_filter_component_filter>(*this, filter_id_);
    cmp::builtin::add_property_group<FFmpeg_filter_component_args>(*this, args_id_);
    // Both properties share one handler, because whether a value is acceptable depends on the
    // other one as well.
    add_rpc_property_face([this](const cmp::msg::Rpc_request& request, const cmp::msg::Rpc_call& call)
                          { set_rpc_property_value(request, call); });
}

FFmpeg_filter_component::~FFmpeg_filter_component() = default;

void FFmpeg_filter_component::set_rpc_property_value(const cmp::msg::Rpc_request& request,
                                                     const cmp::msg::Rpc_call& call)
{
    // A request carries one key and its new value. The other half of the pair comes from the
    // stored properties, so setting "args_id" is checked against the filter selected at present.
    const std::string filter_id =
        request.args(0) == filter_key ? request.args(1) : cmp::prop::read_string(properties(), filter_key);
    const std::string args =
        request.args(0) == args_key ? request.args(1) : cmp::prop::read_string(properties(), args_key);
    // The filter record is offered the request first; the arguments record is asked only when the
    // first call returns false.
    if (const auto refusal = refuse_selection(filter_id, args))
        call.report_error(*refusal);
    else
        static_cast<void>(filter_id_.set_from_rpc(properties(), request, call) ||
                          args_id_.set_from_rpc(properties(), request, call));
}

bool FFmpeg_filter_component::graph_mode() const
{
    // Meaningful only after initialize has resolved the name. A preset counts as a graph when it
    // resolves to the graph's id.
    return filter_name_ == fx::filter_graph_id;
}

bool FFmpeg_filter_component::initialize(const cmp::Component_context& context)
{
    filter_id_.read_text_and_choices(properties());
    args_id_.read_text_and_choices(properties());
    // Clearing both flags makes the first message of the new run open and configure everything
    // again with the values just read.
    decoder_open_ = false;
    configured_ = false;
    input_count_ = 0;
    setting_up_.close();
    // Without connection information the count stays 0, which set_up_graph later reports as a
    // graph without a source.
    if (const auto connections = sch::connection_information(context, log_name(), true))
        input_count_ = static_cast<unsigned>(connections->input_connection_count(instance_id(), input_key));
    const auto selection = fx::resolve_filter(filter_id_.value().value_or(std::string()),
                                              args_id_.value().value_or(std::string()));
    filter_name_ = selection.filter_name;
    description_ = selection.description;
    if (graph_mode())
    {
        graph_ = std::make_unique<fx::Filter_graph>(instance_id());
        // Raw frames need no decoder; marking it open makes process_message_exclusive skip that
        // step.
        decoder_open_ = true;
        return true;
    }
    // The decoder is only prepared here. Opening it takes codec parameters, which arrive with the
    // first message.
    return decoder_.initialize(instance_id());
}

bool FFmpeg_filter_component::set_up_graph(const fx::Base_type& message)
{
    // The description is kept as configured and completed afresh from the message at hand, so a
    // later set-up fits a stream whose size or format has changed.
    const auto specs = fx::complete_filter_graph(description_, message, input_count_);
    // The check is made on the completed specs, as these are what configure receives.
    if (const auto refusal = fx::refuse_filter_specs(specs))
    {
        setting_up_.report(*refusal);
        return false;
    }
    if (input_count_ == 0)
    {
        // Without connection information the graph has no source to add frames to.
        setting_up_.report("The filter graph has no source: its input connections are unknown.");
        return false;
    }
    graph_ = std::make_unique<fx::Filter_graph>(instance_id());
    // The one-second limit in filter_frames counts from this moment.
    set_up_at_ = std::chrono::steady_clock::now();
    return graph_->configure(specs);
}

bool FFmpeg_filter_component::set_up_bitstream(const std::shared_ptr<cmp::msg::Base_type_safe>& safe,
                                               const fx::Base_type& message, bool& dropped)
{
    // A rebase without arguments needs the stream's frame rate. Messages are fed to the estimator
    // until it is ready, and each one used up this way is marked as dropped. The rounded rate then
    // becomes the description, for example "30" for 29.97, and since that is no longer empty, a
    // repeated set-up does not estimate again.
    if (filter_name_ == fx::Bitstream_filter::rebase_name() && description_.empty())
    {
        estimator_.update(safe, 0);
        if (!estimator_.ready())
        {
            dropped = true;
            return false;
        }
        description_ = std::to_string(std::llround(estimator_.frame_rate()));
    }
    bitstream_ = std::make_unique<fx::Bitstream_filter>();
    if (!bitstream_->create_named(instance_id(), filter_name_, description_))
        return false;
    const auto [numerator, denominator] = fx::message_time_base(message);
    // The codec context is usable here because process_message_exclusive opens the decoder before
    // it asks for this set-up. AVRational holds two ints, hence the casts: 1 and 90000 make a time
    // base of 1/90000.
    return bitstream_->attach(decoder_.codec_context(),
                              AVRational{static_cast<int>(numerator), static_cast<int>(denominator)});
}

bool FFmpeg_filter_component::filter_frames(const fx::Base_type& message)
{
    const unsigned index = stream_index_of(message);
    const auto frame = fx::message_to_frame(message);
    if (!frame)
        return false;
    // The stream changed its size or format: the graph is set up again for
    // it, as its first frame set it up, but at most once a second (each set-up
    // costs milliseconds); a frame that does not match meanwhile is refused
    // by the graph.
    if (!graph_->matches(*frame, index) && std::chrono::steady_clock::now() - set_up_at_ >= std::chrono::seconds(1))
    {
        fx::FFmpeg_log_name(instance_id())
            .log(AV_LOG_WARNING, "The input's frame properties changed: the filter graph is set up again.");
        // After a failure configured_ is false, so the next message goes through the set-up in
        // process_message_exclusive and does not reach a graph that is not configured.
        configured_ = setting_up_.attempt([&] { return set_up_graph(message); });
        if (!configured_)
            return false;
    }
    // One frame may yield none, one or several. None is a success, as a graph may hold frames
    // back.
    auto frames = graph_->filter(*frame, index);
    for (std::size_t k = 0; k < frames.size(); ++k)
    {
        // Output frames are numbered upwards from the input's index: with index 1, three frames
        // get "1", "2" and "3". The first one that cannot be sent ends the loop, and the rest are
        // not sent.
        auto out = fx::raw_message_from_input(message, *frames[k], "none", std::to_string(index + k));
        if (!out || !send_output(std::move(out)))
            return false;
    }
    return true;
}

bool FFmpeg_filter_component::filter_packet(const fx::Base_type& message)
{
    auto packet = fx::message_to_packet(message, 0);
    if (!packet)
        return false;
    // The context follows the parameters each message carries, as the outgoing message is built
    // from it. A message without parameters leaves the context as it was.
    if (const auto parameters = fx::message_to_codec_parameters(message, "none"))
        avcodec_parameters_to_context(decoder_.codec_context().get(), parameters.get());
    // The packet borrows the message's buffer; the filter works on its own copy.
    fx::Packet_pointer copy(av_packet_clone(packet.get()));
    // A filter that gives no packet for this input is no failure: nothing is sent and the message
    // counts as handled.
    if (!copy || !bitstream_->filter(copy))
        return true;
    // Ownership passes from the clone to a shared pointer, whose deleter frees the packet with
    // FFmpeg's own function.
    const std::shared_ptr<AVPacket> filtered(copy.release(), [](AVPacket* p) { av_packet_free(&p); });
    auto out = fx::encoded_message_from_input(message, decoder_.codec_context(), filtered, false);
    return out && send_output(std::move(out));
}

bool FFmpeg_filter_component::process_message_exclusive(const std::string&, const Input_message& message,
                                                        const cmp::Delivery_record&)
{
    const auto safe = cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
    const auto holder = safe->get_base_type_safe();
    bool dropped = false;
    {
        // The read access ends with this block, so none is held when the set-up below locks the
        // message again.
        const auto container = holder->read();
        if (!decoder_open_)
        {
            // Reached in bitstream mode only. A message without codec parameters fails the attempt
            // before the decoder is touched, and the next message tries again.
            decoder_open_ = setting_up_.attempt(
                [&]
                {
                    const auto parameters = fx::message_to_codec_parameters(*container, "none");
                    return parameters && decoder_.open("software", std::string(), *parameters);
                });
            if (!decoder_open_)
                return false;
        }
    }
    if (!configured_)
    {
        if (graph_mode())
            configured_ = setting_up_.attempt([&] { return set_up_graph(*holder->read()); });
        else
        {
            // The estimator takes the message's lock itself.
            std::shared_ptr<fx::Base_type> copy;
            {
                // Duplicates the whole container, but only until the filter is configured; after
                // that messages are read in place.
                const auto container = holder->read();
                copy = std::make_shared<fx::Base_type>(*container);
            }
            // A message that the frame-rate estimate still needs is no failure.
            const bool done =
                setting_up_.attempt([&] { return set_up_bitstream(holder, *copy, dropped) || dropped; });
            // A dropped message also makes done true, so done alone does not mean ready. Such a
            // message returns true below with configured_ still false, and the next one continues
            // the estimate.
            configured_ = done && !dropped;
        }
        if (dropped)
            return true;
        if (!configured_)
            return false;
    }
    // The message that completed the set-up is filtered as well, so it is not lost.
    const auto container = holder->read();
    return graph_mode() ? filter_frames(*container) : filter_packet(*container);
}

} // namespace keldo::xtn::ffmpeg
