#include "keldo/ext/ffmpeg/output_format_context.h"

#include "keldo/ext/ffmpeg/option_strings.h"

#include <algorithm>
#include <cctype>

namespace keldo::ext::ffmpeg
{
namespace
{
// An output whose file is still open when its last holder lets go is closed
// too (without its trailer), its callback's state kept until then.
std::shared_ptr<AVFormatContext> owned_context(AVFormatContext* context, const Io_interrupt& interrupt)
{
    return std::shared_ptr<AVFormatContext>(context,
                                            [interrupt](AVFormatContext* c)
                                            {
                                                if (c && c->pb && c->oformat &&
                                                    !(c->oformat->flags & AVFMT_NOFILE))
                                                    avio_closep(&c->pb);
                                                avformat_free_context(c);
                                            });
}
} // namespace

const std::vector<std::string>& Output_format_context::format_names()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> found;
        void* opaque = nullptr;
        while (const AVOutputFormat* format = av_muxer_iterate(&opaque))
            found.emplace_back(format->name);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        found.insert(found.begin(), std::string());
        return found;
    }();
    return names;
}

bool Output_format_context::is_file_address(const std::string& address)
{
    if (address.compare(0, 5, "file:") == 0)
        return true;
    // FFmpeg takes "<letters, digits, +, -, .>:" before anything else as a
    // protocol name; without one the address is a path.
    const auto colon = address.find(':');
    if (colon == std::string::npos || colon == 0)
        return true;
    for (std::size_t i = 0; i < colon; ++i)
    {
        const char c = address[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return true;
    }
    return false;
}

std::string Output_format_context::file_path_of(const std::string& address)
{
    return address.compare(0, 5, "file:") == 0 ? address.substr(5) : address;
}

bool Output_format_context::open(const std::string& log_name, const std::string& format_name,
                                 const std::string& address, bool interleaved)
{
    log_name_ = FFmpeg_log_name(log_name);
    interleaved_ = interleaved;
    avformat_network_init();
    templates_ = owned_context(avformat_alloc_context(), interrupt_);
    first_times_.clear();
    if (!templates_)
    {
        log_name_.log(AV_LOG_FATAL, "Could not allocate input context.");
        return false;
    }
    format_ = nullptr;
    if (!format_name.empty())
    {
        format_ = av_guess_format(format_name.c_str(), nullptr, nullptr);
        if (!format_)
        {
            log_name_.log(AV_LOG_FATAL, "Could not resolve format.");
            return false;
        }
    }
    address_ = address;
    if (!make_output_context())
    {
        log_name_.log(AV_LOG_FATAL, "Could not resolve output type.");
        return false;
    }
    format_ = output_->oformat;
    return true;
}

bool Output_format_context::make_output_context()
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, format_, nullptr, address_.c_str()) < 0 || !context)
        return false;
    // What the muxer opens by itself (its connection, its segments, a tee's
    // legs) is opened with the context's callback.
    context->interrupt_callback = interrupt_.callback();
    output_ = owned_context(context, interrupt_);
    return true;
}

bool Output_format_context::opens_own_output() const
{
    return format_ && (format_->flags & AVFMT_NOFILE);
}

bool Output_format_context::add_stream(const AVCodecParameters& parameters, AVRational time_base)
{
    if (!templates_ || !output_)
        return false;
    AVStream* templated = avformat_new_stream(templates_.get(), nullptr);
    AVStream* out = avformat_new_stream(output_.get(), nullptr);
    if (!templated || !out)
    {
        log_name_.log(AV_LOG_FATAL, "Could not assign new stream.");
        return false;
    }
    first_times_.resize(templates_->nb_streams);
    avcodec_parameters_copy(templated->codecpar, &parameters);
    const int copied = avcodec_parameters_copy(out->codecpar, templated->codecpar);
    if (copied < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, copied, "Could not copy out_stream parameters.");
        return false;
    }
    // The codec tag belongs to the container the parameters came from.
    out->codecpar->codec_tag = 0;
    templated->time_base = time_base;
    // The incoming time base, which the muxer keeps where it can.
    out->time_base = time_base;
    return true;
}

