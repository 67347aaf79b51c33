// Media files as capture sources: FFmpeg demuxes them, one source stream per
// file stream; a video stream gives its packets as they are in its own
// subtype, or decoded and converted in an uncompressed one.
#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/ext/wmf/capture_source.h"
#include "keldo/ext/wmf/pixel_conversion.h"

#include <filesystem>

namespace keldo::ext::wmf::pimpl
{
namespace
{

// avformat_close_input wants the address of the pointer and nulls it; here that is the by-value
// parameter, so the unique_ptr is not touched.
struct Format_closer
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct Codec_closer
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

// Everything but output is fixed once the source is constructed and is read without a lock. output
// changes with set_current_media_type and is guarded by mutex_; while it equals subtype, the
// stream is delivered in its native type.
struct File_stream
{
    Media_attributes native;
    bool video = false;
    video_type subtype = video_type::UNKNOWN_VIDEO_TYPE;
    video_type output = video_type::UNKNOWN_VIDEO_TYPE;
    AVPixelFormat raw_format = AV_PIX_FMT_NONE;
};

// All streams share one demuxer position and one end state, so a read on one stream moves the file
// on for the others too. The demuxer, decoders, packet and frame are used by the worker alone
// after construction, and so need no lock.
class File_source final : public Worker_capture_source
{
  public:
    explicit File_source(const std::string& path)
    {
        // With the error code, status does not throw; a path that cannot be examined counts as not
        // existing and ends as file_not_found.
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        if (!std::filesystem::exists(status))
            throw Windows_media_foundation_exception(codes::file_not_found);
        // Turns folders, devices and FIFOs away before FFmpeg opens them; opening a FIFO could
        // block until something writes to it.
        if (!std::filesystem::is_regular_file(status))
            throw Windows_media_foundation_exception(codes::unsupported_byte_stream_type);
        AVFormatContext* context = nullptr;
        // The "file:" protocol, so that no name selects another one.
        if (avformat_open_input(&context, ("file:" + path).c_str(), nullptr, nullptr) < 0)
            throw Windows_media_foundation_exception(codes::unsupported_byte_stream_type);
        // Owned from here on, so the throw below closes the file. Before this no owner is needed,
        // because avformat_open_input frees the context itself when it fails.
        format_.reset(context);
        if (avformat_find_stream_info(context, nullptr) < 0 || context->nb_streams == 0)
            throw Windows_media_foundation_exception(codes::unsupported_byte_stream_type);
        for (unsigned i = 0; i < context->nb_streams; ++i)
            streams_.push_back(describe(*context->streams[i]));
        // One empty slot per stream; decoder_of fills a slot when a read first needs it.
        decoders_.resize(streams_.size());
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
    }

    // Ends the worker while the members that produce uses still exist; the base destructor would
    // run after they are gone.
    ~File_source() override { shutdown(); }

    std::size_t stream_count() const override { return streams_.size(); }

    std::vector<Media_attributes> stream_media_types(std::size_t stream) const override
    {
        return {streams_.at(stream).native};
    }

    hresult native_media_type(std::size_t stream, std::size_t n, Media_attributes& type) const override
    {
        if (stream >= streams_.size())
            return codes::invalid_stream_number;
        // A file stream has exactly one native type, at n = 0.
        if (n > 0)
            return codes::no_more_types;
        type = streams_[stream].native;
        return codes::ok;
    }

    hresult current_media_type(std::size_t stream, Media_attributes& type) const override
    {
        if (stream >= streams_.size())
            return codes::invalid_stream_number;
        std::lock_guard lock(mutex_);
        type = current_of(streams_[stream]);
        return codes::ok;
    }

    hresult set_current_media_type(std::size_t stream, const Media_attributes& type) override
    {
        if (stream >= streams_.size())
            return codes::invalid_stream_number;
        auto& s = streams_[stream];
        Guid major, sub;
        if (!s.video || type.get_guid(attributes::major_type, major) < 0 || major != guids::media_type_video ||
            type.get_guid(attributes::subtype, sub) < 0)
            return codes::invalid_media_type;
        // The frame size is optional in the request, but one that is given must equal the native
        // size, since frames are converted in format and not scaled. For a 1280x720 stream, a type
        // without a size passes and one with 640x480 is refused. A differing frame rate is not
        // looked at.
        std::uint64_t size = 0;
        std::uint64_t native_size = 0;
        s.native.get_uint64(attributes::frame_size, native_size);
        if (type.get_uint64(attributes::frame_size, size) >= 0 && size != native_size)
            return codes::invalid_media_type;
        const video_type wanted = video_type_of_subtype(sub);
        // The native subtype is accepted even when FFmpeg has no pixel format for it, as with
        // compressed video, because its packets pass through as they are. Another subtype needs a
        // pixel format to convert to.
        if (wanted != s.subtype && ffmpeg_format_of(wanted) == AV_PIX_FMT_NONE)
            return codes::invalid_media_type;
        std::lock_guard lock(mutex_);
        s.output = wanted;
        return codes::ok;
    }

