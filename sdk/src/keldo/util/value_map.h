// Values of any type by text key behind a reader/writer lock: the settings of
// an engine builder and the like, where each reader knows the type it wants.
#pragma once

#include <boost/thread/lock_types.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <any>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace keldo::util
{

class Value_map
{
  public:
    Value_map() = default;
    Value_map(const Value_map&) = delete;
    Value_map& operator=(const Value_map&) = delete;

    // Inserts only a new key; false, and nothing changes, when the key is present.
    template <typename T> bool add(const std::string& key, T&& value)
    {
        boost::unique_lock<boost::shared_mutex> lock(mutex_);
        return values_.try_emplace(key, std::forward<T>(value)).second;
    }

    // A copy of the value; empty when the key is absent or holds another type
    // than exactly T.
    template <typename T> std::optional<T> get(const std::string& key) const
    {
        boost::shared_lock<boost::shared_mutex> lock(mutex_);
        const auto found = values_.find(key);
        if (found == values_.end())
            return std::nullopt;
        if (const T* value = std::any_cast<T>(&found->second))
            return *value;
        return std::nullopt;
    }

  private:
    mutable boost::shared_mutex mutex_;
    std::unordered_map<std::string, std::any> values_;
};

} // namespace keldo::util
