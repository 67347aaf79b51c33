// What QuickMic does with one captured buffer on SDL's audio thread: the
// whole buffer ("None"), one output per channel ("Mono") or per channel pair
// ("Stereo"), each as a message with the audio codec description.
#pragma once

#include "keldo/cmp/message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::audio::quickmic
{

struct Output_channel
{
    std::string stream_index;
    std::string key;
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint64_t count = 0;
};

enum class Demuxing
{
    none,
    mono,
    stereo,
};

// "None" and "Mono" by their bytes; any other text is "Stereo".
Demuxing demuxing_of(const std::string& text);
// The outputs a capture of the channel count needs.
std::uint32_t output_count_of(Demuxing demuxing, std::uint32_t channels);

class Quick_mic_demux
{
  public:
    using Send = std::function<void(std::unique_ptr<Message> message, const std::string& key)>;

    // The outputs "ch1".. for the mode; a stream index list of fewer texts
    // than outputs gives its first text to the rest. At most four outputs.
    void configure(Demuxing demuxing, std::uint32_t channels, std::uint32_t sample_rate,
                   std::int32_t codec_id, const std::vector<std::string>& stream_indices,
                   std::string source_id);
    const std::vector<Output_channel>& outputs() const { return outputs_; }

    void on_buffer(const std::uint8_t* bytes, int length, const Send& send);

  private:
    void send_samples(const Output_channel& output, const std::uint8_t* bytes, std::size_t length,
                      const Send& send) const;
    // Element (output + j * outputs) of the captured elements of Width bytes.
    template <typename Element> void split(const std::uint8_t* bytes, std::size_t length, const Send& send);

    Demuxing demuxing_ = Demuxing::none;
    std::uint32_t channels_per_output_ = 0;
    std::int32_t codec_id_ = 0;
    std::string source_id_;
    std::vector<Output_channel> outputs_;
    std::vector<std::uint8_t> demux_buffer_;
};

} // namespace keldo::cmp::plg::audio::quickmic
