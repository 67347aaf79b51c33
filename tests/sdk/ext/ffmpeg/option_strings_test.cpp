// FFmpeg options typed as one line, and the devices that decoders and
// encoders of this FFmpeg build can run on.
#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/ext/ffmpeg/option_strings.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
namespace fx = keldo::ext::ffmpeg;

TEST(Ffmpeg_option_strings, keep_the_valid_pairs_in_text_order)
{
    // Spaces and commas part the words, and a word counts only with exactly one ':' or '='. Of "
    // g:50 realtime a=b=c,,x:y " the words g:50 and x:y remain: realtime has no separator, a=b=c
    // has two, and the gap between the commas is empty. An empty key or value is kept.
    const std::vector<std::pair<std::string, fx::Option_pairs>> cases = {
        {"threads:2,skip_frame=nokey", {{"threads", "2"}, {"skip_frame", "nokey"}}},
        {"a:1  b:2", {{"a", "1"}, {"b", "2"}}},
        {"1024", {}},
        {"realtime", {}},
        {"a:b:c", {}},
        {"key=", {{"key", ""}}},
        {":value", {{"", "value"}}},
        {"b:1 b:2", {{"b", "1"}, {"b", "2"}}},
        {" g:50 realtime a=b=c,,x:y ", {{"g", "50"}, {"x", "y"}}},
        {"", {}},
    };
    for (const auto& [text, pairs] : cases)
        EXPECT_EQ(fx::parse_options(text), pairs) << text;
    // Here '&' parts the pairs and ';' joins them. c has no ';', d;e;f has two, and the ':' of g:h
    // does not count.
    EXPECT_EQ(fx::parse_query_options("a;1&b;2&c&d;e;f&g:h"), (fx::Option_pairs{{"a", "1"}, {"b", "2"}}));
}

TEST(Ffmpeg_option_strings, fill_a_dictionary_where_a_later_pair_wins)
{
    // Null is FFmpeg's empty dictionary. The first entry allocates it, so the pointer goes to its
    // owner only after the call.
    AVDictionary* raw = nullptr;
    fx::parse_options_to_dictionary("b:1 b:2 c=3 lone", &raw);
    const std::unique_ptr<AVDictionary, fx::Dictionary_deleter> dictionary(raw);
    ASSERT_NE(dictionary, nullptr);
    // Three pairs leave two entries, as the second b overwrites the first, and "lone" is no pair.
    EXPECT_EQ(av_dict_count(dictionary.get()), 2);
    EXPECT_STREQ(av_dict_get(dictionary.get(), "b", nullptr, 0)->value, "2");
    EXPECT_STREQ(av_dict_get(dictionary.get(), "c", nullptr, 0)->value, "3");
}

TEST(Ffmpeg_option_strings, build_words_and_pairs_to_append)
{
    // The leading space lets the result be appended to any line. Without it "threads:1" and
    // "skip_frame:nokey" would run into one word with two separators, which the parser drops.
    EXPECT_EQ(fx::option_pair("g", "50"), " g:50");
    EXPECT_EQ(fx::option_word("realtime"), " realtime");
    EXPECT_EQ(fx::parse_options("threads:1" + fx::option_pair("skip_frame", "nokey")),
              (fx::Option_pairs{{"threads", "1"}, {"skip_frame", "nokey"}}));
}

TEST(Ffmpeg_hardware_devices, list_the_devices_of_this_ffmpeg_build)
{
    // Debian's FFmpeg has vdpau, cuda, vaapi, qsv, drm, opencl and vulkan.
    EXPECT_EQ(fx::decoder_devices(), (std::vector<std::string>{"software", "vdpau", "cuda"}));
    EXPECT_EQ(fx::encoder_devices(), (std::vector<std::string>{"software", "cuda", "vaapi"}));
    // A type that is not offered is left out, and "software" stays as the one choice, also for an
    // empty list.
    EXPECT_EQ(fx::device_names({AV_HWDEVICE_TYPE_D3D11VA}), std::vector<std::string>{"software"});
    EXPECT_EQ(fx::device_names({}), std::vector<std::string>{"software"});
    // Both calls give the same object, not an equal copy.
    EXPECT_EQ(&fx::decoder_devices(), &fx::decoder_devices());
}

TEST(Ffmpeg_hardware_devices, map_device_types_and_encoder_names)
{
    // CUDA gives no format here although AV_PIX_FMT_CUDA counts as a hardware format below, so
    // NONE does not mean that a device is absent.
    const std::vector<std::pair<AVHWDeviceType, AVPixelFormat>> formats = {
        {AV_HWDEVICE_TYPE_NONE, AV_PIX_FMT_NONE},       {AV_HWDEVICE_TYPE_VDPAU, AV_PIX_FMT_VDPAU},
        {AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_NONE},       {AV_HWDEVICE_TYPE_VAAPI, AV_PIX_FMT_VAAPI},
        {AV_HWDEVICE_TYPE_DXVA2, AV_PIX_FMT_DXVA2_VLD}, {AV_HWDEVICE_TYPE_QSV, AV_PIX_FMT_QSV},
        {AV_HWDEVICE_TYPE_D3D11VA, AV_PIX_FMT_D3D11},   {AV_HWDEVICE_TYPE_DRM, AV_PIX_FMT_DRM_PRIME}};
    for (const auto& [type, format] : formats)
        EXPECT_EQ(fx::hardware_pixel_format(type), format) << type;
    // A type outside the table throws instead of giving NONE, so a caller has to keep to the types
    // above.
    EXPECT_THROW(fx::hardware_pixel_format(AV_HWDEVICE_TYPE_OPENCL), std::out_of_range);
    EXPECT_THROW(fx::hardware_pixel_format(AV_HWDEVICE_TYPE_VULKAN), std::out_of_range);

    EXPECT_TRUE(fx::is_hardware_pixel_format(AV_PIX_FMT_CUDA));
    EXPECT_TRUE(fx::is_hardware_pixel_format(AV_PIX_FMT_VAAPI));
    EXPECT_FALSE(fx::is_hardware_pixel_format(AV_PIX_FMT_NV12));
    EXPECT_FALSE(fx::is_hardware_pixel_format(AV_PIX_FMT_NONE));

    // The suffix completes a codec's name, as in FFmpeg's h264_cuvid; the other types add nothing.
    EXPECT_EQ(fx::decoder_name_suffix(AV_HWDEVICE_TYPE_CUDA), "_cuvid");
    for (const auto type : {AV_HWDEVICE_TYPE_D3D11VA, AV_HWDEVICE_TYPE_VDPAU, AV_HWDEVICE_TYPE_NONE})
        EXPECT_EQ(fx::decoder_name_suffix(type), "") << type;

    // The device is read from the encoder's name alone, and a name that tells none gives NONE.
    EXPECT_EQ(fx::encoder_device_type("h264_vaapi"), AV_HWDEVICE_TYPE_VAAPI);
    EXPECT_EQ(fx::encoder_device_type("hevc_nvenc_cuda"), AV_HWDEVICE_TYPE_CUDA);
    EXPECT_EQ(fx::encoder_device_type("libx264"), AV_HWDEVICE_TYPE_NONE);
    // Plain is not the same as software: the nvenc and vaapi names pass, while these five are
    // turned down.
    for (const char* name : {"h264_qsv", "h264_amf", "h264_mf", "h264_v4l2m2m", "h264_omx"})
        EXPECT_FALSE(fx::is_plain_encoder_name(name)) << name;
    for (const char* name : {"libx264", "h264_nvenc", "h264_vaapi"})
        EXPECT_TRUE(fx::is_plain_encoder_name(name)) << name;
}

} // namespace
