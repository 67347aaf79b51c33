/*
 * Runs compressed packets through one of three treatments: an FFmpeg bitstream filter, a parser
 * that cuts out a whole frame, or new timestamps in another time base. A filter is set up either
 * by name, with attach then supplying the codec context and time base, or by create_annexb, which
 * takes both from an input's video stream. After that filter handles one packet per call and
 * replaces or changes it in place. The codec context is shared with the caller, and some
 * treatments alter its time base or extradata. Two helpers that use none of this state extract
 * parameter sets from a key frame and recognise Annex B packets.
 */
#include "keldo/ext/ffmpeg/bitstream_filter.h"

#include "keldo/ext/ffmpeg/filter_graph_guard.h"

// FFmpeg's headers are plain C and do not declare C linkage themselves, so without this block the
// calls would not link.
extern "C"
{
#include <libavcodec/bsf.h>
#include <libavutil/opt.h>
}

#include <cstdlib>
#include <cstring>

namespace keldo::ext::ffmpeg
{
namespace
{
// Besides being a real FFmpeg filter, this name marks the two treatments done here, rebasing and
// parsing, for which no filter context is made.
const std::string null_filter = "null";
// Appended to FFmpeg's codec name, so H.264 gives "h264_mp4toannexb" and HEVC "hevc_mp4toannexb".
const std::string annexb_suffix = "_mp4toannexb";
const std::string remove_argument = "remove";
const std::string remove_extra_filter = "remove_extra";
} // namespace

const std::string& Bitstream_filter::rebase_name()
{
    static const std::string name = "rebase_timebase";
    return name;
}

const std::string& Bitstream_filter::parse_name()
{
    static const std::string name = "parse_bitstream";
    return name;
}

// Puts the two names handled by this class before FFmpeg's own. av_bsf_iterate keeps its position
// in opaque, which must start as null, and answers null after the last filter.
std::vector<std::string> Bitstream_filter::filter_names()
{
    std::vector<std::string> names{parse_name(), rebase_name()};
    void* opaque = nullptr;
    while (const AVBitStreamFilter* filter = av_bsf_iterate(&opaque))
        names.emplace_back(filter->name);
    return names;
}

// Brings the object back to its unconfigured state, so it can be set up again without a parser,
// filter context or packet count left from earlier use. Both create methods start with it.
void Bitstream_filter::reset(const std::string& log_name)
{
    packet_counter_ = 0;
    stream_index_ = -1;
    // A placeholder until attach or create_annexb stores the stream's real time base, which rebase
    // needs for rescaling.
    source_time_base_ = AVRational{0, 1};
    filter_name_.clear();
    argument_.clear();
    parse_mode_ = false;
    log_name_ = FFmpeg_log_name(log_name);
    codec_.reset();
    bsf_ = nullptr;
    filter_context_.reset();
    parser_.reset();
}

bool Bitstream_filter::create_named(const std::string& log_name, const std::string& filter_name,
                                    const std::string& argument)
{
    reset(log_name);
    return init(filter_name, argument);
}

// Translates the class's own two names to FFmpeg's "null", with parse_mode_ recording which was
// meant. The filter context is not made yet, since that needs codec parameters; attach does it.
bool Bitstream_filter::init(const std::string& filter_name, const std::string& argument)
{
    filter_name_ = filter_name;
    if (filter_name_ == rebase_name())
        filter_name_ = null_filter;
    else if (filter_name_ == parse_name())
    {
        filter_name_ = null_filter;
        parse_mode_ = true;
    }
    argument_ = argument;
    // The argument reaches FFmpeg's option parser (and its expressions) when
    // the filter's context is made.
    if (const auto refusal = refuse_bitstream_filter_arguments(filter_name_, argument_))
    {
        log_name_.log(AV_LOG_ERROR, *refusal);
        return false;
    }
    // Looked up after the argument was accepted, so a refused argument leaves bsf_ null.
    bsf_ = av_bsf_get_by_name(filter_name_.c_str());
    if (!bsf_)
    {
        log_name_.log(AV_LOG_ERROR, "Could not initiate bitstream filter.");
        return false;
    }
    return true;
}

// Reports through stream_index_ instead of a return value: -1 means that no stream is filtered, be
// it for want of an input, a video stream, a matching filter or a working context.
void Bitstream_filter::create_annexb(const std::string& log_name,
                                     const std::shared_ptr<AVFormatContext>& input)
{
    reset(log_name);
    if (!input)
        return;
    stream_index_ = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_index_ < 0)
        return;
    const AVStream& stream = *input->streams[stream_index_];
    // FFmpeg's streams hold no codec context any more: the filter makes its own.
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    // A missing decoder is only a warning. The context is then allocated without a codec and still
    // carries the stream's parameters, which is what the filtering needs.
    if (!decoder)
        log_name_.log(AV_LOG_WARNING, "Could not initiate decoder.");
    codec_ = make_shared_codec_context(avcodec_alloc_context3(decoder));
    if (!codec_)
    {
        log_name_.log(AV_LOG_WARNING, "Could not initiate codec context.");
        stream_index_ = -1;
        return;
    }
    const int copied = avcodec_parameters_to_context(codec_.get(), stream.codecpar);
    if (copied < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, copied, "Could not set codec parameters.");
        stream_index_ = -1;
        return;
    }
    // Set before the codec is opened. Failing to open it is again no more than a warning.
    codec_->time_base = stream.time_base;
    if (decoder && avcodec_open2(codec_.get(), decoder, nullptr) < 0)
        log_name_.log(AV_LOG_WARNING, "Could not initiate open codec context.");
    source_time_base_ = stream.time_base;

    filter_name_ = avcodec_get_name(stream.codecpar->codec_id) + annexb_suffix;
    // Not an option of the filter: it makes drop_extradata_after_filtering clear the context's
    // extradata once a packet has passed.
    argument_ = remove_argument;
    // Only H.264 and HEVC have such a filter; for any other codec no packet
    // belongs to the filter, which is no error.
    bsf_ = av_bsf_get_by_name(filter_name_.c_str());
    if (!bsf_ || !make_filter_context(*stream.codecpar, stream.time_base))
        stream_index_ = -1;
}

