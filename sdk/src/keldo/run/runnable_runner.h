// Runners: objects that keep something running for as long as they exist.
#pragma once

#include <memory>
#include <vector>

namespace keldo::run
{

// Destroying a runner stops what it runs.
class Runnable_runner
{
  public:
    virtual ~Runnable_runner() = default;
};

// An ordered list of runners that destroys them from the last to the first,
// so that what was started last is stopped first.
class Runnable_runner_list
{
  public:
    Runnable_runner_list() = default;
    Runnable_runner_list(Runnable_runner_list&& other) noexcept = default;
    // Clears this list (last to first), then takes over the other's runners.
    Runnable_runner_list& operator=(Runnable_runner_list&& other) noexcept;
    ~Runnable_runner_list();

    // A null runner throws keldo::Invalid_pointer.
    void push_back(std::unique_ptr<Runnable_runner> runner);
    void clear() noexcept;

    std::size_t size() const { return runners_.size(); }
    bool empty() const { return runners_.empty(); }

  private:
    std::vector<std::unique_ptr<Runnable_runner>> runners_;
};

} // namespace keldo::run
