// Delivery counts of one time window, per path from a sending node to a
// receiving node.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

namespace keldo::util::bus
{

template <typename Node> struct Path
{
    Node sender;
    Node receiver;

    bool operator==(const Path& other) const { return sender == other.sender && receiver == other.receiver; }
    bool operator!=(const Path& other) const { return !(*this == other); }
};

template <typename Node> struct Path_hash
{
    std::size_t operator()(const Path<Node>& path) const
    {
        const std::size_t sender = std::hash<Node>()(path.sender);
        const std::size_t receiver = std::hash<Node>()(path.receiver);
        return sender ^ (receiver + 0x9e3779b97f4a7c15ULL + (sender << 6) + (sender >> 2));
    }
};

// Deliveries and their bytes; Size_computer gives a message's size in bytes.
template <typename Size_computer> struct Simple_path_statistics
{
    std::uint32_t count = 0;
    std::uint64_t total = 0;

    template <typename Message> static std::uint64_t size_of(const Message& message)
    {
        return Size_computer()(message);
    }

    template <typename Message> void add(const Message& message)
    {
        ++count;
        total += size_of(message);
    }
};

// One window: opened by a timer tick, closed (end set) by a later one, then
// only read.
template <typename Node, typename Path_statistics> struct Path_based_statistics
{
    using node_type = Node;
    using path_statistics_type = Path_statistics;
    using Path_map = std::unordered_map<Path<Node>, Path_statistics, Path_hash<Node>>;

    explicit Path_based_statistics(boost::posix_time::ptime start) : start(start) {}

    template <typename Message> void record(const Node& sender, const Node& receiver, const Message& message)
    {
        paths[Path<Node>{sender, receiver}].add(message);
    }

    boost::posix_time::ptime start;
    std::optional<boost::posix_time::ptime> end;
    // Only paths that carried at least one delivery in the window.
    Path_map paths;
};

} // namespace keldo::util::bus
