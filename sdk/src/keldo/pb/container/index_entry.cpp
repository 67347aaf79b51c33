#include "keldo/pb/container/index_entry.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <google/protobuf/io/coded_stream.h>

#include <limits>

namespace keldo::pb::container
{
namespace
{
using google::protobuf::io::CodedOutputStream;
using Coordinates = google::protobuf::RepeatedPtrField<v1::coordinates::Coordinate>;

std::uint32_t checked_length(std::uint64_t length)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(length);
}

// The tag of a length-delimited field (a message, a string or bytes).
constexpr std::uint32_t delimited_tag(int field)
{
    return static_cast<std::uint32_t>(field) << 3 | 2;
}

// The helpers are inlined: most lists in an entry are empty, and a call
// per list would cost more than the list's work. Sub-messages are
// serialized out of line.
//
// A length-delimited field of `size` bytes with its tag and length.
[[gnu::always_inline]] inline std::size_t field_size(std::uint32_t tag, std::size_t size)
{
    return CodedOutputStream::VarintSize32(tag) +
           CodedOutputStream::VarintSize32(static_cast<std::uint32_t>(size)) + size;
}

[[gnu::always_inline]] inline std::uint8_t* write_field_head(std::uint32_t tag, std::size_t size,
                                                             std::uint8_t* target)
{
    target = CodedOutputStream::WriteTagToArray(tag, target);
    return CodedOutputStream::WriteVarint32ToArray(static_cast<std::uint32_t>(size), target);
}

[[gnu::always_inline]] inline std::size_t message_field_size(std::uint32_t tag,
                                                             const google::protobuf::MessageLite& message)
{
    return field_size(tag, static_cast<std::size_t>(message.GetCachedSize()));
}

// A message field from the message's cached size, serialised as it is: a
// copy of the message (its unknown fields and extensions included) gives
// the same bytes.
[[gnu::noinline]] std::uint8_t*
write_message_field(std::uint32_t tag, const google::protobuf::MessageLite& message, std::uint8_t* target)
{
    target = write_field_head(tag, static_cast<std::size_t>(message.GetCachedSize()), target);
    return message.SerializeWithCachedSizesToArray(target);
}

[[gnu::always_inline]] inline std::size_t coordinates_size(std::uint32_t tag, const Coordinates& coordinates)
{
    std::size_t size = 0;
    for (const v1::coordinates::Coordinate& coordinate : coordinates)
        size += message_field_size(tag, coordinate);
    return size;
}

[[gnu::always_inline]] inline std::uint8_t*
write_coordinates(std::uint32_t tag, const Coordinates& coordinates, std::uint8_t* target)
{
    for (const v1::coordinates::Coordinate& coordinate : coordinates)
        target = write_message_field(tag, coordinate, target);
    return target;
}

constexpr std::uint32_t entry_coordinates_tag = delimited_tag(v1::IndexEntry::kCoordinatesFieldNumber);
constexpr std::uint32_t entry_data_coordinates_tag =
    delimited_tag(v1::IndexEntry::kDataCoordinatesFieldNumber);
constexpr std::uint32_t entry_data_tag = delimited_tag(v1::IndexEntry::kDataFieldNumber);
constexpr std::uint32_t data_coordinates_coordinates_tag =
    delimited_tag(v1::IndexEntryDataCoordinates::kCoordinatesFieldNumber);
constexpr std::uint32_t data_id_tag = delimited_tag(v1::data::Data::kDataIdFieldNumber);
constexpr std::uint32_t data_coordinates_tag = delimited_tag(v1::data::Data::kCoordinatesFieldNumber);
constexpr std::uint32_t data_stream_indices_tag = delimited_tag(v1::data::Data::kStreamIndicesFieldNumber);
constexpr std::uint32_t data_metadata_tag = delimited_tag(v1::data::Data::kMetadataFieldNumber);
constexpr std::uint32_t data_attributes_tag = delimited_tag(v1::data::Data::kAttributesFieldNumber);

// The item's copy in the entry: what fill_index_entry copies, in the
// order of the field numbers, as protobuf serialises it; no buffer, and
// none of the item's unknown fields (the copy is made field by field).
[[gnu::always_inline]] inline std::size_t item_copy_size(const v1::data::Data& item)
{
    std::size_t size = 0;
    if (item.has_dataid())
        size += field_size(data_id_tag, item.dataid().size());
    size += coordinates_size(data_coordinates_tag, item.coordinates());
    // By position: the string field's iterators are not inlined.
    for (int i = 0, n = item.streamindices_size(); i < n; ++i)
        size += field_size(data_stream_indices_tag, item.streamindices(i).size());
    if (item.has_metadata())
        size += message_field_size(data_metadata_tag, item.metadata());
    for (const v1::attributes::Attribute& attribute : item.attributes())
        size += message_field_size(data_attributes_tag, attribute);
    return size;
}

std::uint8_t* write_item_copy(const v1::data::Data& item, std::uint8_t* target)
{
    if (item.has_dataid())
    {
        target = CodedOutputStream::WriteTagToArray(data_id_tag, target);
        target = CodedOutputStream::WriteStringWithSizeToArray(item.dataid(), target);
    }
    target = write_coordinates(data_coordinates_tag, item.coordinates(), target);
    for (int i = 0, n = item.streamindices_size(); i < n; ++i)
    {
        target = CodedOutputStream::WriteTagToArray(data_stream_indices_tag, target);
        target = CodedOutputStream::WriteStringWithSizeToArray(item.streamindices(i), target);
    }
    if (item.has_metadata())
        target = write_message_field(data_metadata_tag, item.metadata(), target);
    for (const v1::attributes::Attribute& attribute : item.attributes())
        target = write_message_field(data_attributes_tag, attribute, target);
    return target;
}

constexpr std::uint32_t offset_tag = static_cast<std::uint32_t>(v1::IndexEntry::kOffsetFieldNumber) << 3;
constexpr std::uint32_t length_tag = static_cast<std::uint32_t>(v1::IndexEntry::kLengthFieldNumber) << 3;
} // namespace

