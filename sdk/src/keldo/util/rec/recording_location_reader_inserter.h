// Fills a playback time buffer from a recording location: the reader's
// records with their times, from a start time on.
#pragma once

#include "keldo/cntr/time_buffer.h"
#include "keldo/util/rec/recording_location_reader.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace keldo::msg::container::v1
{

using Base_type_buffer = cntr::Time_buffer<std::shared_ptr<pb::container::v1::BaseType>>;

// Reads the location from where its reader stands; the owner scans and seeks
// the reader and serialises the calls.
class Recording_location_reader_inserter
    : public cntr::Time_buffer_inserter<std::shared_ptr<pb::container::v1::BaseType>>
{
  public:
    Recording_location_reader_inserter(const std::filesystem::path& location,
                                       std::optional<std::filesystem::path> directory,
                                       std::filesystem::path name);

    util::rec::Recording_location_reader& reader() { return reader_; }

    // Reads every remaining record stamped from the start time on.
    std::size_t insert(Base_type_buffer& buffer, Time_point start) override;

  protected:
    // Reads from the start time until the first record stamped at or after
    // the end, which is added too; an earlier record makes the reader seek to
    // the start. Records without a time are passed over. Nothing is read
    // when the buffer already reaches the end.
    std::size_t insert_until(Base_type_buffer& buffer, Time_point start, Time_point end);

  private:
    util::rec::Recording_location_reader reader_;
};

// Fills the buffer for one duration at a time beyond the start time.
class Recording_location_reader_duration_inserter : public Recording_location_reader_inserter
{
  public:
    Recording_location_reader_duration_inserter(const std::filesystem::path& location,
                                                std::optional<std::filesystem::path> directory,
                                                std::filesystem::path name,
                                                std::chrono::microseconds duration);

    std::chrono::microseconds duration() const { return duration_; }

    std::size_t insert(Base_type_buffer& buffer, Time_point start) override;

  private:
    std::chrono::microseconds duration_;
};

} // namespace keldo::msg::container::v1
