// The message types that a pipe accepts: either exactly "any" (every type) or
// one or more real type names.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace keldo::cmp
{

class Message_type_set
{
  public:
    // A repeated name, an empty list, or "any" next to another name throws
    // Bad_message_type_set.
    explicit Message_type_set(const std::vector<std::string>& type_names);

    bool accepts(const std::string& type_name) const;
    bool accepts_any() const;
    const std::unordered_set<std::string>& type_names() const { return type_names_; }

  private:
    std::unordered_set<std::string> type_names_;
    // The names once more, side by side, when there are few: the check made
    // for every message compares them in place instead of walking the set's
    // nodes.
    std::vector<std::string> few_;
    // Asked for every message that passes a pipe.
    bool any_ = false;
};

} // namespace keldo::cmp
