// The PGR Decoder: renders raw Ladybug frames, from a PGR Reader or as the
// Ladybug items of a grabber's containers, into one rectified, panoramic, dome
// or spherical image each.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/data_processing_policy.h"
#include "keldo/cmp/pgr/pgr_messages.h"
#include "keldo/cmp/pgr/pgr_paths.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/resolution_presets.h"
#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/enum_info.h"
#include "keldo/ext/cuda/optimus_enablement.h"
#include "keldo/ext/pgr/data_conversion.h"
#include "keldo/ext/pgr/decoder/ladybug_decoder.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <cstdint>
#include <memory>
#include <string>

KELDO_CUDA_OPTIMUS_ENABLEMENT

namespace keldo::cmp::plg::pgr::decoder
{

namespace pbc = keldo::pb::container::v1;

const Enum_info& color_processing_methods()
{
    // The lambda fills the table once, on the first call; later calls return the same object.
    static const Enum_info table = []
    {
        Enum_info t;
        const struct
        {
            // The storage string is the text that initialize() translates back into a number, so
            // changing one breaks the lookup of values stored under the old text. The display text
            // and the description can change freely.
            const char* storage;
            const char* display;
            const char* description;
        } rows[] = {
            {"Disable", "Disable", "Disable color processing"},
            {"Edge_sensing", "Edge Sensing", "Edge sensing demosaicing"},
            {"Nearest_neighbor_fast", "Nearest Neighbor Fast", "Nearest neighbour demosaicing (fast)"},
            {"Rigorous", "Rigorous", "Rigorous demosaicing"},
            {"Downsample4", "Downsample 4", "Color process to a half width and half height output image"},
            {"Downsample16", "Downsample 16",
             "Color process to a quarter width and quarter height output image"},
            {"Mono", "Mono", "Use only the green color channel to generate grey scale images"},
            {"Hqlinear", "High Quality Linear", "High quality linear interpolation"},
            {"Hqlinear_gpu", "High Quality Linear GPU",
             "High quality linear interpolation performed on the GPU"},
            {"Directional_filter", "Directional Filter", "Demosaic based on the directional filter"},
            {"Weighted_directional_filter", "Weighted Directional Filter",
             "A demosaicking algorithm that weights different directions properly during green "
             "interpolation"},
        };
        // The value of a method is its position in the table: Disable is 0, Mono is 6 and
        // Weighted_directional_filter is 10. The decoder receives this number, so inserting or
        // reordering rows changes the method that a stored name selects, and also what the default
        // of 7 means.
        Enum_info::value_type value = 0;
        for (const auto& row : rows)
            t.add(value++, row.storage, row.display, row.description);
        return t;
    }();
    return table;
}

// The output image types; with_all_cameras_view adds value 9, which the
// property does not offer.
Enum_info make_output_image_types(bool with_all_cameras_view)
{
    Enum_info t;
    // Values 0 to 5 equal the camera number, so "Rectified_camera_2" has the value 2.
    for (int i = 0; i < 6; ++i)
    {
        const auto n = std::to_string(i);
        t.add(i, "Rectified_camera_" + n, Message_text("Rectified Camera " + n, true),
              Message_text("Rectified image of camera " + n, true));
    }
    // The stitched views continue the numbering after the six cameras. As with the colour methods,
    // these numbers go to the decoder unchanged.
    t.add(6, "Panoramic", "Panoramic", "Panoramic image");
    t.add(7, "Dome", "Dome", "Dome projection image");
    t.add(8, "Spherical", "Spherical", "Spherical image");
    if (with_all_cameras_view)
        t.add(9, "All_cameras_view", "All cameras view",
              "All decompressed and color processed images in one view");
    return t;
}

const Enum_info& output_image_types()
{
    // The full table, used by initialize() to translate the stored text. It therefore knows
    // "All_cameras_view" too, although the property does not list it.
    static const Enum_info table = make_output_image_types(true);
    return table;
}

const Enum_info& offered_output_image_types()
{
    // The shorter table, used for the choices of the "output_image_type" property. Its values 0 to
    // 8 agree with the full table because both come from the same function.
    static const Enum_info table = make_output_image_types(false);
    return table;
}

// Serves two purposes: the initial values are the defaults shown when the properties are created,
// and initialize() later overwrites them with the values read from the properties.
struct Pgr_decoder_properties
{
    // Has no default here; the constructor sets it before the properties are added.
    std::filesystem::path configuration_path;
    // Row 7 of color_processing_methods(), which is Hqlinear.
    std::int32_t color_processing_method = 7;
    bool falloff_correction_flag = true;
    double falloff_correction_attenuation = 1.0;
    double maximum_blending_width = 100.0;
    bool alpha_masking = true;
    // Value 6 of the output image types, which is Panoramic.
    std::int32_t output_image_type = 6;
};

// The constructor declares the properties, and initialize() reads them and builds a Ladybug
// decoder from them. Messages then take one of two paths: a raw PGR message goes through
// decode_raw(), while a container goes through Coder, which handles its Ladybug items one by one.
// Both paths meet in render().
class Pgr_decoder final : public Plugin_component_implementation
{
  public:
    static inline const std::string identifier = "6d1304ec-7c7f-4810-991b-09ad5b17c040";

