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

const std::string rgba_transformer_name = "keldo::xtn::tsf::rgba::rgba_transformer";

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

Rgba_transformer_extension_factory::Rgba_transformer_extension_factory()
    : Extension_transformer_factory(rgba_transformer_name)
{
}

std::vector<Description> Rgba_transformer_extension_factory::input_descriptions() const
{
    return layout_descriptions(Data::Type::Message_data);
}

std::vector<Description> Rgba_transformer_extension_factory::output_descriptions() const
{
    return layout_descriptions(Data::Type::Buffer);
}

std::shared_ptr<keldo::tsf::Transformer> Rgba_transformer_extension_factory::create()
{
    return std::make_shared<Rgba_transformer>(settings(), transformer_name());
}

Rgba_transformer_extension::Rgba_transformer_extension()
    : Transformer_extension("keldo::xtn::tsf::rgba::rgba_transformer_extension")
{
}

} // namespace keldo::xtn::tsf::rgba

KELDO_EXTENSION(keldo::xtn::tsf::rgba::Rgba_transformer_extension)
