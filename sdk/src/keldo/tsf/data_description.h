// Data descriptions: property trees that say what kind of data a source, a
// transformer input or output, or a view carries. The key texts, the writers
// and readers of the keys, the overlay of one description on another, and
// the description of a container message.
//
// A list is a node whose children have empty keys; readers use its first
// element. Values are texts written by the tree's stream translation.
#pragma once

#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"
#include "keldo/tsf/transformer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldo::tsf
{

using Codec_media_type = pb::container::v1::data::Codec_MediaCodecType;
using Media_codec_id = pb::container::v1::data::MediaCodecProperties_MediaCodecId;
using Pixel_format = pb::container::v1::data::VideoCodecProperties_PixelFormatType;
using Unit_type = pb::container::v1::units::Unit_UnitType;

// The key texts, each made once. data_streams_key is the path "data..streams"
// (the "streams" of the first data entry); ids_name_key, weight_key, in_key
// and out_key are the keys of the presentation layer's documents.
const std::string& codec_key();
const std::string& coordinates_key();
const std::string& data_key();
const std::string& data_streams_key();
const std::string& framerate_key();
const std::string& geographic_key();
const std::string& height_key();
const std::string& ids_name_key();
const std::string& in_key();
const std::string& media_key();
const std::string& nmea_key();
const std::string& out_key();
const std::string& pixel_key();
const std::string& rpy_key();
const std::string& sourceid_key();
const std::string& streams_key();
const std::string& transport_key();
const std::string& weight_key();
const std::string& width_key();
const std::string& xyz_key();

// Writers: each changes the tree given last.

// "transport" as decimal text, replacing an earlier value. The number form
// serves the presentation layer's carriers beyond the item types.
void put_transport(const Data::Type& transport, Description& description);
void put_transport(std::uint32_t transport, Description& description);
void put_sourceid(const std::string& sourceid, Description& description);
// Puts, in this order and each only when present, "streams", "media",
// "codec", "pixel", "width", "height" and "framerate" into the entry.
void make_data_entry(const std::optional<std::string>& streams, std::optional<Codec_media_type> media,
                     std::optional<Media_codec_id> codec, std::optional<Pixel_format> pixel,
                     std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                     const std::optional<double>& framerate, Description& entry);
// Appends such an entry as a new element of the list at "data".
void add_data_description(const std::optional<std::string>& streams, std::optional<Codec_media_type> media,
                          std::optional<Media_codec_id> codec, std::optional<Pixel_format> pixel,
                          std::optional<std::uint32_t> width, std::optional<std::uint32_t> height,
                          const std::optional<double>& framerate, Description& description);
// A description of the transport with one video entry of the codec and,
// when given, the pixel format.
Description video_description(const Data::Type& transport, Media_codec_id codec,
                              std::optional<Pixel_format> pixel);
// Appends the element to the list at the key (a child with an empty key),
// creating the list when missing.
void append_list_element(Description& description, const std::string& key, Description element);
// Appends {"unit": unit} to the list at "sensors".
void add_sensor_unit(Unit_type unit, Description& description);
// Nothing for an empty list, the text for one, "{a,b,...}" for more.
void put_string_list(const std::string& path, const std::vector<std::string>& list, Description& description);
// "encryption.sourceid" when the source id is present, then "encryption.type".
void put_encryption(const std::optional<std::string>& sourceid, const std::string& type,
                    Description& description);

// Readers: a key looked up directly below the tree. An absent key gives an
// empty optional; a text that is no number of the wanted type throws
// boost::property_tree::ptree_bad_data ("conversion of data to type \"int\"
// failed", or "double").
std::optional<int> get_integer(const Description& tree, const std::string& key);
std::optional<int> get_codec(const Description& entry);
std::optional<int> get_width(const Description& entry);
std::optional<int> get_height(const Description& entry);
std::optional<int> get_pixel(const Description& entry);
std::optional<double> get_framerate(const Description& entry);
// Empty when absent.
std::string get_sourceid(const Description& description);

// The n-th element (from 0) of the list at the key; absent when the key is
// missing or the list is shorter.
std::optional<Description> list_element(const Description& description, const std::string& key,
                                        std::size_t n);
// The first element of "data".
std::optional<Description> get_data(const Description& description);

// The base with every named value of the top written over it: a value goes
// to the node at the same place, reached through the first child of each key
// (the first element of a list) and created when missing. So the keys of the
// base stay in their order, a key both hold takes the top's value in place,
// keys only the top has are appended, and all elements of a list of the top
// merge into the first element of the base's list.
Description overlay(const Description& base, const Description& top);

// The description of a container message, read under its shared lock:
// transport 0, its source id, the kinds of its geographic coordinates, one
// data entry per item with a Buffer and a describable Metadata, one sensor
// entry per sensor, and its (last) encryption. An empty holder throws the
// lock error of Data::read.
Description describe_base_type(const std::shared_ptr<Data_container>& message);
// The same, with the position in the message's Data of each data entry.
struct Base_type_description
{
    Description description;
    std::vector<int> data_indices;
};
Base_type_description describe_base_type_items(const std::shared_ptr<Data_container>& message);
// The message describer under the presentation layer's name for it.
inline Description describe_message(const std::shared_ptr<Data_container>& message)
{
    return describe_base_type(message);
}

} // namespace keldo::tsf
