// The factory default credentials that components start from: a build
// setting (the KELDO_DEFAULT_* CMake cache variables), never a literal in a
// plugin. Callers use them only as initial property values and never log them.
#pragma once

#include <string>

namespace keldo::auth
{

struct Default_credentials
{
    std::string user;
    std::string password;
};

// The defaults of a named use:
// - "device": user and password of device components (cameras and the like);
// - "socketio": the Socket.IO channel, as the password (no user);
// - "database": user and password of the legacy database.
// Another name throws std::invalid_argument naming it.
const Default_credentials& default_credentials(const std::string& use);

} // namespace keldo::auth
