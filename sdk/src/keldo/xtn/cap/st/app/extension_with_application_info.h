// Capability "application_info": the extension is handed the host's application info.
#pragma once

#include <boost/config.hpp>

#include <memory>

namespace keldo::util::app
{
class Application_info;
}

namespace keldo::xtn::cap::st::app
{

class BOOST_SYMBOL_VISIBLE Extension_with_application_info
{
  public:
    virtual ~Extension_with_application_info();

    // An empty pointer is refused with keldo::Invalid_pointer.
    virtual void set_application_info(const std::shared_ptr<util::app::Application_info>& info) = 0;
};

} // namespace keldo::xtn::cap::st::app
