// Factories of device discoverers, offered by extensions and component
// plugins. The hosts only collect the discoverers and pass them on.
#pragma once

#include <boost/config.hpp>

#include <memory>
#include <vector>

namespace keldo::res
{

class Discoverer;

class BOOST_SYMBOL_VISIBLE Discoverer_factory
{
  public:
    virtual ~Discoverer_factory();

    // The discoverers that the factory offers now, possibly none; exceptions
    // of the implementation reach the caller.
    virtual std::vector<std::shared_ptr<Discoverer>> create_discoverers() = 0;
};

} // namespace keldo::res
