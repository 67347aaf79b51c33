// A device discoverer, offered by a plugin's or an extension's discoverer
// factory: it looks for devices and reports each as a control message holding
// a DISCOVERED_DEVICE event, and may look again at what any discoverer found.
#pragma once

#include "keldo/reader_writer_safe.h"

#include <boost/config.hpp>

#include <functional>
#include <memory>
#include <string>

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
}

namespace keldo::res
{

class BOOST_SYMBOL_VISIBLE Discoverer
{
  public:
    using Device_message = std::shared_ptr<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>;
    // Called once per reported message, from any thread.
    using Collector = std::function<void(const Device_message&)>;

    virtual ~Discoverer();

    // The key under which the service keeps the discoverer: the first of a name wins.
    virtual std::string name() const = 0;
    virtual void discover(const Collector& collector) = 0;
    // A discoverer that has nothing to add to the device does nothing.
    virtual void rediscover(const Device_message& device, const Collector& collector) = 0;
};

} // namespace keldo::res