// Builds the context in the order FFmpeg requires: parameters, time base and options first, then
// av_bsf_init, which reads them. The old context is dropped at the start, so after a failure
// run_filter refuses packets instead of using stale settings.
bool Bitstream_filter::make_filter_context(const AVCodecParameters& parameters, AVRational time_base)
{
    filter_context_.reset();
    AVBSFContext* context = nullptr;
    int result = av_bsf_alloc(bsf_, &context);
    if (result < 0 || !context)
    {
        log_name_.log_error(AV_LOG_ERROR, result, "Could not initiate bitstream filter.");
        return false;
    }
    // Owned from here on, so every early return below frees the context.
    std::shared_ptr<AVBSFContext> owned(context, [](AVBSFContext* c) { av_bsf_free(&c); });
    result = avcodec_parameters_copy(context->par_in, &parameters);
    if (result < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, result, "Could not set codec parameters.");
        return false;
    }
    context->time_base_in = time_base;
    // The argument is the filter's option text where the filter has options
    // ("key=value:key=value", the first option's key may be left out); for
    // the others (h264_mp4toannexb with "remove") it only chooses what
    // happens after filtering.
    if (bsf_->priv_class && !argument_.empty())
    {
        // The first option's name serves as shorthand, which lets an argument give that option's
        // value without a key. The list handed to FFmpeg must end with a null.
        const AVOption* first = av_opt_next(context->priv_data, nullptr);
        const char* shorthand[2] = {first ? first->name : nullptr, nullptr};
        result = av_opt_set_from_string(context->priv_data, argument_.c_str(), shorthand, "=", ":");
        if (result < 0)
        {
            log_name_.log_error(AV_LOG_ERROR, result, "Could not set bitstream filter options.");
            return false;
        }
    }
    result = av_bsf_init(context);
    if (result < 0)
    {
        log_name_.log_error(AV_LOG_ERROR, result, "Could not initiate bitstream filter.");
        return false;
    }
    // Stored only once fully initialised, so a non-null filter_context_ is ready for packets.
    filter_context_ = std::move(owned);
    return true;
}

// Completes the setup begun by create_named. It shares the caller's codec context and overwrites
// its time base; a null context is refused before anything changes.
bool Bitstream_filter::attach(std::shared_ptr<AVCodecContext> context, AVRational time_base)
{
    if (!context)
    {
        log_name_.log(AV_LOG_WARNING, "Could not set codec context.");
        return false;
    }
    codec_ = std::move(context);
    source_time_base_ = time_base;
    codec_->time_base = time_base;
    // A parser holds bytes of the stream it was fed, so one from an earlier attach must not carry
    // over.
    parser_.reset();
    if (parse_mode_)
    {
        // Depends on the codec id of the context just attached. Codecs for which FFmpeg has no
        // parser fail here.
        AVCodecParserContext* parser = av_parser_init(codec_->codec_id);
        if (!parser)
        {
            log_name_.log(AV_LOG_ERROR, "Could not initialize parser.");
            return false;
        }
        parser_.reset(parser, av_parser_close);
        return true;
    }
    // Nothing to build for the null filter: rebasing needs just the time base stored above.
    if (!bsf_ || filter_name_ == null_filter)
        return true;
    // A filter takes codec parameters, not a codec context, so they are copied out, extradata
    // included. make_filter_context copies them again, and this set can go at the end.
    Codec_parameters_pointer parameters(avcodec_parameters_alloc());
    if (!parameters)
        return false;
    const int copied = avcodec_parameters_from_context(parameters.get(), codec_.get());
    if (copied < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, copied, "Could not set codec parameters.");
        return false;
    }
    return make_filter_context(*parameters, time_base);
}

