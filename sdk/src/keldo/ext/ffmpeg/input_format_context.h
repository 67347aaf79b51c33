// An FFmpeg input (a file, a capture device or a stream address) opened with
// libavformat and read packet by packet, optionally held back to the media's
// own clock (real-time playback). Waits and blocking reads end early when the
// input is interrupted, or when the engine has given up a step of the
// component that owns it, so that whoever stops a reader never waits for the
// media, nor a step given up for a peer.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/io_interrupt.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::ffmpeg
{

class Input_format_context
{
  public:
    // steps: the step interruption of the component that reads the input; a
    // null one throws keldo::Invalid_pointer.
    explicit Input_format_context(std::shared_ptr<const run::Step_interruption> steps)
        : interrupt_(std::move(steps))
    {
    }
    // Its waits are woken through the object.
    Input_format_context(const Input_format_context&) = delete;
    Input_format_context& operator=(const Input_format_context&) = delete;

    // Opens the address with the named format (empty or unknown: FFmpeg
    // probes) and the options text (key:value pairs for FFmpeg; the word
    // "realtime" anywhere in it switches pacing on). On failure the previous
    // input stays in place. A local file is decided first (local_input.h):
    // a FIFO is read through a descriptor opened here, its open waiting at
    // most fifo_open_wait for the first bytes.
    bool open(const std::string& address, const std::string& format_name, const std::string& options,
              const std::string& log_name);

    // The next packet, or none at the end of the input or on a read error
    // (last_result tells which). With pacing, a packet waits until its
    // decoding time, counted from its stream's first one, has passed since
    // that stream's first packet was read.
    Packet_pointer read_packet();

    // Waits the time, or less when the input is interrupted meanwhile.
    void wait_for(std::chrono::microseconds time);

    // While interrupted (or while a step of the component that was given up
    // runs), waits end at once and FFmpeg gives up blocking reads and opens;
    // cleared by resume.
    void interrupt();
    void resume();

    std::shared_ptr<AVFormatContext> format_context() const { return format_; }
    int last_result() const { return last_result_; }
    const std::string& address() const { return address_; }
    bool realtime() const { return realtime_; }
    // Whether the open input is recorded media read as fast as it can be
    // (files, image sequences, lavfi's generators) rather than a live one (a
    // capture device, a network stream, or any input paced to its clock).
    bool is_recorded() const;
    const FFmpeg_log_name& log_name() const { return log_name_; }

  private:
    struct Pacing
    {
        std::int64_t start = 0;
        std::int64_t first_dts = AV_NOPTS_VALUE;
    };

    int last_result_ = 0;
    std::string address_;
    bool realtime_ = false;
    FFmpeg_log_name log_name_;
    std::shared_ptr<AVFormatContext> format_;
    std::vector<Pacing> pacing_;

    // Shared with every format context that the object opened, whose
    // interrupt callback reads it, so that it lives as long as they do.
    Io_interrupt interrupt_;
    std::mutex wait_mutex_;
    std::condition_variable wake_;
};

} // namespace keldo::ext::ffmpeg
