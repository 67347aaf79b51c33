// The names of media codec ids and pixel formats without their "CODEC_ID_"
// and "PIX_FMT_" prefixes, both ways, as file names and catalogs print them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace keldo::pb::container
{

class Enum_name_table
{
  public:
    // Unknown values and names throw std::out_of_range ("invalid map<K, T> key").
    const std::string& name(std::int32_t value) const;
    std::int32_t value(const std::string& name) const;

    void add(std::int32_t value, const std::string& name);

  private:
    std::map<std::int32_t, std::string> names_;
    std::map<std::string, std::int32_t> values_;
};

// From the enumeration MediaCodecProperties.MediaCodecId: 0 "NONE", 1 "MPEG1VIDEO", ...
const Enum_name_table& media_codec_name_table();
// From the enumeration VideoCodecProperties.PixelFormatType: -1 "NONE", 0 "YUV420P", ...
const Enum_name_table& pixel_format_name_table();

} // namespace keldo::pb::container
