// The ONVIF Client's type name and the encoder properties it shares with its
// discoverer.
#pragma once

#include "keldo/cmp/plg/onvif/client/encoder_property_set.h"

#include <string>

namespace keldo::cmp::plg::onvif::client::client
{

// "keldo::cmp::plg::onvif::client::Onvif_client"
const std::string& onvif_client_type_name();

} // namespace keldo::cmp::plg::onvif::client::client
