#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/msg/system_coordinate.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/thread/lock_types.hpp>

#include <unordered_set>

namespace keldo::msg
{

namespace
{

std::uint32_t type_of(const Coordinate& coordinate)
{
    return static_cast<std::uint32_t>(coordinate.mytype());
}

} // namespace

std::vector<Coordinate> get_system_coordinates(const std::shared_ptr<const keldo::cmp::Message>& message)
{
    const auto safe_message = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message);
    std::vector<Coordinate> result;
    const auto access = safe_message->get_base_type_safe()->read();
    for (const Coordinate& coordinate : access->coordinates())
    {
        if (coordinate.has_systemcoordinate() && coordinate.systemcoordinate())
            result.push_back(coordinate);
    }
    return result;
}

void System_coordinate::clear()
{
    const boost::unique_lock<boost::shared_mutex> lock(mutex_);
    coordinates_.clear();
}

void System_coordinate::store_coordinates(const std::vector<Coordinate>& coordinates)
{
    const boost::unique_lock<boost::shared_mutex> lock(mutex_);
    for (const Coordinate& coordinate : coordinates)
    {
        Coordinate& entry = coordinates_[type_of(coordinate)];
        entry.Clear();
        entry.MergeFrom(coordinate);
    }
}

std::shared_ptr<const keldo::cmp::Message>
System_coordinate::combine(const std::shared_ptr<const keldo::cmp::Message>& message)
{
    const std::vector<Coordinate> own = get_system_coordinates(message);
    std::unordered_set<std::uint32_t> own_types;
    for (const Coordinate& coordinate : own)
        own_types.insert(type_of(coordinate));
    if (!own.empty())
        store_coordinates(own);

    const keldo::cmp::msg::Own_container changed(message);
    {
        const auto access = changed.write();
        const boost::shared_lock<boost::shared_mutex> lock(mutex_);
        for (const auto& [type, stored] : coordinates_)
        {
            if (own_types.count(type) == 0)
                access->add_coordinates()->MergeFrom(stored);
        }
    }
    return changed.message();
}

} // namespace keldo::msg
