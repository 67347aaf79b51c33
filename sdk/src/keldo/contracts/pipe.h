// Named, directed in-process pipes: the interface that every pipe offers,
// whatever message handle it carries.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>

namespace keldo::contracts
{

// Direction values are bit sets: 2 can receive, 4 can send.
constexpr int no_direction = 0;
constexpr int in_direction = 2;
constexpr int out_direction = 4;
constexpr int forward_direction = 6;

// Labels of connections, so that a group of them can be undone together.
using Tag_set = std::set<std::string>;

class Pipe
{
  public:
    virtual ~Pipe() = default;

    virtual std::string name() const = 0;
    virtual int direction() const = 0;
    // Makes the other pipe the source of this one; true when a connection was made.
    virtual bool connect(const std::shared_ptr<Pipe>& other, const Tag_set& tags) = 0;
    virtual bool connect(Pipe& other, const Tag_set& tags) = 0;
    // Undoes the connections that carry one of the tags, or all of them for
    // an empty set; returns how many were undone.
    virtual std::size_t disconnect(const Tag_set& tags) = 0;
};

} // namespace keldo::contracts
