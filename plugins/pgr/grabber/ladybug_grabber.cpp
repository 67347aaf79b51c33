// The Ladybug Grabber: captures every frame of one Ladybug camera (its six
// sensor images in one buffer) and sends it undecoded as one container.
#include "ladybug_frame_message.h"
#include "ladybug_image_source.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::pgr::grabber
{

// Connects the camera source to the component framework. The constructor scans the bus and
// publishes the properties, initialize() turns their values into a new source, start() and stop()
// pass through to it, and two runnables then work on it side by side: one adjusts the camera, the
// other grabs and sends. Both take the shared processing lock and test source_ before using it,
// since the pointer is null until initialize() has made a source.
class Ladybug_grabber final : public Plugin_component_implementation
{
  public:
    static inline const std::string identifier = "7840d000-da74-4038-a8df-199062a8929c";

    Ladybug_grabber(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          stream_index_(prop::stream_index_property_definition(std::string("1,2,3,4,5,6"))),
          branch_(prop::branch_property_definition(0))
    {
        refuse_stored_values(values, static_component_info(), identifier);
        // The scan has to come before the property groups are added, because
        // add_camera_properties() builds the serial number choices and default from settings_. The
        // list ends with 0 even when no camera is found, so front() is valid: it is the first
        // detected serial, or 0 on an empty bus. A std::out_of_range from the scan leaves the
        // constructor.
        settings_.serial_numbers = detected_serial_numbers();
        settings_.serial_number = settings_.serial_numbers.front();
        builtin::add_property_group<prop::Stream_index>(*this, stream_index_);
        builtin::add_property_group_by<Ladybug_grabber_properties>([this] { add_camera_properties(); });
        builtin::add_property_group<prop::Branch>(*this, branch_);
    }

    static const Component_info& static_component_info()
    {
        // Built on the first call and kept for the rest of the program, so the returned reference
        // stays valid. The function is static, which lets the constructor use the same description
        // that get_component_info() hands out.
        static const Component_info info(
            "keldo::cmp::plg::pgr::grabber::Ladybug_grabber", {},
            builtin::make_pipes({{"output",
                                  {message_type::base_type_safe()},
                                  "Output",
                                  "Message containing the six captured images."}}),
            2, "Ladybug Grabber",
            "The Ladybug Grabber captures 360 degree images from a connected Ladybug camera.\n\nThis "
            "component "
            "outputs a message containing 6 images.\nIn cases where you require a single image, or a "
            "stitched "
            "'panoramic' image use the 'PGR Decoder'.",
            {Component_keyword::video()}, icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Copies the property values into settings_ and opens the camera with them. The source
    // receives its own copy of the settings, so a property changed later has no effect on the
    // camera until initialize() runs again. The result is false when the SDK refuses one of the
    // opening steps.
    bool initialize(const Component_context&) override
    {
        auto& properties = property_access();
        stream_index_.read_text_and_choices(properties);
        stream_index_text_ = stream_index_.value().value_or(std::string());
        settings_.serial_number = prop::read_unsigned(properties, "serial_number");
        settings_.triggered = prop::read_bool(properties, "triggered");
        settings_.auto_exposure_mode = prop::read_bool(properties, "auto_exposure_mode");
        settings_.one_shot_auto_white_balance = prop::read_bool(properties, "one_shot_auto_white_balance");
        settings_.frame_rate = prop::read_unsigned(properties, "frame_rate");
        settings_.configuration_channel = prop::read_unsigned(properties, "configuration_channel");
        settings_.jpeg_compression_level = prop::read_unsigned(properties, "jpeg_compression_level");
        branch_.read_unsigned_value(properties);
        // The old source is destroyed before the new one is constructed; assigning alone would
        // keep the old camera context alive while the second is made. If the constructor throws,
        // source_ stays null, and start() and stop() then return false.
        source_.reset();
        source_ = std::make_unique<Ladybug_image_source>(settings_);
        return source_->initialize();
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        // Two runnables instead of one, because adjust() can sleep for 5 seconds; in a single loop
        // no frame would be grabbed during that time.
        return {new run::Simple_blocking_runnable(
                    [this]
                    {
                        // Held for the whole of adjust(), its sleep included, so source_ must not
                        // be replaced without excluding this lock.
                        const auto lock = lock_processing_shared();
                        if (source_)
                            source_->adjust();
                    },
                    0.1),
                new run::Simple_blocking_runnable([this] { grab_step(); }, 0.0)};
    }

    // Without a source the result is false and no SDK call is made; the same holds for stop().
    bool start() override { return source_ && source_->start(); }
    bool stop() override { return source_ && source_->stop(); }

  private:
    // Grabs one frame, wraps it in a container and sends it. A failed grab and a std::exception
    // thrown on the way both end in the same Error line, and the frame is dropped; the exception
    // does not reach the runnable, so the next step can try again. One such exception is the
    // std::out_of_range that frame_message throws for a value outside its tables.
    void grab_step()
    {
        // Covers the whole step, because source_ is used twice: for the grab and again for the
        // frame rate.
        const auto lock = lock_processing_shared();
        try
        {
            auto image = source_ ? source_->grab() : nullptr;
            if (!image)
            {
                KELDO_LOG(Error, make_log_message("Error grabbing image from the source."));
                return;
            }
            // source_ needs no second test here, since a non-null image can only have come from
            // it. The frame rate may be empty, in which case the metadata carries none.
            auto message = frame_message(instance_id(), stream_index_text_, source_->frame_rate(), *image);
            // The wrapper has to match the base_type_safe type that the "output" pipe declares.
            send_output_message(std::make_unique<msg::Base_type_safe_message>(
                                    std::make_shared<msg::Base_type_safe>(std::move(message))),
                                "output");
        }
        catch (const std::exception&)
        {
            KELDO_LOG(Error, make_log_message("Error grabbing image from the source."));
        }
    }

    // Called from the constructor through the property group. The keys must stay the same as those
    // initialize() reads, and the defaults come from settings_, so a changed default in
    // Ladybug_grabber_properties shows up here by itself.
    void add_camera_properties()
    {
        // Offers each detected serial and the closing 0. With one camera of serial 12345 the
        // choices are 12345 and 0, with 12345 preset; with no camera, 0 is both the only choice
        // and the preset. A 0 makes the source open the camera at index 0 instead of looking for a
        // serial.
        Property_value_list serials;
        for (const auto serial : settings_.serial_numbers)
            serials.add(Property_value(serial), Message_text(std::to_string(serial), false),
                        Message_text(std::to_string(serial), false));
        add_property(
            "serial_number",
            std::make_unique<Property>(
                "Serial Number",
                "The serial number of the camera to capture images from.\n\nA value of 0 will select "
                "the first detected camera. ",
                Property_value(settings_.serial_number), std::move(serials), Property_dependencies(),
                default_property_attributes(), Property_attributes(), Property::single));
        add_property(
            "triggered",
            prop::make_bool_property(
                "Triggered",
                "If true, set the camera into triggered mode on startup.\nSet this if you are using a "
                "hardware trigger, in which case\nthe camera will only capture an image when sent a "
                "signal from the trigger.",
                settings_.triggered));
        add_property(
            "auto_exposure_mode",
            prop::make_bool_property("Independent Exposure Mode",
                                     "If true, the camera will perform auto adjustment of the exposure "
                                     "shutter and gain every 5 seconds.",
                                     settings_.auto_exposure_mode));
        add_property("one_shot_auto_white_balance",
                     prop::make_bool_property(
                         "Do One Shot Auto White Balance",
                         "If true, the camera will perform a 'one shot auto white balance' every 5 seconds.",
                         settings_.one_shot_auto_white_balance));
        // The preset 0 means that no rate is imposed: start() then reads the camera's current rate
        // and reports that one.
        add_property("frame_rate",
                     prop::make_unsigned_property(
                         "Framerate",
                         "The number of frames per second. Not used when triggered mode is enabled.",
                         settings_.frame_rate));
        // The chosen number is handed unchanged to ladybugRestoreFromMemoryChannel, so the values,
        // not just the texts, have to be channel numbers. They are unsigned 32-bit like the
        // setting they are read into.
        Property_value_list channels;
        channels.add(Property_value(std::uint32_t{0}), "0", "Factory default settings.");
        channels.add(Property_value(std::uint32_t{1}), "1", "User defined settings.");
        channels.add(Property_value(std::uint32_t{2}), "2", "User defined settings.");
        add_property(
            "configuration_channel",
            std::make_unique<Property>(
                "User Configuration Set",
                "On-board user configuration set of the camera to use.\n\nConfiguration set 0 has the "
                "factory default settings.\nSets 1 and 2 contain user defined settings.",
                Property_value(settings_.configuration_channel), std::move(channels), Property_dependencies(),
                default_property_attributes(), Property_attributes(), Property::single));
        // Only the limit of 100 has to be given, as the unsigned type already rules out values
        // below 0. In start(), 0 turns on automatic quality control and another value is set as a
        // fixed quality.
        add_property(
            "jpeg_compression_level",
            prop::make_unsigned_property(
                "JPEG Compression",
                "The JPEG Compression level.\n\nA value between 0 and 100.  A higher value will result in "
                "better "
                "quality images, but also larger image sizes.\n\nA value of 0 will enable 'auto mode' which "
                "will "
                "scale the compression rate to the\navailable image buffer.\n\nA value between 80 and 95 is "
                "recommended.",
                settings_.jpeg_compression_level,
                Property_value_range(std::nullopt, Property_value(std::uint32_t{100}), std::nullopt)));
    }

    static std::string icon_svg()
    {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 150 148\">"
               "<rect x=\"45\" y=\"20\" width=\"60\" height=\"108\" rx=\"10\" fill=\"#3a3a3a\"/>"
               "<circle cx=\"75\" cy=\"45\" r=\"12\" fill=\"#2f6fb0\"/><circle cx=\"75\" cy=\"80\" r=\"12\" "
               "fill=\"#2f6fb0\"/></svg>";
    }

    prop::Text_property_definition_record stream_index_;
    // Holds the defaults shown by the properties until initialize() overwrites them with the
    // values read. The serial number list is filled once, in the constructor.
    Ladybug_grabber_properties settings_;
    prop::Unsigned_property_definition_record branch_;
    // The text as read by the last initialize(); grab_step() splits it anew for each frame.
    std::string stream_index_text_;
    std::unique_ptr<Image_source> source_;
};

} // namespace keldo::cmp::plg::pgr::grabber

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::pgr::grabber::Ladybug_grabber)
