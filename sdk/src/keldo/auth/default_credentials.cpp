#include "keldo/auth/default_credentials.h"

#include "keldo/default_credentials_values.h"

#include <stdexcept>

namespace keldo::auth
{

const Default_credentials& default_credentials(const std::string& use)
{
    static const Default_credentials device{KELDO_DEFAULT_DEVICE_USER, KELDO_DEFAULT_DEVICE_PASSWORD};
    static const Default_credentials socketio{std::string(), KELDO_DEFAULT_SOCKETIO_CHANNEL};
    static const Default_credentials database{KELDO_DEFAULT_DATABASE_USER, KELDO_DEFAULT_DATABASE_PASSWORD};
    if (use == "device")
        return device;
    if (use == "socketio")
        return socketio;
    if (use == "database")
        return database;
    throw std::invalid_argument("There are no default credentials for the use '" + use + "'.");
}

} // namespace keldo::auth
