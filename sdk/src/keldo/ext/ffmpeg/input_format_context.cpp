#include "keldo/ext/ffmpeg/input_format_context.h"

#include "keldo/ext/ffmpeg/filter_graph_guard.h"
#include "keldo/ext/ffmpeg/local_input.h"
#include "keldo/ext/ffmpeg/option_strings.h"

extern "C"
{
#include <libavdevice/avdevice.h>
#include <libavutil/time.h>
}

#include <algorithm>

namespace keldo::ext::ffmpeg
{

bool Input_format_context::open(const std::string& address, const std::string& format_name,
                                const std::string& options, const std::string& log_name)
{
    log_name_ = FFmpeg_log_name(log_name);
    avformat_network_init();
    avdevice_register_all();
    address_ = address;
    // Every input passes the guard here, whoever opens it (callers that
    // name themselves in the refusal check it first).
    if (const auto refusal = refuse_input(address, format_name, options))
    {
        last_result_ = AVERROR(EPERM);
        log_name_.log(AV_LOG_ERROR, *refusal);
        return false;
    }
    // Decided before FFmpeg opens it: the kernel's open of a FIFO waits for
    // a writer where no interruption reaches it.
    const Local_input local = resolve_local_input(address);
    if (local.refusal)
    {
        last_result_ = AVERROR(EPERM);
        log_name_.log(AV_LOG_ERROR, *local.refusal);
        return false;
    }
    AVDictionary* dictionary = nullptr;
    parse_options_to_dictionary(options, &dictionary);

    AVFormatContext* context = avformat_alloc_context();
    if (!context)
    {
        av_dict_free(&dictionary);
        last_result_ = AVERROR(ENOMEM);
        log_name_.log_error(AV_LOG_FATAL, last_result_, "Could not open input.");
        return false;
    }
    context->interrupt_callback = interrupt_.callback();
    // An empty or unknown name gives no format: FFmpeg probes the input.
    const AVInputFormat* format = format_name.empty() ? nullptr : av_find_input_format(format_name.c_str());
    const AVDictionaryEntry* whitelist =
        av_dict_get(dictionary, "format_whitelist", nullptr, AV_DICT_MATCH_CASE);
    if (const auto refusal =
            decide_nested_inputs(*context, address, local, format, whitelist ? whitelist->value : ""))
    {
        av_dict_free(&dictionary);
        avformat_free_context(context);
        last_result_ = AVERROR(EPERM);
        log_name_.log(AV_LOG_ERROR, *refusal);
        return false;
    }
    if (local.fifo)
        interrupt_.set_deadline(
            av_gettime_relative() +
            std::chrono::duration_cast<std::chrono::microseconds>(fifo_open_wait).count());
    last_result_ = avformat_open_input(&context, local.address.c_str(), format, &dictionary);
    // Options that FFmpeg did not take are dropped.
    av_dict_free(&dictionary);
    if (last_result_ != 0)
        log_name_.log_error(AV_LOG_FATAL, last_result_, "Could not open input.");
    const std::string silent_fifo = "'" + address + "' is a FIFO whose writer sent nothing within " +
                                    std::to_string(fifo_open_wait.count()) + " seconds.";
    if (last_result_ == AVERROR_EXIT && local.fifo && !interrupt_.interrupted())
        log_name_.log(AV_LOG_ERROR, silent_fifo);
    if (!context || last_result_ < 0)
    {
        interrupt_.take_deadline();
        return false;
    }

    // The callback's state, and the FIFO that FFmpeg reads, live as long as the context.
    std::shared_ptr<AVFormatContext> opened(context,
                                            [interrupt = interrupt_, fifo = local.fifo](AVFormatContext* c)
                                            {
                                                avformat_close_input(&c);
                                                avformat_free_context(c);
                                            });
    last_result_ = avformat_find_stream_info(context, nullptr);
    const std::int64_t deadline = interrupt_.take_deadline();
    if (local.fifo && deadline != 0 && av_gettime_relative() > deadline && !interrupt_.interrupted())
    {
        if (!context->pb || context->pb->bytes_read == 0)
        {
            log_name_.log(AV_LOG_ERROR, silent_fifo);
            return false;
        }
        // The wait for more of what the writer sends was cut short: the
        // stream goes on from where it is.
        context->pb->eof_reached = 0;
        context->pb->error = 0;
    }
    if (last_result_ < 0)
        log_name_.log_error(AV_LOG_WARNING, last_result_, "Could not find stream info.");
    format_ = std::move(opened);
    pacing_.assign(context->nb_streams, Pacing{});
    realtime_ = options.find("realtime") != std::string::npos;
    return true;
}

Packet_pointer Input_format_context::read_packet()
{
    if (!format_)
        return nullptr;
    Packet_pointer packet(av_packet_alloc());
    if (!packet)
        return nullptr;
    last_result_ = av_read_frame(format_.get(), packet.get());
    if (last_result_ == AVERROR_EOF)
    {
        log_name_.log_error(AV_LOG_DEBUG, last_result_, "Reached end of file.");
        return nullptr;
    }
    if (last_result_ < 0)
    {
        log_name_.log_error(AV_LOG_ERROR, last_result_, "Could not read frame.");
        return nullptr;
    }
    if (!realtime_ || packet->stream_index < 0)
        return packet;

    // A stream's time is counted from its first decoding time, so that a
    // stream that does not start at 0 is paced like one that does.
    const auto index = static_cast<std::size_t>(packet->stream_index);
    if (index >= pacing_.size())
        pacing_.resize(index + 1);
    Pacing& pacing = pacing_[index];
    if (pacing.start == 0)
    {
        pacing.start = av_gettime_relative();
        pacing.first_dts = packet->dts;
        return packet;
    }
    if (packet->dts == AV_NOPTS_VALUE)
        return packet;
    if (pacing.first_dts == AV_NOPTS_VALUE)
        pacing.first_dts = packet->dts;
    const AVRational time_base = format_->streams[packet->stream_index]->time_base;
    const std::int64_t due = av_rescale_q(packet->dts - pacing.first_dts, time_base, AVRational{1, 1000000});
    const std::int64_t elapsed = av_gettime_relative() - pacing.start;
    if (due > elapsed)
        wait_for(std::chrono::microseconds(std::min<std::int64_t>(due - elapsed, UINT32_MAX)));
    return packet;
}

void Input_format_context::wait_for(std::chrono::microseconds time)
{
    // A step given up raises its interruption without a wake-up: looked at
    // every 100 ms, as FFmpeg's own waits on a peer look at its callback.
    constexpr std::chrono::milliseconds look{100};
    const auto until = std::chrono::steady_clock::now() + time;
    std::unique_lock<std::mutex> lock(wait_mutex_);
    for (auto now = std::chrono::steady_clock::now(); now < until && !interrupt_.interrupted();
         now = std::chrono::steady_clock::now())
        wake_.wait_until(lock, std::min(until, now + look), [this] { return interrupt_.interrupted(); });
}

void Input_format_context::interrupt()
{
    {
        const std::lock_guard<std::mutex> lock(wait_mutex_);
        interrupt_.interrupt();
    }
    wake_.notify_all();
}

void Input_format_context::resume()
{
    const std::lock_guard<std::mutex> lock(wait_mutex_);
    interrupt_.resume();
}

bool Input_format_context::is_recorded() const
{
    if (!format_ || !format_->iformat || realtime_)
        return false;
    const AVInputFormat& format = *format_->iformat;
    if (std::string(format.name) == "lavfi")
        return true;
    if (format.priv_class)
    {
        const AVClassCategory category = format.priv_class->category;
        if (category == AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT ||
            category == AV_CLASS_CATEGORY_DEVICE_AUDIO_INPUT || category == AV_CLASS_CATEGORY_DEVICE_INPUT)
            return false;
    }
    // A network address names its protocol; a file has none (or "file:").
    const char* protocol = avio_find_protocol_name(address_.c_str());
    return protocol && std::string(protocol) == "file";
}

} // namespace keldo::ext::ffmpeg
