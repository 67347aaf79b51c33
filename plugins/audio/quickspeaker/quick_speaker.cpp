// QuickSpeaker: plays the PCM buffers of incoming audio messages (such as
// QuickMic's) on an audio output device through SDL. The first playable
// message after a start opens the device in the format it describes.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/sdl2/audio_format.h"
#include "keldo/ext/sdl2/sdl_audio_player.h"
#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/pb/container/media_message_builder.h"

#include <chrono>
#include <cstdint>

namespace keldo::cmp::plg::audio::quickspeaker
{

struct Quick_speaker_settings
{
    std::string audio_device_name;
    std::vector<std::string> audio_devices;
};

// The device is opened late: initialize picks it and reads the queue limit, start forgets the last
// format, and process_message_exclusive configures the player once a message describes audio that
// SDL can play. playing_codec_id_ carries this state; 0 means that no format has been taken yet.
class Quick_speaker final : public Plugin_component_implementation
{
  public:
    // Audio that may wait to be played, in milliseconds of the stream.
    static constexpr std::uint32_t default_queue_limit_ms = 3000;

    Quick_speaker(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          context_(std::make_shared<ext::sdl2::SDL_context>(ext::sdl2::audio_subsystems)), player_(context_),
          queue_limit_ms_("queue_limit_ms", "Queue limit",
                          "The most audio in milliseconds that waits to be played; beyond it the oldest is "
                          "dropped.",
                          std::nullopt, default_queue_limit_ms)
    {
        // The list has to be read before add_properties, which builds the device choice from it.
        settings_.audio_devices = context_->list_audio_devices(false);
        refuse_stored_values(values, static_component_info());
        add_properties();
    }

    // Closes the player even when no stop came before the destruction.
    ~Quick_speaker() override { player_.close(); }

    static const Component_info& static_component_info()
    {
        // A local static is initialised once, on the first call, even if several threads arrive
        // together. The returned reference stays valid after this object is gone.
        static const Component_info info(
            "keldo::cmp::plg::audio::quickmic::Quick_speaker",
            builtin::make_pipes({{"in", {message_type::base_type_safe()}, "Input", ""}}), {},
            message_processing_policy::Exclusive, "QuickSpeaker", "Play audio samples.",
            {Component_keyword::video()},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><path d=\"M15 38 h15 l20 -18 "
            "v60 "
            "l-20 -18 h-15 z\"/><path d=\"M62 35 a20 20 0 0 1 0 30 M72 25 a34 34 0 0 1 0 50\" fill=\"none\" "
            "stroke=\"black\" stroke-width=\"5\"/></svg>");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        settings_.audio_device_name = prop::read_string(property_access(), "_audio_device_name_");
        player_.select_device(settings_.audio_device_name);
        // The limit stays in milliseconds here; it can be turned into bytes only when the first
        // playable message tells the format.
        queue_limit_ms_.read_value(property_access());
        return true;
    }

    bool start() override
    {
        // Forgets the format of the previous run, so the next playable message configures the
        // player anew and may bring another format.
        playing_codec_id_ = 0;
        return true;
    }

    bool stop() override
    {
        // With no codec id the player was not configured in this run, so there is nothing to pause
        // or close. The id itself stays set until start clears it.
        if (playing_codec_id_ != 0)
        {
            player_.pause();
            player_.close();
        }
        dropped_.close();
        return true;
    }

    // Audio that cannot be played is passed over and the result is still true, so an unsuitable
    // message does not count as a failure and a later one can still open the device.
    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        const auto safe = message_cast<msg::Base_type_safe_message>(message);
        const auto container = safe->get_base_type_safe()->read();
        for (const auto& data : container->data())
        {
            // Every entry is judged by the codec of the first.
            const auto id = keldo::pb::container::media_codec_id_of_data(*container, 0);
            if (!id)
                continue;
            if (playing_codec_id_ == 0)
            {
                // A format of 0 means there is no SDL format for the codec. playing_codec_id_ is
                // still 0 after the continue, so the wait for a playable message goes on.
                if (ext::sdl2::sdl_format_of_codec_id(*id) == 0)
                    continue;
                const auto audio = keldo::pb::container::audio_codec_properties_of_data(*container, 0);
                // Both values go into the spec and into the byte limit below; a description that
                // lacks either opens nothing.
                if (!audio || !audio->has_samplerate() || !audio->has_channels())
                    continue;
                // The braces zero the spec, so a field that is not filled in holds no stray value.
                // The format is assigned after fill_audio_spec, so the one derived from the codec
                // id stands.
                SDL_AudioSpec spec{};
                ext::sdl2::fill_audio_spec(*audio, spec);
                spec.format = ext::sdl2::sdl_format_of_codec_id(*id);
                playing_codec_id_ = *id;
                // 48000 Hz with 2 channels of 16 bits gives 48000 * 2 * 2 = 192000 bytes per
                // second; at 3000 ms the limit becomes 576000 bytes. The 64-bit type matters for
                // the product with the milliseconds, which can pass 32 bits: 192000 Hz with 8
                // channels of 32 bits gives 6144000 * 3000.
                const std::uint64_t bytes_per_second = static_cast<std::uint64_t>(spec.freq) * spec.channels *
                                                       (SDL_AUDIO_BITSIZE(spec.format) / 8);
                player_.set_queue_limit(static_cast<std::size_t>(
                    bytes_per_second * queue_limit_ms_.value().value_or(default_queue_limit_ms) / 1000));
                // The player knows its limit and format before it gets bytes, and the first block
                // is queued before resume, so playback begins with audio waiting.
                player_.configure(spec);
                push(data);
                player_.resume();
            }
            else if (*id == playing_codec_id_ && data.has_buffer())
                push(data);
        }
        return true;
    }

