// What the PGR component tests share: a bus without cameras, fixture stream
// files, the calibration file, and container items holding raw frames.
#pragma once

#include "keldo/cmp/pgr/pgr_messages.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/ext/pgr/image.h"
#include "keldo/ext/pgr/value_tables.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"

#include "support/peers/ladybug_bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

// The base values that a stored component carries.
inline const cmp::Property_id_to_value_map& stored_values()
{
    static const cmp::Property_id_to_value_map values = []
    {
        cmp::Property_id_to_value_map v;
        v["instance_id"].values = {"stored"};
        v["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
        v["user_data"].values = {""};
        return v;
    }();
    return values;
}

// A rendered image of 40 by 20 BGR pixels with a colour gradient, as the decoder sends it.
inline std::shared_ptr<const cmp::Message> processed_message()
{
    auto image = std::make_unique<ext::pgr::Processed_image>();
    static std::vector<unsigned char> pixels(40 * 20 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 7) % 251);
    auto& record = image->record();
    record.uiCols = 40;
    record.uiRows = 20;
    record.pixelFormat = LADYBUG_BGR;
    record.pData = pixels.data();
    image->take_pixels();
    return std::make_shared<cmp::pgr::Processed_pgr_message>(std::move(image));
}

// A stream file of frames of six sensors of 32 by 24 (8-bit, RGGB).
inline std::string write_fixture_stream(const std::filesystem::path& folder, uint32_t frames,
                                        const std::string& name = "fixture.pgr")
{
    const std::string path = (folder / name).string();
    LadybugSimStreamSettings settings{frames, 32, 24, 1, 8, LADYBUG_RGGB, 7, nullptr};
    EXPECT_EQ(ladybugSimWriteStream(path.c_str(), &settings), LADYBUG_OK);
    return path;
}

// The first frame of a fresh fixture stream.
inline std::unique_ptr<ext::pgr::Image> fixture_frame(const std::filesystem::path& folder)
{
    const auto path = write_fixture_stream(folder, 1, "frame.pgr");
    LadybugStreamContext context = nullptr;
    ladybugCreateStreamContext(&context);
    ladybugInitializeStreamForReading(context, path.c_str(), true);
    LadybugImage record{};
    EXPECT_EQ(ladybugReadImageFromStream(context, &record), LADYBUG_OK);
    auto image = ext::pgr::Image::copy_of(record);
    ladybugStopStream(context);
    ladybugDestroyStreamContext(&context);
    return image;
}

// A container data item with the frame as a grabber sends it.
inline pb::container::v1::data::Data ladybug_item(const ext::pgr::Image& image,
                                                  const std::string& stream_index = "5")
{
    namespace data = pb::container::v1::data;
    data::Data item;
    item.set_dataid("raw");
    item.add_streamindices(stream_index);
    item.set_buffer(std::string(reinterpret_cast<const char*>(image.data()), image.data_size()));
    auto* codec = item.mutable_metadata()->mutable_codec();
    codec->set_majortype(data::Codec::MEDIA);
    codec->set_mediacodec(data::Codec::VIDEO);
    auto* ladybug =
        codec->mutable_properties()->MutableExtension(data::LadybugCodecProperties::LadybugProperties);
    const auto& record = image.record();
    ladybug->set_stippled(record.bStippled != 0);
    ladybug->set_dataformat(ext::pgr::data_format_from_sdk(record.dataFormat));
    ladybug->set_resolution(ext::pgr::resolution_from_sdk(record.resolution));
    ladybug->set_stippledformat(static_cast<data::LadybugCodecProperties::LadybugStippledFormat>(
        ext::pgr::stippled_format_from_sdk(record.stippledFormat)));
    ladybug->set_columns(record.uiCols);
    ladybug->set_rows(record.uiRows);
    ladybug->set_fullcolumns(record.uiFullCols);
    ladybug->set_fullrows(record.uiFullRows);
    auto* info = ladybug->mutable_imageinfo();
    info->set_ulserialnum(record.imageInfo.ulSerialNum);
    return item;
}

} // namespace keldo::test
