// Rows of the tables frames and recordings of the legacy media database, as
// the legacy readers hand them on. Optional members are empty where the
// column is NULL.
#pragma once

#include <boost/date_time/local_time/local_time.hpp>
#include <boost/uuid/uuid.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace keldo::leg::db
{

// All 15 columns of a row of frames, by position.
struct Frame
{
    // 1: the frame's id, which the image index entries refer to.
    std::int64_t id = 0;
    // 2: recordingid.
    std::int32_t recording_id = 0;
    // 3: guid, read as text.
    std::optional<boost::uuids::uuid> guid;
    // 4 to 9.
    std::array<std::optional<double>, 6> reals;
    // 10 and 11.
    std::array<std::optional<std::string>, 2> texts;
    // 12, read as text; not-a-date-time when the text reads as no date-time.
    std::optional<boost::local_time::local_date_time> date_time;
    // 13 to 15.
    std::int32_t integer_13 = 0;
    std::optional<std::int64_t> integer_14;
    std::int32_t integer_15 = 0;
};

// A row of recordings.
struct Recording
{
    std::int32_t id = 0;
    std::optional<std::filesystem::path> recordingdirectory;
    std::int32_t fileformat = 0;
    std::optional<std::int64_t> directoryid;
};

} // namespace keldo::leg::db
