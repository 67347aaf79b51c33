#include "ffmpeg_test_component.h"

#include "ffmpeg_component_icon.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <vector>

namespace keldo::xtn::ffmpeg
{
namespace
{
namespace fx = keldo::ext::ffmpeg;

const std::string source_key = "input_id";
const std::string output_key = "output";
constexpr int audio_block = 2048;

// The Source property: one of the preset graphs, each shown with its preset name.
std::unique_ptr<cmp::Property> make_source_property(const std::string& value)
{
    cmp::Property_value_list choices;
    for (const auto& [name, graph] : FFmpeg_test_component::presets())
        choices.add(cmp::Property_value(graph), Message_text(name, false), Message_text(name, false));
    return std::make_unique<cmp::Property>(Message_text("Source"), Message_text("Select the test source."),
                                           cmp::Property_value(value), std::move(choices),
                                           cmp::Property_dependencies(), cmp::default_property_attributes(),
                                           cmp::Property_attributes(), cmp::Property::single);
}

const std::string& default_source()
{
    return FFmpeg_test_component::presets().rbegin()->second;
}
} // namespace

const std::map<std::string, std::string>& FFmpeg_test_component::presets()
{
    static const std::map<std::string, std::string> table = {
        {"audio noise", "anoisesrc=nb_samples=2048:color=pink"},
        {"audio sine", "sine=samples_per_frame=2048"},
        {"video noise", "nullsrc=size=320x240:rate=30, geq=random(1)*255:128:128"},
        {"video pattern", "testsrc=size=320x240:rate=30:decimals=2"},
    };
    return table;
}

const std::string& FFmpeg_test_component::type_id()
{
    static const std::string id = "keldo::cmp::plg::ffmpeg::test::FFmpeg_decoder_plugin";
    return id;
}

const std::string& FFmpeg_test_component::identifier()
{
    static const std::string id = "00000000-0000-0000-0000-000000000000";
    return id;
}

const cmp::Component_info& FFmpeg_test_component::static_component_info()
{
    static const cmp::Component_info info(
        type_id(), {},
        cmp::builtin::make_pipes(
            {{output_key, {"base_type_safe"}, "Output", "Media messages containing the produced stream."}}),
        // No inputs: messages are not processed.
        2, "Media Test Source", "The Media test source produces video and audio streams for testing.",
        {cmp::Component_keyword::video()}, ffmpeg_component_icon());
    return info;
}

FFmpeg_test_component::FFmpeg_test_component(const cmp::Property_id_to_value_map* values)
    : branch_(cmp::prop::branch_property_definition(0)),
      stream_index_(cmp::prop::stream_index_property_definition(std::string("1"))),
      properties_{default_source()}, input_(step_interruption())
{
    refuse_stored_values(values, static_component_info(), identifier());
    cmp::builtin::add_property_group<cmp::prop::Branch>(*this, branch_);
    cmp::builtin::add_property_group<cmp::prop::Stream_index>(*this, stream_index_);
    cmp::builtin::add_property_group_by<FFmpeg_test_component_properties>(
        [this] { add_property(source_key, make_source_property(default_source())); });
}

FFmpeg_test_component::~FFmpeg_test_component() = default;

bool FFmpeg_test_component::initialize(const cmp::Component_context&)
{
    branch_.read_value(properties());
    stream_index_.read_value(properties());
    properties_.source = cmp::prop::read_string(properties(), source_key);
    address_ = properties_.source;
    stream_identifier_ = stream_index_.value().value_or(std::string());
    // The source is one of the preset graphs (the property admits no other),
    // so it needs no guard.
    if (!input_.open(address_, "lavfi", fx::option_word("realtime"), instance_id()))
        return false;
    decoder_.open_best_stream(instance_id(), input_.format_context());
    return true;
}

cmp::Component::Blocking_runnables
FFmpeg_test_component::create_blocking_runnables(const cmp::Component_context&)
{
    return {std::make_shared<run::Simple_blocking_runnable>([this] { produce_step(); })};
}

void FFmpeg_test_component::set_up(const AVFrame& frame, const fx::Base_type& message)
{
    const auto type = decoder_.codec_context()->codec_type;
    const bool audio = type == AVMEDIA_TYPE_AUDIO;
    const std::string target = audio ? "flt" : "rgb24";
    needs_conversion_ = fx::stream_format_name(type, frame.format) != target;
    if (needs_conversion_)
    {
        converter_.set_log_name(instance_id());
        set_up_done_ = converter_.setup(frame, target, std::string());
    }
    if (audio)
    {
        audio_fifo_ = std::make_unique<fx::FFmpeg_audio_fifo>(instance_id());
        fx::Frame_pointer converted;
        if (needs_conversion_ && set_up_done_)
            converted = converter_.convert(frame);
        const AVFrame& sample = converted ? *converted : frame;
        const auto raw = fx::raw_message_from_input(message, sample, "none", std::string());
        if (auto parameters = raw ? fx::message_to_codec_parameters(*raw, "none") : nullptr)
        {
            parameters->frame_size = audio_block;
            if (sample.nb_samples != audio_block && audio_fifo_->setup_from_parameters(*parameters))
                use_audio_fifo_ = set_up_done_ = true;
        }
    }
    set_up_done_ = true;
}

void FFmpeg_test_component::produce_step()
{
    fx::Packet_pointer packet = input_.read_packet();
    if (!packet)
        return;
    ++packet_count_;
    const auto message = fx::packet_to_message(instance_id(), stream_identifier_, input_.format_context(),
                                               *packet, packet_count_);
    if (!message)
        return;
    fx::Frame_pointer frame = decoder_.decode(*packet);
    if (!frame)
        return;
    if (!set_up_done_)
        set_up(*frame, *message);
    if (needs_conversion_ && set_up_done_)
    {
        frame = converter_.convert(*frame);
        if (!frame)
            return;
    }
    std::vector<fx::Frame_pointer> frames;
    if (use_audio_fifo_)
        frames = audio_fifo_->push_and_pull(*frame);
    else
        frames.push_back(std::move(frame));
    for (const auto& out : frames)
    {
        auto raw = fx::raw_message_from_input(*message, *out, "none", std::string());
        if (!raw)
            continue;
        auto safe = std::make_shared<cmp::msg::Base_type_safe_message>(
            std::make_shared<cmp::msg::Base_type_safe>(std::move(raw)));
        if (!send(std::move(safe), output_key))
            break;
    }
}

} // namespace keldo::xtn::ffmpeg
