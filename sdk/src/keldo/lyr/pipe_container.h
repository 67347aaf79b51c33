// The in-process pipes that one node or module offers, reachable by pipe
// name, and the joining of two containers by the names of their pipes.
#pragma once

#include "keldo/contracts/shared_pipe.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace keldo::lyr
{

class Pipe_container
{
  public:
    // The link tag that asks for both directions.
    static constexpr std::int32_t both_directions = 2;

    struct Entry
    {
        std::shared_ptr<contracts::Pipe> pipe;
        // Given when the pipe was added; both_directions joins it both ways.
        std::int32_t tag = 0;
    };
    using Pipes = std::unordered_multimap<std::string, Entry>;
    using Names = std::set<std::string>;

    explicit Pipe_container(std::string name) : name_(std::move(name)), pipes_(8)
    {
        pipes_.max_load_factor(1.0f);
    }
    virtual ~Pipe_container() = default;
    Pipe_container(const Pipe_container&) = delete;
    Pipe_container& operator=(const Pipe_container&) = delete;

    // Wraps the implementation in a Shared_pipe under the implementation's
    // name; a name already present is added beside the earlier pipe.
    template <typename Message>
    std::shared_ptr<contracts::Pipe>
    add_shared_pipe(std::shared_ptr<contracts::Pipe_implementation<Message>> pipe, std::int32_t tag = 0)
    {
        const std::string pipe_name = pipe ? pipe->name() : std::string();
        auto shared = std::make_shared<contracts::Shared_pipe<Message>>(std::move(pipe));
        pipes_.emplace(pipe_name, Entry{shared, tag});
        return shared;
    }

    const std::string& name() const { return name_; }
    const Pipes& pipes() const { return pipes_; }
    std::pair<Pipes::const_iterator, Pipes::const_iterator> find(const std::string& pipe_name) const
    {
        return pipes_.equal_range(pipe_name);
    }

    // Connects every pipe of this container with every pipe of the same name
    // in the other: both ways when the requested tag or either entry's tag is
    // both_directions; otherwise the other's pipe takes this one as source
    // when the requested tag equals this entry's, and the reverse when not.
    // The connections carry the labels. Gives the names of this container's
    // pipes of which a connection came about; pipes of two message kinds
    // never connect.
    Names connect_common_pipes(const contracts::Tag_set& labels, const Pipe_container& other,
                               std::int32_t tag = both_directions) const
    {
        return walk(true, labels, other, tag);
    }

    // The same walk undoing the connections that carry one of the labels (all
    // of a matched pipe's connections for an empty set); gives the names of
    // which something was undone.
    Names disconnect_common_pipes(const contracts::Tag_set& labels, const Pipe_container& other,
                                  std::int32_t tag = both_directions) const
    {
        return walk(false, labels, other, tag);
    }

  private:
    Names walk(bool connect, const contracts::Tag_set& labels, const Pipe_container& other,
               std::int32_t tag) const
    {
        Names joined;
        for (const auto& [name, mine] : pipes_)
        {
            const auto range = other.find(name);
            for (auto match = range.first; match != range.second; ++match)
            {
                const Entry& theirs = match->second;
                const bool both =
                    tag == both_directions || mine.tag == both_directions || theirs.tag == both_directions;
                const bool forward = both || tag != mine.tag;
                const bool reverse = both || tag == mine.tag;
                if (forward && join(connect, *mine.pipe, theirs.pipe, labels))
                    joined.insert(name);
                if (reverse && join(connect, *theirs.pipe, mine.pipe, labels))
                    joined.insert(name);
            }
        }
        return joined;
    }

    static bool join(bool connect, contracts::Pipe& pipe, const std::shared_ptr<contracts::Pipe>& source,
                     const contracts::Tag_set& labels)
    {
        if (!connect)
            return pipe.disconnect(labels) != 0;
        try
        {
            return pipe.connect(source, labels);
        }
        catch (const Bad_down_cast&)
        {
            // A pipe of another message kind.
            return false;
        }
    }

    std::string name_;
    Pipes pipes_;
};

} // namespace keldo::lyr
