#include "keldo/ext/nvpipe/nvpipe.h"

#include "keldo/ext/cuda/gpu/device_memory.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <vector>

namespace keldo::ext::nvpipe
{

namespace gpu = keldo::ext::cuda::gpu;

struct Decoder::State
{
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> padded;

    ~State()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

std::unique_ptr<Decoder> Decoder::create(Format, Codec codec, std::uint32_t width, std::uint32_t height)
{
    if (gpu::fault_switches().decoder_creation || width == 0 || height == 0)
        return nullptr;
    const AVCodec* decoder = avcodec_find_decoder_by_name(codec == Codec::h264 ? "h264" : "hevc");
    if (!decoder)
        return nullptr;
    auto state = std::make_unique<State>();
    state->width = width;
    state->height = height;
    state->context = avcodec_alloc_context3(decoder);
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->context || !state->packet || !state->frame)
        return nullptr;
    // Each access unit gives its picture at once.
    state->context->thread_count = 1;
    state->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(state->context, decoder, nullptr) < 0)
        return nullptr;
    return std::unique_ptr<Decoder>(new Decoder(std::move(state)));
}

Decoder::Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

Decoder::~Decoder() = default;

std::uint64_t Decoder::decode(const std::uint8_t* data, std::uint64_t size, std::uint8_t* device_target,
                              std::uint32_t width, std::uint32_t height)
{
    State& s = *state_;
    if (!data || !device_target || size == 0 || size > 0x7fffffff || width != s.width || height != s.height ||
        gpu::fault_switches().decoding)
        return 0;
    s.padded.assign(data, data + size);
    s.padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_packet_unref(s.packet);
    s.packet->data = s.padded.data();
    s.packet->size = static_cast<int>(size);
    if (avcodec_send_packet(s.context, s.packet) < 0)
        return 0;
    s.packet->data = nullptr;
    s.packet->size = 0;
    if (avcodec_receive_frame(s.context, s.frame) < 0)
        return 0;
    const bool fits = std::uint32_t(s.frame->width) == width && std::uint32_t(s.frame->height) == height;
    std::uint64_t written = 0;
    if (fits)
    {
        s.scaler = sws_getCachedContext(s.scaler, s.frame->width, s.frame->height,
                                        static_cast<AVPixelFormat>(s.frame->format), int(width), int(height),
                                        AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (s.scaler)
        {
            std::uint8_t* planes[4] = {device_target, nullptr, nullptr, nullptr};
            int steps[4] = {int(width) * 4, 0, 0, 0};
            if (sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height, planes, steps) ==
                int(height))
                written = std::uint64_t(width) * height * 4;
        }
    }
    av_frame_unref(s.frame);
    return written;
}

} // namespace keldo::ext::nvpipe
