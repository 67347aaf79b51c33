// For a component whose start completes on the threads of its blocking
// runnables: once those run, the host asks it whether the start succeeded
// after all, so that a failure there fails the start and the component's
// start-failure handling applies.
#pragma once

#include <boost/config.hpp>

namespace keldo::cmp
{

class BOOST_SYMBOL_VISIBLE Start_confirmation
{
  public:
    virtual ~Start_confirmation() = default;
    // After start returned true and the blocking runnables were started;
    // false (or an exception) stops the component again and fails the start.
    virtual bool confirm_start() = 0;
};

} // namespace keldo::cmp
