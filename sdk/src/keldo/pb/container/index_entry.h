// The entry of a recording's index file for one record of its data file, and
// the time by which readers key an entry.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"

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

// The stamp of the first of the entry's coordinates that carries a complete
// time taken by the grabber as UTC microseconds; none when no coordinate
// qualifies.
std::optional<std::uint64_t> index_entry_time(const v1::IndexEntry& entry);

} // namespace keldo::pb::container
