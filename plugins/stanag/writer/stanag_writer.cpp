// The STANAG Writer: turns the platform position (NMEA "$GPGGA"), attitude,
// sensor pointing and zoom (PTZ commands), image size and detections of its
// input into one MISB ST 0601 UAS Datalink packet per message, with an ST
// 0102 security set inside, sent as SMPTE KLV; and passes the input on with
// an ST 0604 precision time stamp (an H.264 SEI unit) in front of its video
// and a "FRAME CENTER DISTANCE" sensor. The packet's time stamp follows the
// GPS clock once two GPS times have been seen.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/detection/detection.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/stanag/klv.h"
#include "keldo/ext/stanag/security_tags.h"
#include "keldo/ext/stanag/view_geometry.h"
#include "keldo/log/log_throttle.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <boost/algorithm/hex.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::cmp::plg::stanag::writer
{
namespace
{
namespace pbc = keldo::pb::container::v1;
namespace st = keldo::ext::stanag;
using pbc::coordinates::Geographic;
using pbc::sensors::Sensor;
using st::Klv;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The ST 0604 precision time stamp as an H.264 SEI unit (user data
// unregistered, 28 payload bytes): start code, NAL type 6, payload type 5,
// size, the UUID "MISPmicrosectime", the status byte, the eight time bytes
// two at a time each followed by 0xFF, and the RBSP stop bit.
constexpr std::array<std::uint8_t, 35> sei_template = {
    0x00, 0x00, 0x01, 0x06, 0x05, 0x1C, 'M',  'I',  'S',  'P',  'm',  'i',  'c',  'r',  'o',  's',  'e', 'c',
    't',  'i',  'm',  'e',  0x1F, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x80};
// Where the four byte pairs of the time stamp go.
constexpr std::array<std::size_t, 4> sei_time_positions = {23, 26, 29, 32};

constexpr std::int32_t nal_access_unit_delimiter = 9;

// One detected box in pixels. make_items uses it twice: for the ground position of the target and
// for the text that identifies it.
struct Detection
{
    // Each of the three texts is empty when the attributes of the box lack its key.
    std::string classification;
    std::string tracking_id;
    std::string certainty;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

void reset_platform(Geographic& point)
{
    st::reset_geographic(point);
}

// The property's value is the enumeration's text for the code, not the code itself, and the
// choices come from the same enumeration. That is why initialize reads these properties as
// strings.
std::unique_ptr<Property> make_enumeration_property(Message_text display_name, Message_text description,
                                                    const st::Security_enumeration& enumeration,
                                                    std::uint8_t code)
{
    return std::make_unique<Property>(
        std::move(display_name), std::move(description), Property_value(enumeration.at(code)),
        st::property_value_list_of_enumeration(enumeration), Property_dependencies(), Property_attributes(),
        Property_attributes(), Property::single);
}

// The angle of an orientation or lens command in degrees: radians are
// converted, any unit but these two gives 0.
double quantity_in_degrees(bool has_units, pbc::units::Unit::UnitType unit, double quantity)
{
    // The 0 is an ordinary result to the callers: an orientation without units turns that axis to
    // 0 instead of keeping its old angle, and a zoom lens without units sets the field of view to
    // 0, which process_message_exclusive then refuses.
    if (!has_units)
        return 0;
    if (unit == pbc::units::Unit::Radian)
        return st::degrees(quantity);
    if (unit == pbc::units::Unit::Degree)
        return quantity;
    return 0;
}

// Where the SEI unit goes: after a leading access unit delimiter (which
// H.264 wants first in its access unit), else at the start.
std::size_t sei_position(const std::string& buffer)
{
    // The length of the leading start code, four bytes or three; it stays 0 when the buffer does
    // not begin with one. A buffer shorter than the pattern simply compares unequal.
    std::size_t header = 0;
    if (buffer.compare(0, 4, std::string("\0\0\0\1", 4)) == 0)
        header = 4;
    else if (buffer.compare(0, 3, std::string("\0\0\1", 3)) == 0)
        header = 3;
    // The low five bits of the byte after the start code are the NAL unit type. The size is tested
    // before that byte is read, because the buffer may end with the start code.
    if (header == 0 || buffer.size() <= header ||
        (static_cast<std::uint8_t>(buffer[header]) & 0x1F) != nal_access_unit_delimiter)
        return 0;
    // The search begins behind the delimiter's header byte. In 00 00 00 01 09 F0 00 00 00 01 67
    // the pattern is found at index 7; the zero at index 6 is part of the same four-byte start
    // code, so the result is 6.
    const auto next = buffer.find(std::string("\0\0\1", 3), header + 1);
    // With nothing behind the delimiter the SEI unit is appended.
    if (next == std::string::npos)
        return buffer.size();
    // A zero byte before the next start code belongs to the unit after it.
    return next > header + 1 && buffer[next - 1] == '\0' ? next - 1 : next;
}

// The boxes of the message's regions-of-interest sensors: a sensor must carry
// its Units, reading stops at a box without its four values, sizes are the
// unsigned differences of the corners, and the widest box comes first.
std::vector<Detection> read_detections(const pbc::BaseType& message)
{
    std::vector<Detection> boxes;
    for (const auto& view : cmp::detection::select_regions_of_interest(message))
    {
        if (!view.sensor().has_units() || view.texts_per_box() < 1)
            continue;
        for (std::size_t i = 0; i < view.boxes() && view.has_corners(i); ++i)
        {
            const auto texts = cmp::detection::parse_attributes(view.texts(i));
            const auto text = [&](const char* key)
            {
                const auto found = texts.find(key);
                return found == texts.end() ? std::string() : found->second;
            };
            const auto corners = view.corners(i);
            Detection box;
            box.classification = text(cmp::detection::classification_key);
            box.tracking_id = text(cmp::detection::tracking_id_key);
            box.certainty = text(cmp::detection::certainty_key);
            box.x = corners[0];
            box.y = corners[1];
            // The corners come as left, top, right, bottom: 100, 50, 220, 90 make a box 120 wide
            // and 40 high.
            box.width = corners[2] - corners[0];
            box.height = corners[3] - corners[1];
            boxes.push_back(std::move(box));
        }
    }
    // Of equally wide boxes the first in the message is used.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const Detection& a, const Detection& b) { return a.width > b.width; });
    return boxes;
}

// Every "-" removed, two hexadecimal digits per byte.
st::Byte_vector miis_core_identifier_bytes(const std::string& text)
{
    // The places of the dashes are not checked, only the digits that remain. The default property
    // value holds 36 digits and gives 18 bytes.
    std::string digits;
    std::remove_copy(text.begin(), text.end(), std::back_inserter(digits), '-');
    st::Byte_vector bytes;
    try
    {
        boost::algorithm::unhex(digits.begin(), digits.end(), std::back_inserter(bytes));
    }
    catch (const boost::algorithm::hex_decode_error&)
    {
        // Both an odd number of digits and a character that is no digit end here, since Boost
        // derives the two errors from the type caught. The new exception also leaves make_items
        // and process_message_exclusive, so neither output is sent for that message.
        throw std::invalid_argument("The MIIS Core Identifier '" + text +
                                    "' is not pairs of hexadecimal digits.");
    }
    return bytes;
}

// The item of an input sensor under the tag, by its data type; none when the
// sensor has no value of that type.
std::optional<Klv> sensor_item(std::int32_t tag, const Sensor& sensor)
{
    // Only the first value of the repeated field is used, and the size is tested first because
    // element 0 of an empty protobuf field must not be read. A sensor that announces one type but
    // fills the field of another yields no item.
    switch (sensor.data())
    {
    case Sensor::STRING:
        if (sensor.strvalue_size())
            return st::make_text_item(tag, sensor.strvalue(0));
        break;
    case Sensor::INTEGER:
        if (sensor.intvalue_size())
            return st::make_signed_item(tag, sensor.intvalue(0));
        break;
    case Sensor::DOUBLE:
        if (sensor.doublevalue_size())
            return st::make_double_item(tag, sensor.doublevalue(0));
        break;
    case Sensor::FLOAT:
        if (sensor.floatvalue_size())
            return st::make_float_item(tag, sensor.floatvalue(0));
        break;
    case Sensor::LONG:
        if (sensor.longvalue_size())
            return st::make_signed_item(tag, sensor.longvalue(0));
        break;
    case Sensor::UNSIGNED_INTEGER:
        if (sensor.unsignedintvalue_size())
            return st::make_unsigned_item(tag, sensor.unsignedintvalue(0));
        break;
    case Sensor::UNSIGNED_LONG:
        if (sensor.unsignedlongvalue_size())
            return st::make_unsigned_item(tag, sensor.unsignedlongvalue(0));
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace

// Keeps the last known state of platform, sensor and image in members and encodes a packet from it
// for each message that passes the checks. The read functions update that state,
// compute_precision_time derives the time stamp, make_items turns everything into KLV items, and
// make_klv_message wraps the finished packet. Position, attitude and pointing may therefore arrive
// in different messages. The order of these steps matters, since later ones read members that
// earlier ones set.
class Stanag_writer_plugin final : public Plugin_component_implementation
{
  public:
    Stanag_writer_plugin(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        reset_platform(platform_);
        reset_platform(sensor_);
        refuse_stored_values(values, static_component_info());
        // The ids given from here on are the strings that initialize reads back, so an id has to
        // change in both places. The number at the end of an enumeration property is the code of
        // its default entry.
        add_property("security_classification_id",
                     make_enumeration_property("Security Classification", "Security Classification.",
                                               st::classifications, 1));
        add_property("classifying_country_coding_method_id",
                     make_enumeration_property("Classifying Country Coding Method",
                                               "Classifying Country Coding Method.",
                                               st::classifying_country_coding_methods, 2));
        add_property("classifying_country_id",
                     prop::make_text_property("Classifying Country",
                                              "Classifying Country, with its coding method's prefix "
                                              "(for example \"//NLD\").",
                                              "//NLD"));
        add_property("object_country_coding_method_id",
                     make_enumeration_property("Object Country Coding Method",
                                               "Object Country Coding Method.",
                                               st::object_country_coding_methods, 2));
        add_property("object_country_codes_id",
                     prop::make_text_property("Object Country Codes", "Object Country Codes.", "NLD"));
        add_property("miis_core_identifier_id",
                     prop::make_text_property("MIIS Core Identifier", "MIIS Core Identifier.",
                                              "01-60-48e6311e-d2d6-4c37-bc22-f0dcb85a1865"));
        add_property("uas_local_set_version_id",
                     prop::make_unsigned_property("UAS Local Set Version", "UAS Local Set Version.", 8));
        add_property(
            "security_metadata_version_id",
            prop::make_unsigned_property("Security Metadata Version", "Security Metadata Version.", 11));
        add_property(
            "platform_designation_id",
            prop::make_text_property("Platform Designation", "Platform designation.", "Keldo System V2"));
        add_property("leap_seconds_id",
                     prop::make_unsigned_property("Leap Seconds", "Leap seconds compensation.", 0));
        add_property("sensor_height_id", prop::make_double_property("Sensor Height", "Sensor Height.", 0.0));
        add_property("sensor_hor_vof_override_id",
                     prop::make_double_property("Sensor Horizontal VOF Override",
                                                "Field of view override in degrees.", 0.0));
        add_property(
            "detection_vert_ground_pos_id",
            prop::make_choice_property("Detection Vertical Ground Factor",
                                       "For any incoming detections, select whetherthe target location is "
                                       "calculated based on center or center bottom pixel coordinate.",
                                       "BOTTOM", {"BOTTOM", "CENTER"}));
        add_property("full_corner_points",
                     prop::make_bool_property("Full Corner Points",
                                              "Use full corner points, else offsets are used.).", false));
    }

    static const Component_info& static_component_info()
    {
        // Built on the first call and shared afterwards; it is static because the constructor
        // already needs it. The output pipe names must match those that process_message_exclusive
        // sends to. The members carry state between messages without a lock, so the handling
        // relies on the exclusive policy named here.
        static const Component_info info(
            "keldo::cmp::plg::stanag::writer::Stanag_writer_plugin",
            {{"sensor", Component_pipe(Message_type_set({"base_type_safe"}), "Sensor",
                                       "Message containing sensor with gps and orientation.")}},
            {{"smpte_klv_output", Component_pipe(Message_type_set({"base_type_safe"}), "SMPTE KLV",
                                                 "Message containing KLV data.")},
             {"sensor_output", Component_pipe(Message_type_set({"base_type_safe"}), "Sensor",
                                              "Message containing sensor data.")}},
            message_processing_policy::Exclusive, "Stanag Writer",
            "The Stanag Writer can encode messages to stanag klv metadata.", {Component_keyword::video()},
            "");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Copies the settings into members, and message handling reads those rather than the
    // properties. A property changed later has no effect on the packets until this runs again.
    bool initialize(const Component_context&) override
    {
        const auto& p = property_access();
        instance_id_ = prop::read_string(p, "instance_id");
        security_classification_ = prop::read_string(p, "security_classification_id");
        classifying_country_coding_method_ = prop::read_string(p, "classifying_country_coding_method_id");
        classifying_country_ = prop::read_string(p, "classifying_country_id");
        object_country_coding_method_ = prop::read_string(p, "object_country_coding_method_id");
        object_country_codes_ = prop::read_string(p, "object_country_codes_id");
        miis_core_identifier_ = prop::read_string(p, "miis_core_identifier_id");
        uas_local_set_version_ = prop::read_unsigned(p, "uas_local_set_version_id");
        security_metadata_version_ = prop::read_unsigned(p, "security_metadata_version_id");
        platform_designation_ = prop::read_string(p, "platform_designation_id");
        // Held as a signed number because compute_precision_time works in signed microseconds,
        // where intermediate results may fall below zero.
        leap_seconds_ = static_cast<std::int32_t>(prop::read_unsigned(p, "leap_seconds_id"));
        sensor_height_ = prop::read_double(p, "sensor_height_id");
        horizontal_fov_override_ = prop::read_double(p, "sensor_hor_vof_override_id");
        detection_vertical_ground_factor_ = prop::read_string(p, "detection_vert_ground_pos_id");
        full_corner_points_ = prop::read_bool(p, "full_corner_points");
        return true;
    }

    // Encodes one message and sends up to two. Each failed check returns through warn before
    // anything is sent, so such a message appears on neither output, although what it carried has
    // already been stored in the members and serves the next one.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        // The changes below are made through own, and own.message() is what goes to the sensor
        // output, so the time stamp and the distance reach the receivers there.
        const msg::Own_container own(message);
        std::vector<std::uint8_t> packet;
        {
            auto writer = own.write();
            auto& base_type = *writer;
            // The position comes first because it also stores the GPS time that
            // compute_precision_time reads. Values missing from this message leave the members as
            // they were, so the packet is then built from the last known ones.
            read_gps_position(base_type);
            read_platform_attitude(base_type);
            read_sensor_orientation(base_type);
            read_image_size(base_type);
            const std::uint64_t time = compute_precision_time(base_type);
            if (time == 0)
                return warn(log::Severity::Warning, "'%s': Have not (yet) received valid gps time.");
            if (horizontal_fov_ == 0)
                return warn(log::Severity::Warning, "'%s': Have not (yet) received valid sensor vof.");
            // A height of 0 gives no finite ratio either, and no pixel angle.
            const double ratio = static_cast<double>(image_width_) / static_cast<double>(image_height_);
            // A width of 0 gives the ratio 0 and is refused as well. Before the first image size
            // arrives the members are 1 by 1, which passes with a ratio of 1.
            if (ratio == 0 || !std::isfinite(ratio))
                return warn(log::Severity::Error, "'%s': Could not resolve image ratio.");

            // The first time stamp that gets this far becomes the mission id and stays the same in
            // all later packets.
            if (mission_id_.empty())
                mission_id_ = std::to_string(time);
            // Without a configured height the platform's altitude takes its place. Once it is not
            // 0 it is kept, and this branch is not entered again until initialize resets the
            // height.
            if (sensor_height_ == 0)
                sensor_height_ = platform_.z();
            image_source_sensor_ = base_type.sourceid();

            Klv time_item = st::make_unsigned_item(2, time);
            // The time item goes in first and stays at the front of the list; the next statement
            // depends on that when it takes the front item's bytes for the SEI unit.
            auto items = make_items(base_type, std::move(time_item));
            insert_precision_time_sei(base_type, items.front().value());
            // Added only after make_items has gone through the sensors, so this one is not looked
            // up as a packet item, and after make_items has set frame_center_, which the distance
            // needs.
            auto& distance = *base_type.add_sensors();
            distance.set_name("FRAME CENTER DISTANCE");
            distance.set_data(Sensor::DOUBLE);
            distance.set_structure(Sensor::SCALAR);
            distance.mutable_units()->set_unitvalue(pbc::units::Unit::m);
            distance.add_dimension(1);
            distance.add_doublevalue(st::great_circle_distance(platform_, frame_center_));
            // The items are moved away here, so the SEI unit must have taken its time bytes
            // before.
            packet = st::build_uas_local_set_packet(std::move(items));
        }
        // Two separate statements, so that the input is forwarded whether or not the KLV message
        // was sent; joining the calls with || would skip the second one after a success.
        const bool sent = send_output_message(make_klv_message(packet), "smpte_klv_output");
        const bool forwarded = forward(input_pipe_id, message, own.message(), "sensor_output");
        return sent || forwarded;
    }

  private:
    // Puts the instance id into the pattern's %s. All warnings share one throttle, so one kind can
    // hold back another. The result is always true, which lets a caller return it directly and
    // report a skipped message as handled.
    bool warn(log::Severity severity, const char* pattern)
    {
        log::Log_record_header header(severity);
        log::apply_log_throttle(header, warning_throttle_);
        log::log_message(header, format_string(pattern, instance_id_));
        return true;
    }

    void read_gps_position(const pbc::BaseType& message)
    {
        for (const auto& coordinate : message.coordinates())
        {
            if (!coordinate.HasExtension(Geographic::coordinate))
                continue;
            const auto& g = coordinate.GetExtension(Geographic::coordinate);
            // A sentence shorter than six characters just compares unequal. The time is taken only
            // beside a GPGGA sentence, whereas x, y and z below are taken from any geographic
            // coordinate, the last one in the message winning.
            if (g.has_nmea() && g.nmea().compare(0, 6, "$GPGGA") == 0)
            {
                platform_.set_nmea(g.nmea());
                if (g.has_time())
                    platform_.set_time(g.time());
            }
            if (g.has_x())
                platform_.set_x(g.x());
            if (g.has_y())
                platform_.set_y(g.y());
            if (g.has_z())
                platform_.set_z(g.z());
        }
    }

    void read_platform_attitude(const pbc::BaseType& message)
    {
        for (const auto& coordinate : message.coordinates())
        {
            if (!coordinate.HasExtension(Geographic::coordinate))
                continue;
            const auto& g = coordinate.GetExtension(Geographic::coordinate);
            if (g.has_roll())
                platform_.set_roll(g.roll());
            if (g.has_pitch())
                platform_.set_pitch(g.pitch());
            if (g.has_yaw())
                platform_.set_yaw(g.yaw());
            // Applied after yaw, so a coordinate that has both ends up with its heading.
            if (g.has_heading())
                platform_.set_yaw(g.heading());
        }
    }

    // Takes the sensor's angles and the horizontal field of view from the PTZ commands. Several
    // commands are applied in message order, so the last value for an axis stands, and an axis
    // that no command mentions keeps its angle.
    void read_sensor_orientation(const pbc::BaseType& message)
    {
        using pbc::commands::Lens;
        using pbc::commands::Orientation;
        using pbc::commands::PTZ;
        for (const auto& command : message.commands())
        {
            if (!command.HasExtension(PTZ::ptzCommand))
                continue;
            const auto& ptz = command.GetExtension(PTZ::ptzCommand);
            for (const auto& orientation : ptz.orientation())
            {
                const double angle = quantity_in_degrees(
                    orientation.has_units(), orientation.units().unitvalue(), orientation.quantity());
                switch (orientation.myorientation())
                {
                case Orientation::ROLL:
                    sensor_.set_roll(angle);
                    break;
                case Orientation::PITCH:
                    // Brings an angle given as 0 to 360 into a range around the horizon: 350
                    // becomes -10, while 180 itself stays. Roll and yaw are stored as they come.
                    sensor_.set_pitch(angle > 180 ? angle - 360 : angle);
                    break;
                case Orientation::YAW:
                    sensor_.set_yaw(angle);
                    break;
                default:
                    break;
                }
            }
            // This lies inside the loop over the commands, so the override too takes effect with
            // the first PTZ command. While it is above 0 the zoom lenses are ignored; otherwise
            // the last zoom lens decides.
            if (horizontal_fov_override_ > 0)
                horizontal_fov_ = horizontal_fov_override_;
            else
                for (const auto& lens : ptz.lens())
                    if (lens.action() == Lens::ZOOM)
                        horizontal_fov_ =
                            quantity_in_degrees(lens.has_units(), lens.units().unitvalue(), lens.quantity());
        }
    }

    // Looks only at the first data entry, the one that also receives the SEI unit. Whatever is
    // missing on the way down to the video properties leaves the previous size in place.
    void read_image_size(const pbc::BaseType& message)
    {
        using pbc::data::MediaCodecProperties;
        using pbc::data::VideoCodecProperties;
        if (message.data_size() == 0)
            return;
        const auto& data = message.data(0);
        if (!data.has_metadata() || !data.metadata().codec().has_properties())
            return;
        const auto& properties = data.metadata().codec().properties();
        if (!properties.HasExtension(MediaCodecProperties::MediaProperties))
            return;
        const auto& media = properties.GetExtension(MediaCodecProperties::MediaProperties);
        if (!media.HasExtension(VideoCodecProperties::VideoProperties))
            return;
        const auto& video = media.GetExtension(VideoCodecProperties::VideoProperties);
        // Both or neither: a new width beside an old height would distort the image ratio, and
        // with it the vertical field of view.
        if (video.has_width() && video.has_height())
        {
            image_width_ = video.width();
            image_height_ = video.height();
        }
    }

    // Microseconds since 1970, or 0 while no GPS time has been seen.
    std::uint64_t compute_precision_time(const pbc::BaseType& message)
    {
        using pbc::coordinates::Time;
        // Only grabber stamps in UTC epoch format count, and the last of them wins.
        std::uint64_t frame = 0;
        for (const auto& coordinate : message.coordinates())
            if (coordinate.HasExtension(Time::coordinate))
            {
                const auto& t = coordinate.GetExtension(Time::coordinate);
                if (t.format() == Time::UtcEpoch && t.source() == Time::Grabber)
                    frame = t.stamp();
            }
        constexpr std::int64_t day = 86400LL * 1000000LL;
        const std::int64_t leap = static_cast<std::int64_t>(leap_seconds_) * 1000000LL;
        const std::int64_t t = static_cast<std::int64_t>(frame) + leap;
        if (platform_.has_time())
        {
            // The start of the day that t lies in. Integer division cuts towards zero, so a
            // negative t needs the shift to round down: -1 gives -86400000000, not 0.
            const std::int64_t midnight = t >= 0 ? t / day * day : (t - day + 1) / day * day;
            // The GPS time is used as microseconds within a day, so the date has to come from the
            // frame's clock.
            const std::int64_t gps = midnight + static_cast<std::int64_t>(platform_.time()) - leap;
            // platform_ keeps its time between messages, so the same GPS time is seen again and
            // again. Only one later than the last renews the offset, as a repeated one would be
            // measured against a newer frame. Without leap seconds, a frame at 86405000000 and a
            // newly advanced GPS time of 5200000 give the offset 200000, and the result is
            // 86405200000.
            if (last_gps_instant_ && gps > *last_gps_instant_)
                gps_time_offset_ = gps - t;
            last_gps_instant_ = gps;
        }
        // Tells the caller to skip the message. A single GPS time is enough to get past this; the
        // offset is then still 0 and the result follows the frame's clock.
        if (!last_gps_instant_)
            return 0;
        // Between two GPS times the frame's clock carries the time stamp on, shifted by the last
        // offset. A result that is not positive becomes 0, which the caller treats as no time.
        const std::int64_t result = t + gps_time_offset_;
        return result > 0 ? static_cast<std::uint64_t>(result) : 0;
    }

    // Builds the whole list of packet items from the members and the message's sensors and
    // detections. It also sets frame_center_, which the caller needs afterwards, and fills
    // security_set_bytes_ on first use. The caller must have ruled out an image width or height of
    // 0, since both are divisors here.
    std::vector<Klv> make_items(const pbc::BaseType& message, Klv time_item)
    {
        const double h = sensor_height_;
        // Half the vertical field of view, from the horizontal one and the image ratio. The ratio
        // applies to the tangents, not to the angles: 60 degrees at 1920 by 1080 give atan(0.5625
        // * tan 30), about 17.99, so some 36 degrees in all and not 33.75.
        const double half_v = st::degrees(
            std::atan(static_cast<double>(image_height_) * std::tan(st::radians(horizontal_fov_ / 2)) /
                      static_cast<double>(image_width_)));
        const double vertical_fov = 2 * half_v;
        const double half_h = horizontal_fov_ / 2;
        // Treats every pixel as the same angle, which the detection below uses to turn pixels into
        // directions: 60 degrees over 1920 pixels make 0.03125 degrees each.
        const double deg_per_px_h = horizontal_fov_ / image_width_;
        const double deg_per_px_v = vertical_fov / image_height_;
        const double yaw = sensor_.yaw();
        const double pitch = sensor_.pitch();

        std::vector<Klv> items;
        items.reserve(48);
        items.push_back(std::move(time_item));
        items.push_back(st::make_text_item(10, platform_designation_));
        items.push_back(st::make_text_item(3, mission_id_));
        items.push_back(st::make_text_item(11, image_source_sensor_));
        items.push_back(st::make_text_item(12, image_coordinate_system_));
        items.push_back(st::make_unsigned_item(65, uas_local_set_version_));
        items.push_back(st::make_bytes_item(94, miis_core_identifier_bytes(miis_core_identifier_)));
        items.push_back(st::make_double_item(5, platform_.yaw()));
        items.push_back(st::make_double_item(6, platform_.pitch()));
        items.push_back(st::make_double_item(7, platform_.roll()));
        items.push_back(st::make_double_item(16, horizontal_fov_));
        items.push_back(st::make_double_item(17, vertical_fov));
        // y is the latitude and x the longitude, here and for the ground points below.
        items.push_back(st::make_double_item(13, platform_.y()));
        items.push_back(st::make_double_item(14, platform_.x()));
        items.push_back(st::make_double_item(15, platform_.z()));
        items.push_back(st::make_double_item(18, sensor_.yaw()));
        items.push_back(st::make_double_item(19, sensor_.pitch()));
        items.push_back(st::make_double_item(20, sensor_.roll()));

        // Where the middle of the image meets the ground. Kept in a member because the corner
        // offsets below and the distance sensor in process_message_exclusive refer to it.
        frame_center_ = st::project_to_ground(platform_, yaw, pitch, h);
        const auto& c = frame_center_;
        items.push_back(st::make_double_item(23, c.y()));
        items.push_back(st::make_double_item(24, c.x()));
        items.push_back(st::make_double_item(25, c.z()));
        // The distance along the line of sight, from the distance over ground and the height.
        items.push_back(
            st::make_double_item(21, st::slant_range(st::great_circle_distance(platform_, c), h)));
        // The ground width of the view: the distance between the points at its left and right
        // edges, both taken at the pitch of the image centre.
        const auto left = st::project_to_ground(platform_, yaw - half_h, pitch, h);
        const auto right = st::project_to_ground(platform_, yaw + half_h, pitch, h);
        items.push_back(st::make_double_item(22, st::great_circle_distance(left, right)));

        // Upper left, upper right, lower right, lower left, where adding half_v to the pitch means
        // the top of the image. The tags in the loop are computed from the index, so this order
        // must not change.
        const Geographic corners[] = {
            st::project_to_ground(platform_, yaw - half_h, pitch + half_v, h),
            st::project_to_ground(platform_, yaw + half_h, pitch + half_v, h),
            st::project_to_ground(platform_, yaw + half_h, pitch - half_v, h),
            st::project_to_ground(platform_, yaw - half_h, pitch - half_v, h),
        };
        // Each corner takes two neighbouring tags, latitude first. The third corner, i = 2, goes
        // to 86 and 87 as a full position, or to 30 and 31 as an offset from the frame centre.
        for (std::int32_t i = 0; i < 4; ++i)
        {
            const auto& corner = corners[i];
            if (full_corner_points_)
            {
                items.push_back(st::make_double_item(82 + 2 * i, corner.y()));
                items.push_back(st::make_double_item(83 + 2 * i, corner.x()));
            }
            else
            {
                items.push_back(st::make_double_item(26 + 2 * i, corner.y() - c.y()));
                items.push_back(st::make_double_item(27 + 2 * i, corner.x() - c.x()));
            }
        }

        for (const auto& sensor : message.sensors())
        {
            // The name of an input sensor decides whether it enters the packet; a name without a
            // tag is passed over here but still travels on with the forwarded message.
            const std::int32_t tag = st::uas_datalink_tag_of_name(sensor.name());
            if (tag == st::no_uas_datalink_tag)
                continue;
            if (auto item = sensor_item(tag, sensor))
                items.push_back(std::move(*item));
        }

        const auto boxes = read_detections(message);
        if (!boxes.empty())
        {
            // The first box is the widest one, and it alone is reported as the target.
            const Detection& d = boxes.front();
            // Pixel column 0 lies at the left edge, yaw - half_h. With 60 degrees over 1920 pixels
            // and yaw 0, a box at x = 900 with width 120 has its centre at 960, and 960 * 0.03125
            // - 30 gives 0, straight ahead. The half width is an integer division, so 101 counts
            // as 50.
            const double azimuth = (d.x + d.width / 2) * deg_per_px_h + (yaw - half_h);
            // BOTTOM aims at the lower edge of the box and any other value at its middle row.
            const double factor = detection_vertical_ground_factor_ == "BOTTOM" ? 1.0 : 0.5;
            // Cut to a whole row: y = 500 and height = 81 give 581 at the bottom, and 540 rather
            // than 540.5 at the centre.
            const auto row = static_cast<std::int64_t>(d.height * factor + d.y);
            // Rows count downwards from the top edge, so they are subtracted. Row 540 of 1080
            // comes out at the pitch of the sensor itself.
            const double elevation = pitch + half_v - static_cast<double>(row) * deg_per_px_v;
            const auto target = st::project_to_ground(platform_, azimuth, elevation, h);
            items.push_back(st::make_double_item(40, target.y()));
            items.push_back(st::make_double_item(41, target.x()));
            items.push_back(st::make_double_item(42, target.z()));
            std::string id = d.classification + "," + d.tracking_id + "," + d.certainty + "," +
                             std::to_string(d.x) + "," + std::to_string(d.y) + "," + std::to_string(d.width) +
                             "," + std::to_string(d.height);
            // Cut to 32 characters from the left, so a long classification pushes the size and
            // position numbers out first.
            items.push_back(st::make_text_item(129, id.substr(0, 32)));
        }

        // Empty means not built yet. The set depends only on settings, so it is encoded for the
        // first packet and the same bytes are reused in the later ones.
        if (security_set_bytes_.empty())
        {
            const Klv security[] = {
                st::make_security_item(1, security_classification_),
                st::make_security_item(2, classifying_country_coding_method_),
                st::make_security_item(3, classifying_country_),
                st::make_security_item(12, object_country_coding_method_),
                st::make_security_item(13, object_country_codes_),
                st::make_security_uint16_item(22, static_cast<std::uint16_t>(security_metadata_version_)),
            };
            for (const auto& item : security)
            {
                // The encoded items are laid end to end, in the order above, and the result
                // becomes the value of the single item 48.
                const auto bytes = item.encode();
                security_set_bytes_.insert(security_set_bytes_.end(), bytes.begin(), bytes.end());
            }
        }
        items.push_back(st::make_bytes_item(48, security_set_bytes_));
        return items;
    }

    // Writes the packet's time stamp into the video itself, so that both outputs carry the same
    // time. A message without data, or a time value that is not exactly eight bytes, is left
    // unchanged.
    void insert_precision_time_sei(pbc::BaseType& message, const st::Byte_vector& time) const
    {
        if (message.data_size() == 0 || time.size() != 8)
            return;
        // A copy, since the template is constant. The pairs skip the filler bytes between them:
        // the second pair, time[2] and time[3], goes to positions 26 and 27.
        auto sei = sei_template;
        for (std::size_t pair = 0; pair < sei_time_positions.size(); ++pair)
        {
            sei[sei_time_positions[pair]] = time[2 * pair];
            sei[sei_time_positions[pair] + 1] = time[2 * pair + 1];
        }
        std::string& buffer = *message.mutable_data(0)->mutable_buffer();
        // The position is found in the buffer before it changes, and the bytes behind it move up;
        // nothing is overwritten.
        buffer.insert(sei_position(buffer), reinterpret_cast<const char*>(sei.data()), sei.size());
    }

    // Wraps a finished packet as a data message of its own, described as an SMPTE KLV stream so
    // that a receiver can tell it from video. The references below all point into the builder's
    // container, so every field has to be set before take_container hands it over.
    std::unique_ptr<Message> make_klv_message(const st::Byte_vector& packet) const
    {
        namespace data = pbc::data;
        cmp::builtin::Base_type_builder builder{std::string("189")};
        builder.set_source_id(instance_id_);
        auto& entry = *builder.container()->add_data();
        // The same stream number as the one given to the builder above; the two belong together.
        entry.add_streamindices("189");
        entry.set_buffer(std::string(packet.begin(), packet.end()));
        auto& time = *entry.add_coordinates();
        time.set_mytype(pbc::coordinates::Coordinate::Time);
        auto& stamp = *time.MutableExtension(pbc::coordinates::Time::coordinate);
        // This is the builder's time, not the precision time, which is inside the packet. Its
        // format is Pts, so compute_precision_time would not take it for a frame time.
        stamp.set_stamp(builder.time_stamp());
        stamp.set_source(pbc::coordinates::Time::Grabber);
        stamp.set_format(pbc::coordinates::Time::Pts);
        auto& metadata = *entry.mutable_metadata();
        auto& codec = *metadata.mutable_codec();
        codec.set_majortype(data::Codec::MEDIA);
        codec.set_mediacodec(data::Codec::DATA);
        codec.mutable_properties()
            ->MutableExtension(data::MediaCodecProperties::MediaProperties)
            ->set_codecid(data::MediaCodecProperties::CODEC_ID_SMPTE_KLV);
        // One unit is a millionth of a second.
        metadata.mutable_timebase()->set_numerator(1);
        metadata.mutable_timebase()->set_denominator(1000000);
        return std::make_unique<msg::Base_type_safe_message>(
            std::make_shared<msg::Base_type_safe>(builder.take_container()));
    }

    std::string instance_id_;
    const std::string image_coordinate_system_ = "Geodetic WGS84";
    std::string security_classification_;
    std::string classifying_country_coding_method_;
    std::string classifying_country_;
    std::string object_country_coding_method_;
    std::string object_country_codes_;
    std::string miis_core_identifier_;
    std::uint32_t uas_local_set_version_ = 8;
    std::uint32_t security_metadata_version_ = 11;
    // Empty until the first packet is made, then fixed.
    std::string mission_id_;
    std::string platform_designation_;
    std::string image_source_sensor_ = "Keldo System V2 sensor";
    std::string detection_vertical_ground_factor_ = "BOTTOM";
    bool full_corner_points_ = false;
    std::int32_t leap_seconds_ = 0;
    // These start at 1 rather than 0 so that the ratio and the divisions in make_items are defined
    // before an image size is known.
    std::uint32_t image_width_ = 1;
    std::uint32_t image_height_ = 1;
    double sensor_height_ = 0;
    // In degrees. 0 means not known yet and holds back all output.
    double horizontal_fov_ = 0;
    double horizontal_fov_override_ = 0;
    // The platform's position, attitude and GPS time, gathered over many messages.
    Geographic platform_;
    // Only roll, pitch and yaw are used here, in degrees from the PTZ commands.
    Geographic sensor_;
    // Belongs to the latest packet, and is valid only after make_items has run.
    Geographic frame_center_;
    st::Byte_vector security_set_bytes_;
    // Unset until a GPS time has been seen, which is also the test for having any time at all.
    std::optional<std::int64_t> last_gps_instant_;
    // Microseconds to add to the frame's clock, leap seconds included, to reach GPS time; 0 until
    // a second, later GPS time arrives.
    std::int64_t gps_time_offset_ = 0;
    log::Log_throttle warning_throttle_{boost::posix_time::seconds(4)};
};

} // namespace keldo::cmp::plg::stanag::writer

// Stands outside the namespaces, so the class is named in full.
KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::stanag::writer::Stanag_writer_plugin)
