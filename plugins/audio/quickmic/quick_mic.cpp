// QuickMic: captures sound from an audio input device through SDL and sends
// the PCM buffers, whole or split per channel or channel pair, on up to four
// outputs. SDL's audio thread builds and sends the messages.
#include "quick_mic_demux.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/sdl2/audio_format.h"
#include "keldo/ext/sdl2/sdl_audio_grabber.h"
#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/log/logger.h"

#include <boost/signals2/connection.hpp>

#include <stdexcept>

namespace keldo::cmp::plg::audio::quickmic
{

// Holds both the choices offered and the values read back. The ids used in add_properties and read
// must match, and audio_devices and channels have to be filled before add_properties, which takes
// its defaults from them.
struct Quick_mic_properties
{
    void add_properties(Property_owner& owner) const
    {
        // Without a device there is no front() to use as the default, so the property is left out.
        if (!audio_devices.empty())
            owner.add_property("_audio_device_name_",
                               prop::make_choice_property("Audio Device", "The name of the audio-device.",
                                                          audio_devices.front(), audio_devices));
        owner.add_property("_channels_", prop::make_unsigned_property(
                                             "Channels", "The number of channels to capture.", channels));
        owner.add_property("_demuxing_", prop::make_choice_property("Demuxing", "Splitting the channels.",
                                                                    "None", demuxing_modes));
    }

    void read(const Property_access& properties)
    {
        audio_device_name = prop::read_string(properties, "_audio_device_name_");
        const auto value = properties.get_property("_channels_")->get_value();
        // The variant's type is tested first, so a value of another type gives this runtime_error
        // instead of std::bad_variant_access, and channels keeps its old value.
        if (!std::holds_alternative<std::uint32_t>(value))
            throw std::runtime_error("boost::bad_get: failed value get using boost::get");
        channels = std::get<std::uint32_t>(value);
        demuxing = prop::read_string(properties, "_demuxing_");
    }

    std::string audio_device_name;
    std::vector<std::string> audio_devices;
    std::uint32_t channels = 2;
    std::vector<std::string> demuxing_modes = {"None", "Stereo", "Mono"};
    std::string demuxing;
};

// initialize() settles the format and wires the grabber to the demultiplexer; start() and stop()
// then only open and close the device, so they depend on an initialize() that returned true.
class Quick_mic final : public Plugin_component_implementation
{
  public:
    Quick_mic(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          context_(std::make_shared<ext::sdl2::SDL_context>(ext::sdl2::audio_subsystems)),
          branch_(prop::branch_property_definition(0)),
          stream_index_(prop::stream_index_property_definition("1")), grabber_(context_)
    {
        refuse_stored_values(values, static_component_info());
        stream_index_.set_value(std::string("0"));
        // The device list and channel count are fetched before the property groups are added
        // below, because add_properties reads them as choices and default.
        properties_.audio_devices = context_->list_audio_devices(true);
        properties_.channels = grabber_.desired_channels();
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group<prop::Stream_index>(*this, stream_index_);
        builtin::add_property_group_by<Quick_mic_properties>([&] { properties_.add_properties(*this); });
    }

    // Closes the grabber in the body, while demux_ still exists: grabber_ is declared before
    // demux_ and so would be destroyed after it. The slot is disconnected first, so later buffers
    // find no receiver.
    ~Quick_mic() override
    {
        connection_.disconnect();
        grabber_.close();
    }

    static const Component_info& static_component_info()
    {
        // Built once, on the first call. The four pipes here set the limit of 4 that initialize()
        // checks; change both together.
        static const Component_info info(
            "keldo::cmp::plg::audio::quickmic::Quick_mic", {},
            builtin::make_pipes({{"ch1", {message_type::base_type_safe()}, "ch1", "Channel 1"},
                                 {"ch2", {message_type::base_type_safe()}, "ch2", "Channel 2"},
                                 {"ch3", {message_type::base_type_safe()}, "ch3", "Channel 3"},
                                 {"ch4", {message_type::base_type_safe()}, "ch4", "Channel 4"}}),
            message_processing_policy::Concurrent, "QuickMic", "Retrieve audio samples.",
            {Component_keyword::video()},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><rect x=\"38\" y=\"10\" "
            "width=\"24\" "
            "height=\"50\" rx=\"12\"/><path d=\"M25 45 a25 25 0 0 0 50 0 M50 70 v20 M35 90 h30\" "
            "fill=\"none\" "
            "stroke=\"black\" stroke-width=\"5\"/></svg>");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        auto& access = property_access();
        branch_.read_value(access);
        stream_index_.read_value(access);
        properties_.read(access);
        grabber_.select_device(properties_.audio_device_name);
        grabber_.set_desired_channels(properties_.channels);
        const auto demuxing = demuxing_of(properties_.demuxing);
        // The component has four outputs; more channels than they carry are refused.
        const std::uint32_t outputs = output_count_of(demuxing, grabber_.desired_channels());
        // 4 outputs pass; 5 are logged and refused before the device is opened or an earlier
        // connection is touched.
        if (outputs > 4)
        {
            KELDO_LOG(Error, make_log_message(
                                 "The channel count " + std::to_string(grabber_.desired_channels()) +
                                 " gives " + std::to_string(outputs) + " outputs; at most 4 are available."));
            return false;
        }
        // Opened only to learn what SDL really grants: format, channels and rate may differ from
        // those asked for, and demux_ must be configured with the obtained ones.
        grabber_.open();
        const SDL_AudioSpec obtained = grabber_.obtained_spec();
        const std::int32_t codec_id = ext::sdl2::sdl_format_to_codec_id(obtained.format);
        // On a repeated initialize() this keeps the old slot from feeding demux_ while it is being
        // configured.
        connection_.disconnect();
        demux_.configure(demuxing, obtained.channels, static_cast<std::uint32_t>(obtained.freq), codec_id,
                         stream_index_.value_as_list(), instance_id());
        // The slot captures this, so it must not outlive the component. It turns each captured
        // buffer into messages through demux_, which names the output for each one by its key.
        connection_ = grabber_.signal().connect(
            [this](ext::sdl2::SDL_audio_grabber&, const std::uint8_t* bytes, int length)
            {
                demux_.on_buffer(bytes, length,
                                 [this](std::unique_ptr<Message> message, const std::string& key)
                                 { send_output_message(std::move(message), key); });
            });
        // The connection belongs to the signal and outlasts the closing. start() opens the device
        // again without configuring demux_, so the format obtained above has to hold for that
        // opening too.
        grabber_.close();
        return true;
    }

    bool start() override
    {
        grabber_.open();
        grabber_.resume();
        return true;
    }

    // Leaves the connection and the configuration of demux_ in place, so start() can follow
    // without another initialize().
    bool stop() override
    {
        grabber_.pause();
        grabber_.close();
        return true;
    }

  private:
    // Declared before grabber_, whose constructor is given this context; the order of the members
    // matters.
    std::shared_ptr<ext::sdl2::SDL_context> context_;
    prop::Unsigned_property_definition_record branch_;
    prop::Text_property_definition_record stream_index_;
    Quick_mic_properties properties_;
    ext::sdl2::SDL_audio_grabber grabber_;
    Quick_mic_demux demux_;
    // Declared last, so it is destroyed first and disconnects while demux_ and grabber_ are still
    // alive.
    boost::signals2::scoped_connection connection_;
};

} // namespace keldo::cmp::plg::audio::quickmic

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::audio::quickmic::Quick_mic)
