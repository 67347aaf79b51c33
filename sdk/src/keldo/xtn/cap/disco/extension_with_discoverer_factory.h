// Capability "discoverer_factory": the extension offers device discoverers.
#pragma once

#include <boost/config.hpp>

#include <memory>

namespace keldo::res
{
class Discoverer_factory;
}

namespace keldo::xtn::cap::disco
{

class BOOST_SYMBOL_VISIBLE Extension_with_discoverer_factory
{
  public:
    virtual ~Extension_with_discoverer_factory();

    // Empty when the extension has none.
    virtual std::shared_ptr<res::Discoverer_factory> discoverer_factory() = 0;
};

} // namespace keldo::xtn::cap::disco
