/*
 * Writes the packets of up to four media pipes into one FFmpeg output, or into a row of files when
 * sync messages or a recording manager drive it. initialize numbers the connected pipes and checks
 * the output's names; start asks for a file at once unless the output is driven. Requests to open
 * or change a file are kept as bits in state_, and write_message carries them out at a key frame,
 * so that a file begins with one. Recording messages arrive through the writer node rather than
 * the pipes, so state_mutex_ guards what both paths touch. Each file passes through open_file,
 * write_packet and finish_file in that order.
 */
#include "ffmpeg_muxer_component.h"

#include "ffmpeg_component_icon.h"
#include "ffmpeg_extension.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/ffmpeg/bitstream_filter.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/output_targets.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/sch/pipe_connection_check.h"
#include "keldo/util/rec/recording_manager.h"

#include <cstring>
#include <ctime>
#include <set>
#include <variant>

namespace keldo::xtn::ffmpeg
{
namespace
{
namespace fs = std::filesystem;
namespace fx = keldo::ext::ffmpeg;
using keldo::pb::container::v1::BaseType;
using util::rec::Recording_message;

const std::string output_key = "output_id";
const std::string format_key = "format_id";
const std::string options_key = "options_id";
const std::string interleaved_key = "interleaved_id";
const std::string recording_location_pipe = "recording_location_output";
const std::string sync_pipe = "sync";
// The one component type that initialize accepts behind the recording location pipe.
const std::string recording_location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
// The input pipes in the order their streams are numbered.
const std::vector<std::string> media_pipes = {"video1", "video2", "audio", "data"};

cmp::prop::Text_property_definition_record::Choices format_choices()
{
    cmp::prop::Text_property_definition_record::Choices choices;
    for (const auto& name : fx::Output_format_context::format_names())
        choices.push_back({name, Message_text(name, false), Message_text(name, false)});
    return choices;
}

// YYYYMMDDTHHMMSS of the microseconds since 1970, in UTC.
std::string time_stamp(std::uint64_t microseconds)
{
    // The division drops the fraction, so files begun within the same second share a stamp. For
    // example, 90061000000 microseconds are 90061 seconds, which is one day, one hour, one minute
    // and one second, and give 19700102T010101.
    const std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000);
    std::tm utc{};
    // gmtime_r fills the local utc, whereas gmtime returns a shared buffer that another thread
    // could overwrite.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
    return text;
}

// Whether the sensor message switches writing on, off, or says neither.
std::optional<bool> sync_value(const BaseType& container)
{
    // Only the first value of the first sensor counts: 0.0 gives false, 2.5 gives true. No sensor,
    // another data type or an empty value list gives nullopt, which react_to_sync keeps apart from
    // false: while a file is open, false ends it and nullopt asks for a new one.
    if (container.sensors_size() == 0)
        return std::nullopt;
    const auto& sensor = container.sensors(0);
    if (!sensor.has_data() || sensor.data() != keldo::pb::container::v1::sensors::Sensor::DOUBLE ||
        sensor.doublevalue_size() == 0)
        return std::nullopt;
    // NaN is not 0: on.
    return !(sensor.doublevalue(0) == 0.0);
}

} // namespace

void FFmpeg_muxer_recording_location_writer_node::register_with(util::rec::Recording_manager& manager,
                                                                const fs::path& root)
{
    // A weak pointer, so that the manager's callback does not keep the node alive; a message that
    // comes after the node is gone finds lock() empty and is dropped. shared_from_this needs a
    // node already owned by a shared_ptr, which is why start uses make_shared.
    const std::weak_ptr<FFmpeg_muxer_recording_location_writer_node> self = shared_from_this();
    connection_ = manager.attach_writer(root,
                                        [self](const std::shared_ptr<Recording_message>& message)
                                        {
                                            if (const auto node = self.lock())
                                                node->on_recording_message(message);
                                        });
}

void FFmpeg_muxer_recording_location_writer_node::unregister_from(util::rec::Recording_manager& manager,
                                                                  const fs::path& root)
{
    // The callback is cut before the location is given back.
    connection_.disconnect();
    manager.release_location(root);
}

void FFmpeg_muxer_recording_location_writer_node::on_recording_message(
    const std::shared_ptr<Recording_message>& message)
{
    if (message)
        muxer_.on_recording_message(*message);
}

