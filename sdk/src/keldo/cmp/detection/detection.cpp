/*
 * Writes detections into a regions-of-interest sensor and reads them back. Writing stores a box as
 * its two corners plus three "key=value" texts. Reading picks the sensors with the matching
 * layout, wraps them in views, then splits the texts of a box into an attribute map from which the
 * Detection is rebuilt. The label is not stored but derived again from the attributes. A view
 * keeps a pointer to its sensor, so the message must outlive it.
 */
#include "keldo/cmp/detection/detection.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <limits>

namespace keldo::cmp::detection
{

namespace pbc = keldo::pb::container::v1;
using pbc::sensors::Sensor;

const char* const classification_key = "classification";
const char* const tracking_id_key = "tracking_id";
const char* const certainty_key = "certainty";
const char* const regions_of_interest_name = "Regions of Interest: top-left x,y, bottom-right x,y";

Attribute_map parse_attributes(const std::vector<std::string>& texts)
{
    Attribute_map attributes;
    for (const auto& text : texts)
    {
        const auto split = text.find('=');
        if (split == std::string::npos)
            continue;
        const auto end = text.find('=', split + 1);
        // For "certainty=97=x", split is 9 and end is 12, so the value is the two characters from
        // index 10, "97". Without a second "=" the value runs to the end of the text.
        attributes[text.substr(0, split)] =
            text.substr(split + 1, end == std::string::npos ? std::string::npos : end - split - 1);
    }
    return attributes;
}

// The presence of a key decides, not its value: a text "tracking_id=" still adds the underscore,
// followed by nothing.
std::string make_label(const Attribute_map& attributes)
{
    std::string label;
    if (const auto found = attributes.find(classification_key); found != attributes.end())
        label += found->second;
    if (const auto found = attributes.find(tracking_id_key); found != attributes.end())
        label += "_" + found->second;
    if (const auto found = attributes.find(certainty_key); found != attributes.end())
        label += " (" + found->second + "%)";
    return label;
}

Detection make_detection(const Attribute_map& attributes, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height)
{
    // A missing attribute becomes an empty string, so the resulting fields cannot tell absent from
    // empty; the label can, because it is built from the map itself.
    const auto value = [&](const char* key)
    {
        const auto found = attributes.find(key);
        return found == attributes.end() ? std::string() : found->second;
    };
    Detection detection;
    detection.classification = value(classification_key);
    detection.tracking_id = value(tracking_id_key);
    detection.certainty = value(certainty_key);
    detection.label = make_label(attributes);
    detection.x = x;
    detection.y = y;
    detection.width = width;
    detection.height = height;
    return detection;
}

void add_regions_of_interest(pbc::BaseType& message, const std::vector<Detection>& detections)
{
    // The sensor is added even when there are no detections. Its first dimension is then 0, which
    // select_regions_of_interest passes over when reading.
    auto& sensor = *message.add_sensors();
    sensor.set_name(regions_of_interest_name);
    sensor.set_structure(Sensor::MATRIX);
    sensor.set_data(Sensor::UNSIGNED_INTEGER);
    sensor.mutable_units()->set_unitvalue(pbc::units::Unit::px);
    const auto count = static_cast<std::int32_t>(detections.size());
    sensor.add_metadatadimension(count);
    // Three texts per detection, which must match the add_metadata calls in the loop: the reader
    // has no row length of its own and divides the text count by the box count.
    sensor.add_metadatadimension(3);
    sensor.add_dimension(count);
    sensor.add_dimension(2);
    sensor.add_dimension(2);
    for (const auto& d : detections)
    {
        sensor.add_metadata(std::string(classification_key) + "=" + d.classification);
        sensor.add_metadata(std::string(tracking_id_key) + "=" + d.tracking_id);
        sensor.add_metadata(std::string(certainty_key) + "=" + d.certainty);
        // Corners are written as the schema's unsigned values; a negative
        // coordinate wraps as it does on the wire.
        sensor.add_unsignedintvalue(static_cast<std::uint32_t>(d.x));
        sensor.add_unsignedintvalue(static_cast<std::uint32_t>(d.y));
        // The second corner is the first plus the size, so x 10, y 20, width 30, height 40 is
        // stored as 10, 20, 40, 60, and the reader regains the size by subtraction.
        sensor.add_unsignedintvalue(static_cast<std::uint32_t>(d.x + d.width));
        sensor.add_unsignedintvalue(static_cast<std::uint32_t>(d.y + d.height));
    }
}

// The first dimension must be positive, since it is the divisor for the texts per box;
// select_regions_of_interest checks this before building a view. The division drops a remainder: 7
// texts for 2 boxes give 3 each, and the last text is ignored.
Regions_of_interest_view::Regions_of_interest_view(const Sensor& sensor)
    : sensor_(&sensor), boxes_(static_cast<std::size_t>(sensor.dimension(0))),
      texts_per_box_(static_cast<std::size_t>(sensor.metadata_size()) / boxes_)
{
}

bool Regions_of_interest_view::has_corners(std::size_t box) const
{
    // Box i owns values 4i to 4i+3. The declared dimension may promise more boxes than there are
    // values, so both limits are tested.
    return box < boxes_ && 4 * box + 3 < static_cast<std::size_t>(sensor_->unsignedintvalue_size());
}

std::array<std::uint32_t, 4> Regions_of_interest_view::corners(std::size_t box) const
{
    std::array<std::uint32_t, 4> values{};
    if (!has_corners(box))
        return values;
    for (std::size_t k = 0; k < 4; ++k)
        values[k] = sensor_->unsignedintvalue(static_cast<int>(4 * box + k));
    return values;
}

std::vector<std::string> Regions_of_interest_view::texts(std::size_t box) const
{
    std::vector<std::string> result;
    if (box >= boxes_)
        return result;
    // Rows lie one after another: with 3 texts per box, box 1 reads texts 3, 4 and 5.
    for (std::size_t k = box * texts_per_box_; k < (box + 1) * texts_per_box_; ++k)
        result.push_back(sensor_->metadata(static_cast<int>(k)));
    return result;
}

std::vector<Regions_of_interest_view> select_regions_of_interest(const pbc::BaseType& message)
{
    std::vector<Regions_of_interest_view> views;
    // Layout alone selects a sensor; its name is not looked at. The size of Dimension is tested
    // before its entries are read, because the conditions are evaluated left to right.
    for (const auto& sensor : message.sensors())
    {
        // An absent Units reads as the default unit, which is not px.
        if (sensor.structure() != Sensor::MATRIX || sensor.data() != Sensor::UNSIGNED_INTEGER ||
            sensor.units().unitvalue() != pbc::units::Unit::px || sensor.dimension_size() != 3 ||
            sensor.dimension(1) != 2 || sensor.dimension(2) != 2 || sensor.dimension(0) <= 0)
            continue;
        views.emplace_back(sensor);
    }
    return views;
}

std::vector<Detection> detections_from_message(const pbc::BaseType& message)
{
    std::vector<Detection> detections;
    constexpr auto int_max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    for (const auto& view : select_regions_of_interest(message))
    {
        if (view.texts_per_box() == 0)
            continue;
        for (std::size_t i = 0; i < view.boxes(); ++i)
        {
            // Values are packed in box order, so once one box lacks its corners, the later ones
            // lack theirs too.
            if (!view.has_corners(i))
                break;
            const auto [a, b, c, d] = view.corners(i);
            // Holding c and d to the signed maximum also bounds a and b, which are no larger, so
            // the casts below keep their values. A box written with x = -5 and width 20 arrives as
            // a = 4294967291 and c = 15, and is dropped here.
            if (c < a || d < b || c > int_max || d > int_max)
                continue;
            detections.push_back(make_detection(
                parse_attributes(view.texts(i)), static_cast<std::int32_t>(a), static_cast<std::int32_t>(b),
                static_cast<std::int32_t>(c - a), static_cast<std::int32_t>(d - b)));
        }
    }
    return detections;
}

} // namespace keldo::cmp::detection
