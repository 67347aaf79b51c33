// Where an extension keeps the credentials store the host handed it: a weak
// reference only, so the store goes when the host lets it go. Until the host
// sets one (or after its store is gone), the process's own subject is used.
#pragma once

#include <memory>

namespace keldo::res
{
class Credentials_manager_subject;
}

namespace keldo::xtn
{

// A null subject throws keldo::Invalid_pointer and keeps the one held.
void set_credentials_manager_subject(const std::shared_ptr<res::Credentials_manager_subject>& subject);

// The host's subject while it lives, else res::Credentials_manager_subject::instance()
// (an empty store of the process's own until someone fills it), which is then
// kept for the next caller.
std::shared_ptr<res::Credentials_manager_subject> credentials_manager_subject_instance();

} // namespace keldo::xtn
