// Capability "credentials_manager_subject": the extension is handed the host's credentials store.
#pragma once

#include <boost/config.hpp>

#include <memory>

namespace keldo::res
{
class Credentials_manager_subject;
}

namespace keldo::xtn::cap::st::auth
{

class BOOST_SYMBOL_VISIBLE Extension_with_credentials_manager_subject
{
  public:
    virtual ~Extension_with_credentials_manager_subject();

    // An empty pointer is refused with keldo::Invalid_pointer.
    virtual void
    set_credentials_manager_subject(const std::shared_ptr<res::Credentials_manager_subject>& subject) = 0;
};

} // namespace keldo::xtn::cap::st::auth