  private:
    void add_properties()
    {
        // An empty list has no front() to serve as the default, so the choice is then left out
        // altogether.
        if (!settings_.audio_devices.empty())
            add_property("_audio_device_name_",
                         prop::make_choice_property("Audio Device", "The name of the audio-device.",
                                                    settings_.audio_devices.front(),
                                                    settings_.audio_devices));
        add_property(queue_limit_ms_.id(), queue_limit_ms_.create_property());
    }

    // What the player returns is added to the count of dropped blocks. Counting through dropped_
    // keeps a stream that runs over its limit from logging a line per block.
    void push(const keldo::pb::container::v1::data::Data& data)
    {
        const auto& bytes = data.buffer();
        dropped_.count(player_.push(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<int>(bytes.size())));
    }

    // Declared before player_, which is constructed from it: members are initialised in the order
    // of declaration, whatever the order of the initialiser list.
    std::shared_ptr<ext::sdl2::SDL_context> context_;
    ext::sdl2::SDL_audio_player player_;
    Quick_speaker_settings settings_;
    std::int32_t playing_codec_id_ = 0;
    prop::Unsigned_property_definition_record queue_limit_ms_;
    // Declared last and therefore destroyed first. The lambda reads queue_limit_ms_ through this,
    // and that member is still alive should a report be made during destruction.
    log::Counting_throttle dropped_{
        std::chrono::seconds(10), [this](const log::Counting_throttle::Report& report)
        {
            // A report made on closing is ignored, so a stop adds no warning of its own.
            if (report.closing)
                return;
            KELDO_LOG(Warning, make_log_message(format("%s block(s) of audio dropped: more than %s ms waited "
                                                       "to be played (%s so far).",
                                                       std::to_string(report.count),
                                                       std::to_string(queue_limit_ms_.value().value_or(0)),
                                                       std::to_string(report.total))
                                                    .str()));
        }};
};

} // namespace keldo::cmp::plg::audio::quickspeaker

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::audio::quickspeaker::Quick_speaker)
