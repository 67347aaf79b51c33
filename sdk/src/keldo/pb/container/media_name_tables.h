// The names of the media enumerations of the container schemas (codecs,
// media types, sample formats, pixel formats), matched without regard to
// ASCII case. Media libraries number these values their own way, so values
// cross to and from them by name, through these tables.
#pragma once

#include "keldo/bijection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keldo::pb::container
{

// The name as the tables compare it: its bytes with bit 5 (0x20) of each
// set, so that "H264" and "h264" are one name.
std::string case_folded(const std::string& name);

// A two-way table of names and values, each unique; its rows keep the order
// in which they were added.
class Media_name_table
{
  public:
    using Row = std::pair<std::int32_t, std::string>;

    // A name already present (in any case) throws keldo::First_already_present,
    // a value already present keldo::Second_already_present; neither changes the table.
    void add(std::int32_t value, const std::string& name);

    // The value of a name in any case, or nothing.
    std::optional<std::int32_t> find_value(const std::string& name) const;
    // The name of a value as the table writes it, or null.
    const std::string* find_name(std::int32_t value) const;
    // The same; an absent name or value throws std::out_of_range ("invalid map<K, T> key").
    std::int32_t value(const std::string& name) const;
    const std::string& name(std::int32_t value) const;

    const std::vector<Row>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }

  private:
    // Folded names and values, both ways; the names as written by value.
    Bijection<std::string, std::int32_t> folded_;
    std::unordered_map<std::int32_t, std::string> names_;
    std::vector<Row> rows_;
};

// Each built once, on first use, from its schema enumeration in declaration
// order, its identifiers without their prefix; a second identifier of a
// number throws keldo::Second_already_present.
// MediaCodecProperties.MediaCodecId without "CODEC_ID_" (354 rows): the
// aliases FIRST_SUBTITLE and FIRST_UNKNOWN have no row, and
// CODEC_ID_SMPTE_KLV is named "KLV".
const Media_name_table& media_codec_names();
// Codec.MediaCodecType (7 rows), UNKNOWN_MEDIACODECTYPE named "UNKNOWN".
const Media_name_table& media_type_names();
// AudioCodecProperties.SampleFormatType without "SAMPLE_FMT_" (13 rows).
const Media_name_table& sample_format_names();
// VideoCodecProperties.PixelFormatType without "PIX_FMT_" (141 rows): the
// values of hardware decoding surfaces and NB have no row; NONE (-1) is last.
const Media_name_table& pixel_format_names();

} // namespace keldo::pb::container
