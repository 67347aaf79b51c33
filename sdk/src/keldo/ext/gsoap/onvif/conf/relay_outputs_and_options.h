// The relay outputs of an ONVIF server and their options: one object shared
// by the device and the device IO services.
#pragma once

#include "keldo/ext/gsoap/onvif/data/tmd/device_io.h"
#include "keldo/ext/gsoap/onvif/data/tt/device.h"

#include <map>
#include <memory>
#include <string>

namespace keldo::ext::gsoap::onvif::conf
{

struct Relay_outputs_and_options
{
    std::map<std::string, std::shared_ptr<data::tt::Relay_output>> relay_outputs;
    std::map<std::string, std::shared_ptr<data::tmd::Relay_output_options>> relay_output_options;
};

} // namespace keldo::ext::gsoap::onvif::conf
