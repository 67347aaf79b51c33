// Everything the ONVIF services of one server answer from, built once when
// the server component initialises.
#pragma once

#include "keldo/ext/gsoap/onvif/service/impl/device_binding_service.h"
#include "keldo/ext/gsoap/onvif/service/impl/device_io_binding_service.h"
#include "keldo/ext/gsoap/onvif/service/impl/media_binding_service.h"
#include "keldo/ext/gsoap/onvif/service/impl/ptz_binding_service.h"

#include <string>

namespace keldo::ext::gsoap::onvif::server
{

struct Onvif_server_configuration
{
    service::impl::Device_service_configuration device;
    std::string events_address;
    service::impl::Media_service_configuration media;
    // Shares the profiles record of the media part.
    service::impl::Ptz_service_configuration ptz;
    service::impl::Device_io_service_configuration device_io;
};

} // namespace keldo::ext::gsoap::onvif::server
