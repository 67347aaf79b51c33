// The interface between a host program and an extension library: the
// extension object, the host singletons it shares, and the two entry points.
#pragma once

#include "keldo/xtn/capability_owner.h"

#include <boost/config.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace keldo
{
class Singleton_registry;
namespace log
{
class Logger;
}
namespace ext::bst::asio
{
class Io_service_context;
}
} // namespace keldo

namespace keldo::xtn
{

// What get_version of an extension library of this interface returns.
constexpr std::uint32_t extension_interface_version = 1;

// The host singletons that an extension shares.
struct Extension_singletons
{
    // Obtains the registry, the logger and the thread pool (creating those that
    // do not exist; an empty result throws keldo::Invalid_pointer) and logs at
    // Debug each one that this record alone holds, that is, just created.
    Extension_singletons();

    std::shared_ptr<Singleton_registry> registry;
    std::shared_ptr<log::Logger> logger;
    std::shared_ptr<ext::bst::asio::Io_service_context> thread_pool;
};

// The base of every extension. The host calls create_extension, then
// set_singletons and set_settings once each, then anything else, and last the
// destructor.
class BOOST_SYMBOL_VISIBLE Extension : public Capability_owner
{
  public:
    virtual void set_singletons(const Extension_singletons& singletons) = 0;
    // The qualified class name, e.g. "keldo::xtn::batch::Batch_extension".
    virtual std::string name() const = 0;
    // The whole "extension_settings.json" of the folder the library came from;
    // the extension copies what it keeps.
    virtual void set_settings(const boost::property_tree::ptree& settings) = 0;
};

// For an extension's set_singletons: makes the record's registry the live one
// (Singleton_registry::set_instance), then refuses a record with an empty
// member (keldo::Invalid_pointer). There is one SDK per process, so the module's
// singleton accessors already reach the host's objects; the extension keeps
// no strong reference of its own, which would outlive the host's release.
void adopt_singletons(const Extension_singletons& singletons);

} // namespace keldo::xtn
