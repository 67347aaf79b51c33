// Detections written as a regions-of-interest sensor and read back, the
// reading rules over hand-made sensors, the attribute texts and the label.
#include "keldo/cmp/detection/detection.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace det = keldo::cmp::detection;
using pbc::sensors::Sensor;

// Holds the fields of a detection that the cases compare; the label is left out and checked on its
// own. The member order matters, because the expected boxes are brace lists filled in this order:
// {"a", "1", "10", 1, 2, 10, 20} is classification, tracking id, certainty, x, y, width, height.
struct Box
{
    std::string classification, tracking_id, certainty;
    std::int32_t x, y, width, height;
};

// Keeps the order of the detections, so comparing the result with an expected vector also checks
// the order in which boxes are read.
std::vector<Box> boxes_of(const std::vector<det::Detection>& detections)
{
    std::vector<Box> boxes;
    for (const auto& d : detections)
        boxes.push_back({d.classification, d.tracking_id, d.certainty, d.x, d.y, d.width, d.height});
    return boxes;
}

// Comparing two vectors of Box needs this operator, and it has to stay in the namespace of Box for
// argument-dependent lookup to find it from inside the standard library and GoogleTest.
bool operator==(const Box& a, const Box& b)
{
    return a.classification == b.classification && a.tracking_id == b.tracking_id &&
           a.certainty == b.certainty && a.x == b.x && a.y == b.y && a.width == b.width &&
           a.height == b.height;
}

// GoogleTest uses this to print a box when a comparison fails, for example person/3/87 (10, 20,
// 30, 40).
std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << b.classification << "/" << b.tracking_id << "/" << b.certainty << " (" << b.x << ", " << b.y
               << ", " << b.width << ", " << b.height << ")";
}

// A sensor of the regions-of-interest layout, for the cases to change.
Sensor& add_sensor(pbc::BaseType& message, std::vector<std::int32_t> dimension,
                   std::vector<std::uint32_t> values, std::vector<std::string> texts)
{
    // The message owns the new sensor; the returned reference lets a case change it further and
    // must not outlive the message.
    auto& sensor = *message.add_sensors();
    sensor.set_name(det::regions_of_interest_name);
    sensor.set_structure(Sensor::MATRIX);
    sensor.set_data(Sensor::UNSIGNED_INTEGER);
    sensor.mutable_units()->set_unitvalue(pbc::units::Unit::px);
    // Dimension, values and texts go in as given, with no check that they agree, so a case can
    // build a sensor that contradicts itself. The metadata dimension stays unset, which shows that
    // reading does not depend on it.
    for (auto d : dimension)
        sensor.add_dimension(d);
    for (auto v : values)
        sensor.add_unsignedintvalue(v);
    for (auto& t : texts)
        sensor.add_metadata(t);
    return sensor;
}

TEST(Detections, written_sensor_has_the_layout_and_reads_back)
{
    det::Detection person = det::make_detection(
        {{"classification", "person"}, {"tracking_id", "3"}, {"certainty", "87"}}, 10, 20, 30, 40);
    // Covers two edges at once: no tracking id, and a height of 0, whose two corners share the
    // same y.
    det::Detection car = det::make_detection({{"classification", "car"}, {"certainty", "51"}}, 0, 5, 100, 0);
    pbc::BaseType message;
    det::add_regions_of_interest(message, {person, car});
    ASSERT_EQ(message.sensors_size(), 1);
    const Sensor& sensor = message.sensors(0);
    EXPECT_EQ(sensor.name(), "Regions of Interest: top-left x,y, bottom-right x,y");
    EXPECT_EQ(sensor.structure(), Sensor::MATRIX);
    EXPECT_EQ(sensor.data(), Sensor::UNSIGNED_INTEGER);
    EXPECT_EQ(sensor.units().unitvalue(), pbc::units::Unit::px);
    // Two boxes, two corners for each, two coordinates for each corner: eight values in all.
    EXPECT_EQ(std::vector<std::int32_t>(sensor.dimension().begin(), sensor.dimension().end()),
              (std::vector<std::int32_t>{2, 2, 2}));
    EXPECT_EQ(std::vector<std::int32_t>(sensor.metadatadimension().begin(), sensor.metadatadimension().end()),
              (std::vector<std::int32_t>{2, 3}));
    // Width and height are written as the opposite corner: 10 + 30 = 40 and 20 + 40 = 60 for the
    // person, 0 + 100 = 100 and 5 + 0 = 5 for the car.
    EXPECT_EQ(std::vector<std::uint32_t>(sensor.unsignedintvalue().begin(), sensor.unsignedintvalue().end()),
              (std::vector<std::uint32_t>{10, 20, 40, 60, 0, 5, 100, 5}));
    // The car's missing tracking id is still written, as an empty text. That keeps three texts for
    // each box, which the reader relies on when it shares the texts out evenly.
    EXPECT_EQ(std::vector<std::string>(sensor.metadata().begin(), sensor.metadata().end()),
              (std::vector<std::string>{"classification=person", "tracking_id=3", "certainty=87",
                                        "classification=car", "tracking_id=", "certainty=51"}));
    EXPECT_EQ(sensor.doublevalue_size(), 0);

    // Read back: the same boxes and attributes; the label composed again (a
    // written empty tracking id is an attribute that is there).
    const auto read = det::detections_from_message(message);
    EXPECT_EQ(boxes_of(read),
              (std::vector<Box>{{"person", "3", "87", 10, 20, 30, 40}, {"car", "", "51", 0, 5, 100, 0}}));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].label, "person_3 (87%)");
    // The underscore comes from the empty tracking id. Without the attribute, as before writing,
    // the label would be "car (51%)", so a round trip can change a label.
    EXPECT_EQ(read[1].label, "car_ (51%)");
}

