#include "keldo/pb/container/media_name_tables.h"

#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <google/protobuf/descriptor.h>

#include <map>
#include <set>
#include <stdexcept>

namespace keldo::pb::container
{
namespace
{
struct Naming
{
    std::string prefix;
    // Schema identifiers (with prefix) that get another name.
    std::map<std::string, std::string> renamed;
    // Schema identifiers that get no row.
    std::set<std::string> left_out;
};

Media_name_table make_table(const google::protobuf::EnumDescriptor& descriptor, const Naming& naming)
{
    Media_name_table table;
    for (int i = 0; i < descriptor.value_count(); ++i)
    {
        const google::protobuf::EnumValueDescriptor& value = *descriptor.value(i);
        const std::string& identifier = value.name();
        if (naming.left_out.count(identifier) != 0)
            continue;
        const auto renamed = naming.renamed.find(identifier);
        std::string name = identifier;
        if (renamed != naming.renamed.end())
            name = renamed->second;
        else if (name.compare(0, naming.prefix.size(), naming.prefix) == 0)
            name.erase(0, naming.prefix.size());
        table.add(value.number(), name);
    }
    return table;
}
} // namespace

std::string case_folded(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        c = static_cast<char>(static_cast<unsigned char>(c) | 0x20u);
    return folded;
}

void Media_name_table::add(std::int32_t value, const std::string& name)
{
    folded_.insert(case_folded(name), value);
    names_.emplace(value, name);
    rows_.emplace_back(value, name);
}

std::optional<std::int32_t> Media_name_table::find_value(const std::string& name) const
{
    if (const std::int32_t* value = folded_.find_second(case_folded(name)))
        return *value;
    return std::nullopt;
}

const std::string* Media_name_table::find_name(std::int32_t value) const
{
    const auto found = names_.find(value);
    return found == names_.end() ? nullptr : &found->second;
}

std::int32_t Media_name_table::value(const std::string& name) const
{
    if (const auto found = find_value(name))
        return *found;
    throw std::out_of_range("invalid map<K, T> key");
}

const std::string& Media_name_table::name(std::int32_t value) const
{
    if (const std::string* found = find_name(value))
        return *found;
    throw std::out_of_range("invalid map<K, T> key");
}

const Media_name_table& media_codec_names()
{
    static const Media_name_table table =
        make_table(*v1::data::MediaCodecProperties::MediaCodecId_descriptor(),
                   {"CODEC_ID_",
                    {{"CODEC_ID_SMPTE_KLV", "KLV"}},
                    // Aliases of DVD_SUBTITLE and TTF, declared before them.
                    {"CODEC_ID_FIRST_SUBTITLE", "CODEC_ID_FIRST_UNKNOWN"}});
    return table;
}

const Media_name_table& media_type_names()
{
    static const Media_name_table table = make_table(*v1::data::Codec::MediaCodecType_descriptor(),
                                                     {"", {{"UNKNOWN_MEDIACODECTYPE", "UNKNOWN"}}, {}});
    return table;
}

const Media_name_table& sample_format_names()
{
    static const Media_name_table table =
        make_table(*v1::data::AudioCodecProperties::SampleFormatType_descriptor(), {"SAMPLE_FMT_", {}, {}});
    return table;
}

const Media_name_table& pixel_format_names()
{
    static const Media_name_table table =
        make_table(*v1::data::VideoCodecProperties::PixelFormatType_descriptor(),
                   {"PIX_FMT_",
                    {},
                    {"PIX_FMT_XVMC_MPEG2_MC", "PIX_FMT_XVMC_MPEG2_IDCT", "PIX_FMT_VDPAU_H264",
                     "PIX_FMT_VDPAU_MPEG1", "PIX_FMT_VDPAU_MPEG2", "PIX_FMT_VDPAU_WMV3", "PIX_FMT_VDPAU_VC1",
                     "PIX_FMT_VAAPI_MOCO", "PIX_FMT_VAAPI_IDCT", "PIX_FMT_VAAPI_VLD", "PIX_FMT_VDPAU_MPEG4",
                     "PIX_FMT_DXVA2_VLD", "PIX_FMT_VDA_VLD", "PIX_FMT_VDPAU", "PIX_FMT_NB"}});
    return table;
}

} // namespace keldo::pb::container
