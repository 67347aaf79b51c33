// A bounded first-in first-out queue whose room is shared between the
// sources of its items (the addresses that announced them): one source's
// flood never takes another's room, nor holds back its items. Not locked:
// its owner locks.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace keldo::xtn::qmdnsengine
{

template <typename Item> class Source_shared_queue
{
  public:
    explicit Source_shared_queue(std::size_t capacity) : capacity_(capacity) {}

    // Appends the item of the source. When the queue is full, the oldest
    // item of the source that holds the most gives way, or the source's own
    // oldest when it holds as many; that item is returned.
    std::optional<Item> push(const std::string& source, Item item)
    {
        std::optional<Item> dropped;
        if (size_ >= capacity_ && !by_size_.empty())
        {
            const auto own = shares_.find(source);
            const std::size_t held = own == shares_.end() ? 0 : own->second.items.size();
            const std::string& most = by_size_.rbegin()->first > held ? by_size_.rbegin()->second : source;
            const auto share = shares_.find(most);
            dropped = std::move(share->second.items.front());
            share->second.items.pop_front();
            resized(share, share->second.items.size() + 1);
        }
        auto share = shares_.try_emplace(source).first;
        share->second.items.push_back(std::move(item));
        resized(share, share->second.items.size() - 1);
        return dropped;
    }

    // The sources take turns; each gives its oldest and its newest item in
    // turn, so that an item after a burst of its source is not held back.
    // Empty when there is none.
    std::optional<Item> pop()
    {
        if (shares_.empty())
            return std::nullopt;
        auto share = shares_.upper_bound(last_served_);
        if (share == shares_.end())
            share = shares_.begin();
        last_served_ = share->first;
        auto& items = share->second.items;
        const bool newest = share->second.newest_next;
        share->second.newest_next = !newest;
        Item item = std::move(newest ? items.back() : items.front());
        if (newest)
            items.pop_back();
        else
            items.pop_front();
        resized(share, items.size() + 1);
        return item;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear()
    {
        shares_.clear();
        by_size_.clear();
        size_ = 0;
    }

  private:
    struct Share
    {
        std::deque<Item> items;
        bool newest_next = false;
    };
    using Shares = std::map<std::string, Share>;

    // Keeps the count and the order by size after the share went from was
    // items to its size now; an empty share goes.
    void resized(typename Shares::iterator share, std::size_t was)
    {
        const std::size_t now = share->second.items.size();
        if (was > 0)
            by_size_.erase({was, share->first});
        size_ = size_ + now - was;
        if (now > 0)
            by_size_.insert({now, share->first});
        else
            shares_.erase(share);
    }

    std::size_t capacity_;
    Shares shares_;
    std::set<std::pair<std::size_t, std::string>> by_size_;
    std::string last_served_;
    std::size_t size_ = 0;
};

} // namespace keldo::xtn::qmdnsengine
