#include "keldo/pb/container/codec_name_tables.h"

#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <google/protobuf/descriptor.h>

#include <stdexcept>

namespace keldo::pb::container
{
namespace
{
// An alias of a value keeps the value's first name; every name finds its value.
Enum_name_table make_table(const google::protobuf::EnumDescriptor& descriptor, const std::string& prefix)
{
    Enum_name_table table;
    for (int i = 0; i < descriptor.value_count(); ++i)
    {
        const google::protobuf::EnumValueDescriptor& value = *descriptor.value(i);
        std::string name = value.name();
        if (name.compare(0, prefix.size(), prefix) == 0)
            name.erase(0, prefix.size());
        table.add(value.number(), name);
    }
    return table;
}
} // namespace

const std::string& Enum_name_table::name(std::int32_t value) const
{
    const auto found = names_.find(value);
    if (found == names_.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

std::int32_t Enum_name_table::value(const std::string& name) const
{
    const auto found = values_.find(name);
    if (found == values_.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

void Enum_name_table::add(std::int32_t value, const std::string& name)
{
    names_.emplace(value, name);
    values_.emplace(name, value);
}

const Enum_name_table& media_codec_name_table()
{
    static const Enum_name_table table =
        make_table(*v1::data::MediaCodecProperties::MediaCodecId_descriptor(), "CODEC_ID_");
    return table;
}

const Enum_name_table& pixel_format_name_table()
{
    static const Enum_name_table table =
        make_table(*v1::data::VideoCodecProperties::PixelFormatType_descriptor(), "PIX_FMT_");
    return table;
}

} // namespace keldo::pb::container
