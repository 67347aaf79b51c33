/*
 * Captures video from one camera and sends each frame on as a message. The constructor takes the
 * stored values into the property definitions; initialize reads them again, opens the camera,
 * finds out how it is triggered and configures it. That trigger mode then decides whether
 * create_blocking_runnables supplies a software trigger and whether start passes on a frame rate.
 * Frames arrive through a handler that start gives to the device, until stop ends the acquisition.
 * The functions that build the definitions also serve the discoverer, which fills them with the
 * values of a connected camera.
 */
#include "galaxy_grabber.h"

#include "galaxy_grabber_discoverer.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/galaxy/galaxy_library.h"
#include "keldo/message_text.h"
#include "keldo/required_value.h"
#include "keldo/log/logger.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace keldo::cmp::plg::video::galaxy
{

namespace api = ext::galaxy::api;
using ext::galaxy::Galaxy_device;
using ext::galaxy::Galaxy_library;

namespace
{

// Names the output pipe in galaxy_grabber_info and again when a frame is sent; both must use the
// same key.
const std::string output_key = "output";

// Each choice holds the storage text, the display text and the description, in that order. The
// storage text is what a property keeps, and initialize turns it back into the camera's number
// with value_from_storage_string. A table without values gives an empty list.
prop::Text_property_definition_record::Choices choices_of(const Enum_info& entries)
{
    prop::Text_property_definition_record::Choices choices;
    for (const auto value : entries.values())
        choices.push_back({entries.storage_text(value), entries.display_text(value), entries.description(value)});
    return choices;
}

} // namespace

// The discoverer puts this name into its reports, so that a found camera leads to this component.
// A static inside the function is built at the first call, so it is ready even for code that runs
// during static initialization.
const std::string& galaxy_grabber_type_name()
{
    static const std::string name = "keldo::cmp::plg::video::galaxy::Galaxy_grabber";
    return name;
}

const Component_info& galaxy_grabber_info()
{
    static const Component_info info(
        galaxy_grabber_type_name(),
        builtin::make_pipes(
            {{"dummy", {message_type::empty()}, "Dummy", "Useful in combination with the ONVIF Camera component."}}),
        builtin::make_pipes({{output_key, {"base_type_safe"}, "Output", "Video messages."}}),
        message_processing_policy::Concurrent, "Galaxy Grabber",
        "The Galaxy Grabber captures video from a detected Galaxy Camera from Daheng Imaging.\n\n"
        "On Windows, this component requires that Daheng Imaging's Galaxy SDK "
        "(Galaxy_Windows_EN_32bits-64bits_1.6.2001.9041.exe) is installed.\n\n"
        "The camera configuration capabilities of this component are limited. You can, however, use Daheng "
        "Imaging's 'GalaxyView' application to configure a camera and then use this component. To make a camera "
        "configuration persistent across a camera reboot, use 'GalaxyView' to save a configuration to "
        "'UserSet0' and then load that user set with this component.\n\n"
        "Note that a Galaxy Grabber opens a Galaxy Camera, which prevents discovery of that Galaxy Camera.",
        {Component_keyword::discovery_only(), Component_keyword::video()}, "");
    return info;
}

// There is no separate value for "no master": a camera whose master is its own serial number has
// none. For camera A, the value A means that its own properties apply, and the value B means that
// it takes over the snapshot of B. The discoverer labels the own number accordingly, and
// initialize makes the comparison.
prop::Text_property_definition_record
galaxy_master_serial_number_definition(std::string value, prop::Text_property_definition_record::Choices choices)
{
    return prop::Text_property_definition_record(
        "galaxy_master_serial_number", Message_text("Master Serial Number"),
        Message_text("The serial number of the camera from which to copy the configuration.\n\n"
                     "When set to 'No Master', do not copy the configuration from another\n"
                     "camera. Instead, use the properties below to configure this camera.\n\n"
                     "When set to the serial number of another camera, this camera acts as a slave and\n"
                     "copies the configuration of that other camera (master). The properties below\n"
                     "will not be applied to configure this slave camera.\n\n"
                     "At the time of discovery, a snapshot of the configuration of every camera is\n"
                     "saved to disk.  It is this configuration that is loaded by a slave camera. So if\n"
                     "you use another Galaxy Grabber component to change the configuration of the\n"
                     "master camera afterward, those changes will not affect the slave camera until\n"
                     "you perform another discovery.",
                     false),
        std::nullopt, std::move(value), std::move(choices));
}

namespace
{

// Shared by the definitions that choose from a camera's table. A current value becomes the default
// through its storage text, so it matches one of the choices; without a value the definition has
// no default, as in the grabber's constructor, where no camera is open yet.
prop::Text_property_definition_record enum_definition(std::string id, const char* display_name,
                                                      const char* description, const Enum_info& entries,
                                                      std::optional<Enum_info::value_type> value)
{
    std::optional<std::string> text;
    if (value)
        text = entries.storage_text(*value);
    return prop::Text_property_definition_record(std::move(id), Message_text(display_name),
                                                 Message_text(description), std::nullopt, std::move(text),
                                                 choices_of(entries));
}

} // namespace

prop::Text_property_definition_record galaxy_user_set_definition(const Enum_info& entries,
                                                                 std::optional<Enum_info::value_type> value)
{
    return enum_definition("galaxy_user_set", "User Set", "The camera configuration set to load or save.",
                           entries, value);
}

prop::Text_property_definition_record galaxy_pixel_format_definition(const Enum_info& entries,
                                                                     std::optional<Enum_info::value_type> value)
{
    return enum_definition("galaxy_pixel_format", "Pixel Format",
                           "The format of the pixel data transmitted by the camera.", entries, value);
}

// The discoverer passes no value when the camera offers no user sets, and false otherwise, so
// loading has to be switched on by the user.
prop::Bool_property_definition_record load_galaxy_user_set_definition(std::optional<bool> value)
{
    return prop::Bool_property_definition_record(
        "load_galaxy_user_set", Message_text("Load User Set"),
        Message_text("Load the specified camera configuration before applying the other properties."),
        std::nullopt, value);
}

prop::Bool_property_definition_record save_galaxy_user_set_definition(std::optional<bool> value)
{
    return prop::Bool_property_definition_record(
        "save_galaxy_user_set", Message_text("Save User Set"),
        Message_text("Save the specified camera configuration after applying the other properties.\n\n"
                     "This does not work for the user set 'Default'.",
                     false),
        std::nullopt, value);
}

// Holds the camera from a successful initialize until the destructor; stop ends the capture but
// does not release the device.
class Galaxy_grabber final : public Plugin_component_implementation
{
  public:
    // The definitions start with plain defaults and empty choice tables, because the camera's own
    // entries are known only once it is open. The stored values then replace the defaults.
    Galaxy_grabber(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          stream_index_(prop::stream_index_property_definition(std::string("1"))),
          serial_number_(prop::serial_number_property_definition(std::string())),
          master_serial_number_(galaxy_master_serial_number_definition(std::string(), {})),
          user_set_(galaxy_user_set_definition(Enum_info(), std::nullopt)),
          load_user_set_(load_galaxy_user_set_definition(std::nullopt)),
          pixel_format_(galaxy_pixel_format_definition(Enum_info(), std::nullopt)),
          framerate_(prop::framerate_property_definition(1.0)),
          save_user_set_(save_galaxy_user_set_definition(std::nullopt))
    {
        using builtin::add_property_group;
        using builtin::read_stored_property_group;
        // Without stored values, no property is registered and the defaults above stay in place.
        if (!values)
            return;
        // All stored values go into their definitions before the first definition is registered,
        // so registration already finds them there. A new property needs a line in both groups and
        // one in initialize.
        read_stored_property_group<prop::Branch>(branch_, *values);
        read_stored_property_group<prop::Stream_index>(stream_index_, *values);
        read_stored_property_group<prop::Serial_number>(serial_number_, *values);
        read_stored_property_group<Galaxy_master_serial_number>(master_serial_number_, *values);
        read_stored_property_group<Galaxy_user_set>(user_set_, *values);
        read_stored_property_group<Load_galaxy_user_set>(load_user_set_, *values);
        read_stored_property_group<Galaxy_pixel_format>(pixel_format_, *values);
        read_stored_property_group<prop::Framerate>(framerate_, *values);
        read_stored_property_group<Save_galaxy_user_set>(save_user_set_, *values);
        add_property_group<prop::Branch>(*this, branch_);
        add_property_group<prop::Stream_index>(*this, stream_index_);
        add_property_group<prop::Serial_number>(*this, serial_number_);
        add_property_group<Galaxy_master_serial_number>(*this, master_serial_number_);
        add_property_group<Galaxy_user_set>(*this, user_set_);
        add_property_group<Load_galaxy_user_set>(*this, load_user_set_);
        add_property_group<Galaxy_pixel_format>(*this, pixel_format_);
        add_property_group<prop::Framerate>(*this, framerate_);
        add_property_group<Save_galaxy_user_set>(*this, save_user_set_);
    }

    // Gives up the camera while the other members still exist, since the frame handler given to
    // the device works on this object.
    ~Galaxy_grabber() override { device_.reset(); }

    static const Component_info& static_component_info() { return galaxy_grabber_info(); }
    const Component_info& get_component_info() const override { return galaxy_grabber_info(); }

    // The order matters: open the camera, read its trigger mode, then either copy a master or
    // apply the own properties. Any step that reports failure ends the method with false, and
    // settings already sent to the camera are not taken back.
    bool initialize(const Component_context&) override
    {
        auto& access = property_access();
        branch_.read_value(access);
        stream_index_.read_value(access);
        serial_number_.read_value(access);
        master_serial_number_.read_value(access);
        user_set_.read_value(access);
        load_user_set_.read_value(access);
        pixel_format_.read_value(access);
        framerate_.read_value(access);
        save_user_set_.read_value(access);

        const std::string serial = required_value(serial_number_.value());
        auto library = Galaxy_library::instance();
        // Exclusive access, because the steps below change the camera's settings; the discoverer
        // opens it for reading only.
        device_ = library->open_device(serial, api::access::exclusive);
        if (!device_)
            return false;

        std::int64_t trigger_mode = 0;
        if (!device_->get_enum(api::feature::trigger_mode, trigger_mode))
            return false;
        // Set again on each call, so that a repeated initialize does not keep the mode of an
        // earlier one. Mode 0 means free running whatever the source is; with another mode, source
        // 0 means software and any other source external.
        trigger_mode_ = Galaxy_trigger_mode::free_running;
        if (trigger_mode != 0)
        {
            std::int64_t source = 0;
            if (!device_->get_enum(api::feature::trigger_source, source))
                return false;
            trigger_mode_ = source == 0 ? Galaxy_trigger_mode::software : Galaxy_trigger_mode::external;
        }

        // The trigger mode is read before this point because a slave needs it too:
        // create_blocking_runnables and start depend on it.
        const std::string master = required_value(master_serial_number_.value());
        if (master != serial)
        {
            // A slave: the master's snapshot is the whole configuration.
            device_->import_configuration(master, describe());
            return true;
        }

        // The property holds a text but the camera wants a number, so its table of entries is
        // needed for the translation.
        Enum_info user_sets;
        if (!device_->get_enum_entries(api::feature::user_set_selector, user_sets))
            return false;
        // Loading and saving act on the set that is selected in the camera, so the selection comes
        // first, and without a selected set both are skipped.
        const bool user_set_selected = user_set_.value().has_value();
        if (user_set_selected &&
            !device_->set_enum(api::feature::user_set_selector,
                               user_sets.value_from_storage_string(*user_set_.value())))
            return false;
        // Must come before the pixel format and the frame rate: loading a set replaces the
        // camera's settings and would undo them.
        if (user_set_selected && load_user_set_.value().value_or(false) &&
            !device_->send_command(api::feature::user_set_load))
            return false;

        Enum_info pixel_formats;
        if (!device_->get_enum_entries(api::feature::pixel_format, pixel_formats))
            return false;
        // Without a value the camera keeps its present format, which may come from the user set
        // just loaded.
        if (pixel_format_.value() &&
            !device_->set_enum(api::feature::pixel_format,
                               pixel_formats.value_from_storage_string(*pixel_format_.value())))
            return false;

        // The rate is written to the camera only when it runs freely. With a software trigger, the
        // runnable sets the pace instead; with an external one, the outside signal does.
        if (trigger_mode_ == Galaxy_trigger_mode::free_running &&
            !device_->set_float(api::feature::acquisition_frame_rate, required_value(framerate_.value())))
            return false;

        // Comes last, so that the saved set includes the pixel format and frame rate applied
        // above.
        if (user_set_selected && save_user_set_.value().value_or(false) &&
            !device_->send_command(api::feature::user_set_save))
            return false;
        return true;
    }

    // Relies on the trigger mode found by initialize. Only software mode needs a runnable, which
    // asks the camera for one frame per period: a frame rate of 4 gives a period of 0.25.
    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        if (trigger_mode_ != Galaxy_trigger_mode::software)
            return {};
        const double period = 1.0 / required_value(framerate_.value());
        return {new run::Simple_blocking_runnable(
            [this]
            {
                // The frame handler in start takes the same shared lock, so triggering and sending
                // both hold it while they use this component.
                const auto lock = lock_processing_shared();
                if (device_)
                    device_->send_command(api::feature::trigger_software);
            },
            period)};
    }

    bool start() override
    {
        // Stays empty for an external trigger, because the property then says nothing about the
        // real pace of the frames.
        std::optional<double> frame_rate;
        if (trigger_mode_ != Galaxy_trigger_mode::external)
            frame_rate = framerate_.value();
        auto context = std::make_unique<ext::galaxy::Galaxy_capture_context>();
        context->stream_index = required_value(stream_index_.value());
        context->source_id = instance_id();
        context->frame_rate = frame_rate;
        // Called by the device for a captured frame, outside the normal message processing, hence
        // the lock. It keeps a plain pointer to this component, so the component must outlive the
        // acquisition.
        context->frame_handler = [this](std::shared_ptr<msg::Base_type_safe> message)
        {
            const auto lock = lock_processing_shared();
            send_output_message(std::make_unique<msg::Base_type_safe_message>(std::move(message)), output_key);
        };
        // The context now belongs to the device, which also holds the handler inside it. Without a
        // device, start does nothing and still returns true.
        if (device_)
            device_->start_acquisition(std::move(context));
        return true;
    }

    bool stop() override
    {
        // The device stays open, so a later start can resume capturing without opening the camera
        // again.
        if (device_)
            device_->stop_acquisition();
        return true;
    }

    // Acquisition already begins in start, so nothing is left to do here.
    void pipeline_started() override {}
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

  private:
    // These definitions also carry the current values: read_value refreshes them in initialize,
    // and value() is empty when nothing is set.
    prop::Unsigned_property_definition_record branch_;
    prop::Text_property_definition_record stream_index_;
    prop::Text_property_definition_record serial_number_;
    prop::Text_property_definition_record master_serial_number_;
    prop::Text_property_definition_record user_set_;
    prop::Bool_property_definition_record load_user_set_;
    prop::Text_property_definition_record pixel_format_;
    prop::Double_property_definition_record framerate_;
    prop::Bool_property_definition_record save_user_set_;
    // Null until initialize has opened the camera, which is why start, stop and the trigger
    // runnable test it.
    std::shared_ptr<Galaxy_device> device_;
    Galaxy_trigger_mode trigger_mode_ = Galaxy_trigger_mode::free_running;
};

} // namespace keldo::cmp::plg::video::galaxy

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::video::galaxy::Galaxy_grabber)
KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(keldo::cmp::plg::video::galaxy::Galaxy_grabber_discoverer_factory)