const std::string& FFmpeg_muxer_component::type_id()
{
    static const std::string id = "keldo::cmp::plg::ffmpeg::muxer::FFmpeg_muxer_plugin";
    return id;
}

const std::string& FFmpeg_muxer_component::identifier()
{
    static const std::string id = "dc88ee0b-42a5-4607-926e-0a69609d271a";
    return id;
}

const cmp::Component_info& FFmpeg_muxer_component::static_component_info()
{
    static const cmp::Component_info info(
        type_id(),
        cmp::builtin::make_pipes(
            {{sync_pipe, {"base_type_safe"}, "Sync", "Optional external synchronization."},
             {"video1", {"base_type_safe"}, "Video1", "Message containing video."},
             {"video2", {"base_type_safe"}, "Video2", "Message containing video."},
             {"audio", {"base_type_safe"}, "Audio", "Message containing audio."},
             {"data", {"base_type_safe"}, "Data", "Message containing data."}}),
        cmp::builtin::make_pipes({{recording_location_pipe,
                                   {"recording_location_write"},
                                   "Recording Location",
                                   "Connect to the recording location to write to."}}),
        cmp::message_processing_policy::Exclusive, "Media Multiplexer",
        "The Media Multiplexer can multiplex suitable video, audio and data to a file or stream in a "
        "container "
        "format.\n\nIf something is connected to the Sync input pipe, then the Media Multiplexer starts in "
        "an "
        "off mode and can be turned on by sending a sensor message with a nonzero double value to the Sync "
        "input pipe. When the Media Multiplexer is on and receives a sensor message with a zero double value "
        "on the Sync input pipe, it is turned off. When the Media Multiplexer is on and receives any other "
        "message on the Sync input pipe, it starts a new file.\n\nIf a Recording Location component is "
        "connected to the Recording Location output pipe, the Media Multiplexer also starts in an off mode "
        "and "
        "will be turn on when recording starts.",
        {cmp::Component_keyword::video(), cmp::Component_keyword::file_system()}, ffmpeg_component_icon());
    return info;
}

FFmpeg_muxer_component::FFmpeg_muxer_component(const cmp::Property_id_to_value_map* values)
    : output_(step_interruption())
{
    refuse_stored_values(values, static_component_info(), identifier());
    // initialize refuses the empty default, so an output has to be set before a run.
    add_property(
        output_key,
        cmp::prop::make_text_property(
            "Output",
            "Output filename or stream URL.\n\nIn case a Recording Location component is connected to the "
            "Recording Location output pipe, Output should be a filename without a directory path.",
            std::string()));
    cmp::prop::Text_property_definition_record format(format_key, "Format", "Container format (optional).",
                                                      std::nullopt, std::string(), format_choices());
    add_property(format_key, format.create_property());
    add_property(options_key,
                 cmp::prop::make_text_property(
                     "Options", "Muxer options (FFmpeg space separated key:value pairs).", std::string()));
    add_property(interleaved_key, cmp::prop::make_bool_property("Interleaved", "Interleave streams.", true));
}

FFmpeg_muxer_component::~FFmpeg_muxer_component()
{
    // This acts only when the component goes without a stop: stop resets node_ and manager_, so
    // the location is not given back twice. The node calls into this object and has to be cut off
    // before its members are destroyed.
    if (node_ && manager_ && properties_.root_recording_directory)
        node_->unregister_from(*manager_, *properties_.root_recording_directory);
}

