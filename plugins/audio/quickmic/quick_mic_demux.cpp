/*
 * Turns one captured buffer into one message per output and hands each to the caller's Send with
 * its key. configure has to run first: it fixes the mode, the codec id and the output list that
 * on_buffer then works from. on_buffer sends the whole buffer through send_samples, or lets split
 * gather each output's share in demux_buffer_ first. Nothing here locks, so configure must not run
 * while on_buffer is at work on the audio thread.
 */
#include "quick_mic_demux.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/pb/container/media_message_builder.h"

#include <cstring>

namespace keldo::cmp::plg::audio::quickmic
{

namespace pbc = keldo::pb::container::v1;

Demuxing demuxing_of(const std::string& text)
{
    if (text == "None")
        return Demuxing::none;
    if (text == "Mono")
        return Demuxing::mono;
    return Demuxing::stereo;
}

// Four channels give 1 output for none, 4 for mono and 2 for stereo. The stereo division rounds
// down, so a single channel gives 0 outputs and on_buffer then sends nothing.
std::uint32_t output_count_of(Demuxing demuxing, std::uint32_t channels)
{
    switch (demuxing)
    {
    case Demuxing::none:
        return 1;
    case Demuxing::mono:
        return channels;
    default:
        return channels / 2;
    }
}

void Quick_mic_demux::configure(Demuxing demuxing, std::uint32_t channels, std::uint32_t sample_rate,
                                std::int32_t codec_id, const std::vector<std::string>& stream_indices,
                                std::string source_id)
{
    static const char* const keys[] = {"ch1", "ch2", "ch3", "ch4"};
    demuxing_ = demuxing;
    codec_id_ = codec_id;
    source_id_ = std::move(source_id);
    channels_per_output_ = demuxing == Demuxing::none ? channels : (demuxing == Demuxing::mono ? 1 : 2);
    // An empty list is replaced by the single index "1", so that indices.front() below has an
    // element to return.
    const std::vector<std::string> indices =
        stream_indices.empty() ? std::vector<std::string>{"1"} : stream_indices;
    outputs_.clear();
    // keys holds four entries; the limit keeps keys[j] inside it.
    const std::uint32_t count = std::min<std::uint32_t>(output_count_of(demuxing, channels), 4);
    // With the indices "1" and "5" and four mono outputs, ch1 to ch4 get "1", "5", "1" and "1".
    for (std::uint32_t j = 0; j < count; ++j)
        outputs_.push_back({indices.size() > j ? indices[j] : indices.front(), keys[j], channels_per_output_,
                            sample_rate, 0});
}

void Quick_mic_demux::on_buffer(const std::uint8_t* bytes, int length, const Send& send)
{
    // The check for no outputs also protects split, which divides by their number.
    if (length <= 0 || outputs_.empty())
        return;
    const auto size = static_cast<std::size_t>(length);
    switch (demuxing_)
    {
    case Demuxing::none:
        send_samples(outputs_.front(), bytes, size, send);
        break;
    case Demuxing::mono:
        split<std::uint16_t>(bytes, size, send);
        break;
    case Demuxing::stereo:
        split<std::uint32_t>(bytes, size, send);
        break;
    }
}

// Element is what one output takes per frame: a 16-bit sample for mono, two of them as one 32-bit
// unit for stereo. With 16 bytes and 2 stereo outputs, each gets 8 bytes or 2 elements; output 1
// takes elements 1 and 3, which are bytes 4 to 7 and 12 to 15.
template <typename Element>
void Quick_mic_demux::split(const std::uint8_t* bytes, std::size_t length, const Send& send)
{
    const std::size_t outputs = outputs_.size();
    const std::size_t per_output = length / outputs;
    // The buffer only grows and is reused between calls, so it may be longer than this share;
    // per_output, not its size, is the length to send.
    if (demux_buffer_.size() < per_output)
        demux_buffer_.resize(per_output);
    const std::size_t elements = per_output / sizeof(Element);
    for (std::size_t i = 0; i < outputs; ++i)
    {
        // memcpy per element: the captured bytes need not be aligned.
        for (std::size_t j = 0; j < elements; ++j)
            std::memcpy(demux_buffer_.data() + j * sizeof(Element),
                        bytes + (i + j * outputs) * sizeof(Element), sizeof(Element));
        send_samples(outputs_[i], demux_buffer_.data(), per_output, send);
    }
}

void Quick_mic_demux::send_samples(const Output_channel& output, const std::uint8_t* bytes,
                                   std::size_t length, const Send& send) const
{
    builtin::Base_type_builder builder(output.stream_index);
    builder.set_source_id(source_id_);
    // The string takes a copy of the bytes, which lets split overwrite demux_buffer_ for the next
    // output straight after.
    const auto data = builder.add_data_bytes(std::string(reinterpret_cast<const char*>(bytes), length));
    data.add_time_coordinate(builder.time_stamp(), pbc::coordinates::Time::Grabber,
                             pbc::coordinates::Time::UtcEpoch, false);
    data.add_time_coordinate(output.count, pbc::coordinates::Time::Grabber, pbc::coordinates::Time::Count,
                             false);
    keldo::pb::container::Media_message_builder(data.data())
        .audio()
        .codec_id(codec_id_)
        .channels(output.channels)
        .sample_rate(output.sample_rate);
    send(builder.make_output_message(), output.key);
}

} // namespace keldo::cmp::plg::audio::quickmic
