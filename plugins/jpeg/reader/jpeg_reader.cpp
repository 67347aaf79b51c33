// The JPEG Reader: answers every path message with a "jpeg" message holding
// the file's bytes and, when asked, the stream's header.
#include "keldo/cmp/component_icon.h"
#include "keldo/cmp/jpeg/jpeg_message.h"
#include "keldo/cmp/path_message.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/jpeg/image_file.h"
#include "keldo/ext/jpeg/jpeg_decoder.h"

#include <memory>
#include <string>

namespace keldo::cmp::plg::jpeg::reader
{
namespace
{

// Turns an incoming path into a message that carries the JPEG data found there. The constructor
// declares one switch, initialize copies it into a member, and process_message consults that
// member while it loads the file, decodes the header if asked and sends the result. A changed
// switch therefore takes effect at the next initialize and not in between.
const std::string identifier = "ddbb8f3e-4a77-41d0-9ac1-de91a05787c2";
const std::string decode_header_key = "decode_header";

} // namespace

class Jpeg_reader final : public Plugin_component_implementation
{
  public:
    Jpeg_reader(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        // The default given here matches the initial value of decode_header_; change both
        // together.
        add_property(
            decode_header_key,
            prop::make_bool_property("Decode Header",
                                     "Decode the JPEG header after reading the JPEG image from file.", true));
    }

    static const Component_info& static_component_info()
    {
        // Built on the first call and shared by all instances; the language guarantees one
        // initialization even if threads arrive together.
        static const Component_info info(
            "keldo::cmp::plg::jpeg::reader::Jpeg_reader",
            {{"input", Component_pipe(Message_type_set({"path"}), "Path",
                                      "Messages containing the path of the JPEG file to read.")}},
            {{"output",
              Component_pipe(Message_type_set({"jpeg"}), "Output", "Messages containing JPEG image data.")}},
            message_processing_policy::Concurrent, "JPEG Reader",
            "The JPEG Reader reads JPEG images from a path specified by an input message.\n\nNote that the "
            "types "
            "of input and output messages of the JPEG Reader are not compatible with most other components.",
            {Component_keyword("video", "Video"), Component_keyword("file_system", "File System")},
            generate_component_icon("JPEG Reader"));
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        decode_header_ = prop::value_as_bool(*property_access().get_property(decode_header_key));
        return true;
    }

    bool process_message(const std::string&, const Input_message& message, const Delivery_record&) override
    {
        const auto path_message = message_cast<Path_message>(message);
        // Held by a shared pointer so that the image can be moved into the message without copying
        // its bytes.
        auto image = std::make_shared<ext::jpeg::Image>(ext::jpeg::read_image_file(path_message->get_path()));
        // Works in place and has to come before the move below, which leaves the local pointer
        // empty. With the switch off, the image goes out as read_image_file returned it.
        if (decode_header_)
            ext::jpeg::decode_header(*image);
        // The path is passed as a pointer into the incoming message, so path_message has to live
        // until the new message is built.
        return send_output_message(std::make_unique<cmp::jpeg::Jpeg_message>(
                                       std::move(image), &path_message->get_path(), nullptr, nullptr),
                                   "output");
    }

  private:
    bool decode_header_ = true;
};

} // namespace keldo::cmp::plg::jpeg::reader

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::jpeg::reader::Jpeg_reader)
