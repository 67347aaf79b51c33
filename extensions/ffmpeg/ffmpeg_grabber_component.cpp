/*
 * Reads packets from a file, a folder of files, a device or a stream, and sends each stream to the
 * output pipe of its number, as packets or, for the stream the decoder took, as decoded frames.
 * The component's initialize fills a queue of inputs and opens the first; grab_step then handles
 * one packet per call and moves on when an input ends. A blocking runnable repeats the step when
 * nothing is connected to the sync pipe; otherwise each sync message triggers one. What the
 * decoder still holds is sent at the end of an input and on stop.
 */
#include "ffmpeg_grabber_component.h"

#include "ffmpeg_component_icon.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/held_delivery.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/ffmpeg/filter_graph_guard.h"
#include "keldo/ext/ffmpeg/local_input.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/log/logger.h"
#include "keldo/run/simple_blocking_runnable.h"
#include "keldo/sch/pipe_connection_check.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace keldo::xtn::ffmpeg
{
namespace
{
namespace fs = std::filesystem;
namespace fx = keldo::ext::ffmpeg;

const std::string input_key = "input_id";
const std::string format_key = "format_id";
const std::string options_key = "options_id";
const std::string loop_key = "loop_id";
const std::string realtime_key = "realtime_id";
const std::string decode_key = "decode_id";
const std::string sync_key = "sync";
// The stream number is the index into this list, so its order matters: stream 0 goes to
// "output_1", while stream 4 has no pipe and send_stream drops it.
const std::vector<std::string> output_keys = {"output_1", "output_2", "output_3", "output_4"};

// At the end of the last input without loop, each step rests this long, so
// that the thread does not read the end again and again at full speed.
constexpr std::chrono::milliseconds rest_at_end(100);

// Runs the grab steps; its stop first wakes a step that waits for the
// media's clock or blocks in FFmpeg, so that stopping never waits for the
// media. A new start reads again.
class Grab_runnable final : public run::Simple_blocking_runnable
{
  public:
    // The start function lifts the interruption that an earlier stop left on the input; otherwise
    // the first read after a restart would still be interrupted.
    Grab_runnable(Body step, fx::Input_format_context& input)
        : Simple_blocking_runnable(std::move(step), 0.0, run_at_once,
                                   [&input]
                                   {
                                       input.resume();
                                       return true;
                                   }),
          input_(input)
    {
    }

    void stop() override
    {
        input_.interrupt();
        Simple_blocking_runnable::stop();
    }

  private:
    // Refers to the component's own input, and the step captures the component too, so the
    // runnable must not run after the component is gone.
    fx::Input_format_context& input_;
};

// The stream identifiers of the Stream Index text: its parts between commas,
// a run of commas counting as one separator.
std::vector<std::string> split_stream_identifiers(const std::string& text)
{
    // "1,,2" gives "1" and "2", while ",2" gives an empty text and "2". The empty one matters:
    // grab_step drops the packets of a stream whose identifier is empty, so ",2" silences the
    // first stream.
    std::vector<std::string> identifiers;
    std::string part;
    bool after_comma = false;
    for (const char c : text)
    {
        if (c == ',')
        {
            if (!after_comma)
                identifiers.push_back(std::move(part));
            // A string that was moved from has an unspecified value, so it is cleared before the
            // next part is collected.
            part.clear();
            after_comma = true;
        }
        else
        {
            part += c;
            after_comma = false;
        }
    }
    // The last part has no comma behind it. Since it is added in every case, an empty text yields
    // one empty identifier and the list is not empty.
    identifiers.push_back(std::move(part));
    return identifiers;
}

std::shared_ptr<cmp::Message> safe_message(std::shared_ptr<fx::Base_type> container)
{
    // Two layers: the holder guards access to the container, and the message carries the holder to
    // the receivers.
    return std::make_shared<cmp::msg::Base_type_safe_message>(
        std::make_shared<cmp::msg::Base_type_safe>(std::move(container)));
}
} // namespace

const std::string& FFmpeg_grabber_component::type_id()
{
    static const std::string id = "keldo::cmp::plg::ffmpeg::grabber::FFmpeg_decoder_plugin";
    return id;
}

const std::string& FFmpeg_grabber_component::identifier()
{
    static const std::string id = "f241a043-8774-4502-865e-aeefdfcc2745";
    return id;
}

const cmp::Component_info& FFmpeg_grabber_component::static_component_info()
{
    static const cmp::Component_info info(
        type_id(),
        cmp::builtin::make_pipes({{sync_key, {"any"}, "Sync", "Optional external synchronization."}}),
        cmp::builtin::make_pipes(
            {{output_keys[0], {"base_type_safe"}, "Output 1", "Media messages containing the first stream."},
             {output_keys[1], {"base_type_safe"}, "Output 2", "Media messages containing the second stream."},
             {output_keys[2], {"base_type_safe"}, "Output 3", "Media messages containing the third stream."},
             {output_keys[3],
              {"base_type_safe"},
              "Output 4",
              "Media messages containing the fourth stream."}}),
        cmp::message_processing_policy::Exclusive, "Media Grabber",
        "The Media grabber can grab media from a file, device or stream url.",
        {cmp::Component_keyword::video()}, ffmpeg_component_icon());
    return info;
}

// The default Stream Index "1,2,3,4" names the first four streams, one for each output pipe.
FFmpeg_grabber_component::FFmpeg_grabber_component(const cmp::Property_id_to_value_map* values)
    : branch_(cmp::prop::branch_property_definition(0)),
      stream_index_(cmp::prop::stream_index_property_definition(std::string("1,2,3,4"))),
      input_(step_interruption())
{
    refuse_stored_values(values, static_component_info(), identifier());
    cmp::builtin::add_property_group<cmp::prop::Branch>(*this, branch_);
    cmp::builtin::add_property_group<cmp::prop::Stream_index>(*this, stream_index_);
    cmp::builtin::add_property_group_by<FFmpeg_grabber_component_properties>(
        [this]
        {
            add_property(input_key,
                         cmp::prop::make_text_property(
                             "Input", "Input file, directory, device or stream URL.", std::string()));
            add_property(format_key,
                         cmp::prop::make_text_property("Format", "Input format (optional).", std::string()));
            add_property(
                options_key,
                cmp::prop::make_text_property(
                    "Options", "Input options (FFmpeg space separated key:value pairs).", std::string()));
            add_property(loop_key, cmp::prop::make_bool_property("Loop", "Looped playback.", false));
            add_property(realtime_key,
                         cmp::prop::make_bool_property("Real time", "Real time playback.", false));
            add_property(decode_key,
                         cmp::prop::make_bool_property("Decode", "Decode the main video stream.", false));
        });
}

FFmpeg_grabber_component::~FFmpeg_grabber_component() = default;

// Runs in initialize and again each time an input is opened. Changed options, loop, decode or
// stream identifiers therefore take effect with the next input or loop pass, whereas the input
// text is used only by initialize to fill the queue.
void FFmpeg_grabber_component::read_properties()
{
    branch_.read_value(properties());
    stream_index_.read_value(properties());
    properties_.input = cmp::prop::read_string(properties(), input_key);
    properties_.format = cmp::prop::read_string(properties(), format_key);
    properties_.options = cmp::prop::read_string(properties(), options_key);
    properties_.loop = cmp::prop::read_bool(properties(), loop_key);
    properties_.realtime = cmp::prop::read_bool(properties(), realtime_key);
    properties_.decode = cmp::prop::read_bool(properties(), decode_key);
    stream_identifiers_ = split_stream_identifiers(stream_index_.value().value_or(std::string()));
}

// A stream past the end of the list gets the empty text: with "1,2", stream 2 has no identifier.
// The static empty string keeps the returned reference valid; a reference into the list lasts only
// until the next read_properties.
const std::string& FFmpeg_grabber_component::stream_identifier(int stream) const
{
    static const std::string none;
    if (stream < 0 || static_cast<std::size_t>(stream) >= stream_identifiers_.size())
        return none;
    return stream_identifiers_[static_cast<std::size_t>(stream)];
}

bool FFmpeg_grabber_component::initialize(const cmp::Component_context&)
{
    read_properties();
    // An existing counter is left alone, so the numbering goes on across another initialize, and
    // two equal identifiers share one counter.
    for (const auto& identifier : stream_identifiers_)
        counters_.emplace(identifier, 0);
    std::string input = properties_.input;
    // Double quotes are removed wherever they stand, so that a path given in quotes still opens.
    input.erase(std::remove(input.begin(), input.end(), '"'), input.end());
    // With an error code the directory test answers false instead of throwing when the path cannot
    // be examined. A URL or device name thus lands in the queue as it is.
    std::error_code error;
    const fs::path path = fx::wide_path_of_utf8(input);
    if (!input.empty() && fs::is_directory(path, error))
    {
        // In name order, as file managers show a folder (the file system's
        // own order differs from one file system to another).
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(path, error))
        {
            // Subfolders are neither listed nor entered, and an entry whose kind cannot be
            // determined is passed over.
            std::error_code ignored;
            if (entry.is_regular_file(ignored))
                files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        // A folder without regular files adds nothing, and open_input returns false for an empty
        // queue.
        queue_.insert(queue_.end(), files.begin(), files.end());
    }
    else
        queue_.push_back(input);
    return open_input();
}

bool FFmpeg_grabber_component::open_input()
{
    read_properties();
    if (queue_.empty())
        return false;
    std::string options = properties_.options;
    loop_active_ = properties_.loop;
    // Looping has two parts: the option handed to the input, and loop_active_, by which grab_step
    // opens the input again if it reports its end all the same.
    if (properties_.loop)
        options += fx::option_pair("loop", "1");
    if (properties_.realtime)
        options += fx::option_word("realtime");
    // A lavfi graph (the format as FFmpeg resolves its name, in any letter
    // case) is checked before FFmpeg parses it, which already initialises
    // its filters.
    if (const auto refusal = fx::refuse_input(queue_.front(), properties_.format, options))
    {
        KELDO_LOG(Error, make_log_message(*refusal));
        return false;
    }
    // A local file that FFmpeg would wait for (a FIFO without a writer) is
    // refused here too, naming the property; the open decides once more.
    if (const auto refusal = fx::resolve_local_input(queue_.front()).refusal)
    {
        KELDO_LOG(Error, make_log_message(format("Property 'Input' (%s) is refused: %s", input_key, *refusal).str()));
        return false;
    }
    if (!input_.open(queue_.front(), properties_.format, options, instance_id()))
        return false;
    // Decides in send_stream whether a delivery may wait for room.
    recorded_ = input_.is_recorded();
    // Made anew for each input, as it is set up from that input's format context. Neither this
    // filter nor the decoder decides whether the input counts as open: without them its packets go
    // out as they were read.
    annexb_ = std::make_unique<fx::Bitstream_filter>();
    annexb_->create_annexb(instance_id(), input_.format_context());
    if (properties_.decode)
        decoder_.open_best_stream(instance_id(), input_.format_context());
    return true;
}

cmp::Component::Blocking_runnables
FFmpeg_grabber_component::create_blocking_runnables(const cmp::Component_context& context)
{
    // Cleared first, so that the early return below leaves the component driven by sync messages.
    free_running_ = false;
    const auto connections = sch::connection_information(context, log_name(), true);
    // A connected sync pipe sets the pace, so no runnable is created. None is created without
    // connection information either.
    if (!connections || sch::has_input_connection(*connections, instance_id(), sync_key))
        return {};
    free_running_ = true;
    return {std::make_shared<Grab_runnable>([this] { grab_step(); }, input_)};
}

bool FFmpeg_grabber_component::process_message_exclusive(const std::string&, const Input_message&,
                                                         const cmp::Delivery_record&)
{
    // The message is only a trigger and its content is not looked at. It counts as handled even
    // when the step sends nothing.
    grab_step();
    return true;
}

void FFmpeg_grabber_component::grab_step()
{
    fx::Packet_pointer packet = input_.read_packet();
    if (!packet)
    {
        // A missing packet does not have to mean the end: a read that failed or was interrupted
        // leaves the input open, and the next step reads again.
        if (input_.last_result() != AVERROR_EOF)
            return;
        // The input's last frames are still inside the decoder.
        drain_decoder();
        // The decoder had to be drained before this point, since open_input may bind it to the
        // next input. The last entry stays in the queue, so a loop has something to open: with a
        // and b queued, the end of a opens b, and the end of b opens b again if loop is on. Only a
        // free-running grabber rests at the end; with sync the messages set the pace.
        if (queue_.size() > 1)
        {
            queue_.pop_front();
            open_input();
        }
        else if (loop_active_)
            open_input();
        else if (free_running_)
            input_.wait_for(rest_at_end);
        return;
    }
    const int stream = packet->stream_index;
    const std::string& identifier = stream_identifier(stream);
    // Packets of a stream without an identifier end here, before they are decoded or counted.
    if (identifier.empty())
        return;

    std::shared_ptr<fx::Base_type> message;
    const auto format = input_.format_context();
    // The decoder may still belong to an earlier input, for example when Decode was switched off
    // in between. Comparing the stream number alone could then match a stream of the current input
    // by chance, hence the comparison of the format contexts.
    if (decoder_.format_context() && decoder_.format_context() == format && stream == decoder_.stream_index())
    {
        // Set before decoding and whatever the result, because a decoder may take a packet and
        // give its frame only later; drain_decoder relies on this flag.
        decoder_holds_frames_ = true;
        // Without a frame the message stays null and send_stream ignores it. The counter is raised
        // only when a frame exists, so the numbers have no gaps from a decoder that is still
        // filling.
        if (const fx::Frame_pointer frame = decoder_.decode(*packet))
            message = fx::decoded_frame_to_message(instance_id(), identifier, decoder_.stream_index(), format,
                                                   *frame, ++counters_[identifier]);
    }
    else
    {
        // Annex B separates the units of H.264 and H.265 by start codes, whereas files such as MP4
        // store their lengths. The filter call stands last because it changes the packet, which
        // must happen only for the filter's own stream and only if the packet is not in that form
        // yet.
        if (annexb_ && stream == annexb_->stream_index() && !fx::Bitstream_filter::is_annexb(*packet) &&
            annexb_->filter(packet))
        {
            // The stream's header travels in the packets from now on.
            format->streams[stream]->codecpar->extradata_size = 0;
        }
        message = fx::packet_to_message(instance_id(), identifier, format, *packet, ++counters_[identifier]);
    }
    send_stream(stream, std::move(message));
}

void FFmpeg_grabber_component::send_stream(int stream, std::shared_ptr<fx::Base_type> message)
{
    if (!message || stream < 0 || stream >= static_cast<int>(output_keys.size()))
        return;
    auto output = safe_message(std::move(message));
    const std::string& pipe = output_keys[static_cast<std::size_t>(stream)];
    // Recorded media is read faster than its receivers may take it: the
    // grab thread waits for room instead of losing messages, as a network
    // reader waits on its transport. A live input (a device, a stream, or
    // one paced to its clock) cannot wait: what the engine refuses is lost
    // and counted. The stop sets Stopping before it stops the runnable.
    if (free_running_ && recorded_ && get_state() == cmp::component_state::Running)
    {
        // The hold is a named object so that it lasts until the send below has returned. Its
        // condition ends the waiting once the component leaves the Running state, so a full
        // receiver does not block a stop.
        const cmp::Held_delivery hold([this] { return get_state() == cmp::component_state::Running; });
        send(std::move(output), pipe);
        return;
    }
    send(std::move(output), pipe);
}

void FFmpeg_grabber_component::drain_decoder()
{
    // The end of an input and stop both come here; the flag makes the second call return at once
    // when no packet was decoded in between.
    if (!decoder_holds_frames_ || !decoder_.format_context())
        return;
    decoder_holds_frames_ = false;
    const int stream = decoder_.stream_index();
    const std::string& identifier = stream_identifier(stream);
    const auto format = decoder_.format_context();
    // The lambda runs for each frame the decoder gives up. The numbering continues from the frames
    // sent before, and without an identifier the decoder is still emptied but nothing is sent.
    decoder_.drain(
        [&](fx::Frame_pointer frame)
        {
            if (!identifier.empty())
                send_stream(stream, fx::decoded_frame_to_message(instance_id(), identifier, stream, format,
                                                                 *frame, ++counters_[identifier]));
        });
}

bool FFmpeg_grabber_component::stop()
{
    // Sends the frames of packets that were read before the stop but had not left the decoder yet.
    drain_decoder();
    return true;
}

} // namespace keldo::xtn::ffmpeg
