#include "keldo/pb/container/index_entry.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <limits>

namespace keldo::pb::container
{

v1::IndexEntry make_index_entry(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length)
{
    v1::IndexEntry entry;
    fill_index_entry(record, offset, length, entry);
    return entry;
}

void fill_index_entry(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length,
                      v1::IndexEntry& entry)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();

    entry.Clear();
    entry.set_offset(offset);
    entry.set_length(static_cast<std::uint32_t>(length));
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
