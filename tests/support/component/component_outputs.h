// Records what a component emits on each of its output pipes, with the
// sender id, from whatever thread emits it.
#pragma once

#include "keldo/cmp/component.h"

#include <boost/signals2/connection.hpp>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

class Component_outputs
{
  public:
    struct Emitted
    {
        std::string pipe;
        cmp::Component::Input_message message;
        std::string source_id;
    };

    // Connects to every output pipe of the component's description.
    explicit Component_outputs(cmp::Component& component)
    {
        for (const auto& pipe : component.get_component_info().output_pipes())
        {
            const std::string key = pipe.first;
            connections_.emplace_back(component.connect_output(
                key,
                [this, key](const cmp::Component::Input_message& message, const std::string& source_id)
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    emitted_.push_back({key, message, source_id});
                }));
        }
    }

    std::vector<Emitted> all() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return emitted_;
    }
    std::size_t count() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return emitted_.size();
    }
    // The messages of one pipe, in order.
    std::vector<cmp::Component::Input_message> on(const std::string& pipe) const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<cmp::Component::Input_message> result;
        for (const auto& e : emitted_)
            if (e.pipe == pipe)
                result.push_back(e.message);
        return result;
    }
    // What was emitted since the last take or clear, which is let go here.
    std::vector<Emitted> take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(emitted_, {});
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        emitted_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Emitted> emitted_;
    std::vector<boost::signals2::scoped_connection> connections_;
};

} // namespace keldo::test
