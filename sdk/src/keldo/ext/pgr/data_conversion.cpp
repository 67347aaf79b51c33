/*
 * Translates between container data items and the image types of this namespace, keeping no state
 * between calls. On the way in, is_ladybug_data() decides whether an item qualifies, and
 * image_from_data() then carries over the fields that are present along with a copy of the pixel
 * buffer. On the way out, write_processed_image() describes a processed image as raw video inside
 * an item and copies its pixels there.
 */
#include "keldo/ext/pgr/data_conversion.h"

#include "keldo/exception.h"
#include "keldo/ext/pgr/value_tables.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstring>
#include <limits>

namespace keldo::ext::pgr
{

namespace data = keldo::pb::container::v1::data;

namespace
{

// The block starts zeroed, so a field absent from the message reads as 0 in the result.
LadybugImageInfo image_info_from(const data::LadybugImageInfo& info)
{
    LadybugImageInfo block{};
    if (info.has_ulwhitebalance())
        block.ulWhiteBalance = info.ulwhitebalance();
    if (info.has_ulbayergain())
        block.ulBayerGain = info.ulbayergain();
    if (info.has_ulbayermap())
        block.ulBayerMap = info.ulbayermap();
    if (info.has_ulbrightness())
        block.ulBrightness = info.ulbrightness();
    if (info.has_ulgamma())
        block.ulGamma = info.ulgamma();
    if (info.has_ulserialnum())
        block.ulSerialNum = info.ulserialnum();
    // Taken whole or not at all: a list of 5 entries leaves all six values at 0, as does an empty
    // one. The same holds for the shutter list below.
    if (info.arulgainadjust_size() == 6)
        for (int i = 0; i < 6; ++i)
            block.arulGainAdjust[i] = info.arulgainadjust(i);
    if (info.ulshutter_size() == 6)
        for (int i = 0; i < 6; ++i)
            block.ulShutter[i] = info.ulshutter(i);
    return block;
}

} // namespace

// The codec must both say VIDEO and carry the Ladybug extension; image_from_data() reads the
// buffer and the extension without further checks on the strength of this.
bool is_ladybug_data(const data::Data& item)
{
    if (!item.has_buffer() || !item.has_metadata() || !item.metadata().has_codec())
        return false;
    const auto& codec = item.metadata().codec();
    return codec.has_mediacodec() && codec.mediacodec() == data::Codec::VIDEO && codec.has_properties() &&
           codec.properties().HasExtension(data::LadybugCodecProperties::LadybugProperties);
}

// Null for an item that is no Ladybug data. Setters are called only for fields that are present,
// so the others keep what a new Image starts with.
std::unique_ptr<Image> image_from_data(const data::Data& item)
{
    if (!is_ladybug_data(item))
        return nullptr;
    const auto& codec = item.metadata().codec();
    const auto& ladybug = codec.properties().GetExtension(data::LadybugCodecProperties::LadybugProperties);
    auto image = std::make_unique<Image>();
    if (ladybug.has_stippled())
        image->set_stippled(ladybug.stippled());
    if (ladybug.has_dataformat())
        image->set_data_format(ladybug.dataformat());
    if (ladybug.has_stippledformat())
        image->set_stippled_format(static_cast<uint32_t>(ladybug.stippledformat()));
    if (ladybug.has_resolution())
        image->set_resolution(ladybug.resolution());
    if (ladybug.has_columns())
        image->set_columns(ladybug.columns());
    if (ladybug.has_rows())
        image->set_rows(ladybug.rows());
    if (ladybug.has_fullcolumns())
        image->set_full_columns(ladybug.fullcolumns());
    if (ladybug.has_fullrows())
        image->set_full_rows(ladybug.fullrows());
    if (ladybug.has_border())
    {
        // The border is set only with all four sides present; a partial one is ignored as a whole.
        const auto& border = ladybug.border();
        if (border.has_uitoprows() && border.has_uibottomrows() && border.has_uileftcols() &&
            border.has_uirightcols())
            image->set_border(
                static_cast<uint32_t>(border.uitoprows()), static_cast<uint32_t>(border.uibottomrows()),
                static_cast<uint32_t>(border.uileftcols()), static_cast<uint32_t>(border.uirightcols()));
    }
    if (ladybug.has_imageinfo())
        image->set_image_info(image_info_from(ladybug.imageinfo()));
    const std::string& buffer = item.buffer();
    // The image counts its bytes in 32 bits, so a buffer above 4,294,967,295 bytes throws here
    // before anything is copied.
    if (buffer.size() > std::numeric_limits<uint32_t>::max())
        throw keldo::Bad_cast_to();
    // The image gets its own copy, so it does not depend on the item afterwards. A buffer that is
    // present but empty gives an image with 0 bytes of data.
    auto bytes = std::make_unique<unsigned char[]>(buffer.size());
    std::memcpy(bytes.get(), buffer.data(), buffer.size());
    image->set_data(std::move(bytes), static_cast<uint32_t>(buffer.size()));
    return image;
}

// Works on the item in place: the mutable_ calls create what is absent and keep what is there, so
// fields not set here stay as they were.
void write_processed_image(data::Data& item, const Processed_image& image, const std::string& source)
{
    item.set_dataid(source);
    auto* codec = item.mutable_metadata()->mutable_codec();
    codec->set_majortype(data::Codec::MEDIA);
    codec->set_mediacodec(data::Codec::VIDEO);
    auto* media = codec->mutable_properties()->MutableExtension(data::MediaCodecProperties::MediaProperties);
    media->set_codecid(data::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    // The video properties are an extension of the media properties, which are themselves an
    // extension of the codec's properties; a reader has to descend the same way.
    auto* video = media->MutableExtension(data::VideoCodecProperties::VideoProperties);
    int32_t pixel_format = -1;
    // An out_of_range from the lookup goes no further: the format is then passed on as -1, and
    // size and pixels are still written.
    try
    {
        pixel_format = container_pixel_format(image.pixel_format());
    }
    catch (const std::out_of_range&)
    {
        // A pixel format outside the table has no container format.
    }
    video->set_pixelformat(static_cast<data::VideoCodecProperties::PixelFormatType>(pixel_format));
    video->set_iskeyframe(true);
    video->set_width(image.columns());
    video->set_height(image.rows());
    // Copies data_size() bytes into the item, so the image may go away after the call.
    item.set_buffer(reinterpret_cast<const char*>(image.data()), image.data_size());
}

} // namespace keldo::ext::pgr
