// Capability "recording_manager": the extension is handed the host's recording manager.
#pragma once

#include <boost/config.hpp>

#include <memory>

namespace keldo::util::rec
{
class Recording_manager;
}

namespace keldo::xtn::cap::st::rec
{

class BOOST_SYMBOL_VISIBLE Extension_with_recording_manager
{
  public:
    virtual ~Extension_with_recording_manager();

    // An empty pointer is refused with keldo::Invalid_pointer.
    virtual void set_recording_manager(const std::shared_ptr<util::rec::Recording_manager>& manager) = 0;
};

} // namespace keldo::xtn::cap::st::rec