bool FFmpeg_muxer_component::initialize(const cmp::Component_context& context)
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    // Clearing all bits and the stream count also ends the standstill that write_message enters
    // when a file could not be opened.
    state_ = 0;
    streams_added_ = 0;
    const auto connections = sch::connection_information(context, log_name(), true);
    if (!connections)
        return false;
    const bool synced = sch::has_input_connection(*connections, instance_id(), sync_pipe);
    // Zero or one connection is accepted here, so locations->front() below is the only one there
    // can be.
    const auto locations = sch::check_output_pipe_connections(
        *connections, instance_id(), get_component_info(), recording_location_pipe, {0, 1},
        std::set<std::string>{recording_location_type}, log_name());
    if (!locations)
        return false;
    // Both sources would set the same request bits in state_, so only one of them may drive the
    // output.
    if (synced && !locations->empty())
    {
        KELDO_LOG(Error,
                  make_log_message("Use either the Sync input pipe or the Recording Location output pipe."));
        return false;
    }
    // With driven set, files open on request from outside: start leaves open_requested alone, and
    // output_file_names settles the names for each file.
    if (synced || !locations->empty())
        state_ |= driven;

    pipe_map_.clear();
    for (const auto& pipe : media_pipes)
        if (sch::has_input_connection(*connections, instance_id(), pipe))
        {
            // The numbers have no gaps, whatever is left unconnected: with only video2 and data
            // connected, video2 becomes stream 0 and data stream 1. write_message relies on this
            // when it counts streams_added_ up to the size of the map.
            const int index = static_cast<int>(pipe_map_.size());
            pipe_map_[pipe] = index;
        }

    properties_.root_recording_directory.reset();
    if (!locations->empty())
    {
        auto root = cmp::prop::recording_location_directory_property_definition(cmp::Directory_path{});
        root.read_value(locations->front()->properties());
        // The optional gets a value whenever a location is connected, even if its path is empty.
        // The other methods test it to tell a recording from sync mode.
        properties_.root_recording_directory = root.value().value_or(cmp::Directory_path{}).path;
    }
    properties_.output = cmp::prop::read_string(properties(), output_key);
    if (properties_.output.empty())
    {
        KELDO_LOG(Error, make_log_message("Output should not be empty."));
        return false;
    }
    properties_.options = cmp::prop::read_string(properties(), options_key);
    properties_.format = cmp::prop::read_string(properties(), format_key);
    properties_.interleaved = cmp::prop::read_bool(properties(), interleaved_key);
    // This comes before the checks below because they ask output_ for its format.
    if (!output_.open(instance_id(), properties_.format, properties_.output, properties_.interleaved))
        return false;
    // A tee's output is its legs, each judged by itself below (an option
    // of a leg may hold a '/').
    if (properties_.root_recording_directory && std::strcmp(output_.format()->name, "tee") != 0 &&
        fs::path(properties_.output).has_parent_path())
    {
        KELDO_LOG(Error,
                  make_log_message(keldo::format("%s should not contain a directory path.", "Output").str()));
        return false;
    }
    // The names of a driven output are known only when its files open; in
    // a recording's folder, every one of them must be a plain name.
    std::string address = properties_.output;
    // The checks work on copies and may rewrite them in place. For a recording this is a trial of
    // the naming, which open_file repeats for each file from the unchanged properties.
    auto options = fx::parse_options(properties_.options);
    if (properties_.root_recording_directory &&
        !place_in_folder(address, options, *properties_.root_recording_directory))
        return false;
    // The two helpers answer in opposite senses: refuse_overwriting returns true for a refusal,
    // hence the negation, while place_in_folder returns true for success.
    return !refuse_overwriting(address, options,
                               (state_ & driven) ? fx::Output_check::kinds : fx::Output_check::names);
}

bool FFmpeg_muxer_component::refuse_overwriting(const std::string& address, const fx::Option_pairs& options,
                                                fx::Output_check check) const
{
    // Without a format there is nothing to judge, and the result is false, meaning not refused.
    const auto refusal = output_.format()
                             ? fx::refuse_overwriting_output(*output_.format(), address, options, check)
                             : std::nullopt;
    if (refusal)
        KELDO_LOG(Error, make_log_message(*refusal));
    return refusal.has_value();
}

bool FFmpeg_muxer_component::place_in_folder(std::string& address, fx::Option_pairs& options,
                                             const fs::path& folder) const
{
    // Without a format the address and options stay as they are, and the result is true.
    const auto refusal = output_.format()
                             ? fx::place_output_in_folder(*output_.format(), address, options, folder)
                             : std::nullopt;
    if (refusal)
        KELDO_LOG(Error, make_log_message(*refusal));
    return !refusal;
}

bool FFmpeg_muxer_component::start()
{
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        if (!(state_ & driven))
            state_ |= open_requested;
    }
    if (properties_.root_recording_directory)
    {
        auto node = std::make_shared<FFmpeg_muxer_recording_location_writer_node>(*this);
        manager_ = recording_manager_instance();
        // The node is registered before it is stored in node_. Should this throw, node_ is still
        // empty, and neither stop nor the destructor tries to unregister it.
        node->register_with(*manager_, *properties_.root_recording_directory);
        node_ = std::move(node);
    }
    return true;
}

bool FFmpeg_muxer_component::stop()
{
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        finish_file();
    }
    // Outside the state lock: the manager calls the node under its own lock.
    if (node_ && manager_ && properties_.root_recording_directory)
        node_->unregister_from(*manager_, *properties_.root_recording_directory);
    node_.reset();
    manager_.reset();
    return true;
}

