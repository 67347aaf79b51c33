// Capability "runnable_factory": runnables that an extension contributes to
// the host, each offering capabilities of its own ("rpc", categories).
#pragma once

#include "keldo/run/runnable.h"
#include "keldo/xtn/capability_owner.h"

#include <boost/config.hpp>

#include <cstdint>
#include <memory>

namespace keldo::xtn::cap::run
{

class BOOST_SYMBOL_VISIBLE Extension_runnable : public keldo::run::Runnable, public Capability_owner
{
};

class BOOST_SYMBOL_VISIBLE Extension_runnable_factory
{
  public:
    virtual ~Extension_runnable_factory();

    // A new runnable for an index below count(), or empty.
    virtual std::shared_ptr<Extension_runnable> create(std::uint32_t index) = 0;
    virtual std::uint32_t count() const = 0;
};

class BOOST_SYMBOL_VISIBLE Extension_with_runnable_factory
{
  public:
    virtual ~Extension_with_runnable_factory();

    // Empty when the extension has none.
    virtual std::shared_ptr<Extension_runnable_factory> runnable_factory() = 0;
};

} // namespace keldo::xtn::cap::run
