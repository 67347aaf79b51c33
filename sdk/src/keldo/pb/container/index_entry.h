// The entry of a recording's index file for one record of its data file, and
// the time by which readers key an entry.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace keldo::pb::container
{

// The entry of `record`, whose length prefix was written at `offset` and whose
// serialised form takes `length` bytes. The entry repeats the record's
// coordinates and its data items without their buffers. A length above
// 4294967295 throws keldo::Bad_cast_to.
v1::IndexEntry make_index_entry(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length);
// The same into an entry that is cleared first, so that a writer can reuse
// one entry (and the memory of its elements) for every record.
void fill_index_entry(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length,
                      v1::IndexEntry& entry);

// The serialised entry of `record`, written straight from the record into
// `target` without building the entry: exactly the bytes of the entry that
// fill_index_entry makes, serialised. index_entry_byte_size gives their
// number (the space `target` needs); write_index_entry returns the end of
// what it wrote. Both throw keldo::Bad_cast_to for a length above 4294967295.
//
// They read the sizes that protobuf keeps in the record and its elements
// from the record's last ByteSizeLong, so they may only be used while those
// are current: after the record was sized (serialising it sizes it) and
// before it changes, which a writer holding the message's read lock across
// the record and its entry guarantees. With stale sizes the bytes would not
// describe the record.
std::size_t index_entry_byte_size(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length);
std::uint8_t* write_index_entry(const v1::BaseType& record, std::uint64_t offset, std::uint64_t length,
                                std::uint8_t* target);

// The stamp of the first of the entry's coordinates that carries a complete
// time taken by the grabber as UTC microseconds; none when no coordinate
// qualifies.
std::optional<std::uint64_t> index_entry_time(const v1::IndexEntry& entry);

} // namespace keldo::pb::container
