// The encoder settings of one output stream of a Ladybug stitching streamer:
// encoding type, rate control, bitrate, peak bitrate, constant quality and GOV
// length, as six properties whose keys and display names carry the stream's
// suffix ("encoding_type_1", "gop_size1", "Encoding Type 1").
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/gst/pgr/ladybug_stream_tables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::gst::pgr
{

// The group for a suffix given at run time; Encode_properties_group fixes it
// at compile time.
class Encode_properties
{
  public:
    struct Keys
    {
        std::string encoding_type;
        std::string rate_control;
        std::string bitrate;
        std::string peak_bitrate;
        std::string constant_quality;
        std::string gop_size;
    };

    explicit Encode_properties(std::string suffix);

    const std::string& suffix() const { return suffix_; }
    const Keys& keys() const { return keys_; }

    void set_allowed_encodings(std::vector<Encoding_type> encodings) { allowed_encodings_ = std::move(encodings); }
    const std::vector<Encoding_type>& allowed_encodings() const { return allowed_encodings_; }

    // Adds the six properties in key order. An empty allowed-encoding list
    // throws keldo::cmp::Bad_property_value_list before anything is added.
    void create_properties(cmp::Property_owner& owner) const;

    // The six current values; an encoding or rate-control text outside its
    // table throws keldo::Bad_enum_storage_string, a value of another type
    // std::bad_variant_access.
    void read(const cmp::Property_access& properties);

    Encoding_type encoding_type() const { return encoding_type_; }
    Rate_control_type rate_control() const { return rate_control_; }
    std::int32_t bitrate() const { return bitrate_; }
    std::int32_t peak_bitrate() const { return peak_bitrate_; }
    std::int32_t constant_quality() const { return constant_quality_; }
    std::int32_t gop_size() const { return gop_size_; }

  private:
    std::string suffix_;
    Keys keys_;
    Encoding_type encoding_type_ = Encoding_type::h264;
    Rate_control_type rate_control_ = Rate_control_type::cbr;
    // Megabits per second.
    std::int32_t bitrate_ = 20;
    std::int32_t peak_bitrate_ = 20;
    std::int32_t constant_quality_ = 18;
    // Frames from one key frame to the next; -1 leaves it to the encoder.
    std::int32_t gop_size_ = -1;
    std::vector<Encoding_type> allowed_encodings_;
};

// The suffix as a compile-time character sequence:
//   inline constexpr char first_stream[] = "1";
//   Encode_properties_group<first_stream> encoding;
template <const char* Suffix> class Encode_properties_group : public Encode_properties
{
  public:
    Encode_properties_group() : Encode_properties(Suffix) {}
};

} // namespace keldo::gst::pgr
