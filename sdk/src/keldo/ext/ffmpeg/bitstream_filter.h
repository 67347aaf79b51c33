// Encoded packets changed without decoding them, in one of three ways that a
// filter name and an argument choose: "rebase_timebase" rewrites the time
// stamps into the time base 1/<argument>, "parse_bitstream" re-cuts the
// bytes into whole frames with FFmpeg's parser of the codec and marks intra
// pictures as key frames, and any other name runs FFmpeg's bitstream filter
// of that name (for example h264_mp4toannexb). Failures are logged under the
// filter's log name and reported as false; the caller's packet then stays as
// it was.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

#include <memory>
#include <string>
#include <vector>

struct AVBitStreamFilter;
struct AVBSFContext;
struct AVCodecParserContext;

namespace keldo::ext::ffmpeg
{

class Bitstream_filter
{
  public:
    // Resets the filter, takes the log name and prepares the filter of the
    // name with the argument (init).
    bool create_named(const std::string& log_name, const std::string& filter_name,
                      const std::string& argument);

    // Resets the filter, takes the log name and prepares FFmpeg's MP4-to-Annex-B
    // filter of the input's best video stream, on a codec context of its own
    // made from the stream's parameters. Without a video stream, or for a
    // codec without such a filter (MJPEG), the stream index stays negative, so
    // that no packet belongs to the filter.
    void create_annexb(const std::string& log_name, const std::shared_ptr<AVFormatContext>& input);

    // Takes the name (the two modes become FFmpeg's "null" filter) and the
    // argument; false for a name that FFmpeg does not know.
    bool init(const std::string& filter_name, const std::string& argument);

    // The stream's codec context and the time base of the packets that come.
    // In parse mode this makes the codec's parser; otherwise FFmpeg's
    // bitstream filter is set up for the context's codec parameters.
    bool attach(std::shared_ptr<AVCodecContext> context, AVRational time_base);

    // On success the packet is replaced by the filtered one, which owns its
    // bytes. A packet that does not own its bytes (message_to_packet points
    // into a message) is copied before FFmpeg's filter takes it.
    bool filter(Packet_pointer& packet);

    int stream_index() const { return stream_index_; }
    const std::shared_ptr<AVCodecContext>& codec_context() const { return codec_; }
    const std::string& filter_name() const { return filter_name_; }
    const std::string& argument() const { return argument_; }
    bool parse_mode() const { return parse_mode_; }

    // True for fewer than 4 bytes or a start with the start code 00 00 00 01.
    static bool is_annexb(const AVPacket& packet);

    // "parse_bitstream", "rebase_timebase", then every bitstream filter of the
    // linked FFmpeg in its order.
    static std::vector<std::string> filter_names();
    static const std::string& rebase_name();
    static const std::string& parse_name();

  private:
    void reset(const std::string& log_name);
    bool make_filter_context(const AVCodecParameters& parameters, AVRational time_base);
    bool rebase(AVPacket& packet);
    bool parse(Packet_pointer& packet);
    bool run_filter(Packet_pointer& packet);
    void drop_extradata_after_filtering();

    int packet_counter_ = 0;
    int stream_index_ = -1;
    AVRational source_time_base_{0, 1};
    std::string filter_name_;
    std::string argument_;
    bool parse_mode_ = false;
    FFmpeg_log_name log_name_;
    std::shared_ptr<AVCodecContext> codec_;
    const AVBitStreamFilter* bsf_ = nullptr;
    std::shared_ptr<AVBSFContext> filter_context_;
    std::shared_ptr<AVCodecParserContext> parser_;
};

} // namespace keldo::ext::ffmpeg
