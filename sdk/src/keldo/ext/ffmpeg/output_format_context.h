// An FFmpeg output (a container file or a stream address) written with
// libavformat: streams described once by their codec parameters and time
// base, then one file after another, each with its header, its packets
// (time stamps shifted so that every stream of every file starts at 0) and
// its trailer. Failures are logged under the output's log name. Its waits on
// a peer (a connection, a handshake, a receiver that does not read) end once
// the engine has given up a step of the component that owns it.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/io_interrupt.h"
#include "keldo/ext/ffmpeg/log_bridge.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/output_targets.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::ext::ffmpeg
{

class Output_format_context
{
  public:
    // steps: the step interruption of the component that writes the output;
    // a null one throws keldo::Invalid_pointer.
    explicit Output_format_context(std::shared_ptr<const run::Step_interruption> steps)
        : interrupt_(std::move(steps))
    {
    }

    // Chooses the muxer by the format's short name, or by the address when
    // the name is empty; nothing is opened yet.
    bool open(const std::string& log_name, const std::string& format_name, const std::string& address,
              bool interleaved);

    // A stream of the parameters whose packets come in the time base.
    bool add_stream(const AVCodecParameters& parameters, AVRational time_base);

    // Opens the claimed output's address (unless the muxer opens its own
    // connection) and writes the header with its muxer options (a later
    // pair of a key replaces an earlier one). Only a claim of its names
    // opens an output: no two writers of the process write one file.
    bool write_header(const Claimed_output& output);

    // The packet's stream index selects the stream; a packet the muxer
    // refuses is logged and lost.
    void write_packet(AVPacket& packet);

    // Writes the trailer and closes the file; the next file then needs only
    // write_header. False when the trailer could not be written (logged).
    bool finish();

    std::shared_ptr<AVFormatContext> stream_templates() const { return templates_; }
    std::shared_ptr<AVFormatContext> output_context() const { return output_; }
    const FFmpeg_log_name& log_name() const { return log_name_; }
    // The muxer that open chose; null before.
    const AVOutputFormat* format() const { return format_; }
    // Whether the muxer opens its own connection (rtsp) rather than writing
    // through an I/O context of ours.
    bool opens_own_output() const;
    // Whether the address is a file of FFmpeg's "file" protocol: a plain path
    // or a "file:" URL (not a network address or another protocol).
    static bool is_file_address(const std::string& address);
    // The path of a file address ("file:" taken off).
    static std::string file_path_of(const std::string& address);

    // The empty text, then the short name of every muxer of the linked
    // FFmpeg, sorted by bytes without repeats; built once.
    static const std::vector<std::string>& format_names();

  private:
    struct First_times
    {
        std::int64_t pts = AV_NOPTS_VALUE;
        std::int64_t dts = AV_NOPTS_VALUE;
        // The last decoding time and the step to it, which stands in for the
        // duration that packets of messages do not carry.
        std::int64_t last_dts = AV_NOPTS_VALUE;
        std::int64_t step = 0;
    };

    bool make_output_context();
    // The result of closing our I/O context (0 when there is none).
    int close_io();

    // Read by the output context's callback, and by those of what it opens.
    Io_interrupt interrupt_;
    FFmpeg_log_name log_name_;
    std::shared_ptr<AVFormatContext> templates_;
    std::shared_ptr<AVFormatContext> output_;
    std::vector<First_times> first_times_;
    const AVOutputFormat* format_ = nullptr;
    std::string address_;
    bool interleaved_ = true;
};

} // namespace keldo::ext::ffmpeg
