// Media Grabber: opens a file, a folder of files (played one after another
// in name order), a capture device or a stream address with FFmpeg and sends
// one message per packet, each of the first four streams on its own output;
// optionally held to the media's clock, looped, or with the main stream
// decoded into raw frames. Without "sync" it grabs on its own thread; with
// "sync" connected it grabs one step per sync message. Recorded media read
// on its own thread waits for its receivers instead of losing messages; the
// decoder gives out its last frames at the end of each input and at stop.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/ext/ffmpeg/bitstream_filter.h"
#include "keldo/ext/ffmpeg/ffmpeg_decoder.h"
#include "keldo/ext/ffmpeg/input_format_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/xtn/cap/cmp/extension_component.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::ffmpeg
{

// The grabber's own properties, one group.
struct FFmpeg_grabber_component_properties
{
    std::string input;
    std::string format;
    std::string options;
    bool loop = false;
    bool realtime = false;
    bool decode = false;
};

class FFmpeg_grabber_component final : public cap::cmp::Extension_component
{
  public:
    static const cmp::Component_info& static_component_info();
    static const std::string& type_id();
    static const std::string& identifier();

    // Stored values are refused (Component_construction_from_properties_not_supported).
    explicit FFmpeg_grabber_component(const cmp::Property_id_to_value_map* values);
    ~FFmpeg_grabber_component() override;

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    // Queues the input (the files of a folder, or the input itself) and opens the first.
    bool initialize(const cmp::Component_context& context) override;
    // The grabbing thread, unless something is connected to "sync".
    Blocking_runnables create_blocking_runnables(const cmp::Component_context& context) override;
    // One grab step for each message on "sync".
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;
    // Sends the frames still inside the decoder; the input stays where it is.
    bool stop() override;

  private:
    void read_properties();
    bool open_input();
    void grab_step();
    // The message on the stream's output (streams from the fifth on are not sent).
    void send_stream(int stream, std::shared_ptr<keldo::pb::container::v1::BaseType> message);
    // Sends the decoder's remaining frames of the current input.
    void drain_decoder();
    // The identifier of the stream, empty when it has none.
    const std::string& stream_identifier(int stream) const;

    cmp::prop::Unsigned_property_definition_record branch_;
    cmp::prop::Text_property_definition_record stream_index_;
    FFmpeg_grabber_component_properties properties_;
    std::vector<std::string> stream_identifiers_;
    bool loop_active_ = false;
    bool free_running_ = false;
    // The input is recorded media (not live): its sends wait for room.
    bool recorded_ = false;
    // Packets went into the decoder since it was last drained.
    bool decoder_holds_frames_ = false;
    std::deque<std::string> queue_;
    std::map<std::string, std::uint64_t> counters_;
    ext::ffmpeg::Input_format_context input_;
    ext::ffmpeg::FFmpeg_decoder decoder_;
    std::unique_ptr<ext::ffmpeg::Bitstream_filter> annexb_;
};

} // namespace keldo::xtn::ffmpeg
