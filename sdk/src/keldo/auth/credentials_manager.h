// The process's store of the credentials that devices are reached with. The
// host keeps one, behind its subject, for every library of the process.
#pragma once

namespace keldo::auth
{

class Credentials_manager
{
};

} // namespace keldo::auth