  protected:
    Produced produce(std::size_t stream, std::vector<std::uint8_t>& bytes) override
    {
        // Copied once, so a type set while this read is under way takes effect with the next read.
        video_type output;
        {
            std::lock_guard lock(mutex_);
            output = streams_[stream].output;
        }
        const File_stream& s = streams_[stream];
        if (!s.video)
            return Produced{codes::ok, reader_flags::error, false, std::nullopt};
        // Nothing clears ended_, so every later read of a video stream reports the end again,
        // whichever stream reached it.
        if (ended_)
            return Produced{codes::ok, reader_flags::end_of_stream, false, std::nullopt};
        // A compressed stream in its native subtype skips the decoder. Raw video goes through it
        // even in its native subtype, so that its rows can be packed below; any other output is
        // decoded and then converted.
        const bool decoding = output != s.subtype || s.raw_format != AV_PIX_FMT_NONE;
        AVCodecContext* decoder = decoding ? decoder_of(stream) : nullptr;
        if (decoding && !decoder)
            return Produced{codes::ok, reader_flags::error, false, std::nullopt};
        // Each round first asks the decoder for a finished frame and feeds it another packet only
        // when it has none, since one packet need not give one frame.
        for (;;)
        {
            // The empty result is never delivered: run makes the same check after produce and
            // drops it.
            if (interrupted())
                return {};
            if (decoder)
            {
                const int received = avcodec_receive_frame(decoder, frame_.get());
                if (received == 0)
                {
                    Produced produced{codes::ok, 0, true, frame_->key_frame != 0};
                    if (output == s.subtype)
                    {
                        const auto format = static_cast<AVPixelFormat>(frame_->format);
                        // Alignment 1 removes the padding at the end of the decoder's rows: a row
                        // of 638 RGB24 pixels takes 1914 bytes, however long the line in the frame
                        // is.
                        bytes.resize(packed_frame_size(format, frame_->width, frame_->height));
                        av_image_copy_to_buffer(bytes.data(), static_cast<int>(bytes.size()), frame_->data,
                                                frame_->linesize, format, frame_->width, frame_->height, 1);
                    }
                    else
                        converter_.convert(*frame_, ffmpeg_format_of(output), bytes);
                    av_frame_unref(frame_.get());
                    return produced;
                }
                if (received == AVERROR_EOF)
                {
                    ended_ = true;
                    return Produced{codes::ok, reader_flags::end_of_stream, false, std::nullopt};
                }
                // EAGAIN means only that the decoder wants more input, which the code below
                // supplies; other codes are real failures.
                if (received != AVERROR(EAGAIN))
                    return Produced{codes::ok, reader_flags::error, false, std::nullopt};
            }
            if (demuxed_)
            {
                // Without a decoder no frames are held back, so the end of the file is the end of
                // the stream.
                if (!decoder)
                {
                    ended_ = true;
                    return Produced{codes::ok, reader_flags::end_of_stream, false, std::nullopt};
                }
                // A null packet puts the decoder into draining: the following receives give the
                // frames it still holds, one per read, and then AVERROR_EOF.
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            const int read = av_read_frame(format_.get(), packet_.get());
            if (read == AVERROR_EOF)
            {
                demuxed_ = true;
                continue;
            }
            if (read < 0)
                return Produced{codes::ok, reader_flags::error, false, std::nullopt};
            // Packets of other streams are dropped for good, not kept for a later read. Reading
            // stream 0 up to its next packet loses the packets of stream 1 that lie before it.
            if (static_cast<std::size_t>(packet_->stream_index) != stream)
            {
                av_packet_unref(packet_.get());
                continue;
            }
            if (!decoder)
            {
                // Copied, because the packet's data is released by the unref below.
                bytes.assign(packet_->data, packet_->data + packet_->size);
                Produced produced{codes::ok, 0, true, (packet_->flags & AV_PKT_FLAG_KEY) != 0};
                av_packet_unref(packet_.get());
                return produced;
            }
            const int sent = avcodec_send_packet(decoder, packet_.get());
            // The decoder holds its own reference to the data it needs, so the packet can be
            // released whether or not the send succeeded.
            av_packet_unref(packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                return Produced{codes::ok, reader_flags::error, false, std::nullopt};
        }
    }

  private:
    static File_stream describe(const AVStream& stream)
    {
        File_stream s;
        const AVCodecParameters& p = *stream.codecpar;
        if (p.codec_type == AVMEDIA_TYPE_VIDEO)
        {
            s.video = true;
            const auto codec = static_cast<std::int32_t>(ffmpeg::container_codec_of(p.codec_id));
            const bool raw = p.codec_id == AV_CODEC_ID_RAWVIDEO;
            const std::int32_t pixel_format =
                raw ? static_cast<std::int32_t>(
                          ffmpeg::container_pixel_format_of(static_cast<AVPixelFormat>(p.format)))
                    : -1;
            s.subtype = video_type_of_codec(codec, pixel_format);
            s.raw_format = raw ? static_cast<AVPixelFormat>(p.format) : AV_PIX_FMT_NONE;
            s.output = s.subtype;
            // The average rate is preferred, then r_frame_rate; if neither is usable, 0/1 is
            // stored, which keeps the denominator from being zero. A rate of 30000/1001 is kept as
            // that pair and not rounded.
            AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
            if (rate.num <= 0 || rate.den <= 0)
                rate = AVRational{0, 1};
            s.native.set_guid(attributes::major_type, guids::media_type_video);
            s.native.set_guid(attributes::subtype, s.subtype == video_type::UNKNOWN_VIDEO_TYPE
                                                       ? subtype_guid(0)
                                                       : video_type_subtype(s.subtype));
            s.native.set_uint64(attributes::frame_size, Media_attributes::pack(static_cast<std::uint32_t>(p.width),
                                                                               static_cast<std::uint32_t>(p.height)));
            s.native.set_uint64(attributes::frame_rate, Media_attributes::pack(static_cast<std::uint32_t>(rate.num),
                                                                               static_cast<std::uint32_t>(rate.den)));
            // Only raw video has rows to measure; a stride of 0 from packed_stride leaves the
            // attribute unset.
            if (raw)
                if (const auto stride = packed_stride(s.subtype, static_cast<std::uint32_t>(p.width)))
                    s.native.set_uint32(attributes::default_stride, static_cast<std::uint32_t>(stride));
        }
        else
        {
            s.native.set_guid(attributes::major_type, p.codec_type == AVMEDIA_TYPE_AUDIO
                                                          ? guids::media_type_audio
                                                          : guids::media_type_binary);
            s.native.set_guid(attributes::subtype, subtype_guid(static_cast<std::uint32_t>(p.codec_id)));
        }
        return s;
    }

    // Reads output, so the caller holds mutex_.
    static Media_attributes current_of(const File_stream& s)
    {
        if (!s.video || s.output == s.subtype)
            return s.native;
        Media_attributes current = s.native;
        current.set_guid(attributes::subtype, video_type_subtype(s.output));
        std::uint64_t size = 0;
        current.get_uint64(attributes::frame_size, size);
        // The width is the upper half of the packed size: 1280x720 gives 1280. The native stride
        // copied above belongs to another layout, so it is replaced, or erased when the output has
        // none.
        if (const auto stride = packed_stride(s.output, static_cast<std::uint32_t>(size >> 32)))
            current.set_uint32(attributes::default_stride, static_cast<std::uint32_t>(stride));
        else
            current.erase(attributes::default_stride);
        return current;
    }

    // Opens the stream's decoder on first use and keeps it, with its state, for later reads. A
    // failure returns null and leaves the slot empty, so the next read tries again.
    AVCodecContext* decoder_of(std::size_t stream)
    {
        if (decoders_[stream])
            return decoders_[stream].get();
        const AVCodecParameters* parameters = format_->streams[stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec)
            return nullptr;
        std::unique_ptr<AVCodecContext, Codec_closer> context(avcodec_alloc_context3(codec));
        if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0 ||
            avcodec_open2(context.get(), codec, nullptr) < 0)
            return nullptr;
        decoders_[stream] = std::move(context);
        return decoders_[stream].get();
    }

    std::unique_ptr<AVFormatContext, Format_closer> format_;
    std::vector<File_stream> streams_;
    std::vector<std::unique_ptr<AVCodecContext, Codec_closer>> decoders_;
    ffmpeg::Packet_pointer packet_;
    ffmpeg::Frame_pointer frame_;
    Frame_converter converter_;
    // demuxed_ means that the file has no more packets, though a decoder may still hold frames;
    // ended_ means that the end has been reported.
    bool demuxed_ = false;
    bool ended_ = false;
};

} // namespace

// Exceptions of the constructor reach the caller; the worker thread starts only with the first
// read or flush.
std::unique_ptr<Capture_source> open_capture_file(const std::string& path)
{
    return std::make_unique<File_source>(path);
}

} // namespace keldo::ext::wmf::pimpl