    // The records are created with their defaults first: the clone policy, stream index "1", 800
    // by 600 pixels and branch 0. The body then registers them as properties.
    Pgr_decoder(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          policy_(prop::data_processing_policy_property_definition(
              static_cast<Enum_info::value_type>(Data_processing_policy::clone))),
          stream_index_(prop::stream_index_property_definition(std::string("1"))),
          resolution_(prop::Resolution_property_group::Value{800, 600}),
          branch_(prop::branch_property_definition(0))
    {
        refuse_stored_values(values, static_component_info(), identifier);
        // Has to come before the decoder properties are added, because add_decoder_properties()
        // takes the default path from settings_.
        settings_.configuration_path = cmp::pgr::default_file("pgr_configuration.cal");
        // The choices are set before add_definitions() below creates the resolution properties.
        resolution_.set_allowed_resolutions(prop::resolution_presets().choices());
        builtin::add_property_group<prop::Data_processing_policy>(*this, policy_);
        builtin::add_property_group<prop::Stream_index>(*this, stream_index_);
        builtin::add_property_group_by<Pgr_decoder_properties>([this] { add_decoder_properties(); });
        builtin::add_property_group_by<prop::Resolution>([this] { resolution_.add_definitions(*this); });
        builtin::add_property_group<prop::Branch>(*this, branch_);
    }

    static const Component_info& static_component_info()
    {
        // The two accepted types correspond to the two offered ones: raw PGR messages leave as
        // processed PGR messages, and containers leave as containers. The id "output" is repeated
        // where messages are sent.
        static const Component_info info(
            "Pgr_decoder",
            builtin::make_pipes({{"input",
                                  {message_type::raw_pgr(), message_type::base_type_safe()},
                                  "Input",
                                  "Video messages from a PGR Reader or Ladybug Grabber."}}),
            builtin::make_pipes({{"output",
                                  {message_type::processed_pgr(), message_type::base_type_safe()},
                                  "Output",
                                  "Processed messages containing image data."}}),
            message_processing_policy::Exclusive, "PGR Decoder",
            "The PGR decoder decodes messages from a PGR Reader or a Ladybug Grabber,\nand processes the "
            "image "
            "data to output a single, possibly stitched, image.\n\nThe PGR Decoder differs from the CPU "
            "Renderer "
            "in that the PGR Decoder can interpret the incoming\nmessages from a Ladybug camera, whilst the "
            "CPU "
            "Renderer cannot do this directly.",
            {Component_keyword::video()}, icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        auto& properties = property_access();
        // The records hold the policy and the stream index from here on. Message processing uses
        // these stored values and does not read the properties again, so a changed property takes
        // effect with the next initialisation.
        policy_.read_text_and_choices(properties);
        stream_index_.read_text_and_choices(properties);
        std::string unusable;
        // Resolves the configured path to the file that is really used. When there is none, the
        // function returns nothing and the reason is in the text passed as the last argument,
        // which is then logged.
        const auto in_use = cmp::pgr::file_in_use(cmp::pgr::read_file_path(properties, "configuration_path"),
                                                  "pgr_configuration.cal", unusable);
        if (!in_use)
        {
            KELDO_LOG(Error, make_log_message(log::client_text(unusable)));
            return false;
        }
        settings_.configuration_path = *in_use;
        // The property holds the storage string, and the table turns it into the number that the
        // decoder expects; "Rigorous" gives 3.
        settings_.color_processing_method = color_processing_methods().value_from_storage_string(
            prop::read_string(properties, "color_processing_method"));
        settings_.falloff_correction_flag = prop::read_bool(properties, "falloff_correction_flag");
        settings_.falloff_correction_attenuation =
            prop::read_double(properties, "falloff_correction_attenuation");
        settings_.maximum_blending_width = prop::read_double(properties, "maximum_blending_width");
        settings_.alpha_masking = prop::read_bool(properties, "alpha_masking");
        // Looks the text up in the full table, not in the offered one.
        settings_.output_image_type = output_image_types().value_from_storage_string(
            prop::read_string(properties, "output_image_type"));
        resolution_.read(properties);
        branch_.read_unsigned_value(properties);

        // The decoder has its own settings type, so the values are copied over with conversions:
        // the attenuation is narrowed from double to float and the path becomes a plain string.
        ext::pgr::decoder::Ladybug_decoder_settings settings;
        settings.falloff_correction_attenuation =
            static_cast<float>(settings_.falloff_correction_attenuation);
        settings.falloff_correction_flag = settings_.falloff_correction_flag;
        settings.configuration_path = settings_.configuration_path.string();
        settings.output_image = settings_.output_image_type;
        settings.color_processing_method = settings_.color_processing_method;
        // Without a resolution the width and height are not assigned and keep the initial values
        // of the settings type.
        if (const auto& size = resolution_.value())
        {
            settings.width = static_cast<std::uint32_t>(size->first);
            settings.height = static_cast<std::uint32_t>(size->second);
        }
        settings.max_blending_width = settings_.maximum_blending_width;

        // The old decoder is destroyed before the new one is constructed. With the assignment
        // alone, the new one would be built while the old one still held its resources.
        decoder_.reset();
        decoder_ = std::make_unique<ext::pgr::decoder::Ladybug_decoder>();
        // A decoder that cannot use the settings makes the whole initialisation fail.
        if (!decoder_->initialize(settings))
        {
            KELDO_LOG(Warning, make_log_message("Could not initialize Ladybug decoder in."));
            return false;
        }
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        // The type picks the path. Raw PGR messages give one image each, containers are worked
        // through item by item, and any other type is logged and refused.
        const auto& type = message->get_type();
        if (type == message_type::raw_pgr())
            return decode_raw(input_pipe_id, message);
        if (type != message_type::base_type_safe())
        {
            KELDO_LOG(Error, make_log_message("Unknown message type."));
            return false;
        }
        // The coder keeps references to this component, the pipe id and the message, so it must
        // not outlive this call.
        Coder coder(*this, input_pipe_id, message);
        // The policy decides how the rendered items reach the output; the coder supplies the steps
        // for it, such as add() for an added item and change() for one altered in place. The
        // policy value is present once initialize() has read it.
        return msg::apply_data_processing_policy(policy_.value().value(), message, coder);
    }

  private:
    void add_decoder_properties()
    {
        // The ids used in this function are the same strings that initialize() reads, so each has
        // to be changed in both places. The defaults come from settings_, which at this point
        // holds the initial values and the path set by the constructor.
        add_property(
            "configuration_path",
            make_property("Input Configuration Path",
                          "Path to the PGR configuration file.\nGives the system information on how to "
                          "interpret the incoming data.",
                          make_file_path(settings_.configuration_path)));
        // The default is given as a number and has to exist in the table passed next to it.
        add_property("color_processing_method",
                     prop::make_enum_choice_property(
                         "Color Processing Method",
                         "The method for color processing/destippling/demosaicing the input images.",
                         color_processing_methods(), settings_.color_processing_method));
        add_property("falloff_correction_flag",
                     prop::make_bool_property(
                         "Correct Intensity Falloff",
                         "If true, the system will correct the darker borders of an image that get less "
                         "light.\nEnable this if your stitched image is not evenly lit.\n\nUse the 'Falloff "
                         "Correction Value' property to adjust the intensity of this effect.",
                         settings_.falloff_correction_flag));
        // The value and the switch above are separate properties, and initialize() passes both to
        // the decoder whatever the switch says.
        add_property(
            "falloff_correction_attenuation",
            prop::make_double_property(
                "Falloff Correction Value",
                "The amount that the intensity falloff is corrected.\n\nThe value can be set between 0 "
                "and 1, with 0 being no correction, and 1 being max\ncorrection.\nOnly applied when the "
                "'Correct Intensity Falloff' property is enabled.",
                settings_.falloff_correction_attenuation));
        add_property("maximum_blending_width",
                     prop::make_double_property("Maximum Blending Width",
                                                "The maximum overlap between images in pixels",
                                                settings_.maximum_blending_width));
        add_property("alpha_masking", prop::make_bool_property(
                                          "Use Alpha Masking",
                                          "Currently not Supported.\n\nAlpha Masking is used to better blend "
                                          "images together.\nDisable this property when outputting single "
                                          "images.",
                                          settings_.alpha_masking));
        // Offers the types without the view of all cameras, while initialize() accepts the full
        // table.
        add_property("output_image_type",
                     prop::make_enum_choice_property(
                         "Output Image Type", "Defines the type of image that is outputted.",
                         offered_output_image_types(), settings_.output_image_type));
    }

    std::unique_ptr<ext::pgr::Processed_image> render(const std::shared_ptr<const ext::pgr::Image>& image)
    {
        // Returns null when there is no decoder yet, when the image is null, or when decoding
        // gives nothing. Callers have to check for null and need not tell these cases apart.
        if (!decoder_ || !image)
            return nullptr;
        return decoder_->decode(image);
    }

    // The rendered image of a Ladybug item, or nothing.
    std::unique_ptr<ext::pgr::Processed_image> render_item(const pbc::data::Data& item)
    {
        // An item that yields no image gives a null pointer here, which render() answers with
        // null, so no check is needed in between.
        return render(std::shared_ptr<const ext::pgr::Image>(ext::pgr::image_from_data(item)));
    }

    bool decode_raw(const std::string& input_pipe_id, const Input_message& message)
    {
        // The cast relies on the type check in process_message_exclusive().
        const auto raw = message_cast<cmp::pgr::Raw_pgr_message>(message);
        auto rendered = render(raw->image());
        // A frame that cannot be rendered sends nothing and reports failure, whereas a failed item
        // in a container is left to the data processing policy.
        if (!rendered)
        {
            KELDO_LOG(Error, make_log_message("Error rendering PGR image."));
            return false;
        }
        // The image is moved into the new message. The received message is passed along as the one
        // it derives from.
        return send_derived(input_pipe_id, message,
                            std::make_unique<cmp::pgr::Processed_pgr_message>(std::move(rendered)), "output");
    }

    // Requires a value in the record, which has a default from the constructor and is read again
    // in initialize().
    const std::string& stream_index_text() const { return stream_index_.value().value(); }

    // The item that a rendered input item gives: its attributes, coordinates
    // and stream indices, then the image.
    pbc::data::Data rendered_item(const pbc::data::Data& item, const ext::pgr::Processed_image& image) const
    {
        // Starts from an empty item and copies only the fields named here, so the raw Ladybug
        // buffer of the input does not get into the result.
        pbc::data::Data added;
        *added.mutable_attributes() = item.attributes();
        *added.mutable_coordinates() = item.coordinates();
        // A configured stream index replaces the whole list. With "1" configured, an item with the
        // indices "0" and "3" gets only "1"; with an empty text it keeps "0" and "3".
        if (!stream_index_text().empty())
            added.add_streamindices(stream_index_text());
        else
            *added.mutable_streamindices() = item.streamindices();
        // Writes the image with this component's instance id, after the copied fields are in
        // place.
        ext::pgr::write_processed_image(added, image, instance_id());
        return added;
    }

    // The Ladybug items are rendered; in place, one that does not render
    // loses its buffer.
    struct Coder : msg::Item_codec<std::unique_ptr<ext::pgr::Processed_image>>
    {
        // Stores references only; process_message_exclusive() creates the coder on its stack and
        // uses it within the same call.
        Coder(Pgr_decoder& owner, const std::string& input_pipe_id, const Input_message& message)
            : decoder(owner), input(input_pipe_id), received(message)
        {
        }
        static constexpr bool replace_marks_source = true;

        // Selects the items to be rendered. Other items in the container are not given to the
        // decoder.
        bool takes(const Data& item) const { return ext::pgr::is_ladybug_data(item); }
        std::optional<Result> code(const Data& item)
        {
            // A null image becomes an empty optional, which is how the codec reports that an item
            // failed.
            auto rendered = decoder.render_item(item);
            if (!rendered)
                return std::nullopt;
            return rendered;
        }
        void add(const Data& item, Result& rendered, Data& added, Data_processing_policy)
        {
            // Replaces the added item completely. The policy argument is not used, so the new item
            // looks the same under each policy that adds one.
            added = decoder.rendered_item(item, *rendered);
        }
        void change(Data& item, Result& rendered)
        {
            // Follows the same stream index rule as rendered_item(), but on the existing item. The
            // list is cleared first because add_streamindices() appends. Attributes and
            // coordinates need no copying here, as they are already in the item. A change to the
            // rule has to be made in both functions.
            if (!decoder.stream_index_text().empty())
            {
                item.clear_streamindices();
                item.add_streamindices(decoder.stream_index_text());
            }
            // Written over the item that was the source, which works because the image was
            // rendered earlier, in code(), and no longer needs the raw data in the item.
            ext::pgr::write_processed_image(item, *rendered, decoder.instance_id());
        }
        // Clears the buffer alone, so the item keeps its other fields but does not carry raw
        // Ladybug data on to receivers that expect a rendered image.
        void failed_in_place(Data& item) { item.clear_buffer(); }
        std::string source_id() const { return decoder.instance_id(); }
        // Sends a new container as a message derived from the one received, through the same
        // send_derived() call that decode_raw() uses.
        bool send_new(std::shared_ptr<msg::Base_type_safe> copy)
        {
            return decoder.send_derived(input, received,
                                        std::make_unique<msg::Base_type_safe_message>(std::move(copy)), "output");
        }
        // Hands both the original and the changed message to forward(), instead of deriving a new
        // one as send_new() does.
        bool pass_on(const Input_message& message, const Input_message& changed)
        {
            return decoder.forward(input, message, changed, "output");
        }

        Pgr_decoder& decoder;
        // Refers to the argument of process_message_exclusive(), as does the message below, so
        // both are valid only during that call.
        const std::string& input;
        const Input_message& received;
    };

    static std::string icon_svg()
    {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
               "<circle cx=\"32\" cy=\"32\" r=\"24\" fill=\"none\" stroke=\"#2f6fb0\" stroke-width=\"4\"/>"
               "<path d=\"M8 32h48M32 8c-10 12-10 36 0 48M32 8c10 12 10 36 0 48\" fill=\"none\" "
               "stroke=\"#4a4a4a\" stroke-width=\"3\"/></svg>";
    }

    // Read in initialize() and used for each container; raw PGR messages do not depend on it.
    prop::Text_property_definition_record policy_;
    // An empty text means that items keep their own stream indices.
    prop::Text_property_definition_record stream_index_;
    Pgr_decoder_properties settings_;
    // May hold no value, in which case initialize() leaves the output size to the decoder
    // settings.
    prop::Resolution_property_group resolution_;
    prop::Unsigned_property_definition_record branch_;
    // Null until initialize() has got as far as creating it, and replaced by each later
    // initialisation that gets that far. The settings are given to it once, so new values need a
    // new decoder.
    std::unique_ptr<ext::pgr::decoder::Ladybug_decoder> decoder_;
};

} // namespace keldo::cmp::plg::pgr::decoder

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::pgr::decoder::Pgr_decoder)