v1::IndexEntry make_index_entry(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length)
{
    v1::IndexEntry entry;
    fill_index_entry(record, offset, length, entry);
    return entry;
}

void fill_index_entry(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length,
                      v1::IndexEntry& entry)
{
    const std::uint32_t checked = checked_length(length);
    entry.Clear();
    entry.set_offset(offset);
    entry.set_length(checked);
    *entry.mutable_coordinates() = record.coordinates();
    for (const v1::data::Data& item : record.data())
    {
        *entry.add_datacoordinates()->mutable_coordinates() = item.coordinates();

        // Field by field: the buffer stays in the data file only.
        v1::data::Data& copy = *entry.add_data();
        *copy.mutable_coordinates() = item.coordinates();
        *copy.mutable_streamindices() = item.streamindices();
        *copy.mutable_attributes() = item.attributes();
        if (item.has_metadata())
            *copy.mutable_metadata() = item.metadata();
        if (item.has_dataid())
            copy.set_dataid(item.dataid());
    }
}

// The entry's fields in the order protobuf's own serialisation writes them:
// offset and length (always set), the record's coordinates, one
// IndexEntryDataCoordinates per item, then one item copy per item. The
// lengths come from the cached sizes of the record's elements, which is
// why the record must have been sized and left unchanged since (see the
// header); the item copies and IndexEntryDataCoordinates have no cached
// size of their own and are summed here from their fields.
std::size_t index_entry_byte_size(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length)
{
    std::size_t size = CodedOutputStream::VarintSize32(offset_tag) + CodedOutputStream::VarintSize64(offset) +
                       CodedOutputStream::VarintSize32(length_tag) +
                       CodedOutputStream::VarintSize32(checked_length(length));
    size += coordinates_size(entry_coordinates_tag, record.coordinates());
    for (const v1::data::Data& item : record.data())
        size += field_size(entry_data_coordinates_tag,
                           coordinates_size(data_coordinates_coordinates_tag, item.coordinates())) +
                field_size(entry_data_tag, item_copy_size(item));
    return size;
}

std::uint8_t* write_index_entry(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length,
                                std::uint8_t* target)
{
    const std::uint32_t checked = checked_length(length);
    target = CodedOutputStream::WriteTagToArray(offset_tag, target);
    target = CodedOutputStream::WriteVarint64ToArray(offset, target);
    target = CodedOutputStream::WriteTagToArray(length_tag, target);
    target = CodedOutputStream::WriteVarint32ToArray(checked, target);
    target = write_coordinates(entry_coordinates_tag, record.coordinates(), target);
    for (const v1::data::Data& item : record.data())
    {
        target =
            write_field_head(entry_data_coordinates_tag,
                             coordinates_size(data_coordinates_coordinates_tag, item.coordinates()), target);
        target = write_coordinates(data_coordinates_coordinates_tag, item.coordinates(), target);
    }
    for (const v1::data::Data& item : record.data())
    {
        target = write_field_head(entry_data_tag, item_copy_size(item), target);
        target = write_item_copy(item, target);
    }
    return target;
}

std::optional<std::uint64_t> index_entry_time(const v1::IndexEntry& entry)
{
    using v1::coordinates::Time;
    for (const v1::coordinates::Coordinate& coordinate : entry.coordinates())
    {
        if (!coordinate.HasExtension(Time::coordinate))
            continue;
        const Time& time = coordinate.GetExtension(Time::coordinate);
        if (time.has_stamp() && time.has_source() && time.has_format() && time.source() == Time::Grabber &&
            time.format() == Time::UtcEpoch)
            return time.stamp();
    }
    return std::nullopt;
}

} // namespace keldo::pb::container