void FFmpeg_muxer_component::on_recording_message(Recording_message& message)
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    // Start and a change of directory only set bits that a later key frame acts on, whereas Stop
    // closes the file within this call.
    switch (message.type)
    {
    case Recording_message::Directory_created:
        // output_file_names needs this path, so a directory has to be announced before the first
        // file of a recording opens. The byte count starts again with it.
        recording_directory_ = message.path;
        recorded_bytes_ = 0;
        break;
    case Recording_message::Start:
        state_ |= open_requested;
        break;
    case Recording_message::Directory_change_starts:
        break;
    case Recording_message::Directory_change_done:
        // Both bits together move the writing to the new directory: the old file goes on until a
        // key frame, which ends it and then goes into the next file.
        state_ |= finish_requested | open_requested;
        break;
    case Recording_message::Size_query:
        // The answer travels back inside the message itself, which is why it is taken by a
        // non-const reference.
        message.rule_info.sizes.push_back(recorded_bytes_);
        break;
    case Recording_message::Pause:
        // The file stays open while packets are dropped. A later Start sets open_requested, and
        // write_message then clears paused at a key frame and goes on in the same file.
        state_ |= paused;
        break;
    case Recording_message::Stop:
        finish_file();
        break;
    }
}

void FFmpeg_muxer_component::finish_file()
{
    // The callers already hold state_mutex_, which is not recursive and must not be taken again
    // here. Without an open file only the claim is dropped, so a repeated call does not finish the
    // output twice.
    if (state_ & file_open)
    {
        output_.finish();
        state_ &= static_cast<std::uint8_t>(~file_open);
    }
    // Dropped after finish, so that the claim on the files lasts as long as they are written.
    claim_.reset();
}

bool FFmpeg_muxer_component::process_message_exclusive(const std::string& input_pipe_id,
                                                       const Input_message& message,
                                                       const cmp::Delivery_record&)
{
    const auto safe = cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
    // The reader holds the container's read lock until this method returns, so the content cannot
    // change while it is written. The state lock is taken after it.
    const auto container = safe->get_base_type_safe()->read();
    const std::lock_guard<std::mutex> lock(state_mutex_);
    if (input_pipe_id == sync_pipe)
    {
        react_to_sync(*container);
        return true;
    }
    return write_message(input_pipe_id, *container);
}

void FFmpeg_muxer_component::react_to_sync(const BaseType& container)
{
    const auto value = sync_value(container);
    // While no file is open, only a nonzero value has an effect. With one open, zero ends it at
    // once, and anything else asks for a change of file at a key frame.
    if (!(state_ & file_open))
    {
        if (value && *value)
            state_ |= open_requested;
        return;
    }
    if (value && !*value)
        finish_file();
    else
        state_ |= finish_requested | open_requested;
}

bool FFmpeg_muxer_component::write_message(const std::string& pipe, const BaseType& container)
{
    const auto mapped = pipe_map_.find(pipe);
    if (mapped == pipe_map_.end())
        return true;
    const int index = mapped->second;
    const bool key = fx::is_key_frame(container);
    // Streams are added in index order, each at its first key frame; writing
    // starts at a key frame of stream 0 once all are known.
    while (!(state_ & streams_ready))
    {
        // Take video1 as stream 0 and audio as stream 1. The first key frame of video1 raises
        // streams_added_ to 1 and is then dropped, as one stream is still unknown. The first one
        // of audio raises it to 2 and is dropped too, since its index is not 0. The next key frame
        // of video1 sets streams_ready and goes on to be written. With a single stream one message
        // does both, which is why the loop goes round again after an addition.
        const auto added = static_cast<int>(streams_added_);
        if (index == added && key && streams_added_ < pipe_map_.size())
        {
            const auto parameters = fx::message_to_codec_parameters(container, "none");
            const auto [numerator, denominator] = fx::message_time_base(container);
            // The grabber's Annex B video carries its parameter sets in band only.
            if (parameters && parameters->extradata_size == 0)
                if (const auto packet = fx::message_to_packet(container, index))
                    fx::Bitstream_filter::extract_extradata(*parameters, *packet);
            if (parameters)
                output_.add_stream(*parameters,
                                   AVRational{static_cast<int>(numerator), static_cast<int>(denominator)});
            ++streams_added_;
            continue;
        }
        if (streams_added_ == pipe_map_.size() && index == 0 && key)
        {
            state_ |= streams_ready;
            break;
        }
        // The message is dropped without an error. A connected pipe that never brings a key frame
        // therefore holds back the writing of all the others.
        return true;
    }
    // Finishing comes before opening, so that one key frame can end the old file and begin the
    // next. In the other order the open step would find file_open set and use up its request, and
    // the finish step would then leave no file.
    if ((state_ & finish_requested) && key)
    {
        state_ &= static_cast<std::uint8_t>(~finish_requested);
        finish_file();
    }
    if ((state_ & open_requested) && key)
    {
        state_ &= static_cast<std::uint8_t>(~(open_requested | paused));
        // A file that is already open is kept; the request has then only lifted a pause.
        if (!(state_ & file_open))
        {
            if (!open_file(container))
            {
                // Nothing more is written until the next initialize.
                state_ &= static_cast<std::uint8_t>(~streams_ready);
                // With the map empty, each later message returns true at the top of this method,
                // so the failure is returned once and not for every packet.
                pipe_map_.clear();
                return false;
            }
            state_ |= file_open;
        }
    }
    // Before the first request, after a finished file and during a pause, messages are accepted
    // but not written.
    if (!(state_ & file_open) || (state_ & paused))
        return true;
    const auto packet = fx::message_to_packet(container, index);
    if (!packet)
        return true;
    output_.write_packet(*packet);
    if (properties_.root_recording_directory)
        recorded_bytes_ += container.ByteSizeLong();
    return true;
}

