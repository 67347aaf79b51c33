#include "keldo/tsf/data_description.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"

#include <boost/property_tree/exceptions.hpp>

#include <set>
#include <utility>

namespace keldo::tsf
{

namespace pbc = pb::container::v1;
namespace pbd = pb::container::v1::data;

#define KELDO_DESCRIPTION_KEY(function, text)                                                                \
    const std::string& function()                                                                            \
    {                                                                                                        \
        static const std::string key = text;                                                                 \
        return key;                                                                                          \
    }

KELDO_DESCRIPTION_KEY(codec_key, "codec")
KELDO_DESCRIPTION_KEY(coordinates_key, "coordinates")
KELDO_DESCRIPTION_KEY(data_key, "data")
KELDO_DESCRIPTION_KEY(data_streams_key, data_key() + ".." + streams_key())
KELDO_DESCRIPTION_KEY(framerate_key, "framerate")
KELDO_DESCRIPTION_KEY(geographic_key, "geographic")
KELDO_DESCRIPTION_KEY(height_key, "height")
KELDO_DESCRIPTION_KEY(ids_name_key, "ids.name")
KELDO_DESCRIPTION_KEY(in_key, "in")
KELDO_DESCRIPTION_KEY(media_key, "media")
KELDO_DESCRIPTION_KEY(nmea_key, "nmea")
KELDO_DESCRIPTION_KEY(out_key, "out")
KELDO_DESCRIPTION_KEY(pixel_key, "pixel")
KELDO_DESCRIPTION_KEY(rpy_key, "rpy")
KELDO_DESCRIPTION_KEY(sourceid_key, "sourceid")
KELDO_DESCRIPTION_KEY(streams_key, "streams")
KELDO_DESCRIPTION_KEY(transport_key, "transport")
KELDO_DESCRIPTION_KEY(weight_key, "weight")
KELDO_DESCRIPTION_KEY(width_key, "width")
KELDO_DESCRIPTION_KEY(xyz_key, "xyz")

#undef KELDO_DESCRIPTION_KEY

namespace
{

const std::string& encryption_sourceid_path()
{
    static const std::string path = "encryption.sourceid";
    return path;
}

const std::string& encryption_type_path()
{
    static const std::string path = "encryption.type";
    return path;
}

void put_size(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height, Description& entry)
{
    if (width)
        entry.put(width_key(), *width);
    if (height)
        entry.put(height_key(), *height);
}

// The tree's translation of the text, or its bad-data error named after the
// type as the system names it (not after the C++ library's type name).
template <typename T>
std::optional<T> get_number(const Description& tree, const std::string& key, const char* type_name)
{
    const auto child = tree.find(key);
    if (child == tree.not_found())
        return std::nullopt;
    if (const auto value = child->second.get_value_optional<T>())
        return *value;
    throw boost::property_tree::ptree_bad_data(
        std::string("conversion of data to type \"") + type_name + "\" failed", child->second.data());
}

// One data entry for an item's metadata when its codec is described enough;
// whether one was added.
bool add_media_data_description(const std::string& streams, const pbd::Metadata& metadata,
                                Description& description)
{
    if (!metadata.has_codec() || !metadata.codec().has_mediacodec())
        return false;
    const auto& codec = metadata.codec();
    std::optional<double> framerate;
    if (metadata.has_framerate())
        framerate = metadata.framerate();
    if (!codec.has_properties() ||
        !codec.properties().HasExtension(pbd::MediaCodecProperties::MediaProperties))
        return false;
    const auto& media = codec.properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
    if (!media.has_codecid())
        return false;
    if (media.codecid() == pbd::MediaCodecProperties::CODEC_ID_LADYBUG_RAW)
    {
        if (!codec.properties().HasExtension(pbd::LadybugCodecProperties::LadybugProperties))
            return false;
        add_data_description(streams, codec.mediacodec(), media.codecid(), std::nullopt, std::nullopt,
                             std::nullopt, framerate, description);
        return true;
    }
    if (media.HasExtension(pbd::VideoCodecProperties::VideoProperties))
    {
        const auto& video = media.GetExtension(pbd::VideoCodecProperties::VideoProperties);
        if (!video.has_width() || !video.has_height())
            return false;
        std::optional<Pixel_format> pixel;
        if (video.has_pixelformat())
            pixel = video.pixelformat();
        add_data_description(streams, codec.mediacodec(), media.codecid(), pixel, video.width(),
                             video.height(), framerate, description);
        return true;
    }
    add_data_description(streams, codec.mediacodec(), media.codecid(), std::nullopt, std::nullopt,
                         std::nullopt, framerate, description);
    return true;
}

std::string joined(const google::protobuf::RepeatedPtrField<std::string>& texts, char separator)
{
    std::string result;
    for (int i = 0; i < texts.size(); ++i)
    {
        if (i)
            result += separator;
        result += texts.Get(i);
    }
    return result;
}

bool has_named_node(const Description& tree)
{
    for (const auto& [key, child] : tree)
        if (!key.empty() || has_named_node(child))
            return true;
    return false;
}

// Writes the value of every named node of the top at its place below the
// node, in the top's depth-first order. A place is reached through the first
// child of each key (find gives the first in insertion order, as the tree's
// own paths do).
void overlay_into(Description& node, const Description& top)
{
    for (const auto& [key, child] : top)
    {
        // A list element of the top writes nothing itself, and makes an
        // element of its own only when something below it is written.
        if (key.empty() && !has_named_node(child))
            continue;
        auto found = node.find(key);
        Description& target =
            found != node.not_found() ? found->second : node.push_back({key, Description()})->second;
        if (!key.empty())
            target.put_value(child.data());
        overlay_into(target, child);
    }
}

} // namespace

void put_transport(const Data::Type& transport, Description& description)
{
    put_transport(static_cast<std::uint32_t>(transport), description);
}

void put_transport(std::uint32_t transport, Description& description)
{
    description.put(transport_key(), transport);
}

void put_sourceid(const std::string& sourceid, Description& description)
{
    description.put(sourceid_key(), sourceid);
}

void make_data_entry(const std::optional<std::string>& streams, std::optional<Codec_media_type> media,
                     std::optional<Media_codec_id> codec, std::optional<Pixel_format> pixel,
                     std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                     const std::optional<double>& framerate, Description& entry)
{
    if (streams)
        entry.put(streams_key(), *streams);
    if (media)
        entry.put(media_key(), static_cast<int>(*media));
    if (codec)
        entry.put(codec_key(), static_cast<int>(*codec));
    if (pixel)
        entry.put(pixel_key(), static_cast<int>(*pixel));
    put_size(width, height, entry);
    if (framerate)
        entry.put(framerate_key(), *framerate);
}

void add_data_description(const std::optional<std::string>& streams, std::optional<Codec_media_type> media,
                          std::optional<Media_codec_id> codec, std::optional<Pixel_format> pixel,
                          std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                          const std::optional<double>& framerate, Description& description)
{
    Description entry;
    make_data_entry(streams, media, codec, pixel, width, height, framerate, entry);
    append_list_element(description, data_key(), std::move(entry));
}

Description video_description(const Data::Type& transport, Media_codec_id codec,
                              std::optional<Pixel_format> pixel)
{
    Description description;
    put_transport(transport, description);
    add_data_description(std::nullopt, pb::container::v1::data::Codec::VIDEO, codec, pixel, std::nullopt,
                         std::nullopt, std::nullopt, description);
    return description;
}

void append_list_element(Description& description, const std::string& key, Description element)
{
    auto list = description.get_child_optional(key);
    if (!list)
        list = description.put_child(key, Description());
    list->push_back({"", std::move(element)});
}

void add_sensor_unit(Unit_type unit, Description& description)
{
    Description element;
    element.put("unit", static_cast<int>(unit));
    append_list_element(description, "sensors", std::move(element));
}

void put_string_list(const std::string& path, const std::vector<std::string>& list, Description& description)
{
    if (list.empty())
        return;
    if (list.size() == 1)
    {
        description.put(path, list.front());
        return;
    }
    std::string text = "{";
    for (std::size_t i = 0; i < list.size(); ++i)
        text += (i ? "," : "") + list[i];
    description.put(path, text + "}");
}

void put_encryption(const std::optional<std::string>& sourceid, const std::string& type,
                    Description& description)
{
    if (sourceid)
        description.put(encryption_sourceid_path(), *sourceid);
    description.put(encryption_type_path(), type);
}

std::optional<int> get_integer(const Description& tree, const std::string& key)
{
    return get_number<int>(tree, key, "int");
}

std::optional<int> get_codec(const Description& entry)
{
    return get_integer(entry, codec_key());
}

std::optional<int> get_width(const Description& entry)
{
    return get_integer(entry, width_key());
}

std::optional<int> get_height(const Description& entry)
{
    return get_integer(entry, height_key());
}

std::optional<int> get_pixel(const Description& entry)
{
    return get_integer(entry, pixel_key());
}

std::optional<double> get_framerate(const Description& entry)
{
    return get_number<double>(entry, framerate_key(), "double");
}

std::string get_sourceid(const Description& description)
{
    return description.get(sourceid_key(), std::string());
}

std::optional<Description> list_element(const Description& description, const std::string& key, std::size_t n)
{
    const auto list = description.get_child_optional(key);
    if (!list || list->size() <= n)
        return std::nullopt;
    return std::next(list->begin(), static_cast<std::ptrdiff_t>(n))->second;
}

std::optional<Description> get_data(const Description& description)
{
    return list_element(description, data_key(), 0);
}

Description overlay(const Description& base, const Description& top)
{
    Description result = base;
    overlay_into(result, top);
    return result;
}

Base_type_description describe_base_type_items(const std::shared_ptr<Data_container>& message)
{
    Base_type_description result;
    auto& description = result.description;
    put_transport(Data::Type::Message, description);
    const auto container = read_container(message);
    put_sourceid(container->sourceid(), description);

    std::set<std::string> kinds;
    for (const auto& coordinate : container->coordinates())
    {
        if (!coordinate.HasExtension(pbc::coordinates::Geographic::coordinate))
            continue;
        const auto& geographic = coordinate.GetExtension(pbc::coordinates::Geographic::coordinate);
        if (geographic.has_nmea())
            kinds.insert(nmea_key());
        if (geographic.has_x() && geographic.has_y() && geographic.has_z())
            kinds.insert(xyz_key());
        if (geographic.has_roll() && geographic.has_pitch() && geographic.has_yaw())
            kinds.insert(rpy_key());
    }
    put_string_list(coordinates_key() + "." + geographic_key(),
                    std::vector<std::string>(kinds.begin(), kinds.end()), description);

    for (int i = 0; i < container->data_size(); ++i)
    {
        const auto& item = container->data(i);
        if (!item.has_buffer())
            continue;
        if (item.has_metadata() &&
            add_media_data_description(joined(item.streamindices(), ','), item.metadata(), description))
            result.data_indices.push_back(i);
    }

    for (const auto& sensor : container->sensors())
        add_sensor_unit(sensor.has_units() && sensor.units().has_unitvalue() ? sensor.units().unitvalue()
                                                                             : pbc::units::Unit::Unknown,
                        description);

    for (const auto& encryption : container->encryptions())
    {
        std::optional<std::string> sourceid;
        if (encryption.has_sourceid())
            sourceid = encryption.sourceid();
        put_encryption(sourceid,
                       encryption.type() == pbc::encryption::Encryption::ENC_EVP ? "EVP" : "Unknown",
                       description);
    }
    return result;
}

Description describe_base_type(const std::shared_ptr<Data_container>& message)
{
    return std::move(describe_base_type_items(message).description);
}

} // namespace keldo::tsf
