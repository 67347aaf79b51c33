// What an extension runnable offers through its capabilities "rpc" and
// "property_container_configuration".
#pragma once

#include "keldo/cmp/property_container_configurator.h"

#include <boost/config.hpp>

#include <string>

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
}

namespace keldo::xtn::cap::run::cap
{

// Answers the RPC requests addressed to its identifier.
class BOOST_SYMBOL_VISIBLE Extension_runnable_with_rpc
{
  public:
    virtual ~Extension_runnable_with_rpc();

    virtual std::string rpc_id() const = 0;
    // Fills the RPC response of the REMOTE_PROCEDURE_CALL message; the
    // caller holds the message's write lock.
    virtual void process_rpc(keldo::pb::controlmessages::v1::MessageBase& message) = 0;
};

// Has a property container whose shared resources the extensions' configurators claim.
class BOOST_SYMBOL_VISIBLE Extension_runnable_with_property_container_configuration
{
  public:
    virtual ~Extension_runnable_with_property_container_configuration();

    // Valid as long as the runnable lives.
    virtual keldo::cmp::Property_container_entry property_container_entry() = 0;
};

} // namespace keldo::xtn::cap::run::cap