TEST(Detections, attributes_and_labels)
{
    // The value ends at a second equals sign, a text without one is dropped, and the later of two
    // equal keys wins. An empty value and an empty key are both kept.
    EXPECT_EQ(det::parse_attributes({"classification=car=red", "x", "a=1", "a=2", "b=", "=v"}),
              (det::Attribute_map{{"classification", "car"}, {"a", "2"}, {"b", ""}, {"", "v"}}));
    // A missing attribute takes its own decoration with it: no tracking id means no underscore, no
    // certainty means no bracketed percentage. The underscore does not depend on a classification,
    // hence "_3".
    const struct
    {
        det::Attribute_map attributes;
        const char* label;
    } cases[] = {
        {{{"classification", "person"}, {"tracking_id", "3"}, {"certainty", "87"}}, "person_3 (87%)"},
        {{{"classification", "person"}, {"certainty", "87"}}, "person (87%)"},
        {{{"tracking_id", "3"}}, "_3"},
        {{}, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(det::make_label(c.attributes), c.label);
        const auto d = det::make_detection(c.attributes, 1, 2, 3, 4);
        EXPECT_EQ(d.label, c.label);
        EXPECT_EQ(d.classification,
                  c.attributes.count("classification") ? c.attributes.at("classification") : "");
    }
}

TEST(Detections, reading_takes_only_complete_ordered_boxes_of_matching_sensors)
{
    // Three texts for each of two boxes. Cases that declare another number of boxes split the same
    // six texts differently.
    const std::vector<std::string> two = {"classification=a", "tracking_id=1", "certainty=10",
                                          "classification=b", "tracking_id=2", "certainty=20"};
    // Corner pairs (1, 2)-(11, 22) and (5, 6)-(8, 9), which read as sizes 10 x 20 and 3 x 3.
    const std::vector<std::uint32_t> corners = {1, 2, 11, 22, 5, 6, 8, 9};
    const struct
    {
        const char* name;
        std::function<void(pbc::BaseType&)> make;
        std::vector<Box> expected;
    } cases[] = {
        {"Dimension 2, 2, 2 gives two",
         [&](pbc::BaseType& m) {
             add_sensor(m, {2, 2, 2}, corners, two);
         },
         {{"a", "1", "10", 1, 2, 10, 20}, {"b", "2", "20", 5, 6, 3, 3}}},
        {"Dimension 2, 2 is skipped",
         [&](pbc::BaseType& m) {
             add_sensor(m, {2, 2}, corners, two);
         },
         {}},
        {"Dimension 2, 3, 2 is skipped",
         [&](pbc::BaseType& m) {
             add_sensor(m, {2, 3, 2}, corners, two);
         },
         {}},
        {"five texts for two boxes: two each",
         [&](pbc::BaseType& m)
         {
             // 5 / 2 gives two texts a box and the fifth is ignored. The second box gets
             // "classification=b" and "x=y", so its certainty stays empty.
             add_sensor(m, {2, 2, 2}, corners,
                        {"classification=a", "certainty=1", "classification=b", "x=y", "classification=c"});
         },
         {{"a", "", "1", 1, 2, 10, 20}, {"b", "", "", 5, 6, 3, 3}}},
        {"no texts: nothing",
         [&](pbc::BaseType& m) {
             add_sensor(m, {2, 2, 2}, corners, {});
         },
         {}},
        {"one text for two boxes: nothing",
         [&](pbc::BaseType& m) {
             // 1 / 2 rounds down to no texts a box, which gives the same result as having no
             // texts.
             add_sensor(m, {2, 2, 2}, corners, {"classification=a"});
         },
         {}},
        {"n of 0 or below: nothing",
         [&](pbc::BaseType& m)
         {
             add_sensor(m, {0, 2, 2}, corners, two);
             add_sensor(m, {-1, 2, 2}, corners, two);
         },
         {}},
        {"short values: only complete boxes",
         [&](pbc::BaseType& m) {
             // Seven values hold one full group of four; the three left over make no box.
             add_sensor(m, {2, 2, 2}, {1, 2, 11, 22, 5, 6, 8}, two);
         },
         {{"a", "1", "10", 1, 2, 10, 20}}},
        {"three boxes declared, values for two: texts two each, the third box left out",
         [&](pbc::BaseType& m) {
             // The share follows the declared count, not the boxes that have values: 6 / 3 = 2.
             // The first box gets classification and tracking id of a, the second gets
             // "certainty=10" and "classification=b", hence the mixed expectation.
             add_sensor(m, {3, 2, 2}, corners, two);
         },
         {{"a", "1", "", 1, 2, 10, 20}, {"b", "", "10", 5, 6, 3, 3}}},
        {"unordered corners are left out",
         [&](pbc::BaseType& m) {
             // The first box runs from x = 11 back to x = 1. Leaving it out does not shift the
             // texts: the second box still gets its own three.
             add_sensor(m, {2, 2, 2}, {11, 2, 1, 22, 5, 6, 8, 9}, two);
         },
         {{"b", "2", "20", 5, 6, 3, 3}}},
        {"two sensors in order",
         [&](pbc::BaseType& m)
         {
             add_sensor(m, {1, 2, 2}, {7, 7, 8, 8}, {"classification=first"});
             add_sensor(m, {1, 2, 2}, {9, 9, 10, 10}, {"classification=second"});
         },
         {{"first", "", "", 7, 7, 1, 1}, {"second", "", "", 9, 9, 1, 1}}},
        {"other sensors are skipped",
         [&](pbc::BaseType& m)
         {
             // The first four sensors differ from the layout in one property apiece: units
             // missing, wrong unit, wrong structure, wrong data type. The last one matches and
             // shows that a skipped sensor does not end the reading.
             add_sensor(m, {1, 2, 2}, {1, 1, 2, 2}, {"classification=no-units"}).clear_units();
             add_sensor(m, {1, 2, 2}, {1, 1, 2, 2}, {"classification=mm"})
                 .mutable_units()
                 ->set_unitvalue(pbc::units::Unit::mm);
             add_sensor(m, {1, 2, 2}, {1, 1, 2, 2}, {"classification=vector"}).set_structure(Sensor::VECTOR);
             add_sensor(m, {1, 2, 2}, {1, 1, 2, 2}, {"classification=double"}).set_data(Sensor::DOUBLE);
             add_sensor(m, {1, 2, 2}, {1, 1, 2, 2}, {"classification=kept"});
         },
         {{"kept", "", "", 1, 1, 1, 1}}},
        {"classification=car=red reads car",
         [&](pbc::BaseType& m) {
             add_sensor(m, {1, 2, 2}, {0, 0, 1, 1}, {"classification=car=red"});
         },
         {{"car", "", "", 0, 0, 1, 1}}},
    };
    for (const auto& c : cases)
    {
        // Names the case in a failure message, since the cases share one expectation.
        SCOPED_TRACE(c.name);
        pbc::BaseType message;
        c.make(message);
        EXPECT_EQ(boxes_of(det::detections_from_message(message)), c.expected);
    }
}

} // namespace
} // namespace keldo::test
