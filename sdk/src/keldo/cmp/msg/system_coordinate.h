// The system coordinate store of one branch of coordinate combiners: the
// latest system coordinate of every coordinate type that passed any combiner
// of the branch, handed on to the messages that lack that type.
#pragma once

#include "keldo/pb/container/v1/coordinates/Coordinate.pb.h"

#include <boost/thread/shared_mutex.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace keldo::cmp
{
class Message;
}

namespace keldo::msg
{

using Coordinate = keldo::pb::container::v1::coordinates::Coordinate;

// Copies of the coordinates of a "base_type_safe" message whose
// SystemCoordinate flag is true, in list order, read under the message's
// reader lock. A message of another class throws keldo::Bad_down_cast.
std::vector<Coordinate> get_system_coordinates(const std::shared_ptr<const keldo::cmp::Message>& message);

// Shared by all combiners of one branch.
class System_coordinate
{
  public:
    void clear();

    // Each coordinate replaces the stored one of its type; a later one of a
    // type in the list wins over an earlier one.
    void store_coordinates(const std::vector<Coordinate>& coordinates);

    // Stores the message's system coordinates, then appends to the message,
    // a copy of every stored coordinate of a type that the message brought
    // none of: in place while the caller holds the message alone, else in a
    // copy (cmp::msg::Own_container). Returns the message changed, the same
    // or the copy. A message that is not a "base_type_safe" message throws
    // keldo::Bad_down_cast.
    std::shared_ptr<const keldo::cmp::Message>
    combine(const std::shared_ptr<const keldo::cmp::Message>& message);

  private:
    boost::shared_mutex mutex_;
    std::unordered_map<std::uint32_t, Coordinate> coordinates_;
};

} // namespace keldo::msg
