// Object detections as they travel inside the container they were found in:
// the Detection record, its attribute texts and label, and the
// regions-of-interest sensor (a matrix of pixel corners with one row of
// attribute texts per detection) written and read both ways.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace keldo::pb::container::v1
{
class BaseType;
namespace sensors
{
class Sensor;
}
} // namespace keldo::pb::container::v1

namespace keldo::cmp::detection
{

extern const char* const classification_key;
extern const char* const tracking_id_key;
extern const char* const certainty_key;
// The sensor's Name.
extern const char* const regions_of_interest_name;

struct Detection
{
    std::string classification;
    std::string tracking_id;
    std::string certainty;
    std::string label;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

using Attribute_map = std::map<std::string, std::string>;

// Key and value of each text split at "=" (pieces past the second ignored);
// a later key replaces an earlier one, texts without "=" are skipped.
Attribute_map parse_attributes(const std::vector<std::string>& texts);
// "<classification>_<tracking id> (<certainty>%)", each part only when its
// attribute is there.
std::string make_label(const Attribute_map& attributes);
Detection make_detection(const Attribute_map& attributes, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height);

// Appends one regions-of-interest sensor holding the detections in order.
void add_regions_of_interest(keldo::pb::container::v1::BaseType& message,
                             const std::vector<Detection>& detections);

// One sensor of a message that has the regions-of-interest layout: MATRIX of
// UNSIGNED_INTEGER in px, Dimension (n, 2, 2) with n > 0. Each reader applies
// its own rules to the boxes it offers; every access stays inside the
// sensor's repeated fields.
class Regions_of_interest_view
{
  public:
    explicit Regions_of_interest_view(const keldo::pb::container::v1::sensors::Sensor& sensor);

    const keldo::pb::container::v1::sensors::Sensor& sensor() const { return *sensor_; }
    // n of the Dimension.
    std::size_t boxes() const { return boxes_; }
    // The attribute texts per box: MetaData texts / n.
    std::size_t texts_per_box() const { return texts_per_box_; }
    // Whether the sensor holds the four corner values of box i.
    bool has_corners(std::size_t box) const;
    // a, b, c, d (top-left x, y, bottom-right x, y); only when has_corners.
    std::array<std::uint32_t, 4> corners(std::size_t box) const;
    std::vector<std::string> texts(std::size_t box) const;

  private:
    const keldo::pb::container::v1::sensors::Sensor* sensor_;
    std::size_t boxes_;
    std::size_t texts_per_box_;
};

// The sensors of the message with that layout, in the message's order.
std::vector<Regions_of_interest_view>
select_regions_of_interest(const keldo::pb::container::v1::BaseType& message);

// The detections of every regions-of-interest sensor, in sensor order; a box
// whose four values are missing or whose corners are not ordered (c >= a,
// d >= b) gives none.
std::vector<Detection> detections_from_message(const keldo::pb::container::v1::BaseType& message);

} // namespace keldo::cmp::detection
