// Something that offers named capabilities: an extension or an extension's runnable.
#pragma once

#include <boost/config.hpp>

#include <set>
#include <string>

namespace keldo::xtn
{

class BOOST_SYMBOL_VISIBLE Capability_owner
{
  public:
    virtual ~Capability_owner();

    // True when the owner offers exactly this name (letter case matters).
    bool has_capability(const std::string& name) const { return capabilities_.count(name) != 0; }
    // The names in byte-wise order.
    const std::set<std::string>& capabilities() const { return capabilities_; }

  protected:
    // For the concrete class's constructor; a name added twice throws
    // keldo::cntr::Map_insertion_failure.
    void add_capability(const std::string& name);

  private:
    std::set<std::string> capabilities_;
};

} // namespace keldo::xtn
