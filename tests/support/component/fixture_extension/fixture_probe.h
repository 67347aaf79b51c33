// What the fixture extension shows the tests that load it.
#pragma once

#include <boost/config.hpp>
#include <boost/property_tree/ptree.hpp>

namespace keldo::test
{

class BOOST_SYMBOL_VISIBLE Fixture_probe
{
  public:
    virtual ~Fixture_probe() = default;

    // The settings tree the host handed over.
    virtual boost::property_tree::ptree received_settings() const = 0;
    virtual bool singletons_received() const = 0;
};

} // namespace keldo::test