bool Output_format_context::write_header(const Claimed_output& claimed)
{
    const std::string& address = claimed.address();
    const Option_pairs& options = claimed.options();
    if (!output_)
        return false;
    // The context's address names this file: a muxer that opens its own
    // files (image sequences, segments, the legs of a tee) names them from
    // it, not from the address the context was made with.
    char* url = av_strdup(address.c_str());
    if (!url)
        return false;
    av_freep(&output_->url);
    output_->url = url;
    if (!opens_own_output())
    {
        const int opened =
            avio_open2(&output_->pb, address.c_str(), AVIO_FLAG_WRITE, &output_->interrupt_callback, nullptr);
        if (opened < 0)
        {
            log_name_.log_error(AV_LOG_FATAL, opened, "Could not open output: " + address);
            return false;
        }
    }
    AVDictionary* dictionary = nullptr;
    for (const auto& [key, value] : options)
        av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
    const int written = avformat_write_header(output_.get(), &dictionary);
    av_dict_free(&dictionary);
    if (written < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, written, "Could not write header.");
        close_io();
        return false;
    }
    return true;
}

void Output_format_context::write_packet(AVPacket& packet)
{
    if (!output_ || !templates_ || packet.stream_index < 0 ||
        static_cast<unsigned>(packet.stream_index) >= templates_->nb_streams ||
        static_cast<unsigned>(packet.stream_index) >= output_->nb_streams)
        return;
    const AVStream& templated = *templates_->streams[packet.stream_index];
    const AVStream& out = *output_->streams[packet.stream_index];
    First_times& first = first_times_[static_cast<std::size_t>(packet.stream_index)];
    // Both stamps move by the same amount, the first packet's presentation
    // time: the stream is presented from 0 on and keeps its reordering (with
    // B-frames its decoding starts below 0, as ffmpeg writes such streams).
    // Moving each stamp by its own first value would put later B-frames'
    // presentation before their decoding, which muxers refuse, and leave the
    // last frame outside an MP4 file's edit list.
    if (first.dts == AV_NOPTS_VALUE)
        first.dts = first.pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (first.dts != AV_NOPTS_VALUE)
    {
        if (packet.pts != AV_NOPTS_VALUE)
            packet.pts -= first.pts;
        if (packet.dts != AV_NOPTS_VALUE)
            packet.dts -= first.dts;
    }
    // Muxers take a sample's duration from the next one's decoding time; the
    // last one of a file has only its own duration, which an MP4 file's edit
    // list ends with: without it the last frame would not be played.
    if (packet.dts != AV_NOPTS_VALUE)
    {
        if (first.last_dts != AV_NOPTS_VALUE && packet.dts > first.last_dts)
            first.step = packet.dts - first.last_dts;
        first.last_dts = packet.dts;
    }
    if (packet.duration <= 0 && first.step > 0)
        packet.duration = first.step;
    const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
    packet.pts = av_rescale_q_rnd(packet.pts, templated.time_base, out.time_base, rounding);
    packet.dts = av_rescale_q_rnd(packet.dts, templated.time_base, out.time_base, rounding);
    packet.duration = av_rescale_q(packet.duration, templated.time_base, out.time_base);
    int written = 0;
    if (interleaved_)
        written = av_interleaved_write_frame(output_.get(), &packet);
    else
    {
        written = av_write_frame(output_.get(), &packet);
        if (written >= 0)
            written = av_write_frame(output_.get(), nullptr);
    }
    if (written < 0)
        log_name_.log_error(AV_LOG_ERROR, written, "Error muxing packet.");
}

int Output_format_context::close_io()
{
    if (output_ && !opens_own_output() && output_->pb)
        return avio_closep(&output_->pb);
    return 0;
}

bool Output_format_context::finish()
{
    bool finished = true;
    if (output_)
    {
        if (interleaved_)
            av_interleaved_write_frame(output_.get(), nullptr);
        // A trailer that does not reach the output (written, flushed and
        // closed) leaves a cut file, which must not pass as a finished one.
        int result = av_write_trailer(output_.get());
        if (result >= 0 && output_->pb && output_->pb->error < 0)
            result = output_->pb->error;
        const int closed = close_io();
        if (result >= 0)
            result = closed;
        if (result < 0)
        {
            log_name_.log_error(AV_LOG_ERROR, result, "Could not write trailer.");
            finished = false;
        }
    }
    // The next file: a new output context of the same format and address,
    // with the same streams, each starting its time stamps anew.
    if (make_output_context() && templates_)
    {
        for (unsigned i = 0; i < templates_->nb_streams; ++i)
        {
            first_times_[i] = First_times{};
            AVStream* out = avformat_new_stream(output_.get(), nullptr);
            if (out)
            {
                avcodec_parameters_copy(out->codecpar, templates_->streams[i]->codecpar);
                out->codecpar->codec_tag = 0;
                out->time_base = templates_->streams[i]->time_base;
            }
        }
    }
    return finished;
}

} // namespace keldo::ext::ffmpeg