// Chooses the treatment, and the order of the tests matters: the null filter with an argument
// means rebasing and is taken before the parser is considered. The null filter with neither
// argument nor parser ends in run_filter, which refuses it.
bool Bitstream_filter::filter(Packet_pointer& packet)
{
    if (!packet)
        return false;
    if (filter_name_ == null_filter && !argument_.empty())
        return rebase(*packet);
    if (parser_)
        return parse(packet);
    return run_filter(packet);
}

// The argument is the denominator of the new time base, so "1000000" means microseconds. That
// value and 1000000000 rescale the timestamps; another one, such as "30", replaces them by a
// running count in units of 1/30.
bool Bitstream_filter::rebase(AVPacket& packet)
{
    const long denominator = std::strtol(argument_.c_str(), nullptr, 10);
    const AVRational target{1, static_cast<int>(denominator)};
    if (denominator == 1000000 || denominator == 1000000000)
    {
        // Rounds to nearest, so pts 3000 at 1/90000 becomes 33333 in microseconds. The
        // pass-through flag keeps AV_NOPTS_VALUE, the smallest 64-bit integer, as it is instead of
        // scaling it like a time.
        const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
        packet.pts = av_rescale_q_rnd(packet.pts, source_time_base_, target, rounding);
        packet.dts = av_rescale_q_rnd(packet.dts, source_time_base_, target, rounding);
    }
    else
    {
        // Raised before use, so the first packet after reset gets 1. Both stamps are equal, which
        // suits streams whose decoding and display order agree.
        ++packet_counter_;
        packet.pts = packet_counter_;
        packet.dts = packet_counter_;
    }
    // The shared codec context must follow, or its user would read the new timestamps in the old
    // unit.
    if (codec_)
        codec_->time_base = target;
    return true;
}