bool FFmpeg_muxer_component::open_file(const BaseType& container)
{
    std::string address = properties_.output;
    // Both are taken anew from the properties for each file, because the naming step rewrites them
    // in place; starting from the last file's names would add a second stamp.
    auto options = fx::parse_options(properties_.options);
    const std::string stamp = time_stamp(fx::message_grabbing_time(container));
    if (!output_file_names(stamp, address, options))
        return false;
    auto claimed = fx::claim_output_files(*output_.format(), address, options, stamp);
    if (const auto* refused = std::get_if<fx::Unclaimed_output>(&claimed))
    {
        // A nonzero error is logged as an FFmpeg code under the output's own log name; with zero
        // the reason's text stands alone.
        if (refused->error)
            output_.log_name().log_error(AV_LOG_FATAL, refused->error, refused->reason);
        else
            KELDO_LOG(Error, make_log_message(refused->reason));
        return false;
    }
    auto& claim = std::get<fx::Claimed_output>(claimed);
    // A conflict is not a failure: the claim still holds an address to write to, and the line
    // tells the user which one.
    if (!claim.conflict().empty())
        KELDO_LOG(Info, make_log_message(
                            keldo::format("%s: writing '%s'.", claim.conflict(), claim.address()).str()));
    if (!output_.write_header(claim))
    {
        // What the claim created for the header is this file's alone.
        claim.remove_created_files();
        return false;
    }
    claim_ = std::move(claim);
    return true;
}

bool FFmpeg_muxer_component::output_file_names(const std::string& stamp, std::string& address,
                                               fx::Option_pairs& options) const
{
    // An undriven output keeps the names the user gave, which initialize has already checked.
    if (!(state_ & driven))
        return true;
    // Every file of a recording goes into its folder: the segments, pictures
    // and tee legs that the output names, and the files its options name.
    // Before the manager named a recording directory: std::bad_optional_access.
    if (properties_.root_recording_directory)
        return place_in_folder(address, options, recording_directory_.value());
    // Sync mode: each file that has an extension (the output, each tee leg,
    // a segment list or header), the stamp of the file's first key frame
    // after its stem.
    const auto refusal = fx::rename_output_files(
        *output_.format(), address, options,
        [&](const std::string& name)
        {
            const fs::path path = fx::wide_path_of_utf8(name);
            // With the stamp 19700102T010101, out/cam.mp4 becomes out/cam_19700102T010101.mp4.
            // Only the last extension is split off, so cam.a.mp4 becomes
            // cam.a_19700102T010101.mp4, and a name without an extension comes back unchanged.
            if (!path.has_extension())
                return name;
            return (path.parent_path() / (path.stem().string() + "_" + stamp + path.extension().string()))
                .string();
        });
    if (refusal)
        KELDO_LOG(Error, make_log_message(*refusal));
    return !refusal;
}

} // namespace keldo::xtn::ffmpeg
