// The in-process pipes that one node or module offers, reachable by pipe name.
#pragma once

#include "keldo/contracts/shared_pipe.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace keldo::lyr
{

class Pipe_container
{
  public:
    using Pipes = std::unordered_multimap<std::string, std::shared_ptr<contracts::Pipe>>;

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
    add_shared_pipe(std::shared_ptr<contracts::Pipe_implementation<Message>> pipe)
    {
        const std::string pipe_name = pipe ? pipe->name() : std::string();
        auto shared = std::make_shared<contracts::Shared_pipe<Message>>(std::move(pipe));
        pipes_.emplace(pipe_name, shared);
        return shared;
    }

    const std::string& name() const { return name_; }
    const Pipes& pipes() const { return pipes_; }
    std::pair<Pipes::const_iterator, Pipes::const_iterator> find(const std::string& pipe_name) const
    {
        return pipes_.equal_range(pipe_name);
    }

  private:
    std::string name_;
    Pipes pipes_;
};

} // namespace keldo::lyr
