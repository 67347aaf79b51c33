// The messages of a data file as a File Writer or a counting sink writes
// them: each complete record parsed as a BaseType.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/data/recording_files.h"

#include <filesystem>
#include <vector>

namespace keldo::test
{

inline std::vector<pb::container::v1::BaseType> recorded_messages(const std::filesystem::path& file)
{
    std::vector<pb::container::v1::BaseType> messages;
    for (const auto& record : data_records(file))
    {
        messages.emplace_back();
        messages.back().ParseFromString(record.payload);
    }
    return messages;
}

} // namespace keldo::test
