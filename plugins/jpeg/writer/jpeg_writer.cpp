// The JPEG Writer: writes the image of every "jpeg" message to the path the
// message carries, then emits an empty trigger message.
#include "keldo/cmp/component_icon.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/jpeg/jpeg_message.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/jpeg/image_file.h"
#include "keldo/log/logger.h"

#include <memory>
#include <string>

namespace keldo::cmp::plg::jpeg::writer
{
namespace
{

// Stores the image of an incoming message at the path that comes with it and then signals that
// this is done. The component has no properties and keeps no state between messages:
// process_message checks the two optional parts, writes the file and sends the trigger, in that
// order.
const std::string identifier = "1054184f-ea63-4932-abf2-c71c4e9559a0";

} // namespace

class Jpeg_writer final : public Plugin_component_implementation
{
  public:
    Jpeg_writer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::jpeg::writer::Jpeg_writer",
            {{"input", Component_pipe(Message_type_set({"jpeg"}), "Input",
                                      "Messages with a JPEG image and a path to be written to a device.")}},
            {{"output", Component_pipe(Message_type_set({"empty"}), "Trigger", "")}},
            message_processing_policy::Concurrent, "JPEG Writer",
            "The JPEG Writer writes JPEG images to a path specified in the input message.\n\nNote that the "
            "input "
            "message type of the JPEG Writer is not compatible with most other components.",
            {Component_keyword("video", "Video"), Component_keyword("file_system", "File System")},
            generate_component_icon("JPEG Writer"));
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Returns false when the message lacks a part it needs, and otherwise the result of sending
    // the trigger.
    bool process_message(const std::string&, const Input_message& message, const Delivery_record&) override
    {
        const auto jpeg = message_cast<cmp::jpeg::Jpeg_message>(message);
        // The path is optional in a JPEG message, so the pointer is tested before it is
        // dereferenced below. A message without path and image is reported for the path alone,
        // because this test returns first.
        if (!jpeg->path())
        {
            KELDO_LOG(Error, make_log_message("JPEG image path absent."));
            return false;
        }
        // Tested before the write, so a message without an image neither touches the file at the
        // path nor causes a trigger.
        if (!jpeg->image())
        {
            KELDO_LOG(Error, make_log_message("JPEG image absent."));
            return false;
        }
        // The write comes before the trigger, so a receiver of the trigger can count on
        // write_image_file having returned. If it throws, no trigger is sent.
        ext::jpeg::write_image_file(*jpeg->image(), *jpeg->path());
        return send_output_message(std::make_unique<Empty_message>(), "output");
    }
};

} // namespace keldo::cmp::plg::jpeg::writer

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::jpeg::writer::Jpeg_writer)
