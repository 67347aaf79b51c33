// The RGBA transformer extension (keldo_xtn_tsf_rgba).
#include "rgba_transformer_extension.h"

#include "keldo/tsf/data_description.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::tsf::rgba
{

using keldo::tsf::Data;
using keldo::tsf::Description;

namespace
{

// A namespace-scope string built during static initialization, so a factory must not be
// constructed from another file's static initializers.
const std::string rgba_transformer_name = "keldo::xtn::tsf::rgba::rgba_transformer";

// Gives one raw video description per supported layout, alike except for the pixel value. The
// factory calls it once for each side, so both sides offer the same layouts and a format added to
// supported_pixel_formats() appears on both.
std::vector<Description> layout_descriptions(Data::Type transport)
{
    std::vector<Description> descriptions;
    for (const int pixel : supported_pixel_formats())
    {
        Description description;
        keldo::tsf::put_transport(transport, description);
        keldo::tsf::add_data_description(std::nullopt, pb::container::v1::data::Codec::VIDEO,
                                         pb::container::v1::data::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                                         static_cast<keldo::tsf::Pixel_format>(pixel), std::nullopt,
                                         std::nullopt, std::nullopt, description);
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

} // namespace

// Input arrives as a data item inside a container message, while output leaves as a plain buffer,
// hence the two transports over one list of layouts.
Rgba_transformer_extension_factory::Rgba_transformer_extension_factory()
    : Transformer_kind_factory(rgba_transformer_name, layout_descriptions(Data::Type::Message_data),
                               layout_descriptions(Data::Type::Buffer))
{
}

Rgba_transformer_extension::Rgba_transformer_extension()
    : Transformer_extension("keldo::xtn::tsf::rgba::rgba_transformer_extension")
{
}

} // namespace keldo::xtn::tsf::rgba

KELDO_EXTENSION(keldo::xtn::tsf::rgba::Rgba_transformer_extension)
