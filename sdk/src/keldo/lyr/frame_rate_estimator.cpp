/*
 * Estimates a stream's frame rate from the best timing hint each message offers. Callers feed
 * update, wait until ready, then call frame_rate; the mode set by the latest informative message
 * decides which stored value is used.
 */
#include "keldo/lyr/frame_rate_estimator.h"

#include "keldo/log/logger.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/tsf/data.h"

#include <algorithm>
#include <limits>

namespace keldo::lyr
{

namespace pbc = pb::container;

bool Frame_rate_estimator::update(const std::shared_ptr<cmp::msg::Base_type_safe>& message, int index)
{
    const auto reader = tsf::read_container(message);
    const auto& container = *reader;
    if (const auto rate = pbc::frame_rate_of_data(container, index))
    {
        metadata_rate_ = *rate;
        mode_ = Mode::metadata;
        return true;
    }
    const auto time_base = pbc::time_base_of_data(container, index);
    if (!time_base)
        return false;
    switch (pbc::classify_timing_of_data(container, index))
    {
    case pbc::Timing_class::presentation_stamps:
    {
        // Masks off the top bit, so 0, a lone top bit and the all-ones value are not collected as
        // stamps.
        constexpr std::uint64_t low_bits = std::numeric_limits<std::uint64_t>::max() >> 1;
        const auto stamp = pbc::first_grabber_pts(container.data(index).coordinates());
        if (stamp && (*stamp & low_bits) != 0 && *stamp != std::numeric_limits<std::uint64_t>::max())
            stamps_.push_back(*stamp);
        time_base_ = *time_base;
        mode_ = Mode::stamps;
        return true;
    }
    case pbc::Timing_class::time_base_only:
        time_base_ = *time_base;
        mode_ = Mode::time_base;
        return true;
    default:
        return false;
    }
}

bool Frame_rate_estimator::ready() const
{
    // Only measuring needs to wait; the other modes are ready at once, even before any message
    // told something, when frame_rate gives 120.
    return mode_ != Mode::stamps || stamps_.size() >= stamps_needed;
}

double Frame_rate_estimator::frame_rate()
{
    switch (mode_)
    {
    case Mode::unknown:
        return 120.0;
    case Mode::metadata:
        return metadata_rate_;
    case Mode::stamps:
    {
        std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
        // The subtraction is unsigned: a stamp of 90 after 100 wraps to a huge distance and so
        // loses to any ordinary one.
        for (std::size_t i = 1; i < stamps_.size(); ++i)
            smallest = std::min(smallest, stamps_[i] - stamps_[i - 1]);
        stamps_.clear();
        const double unit = static_cast<double>(time_base_.numerator()) / time_base_.denominator();
        // With a time base of 1/90000 and a smallest distance of 3000, this gives 30.
        return 1.0 / (unit * static_cast<double>(smallest));
    }
    case Mode::time_base:
        break;
    }
    double rate = static_cast<double>(time_base_.denominator()) / time_base_.numerator();
    // A time base of 1/25 gives 25 directly; one of 25/1 gives 0.04 and is inverted to 25.
    if (rate < 0.1)
    {
        KELDO_LOG(Warning, "Inverting framerate because it is < 0.1");
        rate = 1.0 / rate;
    }
    stamps_.clear();
    return rate;
}

} // namespace keldo::lyr
