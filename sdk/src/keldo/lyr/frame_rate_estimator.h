// Learns the frame rate of one video stream from its messages: the frame rate
// in the metadata, else the smallest distance of the grabber's presentation
// stamps in the time base, else the time base alone.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/data/Rational.pb.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace keldo::lyr
{

class Frame_rate_estimator
{
  public:
    // How many stamps a measured estimate needs.
    static constexpr std::size_t stamps_needed = 30;

    // Reads the data entry at the index under the message's shared lock; true
    // when the entry told something. An empty message pointer throws
    // std::system_error, as taking the lock of no mutex does.
    bool update(const std::shared_ptr<cmp::msg::Base_type_safe>& message, int index);
    bool ready() const;
    // Frames per second; a measured estimate may be read only when ready, and
    // reading it starts the next measurement.
    double frame_rate();

  private:
    enum class Mode
    {
        unknown,
        metadata,
        stamps,
        time_base,
    };

    std::vector<std::uint64_t> stamps_;
    Mode mode_ = Mode::unknown;
    pb::container::v1::data::Rational time_base_;
    double metadata_rate_ = 0.0;
};

} // namespace keldo::lyr
