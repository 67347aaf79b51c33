// The PGR Writer: saves every rendered Ladybug image as a numbered image file
// and then sends an empty trigger message, so that a reader can be paced by it.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/pgr/pgr_messages.h"
#include "keldo/cmp/pgr/pgr_paths.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/enum_info.h"
#include "keldo/exception.h"
#include "keldo/ext/pgr/ladybug.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/util/private_folder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace keldo::cmp::plg::pgr::writer
{

// The save formats; each value is the SDK's save-format number.
struct Save_formats
{
    // The table turns the property's stored text into a format number, and the map turns the same
    // number into a file extension. Both are filled from one list of rows, so a number found in
    // the table also has an extension.
    Enum_info table;
    std::unordered_map<Enum_info::value_type, std::string> extensions;
};

// The formats are built on the first call and kept for the life of the program, so callers may
// hold on to the reference.
const Save_formats& save_formats()
{
    static const Save_formats formats = []
    {
        Save_formats f;
        // The position of a row is its number: PGM is 0, JPEG is 3 and HDR is 7. These numbers go
        // to ladybugSaveImage unchanged, so a row put in the middle or moved would make every row
        // after it save in another format than its name says.
        const struct
        {
            const char* key;
            const char* description;
            const char* extension;
        } rows[] = {
            {"PGM", "8-bit greyscale PGM", ".pgm"},
            {"PPM", "24 bit PPM", ".ppm"},
            {"BMP", "24 bit BMP", ".bmp"},
            {"JPEG", "JPEG image", ".jpg"},
            {"PNG", "PNG image", ".png"},
            {"TIFF", "TIFF image", ".tiff"},
            {"EXIF", "EXIF image with GPS information stored in EXIF tags", ".exif"},
            {"HDR", "HDR (Radiance) format", ".hdr"},
        };
        Enum_info::value_type value = 0;
        for (const auto& row : rows)
        {
            f.table.add(value, row.key, row.key, row.description);
            f.extensions.emplace(value, row.extension);
            ++value;
        }
        return f;
    }();
    return formats;
}

// initialize has to succeed before images are written: it makes the SDK context, picks the format
// and fixes the base path. Until it has run, ladybug_ is null and each message is answered with
// false.
class Pgr_writer final : public Plugin_component_implementation
{
  public:
    static inline const std::string identifier = "63f43cb3-d28e-47fa-b0cb-c89d080b7a57";

    // base_path_ is set in the initializer list because the body already needs it as the default
    // of the path property. initialize later puts the configured path in its place.
    Pgr_writer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), base_path_(cmp::pgr::default_file("image_"))
    {
        refuse_stored_values(values, static_component_info(), identifier);
        add_property("save_file_format",
                     prop::make_enum_choice_property("Output Image Format",
                                                     "The data format of the output image files.",
                                                     save_formats().table, LADYBUG_FILEFORMAT_JPG));
        add_property("image_base_path", make_property("Output Image Base Path",
                                                      "Path where the output image files are written to.",
                                                      make_file_path(base_path_)));
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "Pgr_writer",
            builtin::make_pipes({{"input",
                                  {message_type::processed_pgr()},
                                  "Input",
                                  "Messages outputted by a PGR Decoder containing processed PGR images that "
                                  "originated from a PGR file."}}),
            builtin::make_pipes({{"output", {message_type::empty()}, "Trigger", ""}}),
            message_processing_policy::Exclusive, "PGR Writer",
            "The PGR Writer can write rendered PGR images to the disk in a specified image format.\n\nNote "
            "that the input message type of the PGR Writer is not compatible with most other components.",
            {Component_keyword::video(), Component_keyword::file_system()}, icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        // The old context is destroyed before the new one is made. The assignment alone would
        // build the new one first, so that two contexts would exist for a moment.
        ladybug_.reset();
        ladybug_ = std::make_unique<ext::pgr::Ladybug>();
        format_ = save_formats().table.value_from_storage_string(
            prop::read_string(property_access(), "save_file_format"));
        std::string unusable;
        const auto in_use =
            cmp::pgr::file_in_use(cmp::pgr::read_file_path(property_access(), "image_base_path"), "image_", unusable);
        // With no usable path the reason is logged and initialization fails, leaving the earlier
        // base path and file number as they were.
        if (!in_use)
        {
            KELDO_LOG(Error, make_log_message(log::client_text(unusable)));
            return false;
        }
        base_path_ = *in_use;
        // Numbering starts at 0 again with each successful initialize, so a second run with the
        // same base path and format comes to the same file names.
        file_number_ = 0;
        return true;
    }

    // The trigger goes out last, and only after the SDK call has returned LADYBUG_OK. Each failure
    // on the way returns false and sends nothing.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        const auto processed = message_cast<cmp::pgr::Processed_pgr_message>(message);
        // The number is appended as plain text without leading zeros: base path "out/image_",
        // number 12 and the JPEG format give "out/image_12.jpg". Sorted as text, image_10
        // therefore comes before image_2.
        const std::string name =
            base_path_.string() + std::to_string(file_number_) + save_formats().extensions.at(format_);
        // The name differs for each image, so it is checked each time, before the SDK receives it.
        // A refusal logs its own reason and then the same general line as a failed save.
        if (const auto refusal = util::link_refusal(name))
        {
            KELDO_LOG(Error, make_log_message(log::client_text(*refusal)));
            KELDO_LOG(Error, make_log_message("Error writing PGR image."));
            return false;
        }
        // The order of the tests matters: the context and the image are tested for null before the
        // SDK call dereferences them.
        if (!ladybug_ || !processed->image() ||
            ladybugSaveImage(ladybug_->context(), &processed->image()->record(), name.c_str(), format_,
                             true) != LADYBUG_OK)
        {
            KELDO_LOG(Error, make_log_message("Error writing PGR image."));
            return false;
        }
        // The number moves on only after a successful call, so a failed image leaves no gap: if
        // number 5 fails, the next image tries 5 again.
        ++file_number_;
        return send_derived(input_pipe_id, message, std::make_unique<Empty_message>(), "output");
    }

  private:
    static std::string icon_svg()
    {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 33.9 38.1\">"
               "<path d=\"M4 2h18l8 8v26H4z\" fill=\"#eef6e8\" stroke=\"#3f8f2f\" stroke-width=\"2\"/>"
               "<path d=\"M9 28l6-8 4 5 3-3 5 6z\" fill=\"#4a4a4a\"/></svg>";
    }

    std::unique_ptr<ext::pgr::Ladybug> ladybug_;
    Enum_info::value_type format_ = LADYBUG_FILEFORMAT_JPG;
    // This is a prefix, not a folder: its last part is the beginning of each file name.
    std::filesystem::path base_path_;
    std::uint32_t file_number_ = 0;
};

} // namespace keldo::cmp::plg::pgr::writer

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::pgr::writer::Pgr_writer)
