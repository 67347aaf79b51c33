// Node identifiers from one atomic counter, each of which can be tied to one
// key (such as a component name with a pipe name) in both directions.
#pragma once

#include "keldo/bijection.h"
#include "keldo/util/bus/delivery.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace keldo::util::bus
{

template <typename Key, typename Key_hash = std::hash<Key>> class Key_node_id_provider
{
  public:
    using key_type = Key;

    // An identifier that no key has yet.
    Node_id next() { return next_.fetch_add(1); }

    // Ties key and identifier; a key already tied throws
    // keldo::First_already_present, an identifier already tied
    // keldo::Second_already_present.
    void insert(const Key& key, Node_id id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ids_.insert(key, id);
    }

    // The key's identifier; an unknown key is tied to the next identifier.
    // Senders call this from any thread, so look-up and insertion are one
    // step under the lock.
    Node_id id(const Key& key)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const Node_id* found = ids_.find_second(key))
            return *found;
        const Node_id id = next();
        ids_.insert(key, id);
        return id;
    }

    // An identifier without key throws std::out_of_range.
    Key key(Node_id id) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_.first(id);
    }

  private:
    std::atomic<Node_id> next_{0};
    mutable std::mutex mutex_;
    Bijection<Key, Node_id, Key_hash> ids_;
};

} // namespace keldo::util::bus