// Feeds the packet to the parser until one frame comes out, then replaces the packet by that
// frame. On failure the caller's packet is left as it was. Bytes after the first frame are not
// returned, which the warning reports.
bool Bitstream_filter::parse(Packet_pointer& packet)
{
    Packet_pointer output(av_packet_alloc());
    if (!output)
        return false;
    const std::uint8_t* data = packet->data;
    int size = packet->size;
    bool retried = false;
    for (;;)
    {
        std::uint8_t* frame = nullptr;
        int frame_size = 0;
        // No timestamps are given to the parser, because the output takes them from the input
        // packet's properties.
        const int consumed = av_parser_parse2(parser_.get(), codec_.get(), &frame, &frame_size, data, size,
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (consumed < 0)
        {
            log_name_.log_error(AV_LOG_ERROR, consumed, "Parsing error.");
            return false;
        }
        if (frame_size > 0)
        {
            if (consumed > 0 && consumed < size)
                log_name_.log(AV_LOG_WARNING, "Warning: got frame with data remaining.");
            // The frame points into the parser's buffer, which its next call
            // reuses: the output owns a copy (made first, since a new packet
            // starts with default properties).
            if (av_new_packet(output.get(), frame_size) < 0 ||
                av_packet_copy_props(output.get(), packet.get()) < 0)
                return false;
            std::memcpy(output->data, frame, static_cast<std::size_t>(frame_size));
            const int type = parser_->pict_type;
            // The flag is added to those copied from the input, so a key mark already present
            // stays even when the parser reports another type.
            if (type == AV_PICTURE_TYPE_I)
                output->flags |= AV_PKT_FLAG_KEY;
            log_name_.log(AV_LOG_TRACE, std::string("AV_PICTURE_TYPE: ") +
                                            av_get_picture_type_char(static_cast<AVPictureType>(type)));
            if (type == AV_PICTURE_TYPE_NONE)
                log_name_.log(AV_LOG_WARNING, "Warning: AV_PICTURE_TYPE_NONE detected.");
            else if (type == AV_PICTURE_TYPE_B)
                log_name_.log(AV_LOG_WARNING, "Warning: AV_PICTURE_TYPE_B detected.");
            packet = std::move(output);
            return true;
        }
        // A size of 0 asked the parser for what it still held. If even that gave no frame, another
        // round would change nothing, so the loop ends here.
        if (size == 0)
            return false;
        // A call that takes nothing and gives nothing has closed the frame it
        // held before (an empty one after a flush): the same bytes go in once
        // more. When that takes nothing either, or nothing is left, the next
        // call asks the parser for what it holds.
        if (consumed == 0)
        {
            // For example, with 500 bytes left, the first call that takes nothing leads to a retry
            // with the same 500, and the second sets the size to 0, which bounds the loop.
            if (retried)
                size = 0;
            retried = true;
        }
        // Once all bytes are taken the size is 0, so the next round makes the parser hand over a
        // frame it was still holding for lack of a following one.
        data += consumed;
        size -= consumed;
    }
}

// Sends one packet and takes one back. A filter that needs more input before it gives output
// counts as failed for this packet, and the caller's packet is replaced only on success.
bool Bitstream_filter::run_filter(Packet_pointer& packet)
{
    if (filter_name_ == null_filter || !filter_context_)
    {
        log_name_.log(AV_LOG_ERROR, "Could not apply filter.");
        return false;
    }
    // The filter keeps what it is sent: it gets a counted copy (a copy of the
    // bytes when the packet borrows them), so the caller's packet stays.
    Packet_pointer input(av_packet_alloc());
    Packet_pointer output(av_packet_alloc());
    if (!input || !output || av_packet_ref(input.get(), packet.get()) < 0)
        return false;
    int result = av_bsf_send_packet(filter_context_.get(), input.get());
    if (result == AVERROR(EAGAIN))
    {
        // Output of an earlier packet that nobody took: it is dropped.
        while (av_bsf_receive_packet(filter_context_.get(), output.get()) >= 0)
            av_packet_unref(output.get());
        // The filter refused the first time because its output was full, and a refused packet is
        // not consumed, so the same one can be sent again after draining.
        result = av_bsf_send_packet(filter_context_.get(), input.get());
    }
    if (result >= 0)
        result = av_bsf_receive_packet(filter_context_.get(), output.get());
    if (result < 0)
    {
        log_name_.log_error(AV_LOG_ERROR, result, "Could not apply filter.");
        return false;
    }
    // The caller's stream index is carried over explicitly, so it does not depend on what the
    // filter put there.
    output->stream_index = packet->stream_index;
    packet = std::move(output);
    drop_extradata_after_filtering();
    return true;
}

// Only the size is set to 0. The buffer stays with the codec context, which still frees it.
void Bitstream_filter::drop_extradata_after_filtering()
{
    // The stream's header travels in the packets now; the context no longer
    // repeats it.
    if (codec_ && (argument_ == remove_argument || filter_name_ == remove_extra_filter))
        codec_->extradata_size = 0;
}

// Fills in missing parameter sets from a key frame, for H.264 and HEVC only. It answers false and
// leaves the parameters unchanged if extradata is already there or any step fails. The key frame
// is passed by reference count and is not altered.
bool Bitstream_filter::extract_extradata(AVCodecParameters& parameters, const AVPacket& key_frame)
{
    if (parameters.extradata_size > 0 ||
        (parameters.codec_id != AV_CODEC_ID_H264 && parameters.codec_id != AV_CODEC_ID_HEVC))
        return false;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("extract_extradata");
    AVBSFContext* context = nullptr;
    if (!filter || av_bsf_alloc(filter, &context) < 0)
        return false;
    const std::shared_ptr<AVBSFContext> owned(context, [](AVBSFContext* c) { av_bsf_free(&c); });
    if (avcodec_parameters_copy(context->par_in, &parameters) < 0 || av_bsf_init(context) < 0)
        return false;
    // One packet serves both directions: sending moves its content into the filter and leaves it
    // blank, ready to receive the output.
    Packet_pointer packet(av_packet_alloc());
    if (!packet || av_packet_ref(packet.get(), &key_frame) < 0 ||
        av_bsf_send_packet(context, packet.get()) < 0 || av_bsf_receive_packet(context, packet.get()) < 0)
        return false;
    std::size_t size = 0;
    const std::uint8_t* sets = av_packet_get_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
    // Besides empty results, this refuses a size that with its padding would no longer fit the int
    // used for extradata_size.
    if (!sets || size == 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    // FFmpeg may read past the end of extradata, so the buffer needs zeroed padding. It must come
    // from FFmpeg's allocator, which later frees it with the parameters.
    auto* extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extradata)
        return false;
    // The side data belongs to the packet and vanishes with it, hence the copy.
    std::memcpy(extradata, sets, size);
    // A size of 0 does not prove that the pointer is null, so an old buffer is freed before it is
    // replaced.
    av_freep(&parameters.extradata);
    parameters.extradata = extradata;
    parameters.extradata_size = static_cast<int>(size);
    return true;
}

// Looks for the four-byte start code 00 00 00 01. A length prefix such as 00 00 02 1A, a unit of
// 538 bytes, gives false. A packet without data or shorter than four bytes gives true.
bool Bitstream_filter::is_annexb(const AVPacket& packet)
{
    if (packet.size < 4 || !packet.data)
        return true;
    return packet.data[0] == 0 && packet.data[1] == 0 && packet.data[2] == 0 && packet.data[3] == 1;
}

} // namespace keldo::ext::ffmpeg
