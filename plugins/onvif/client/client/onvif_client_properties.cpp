#include "onvif_client_properties.h"

namespace keldo::cmp::plg::onvif::client::client
{

const std::string& onvif_client_type_name()
{
    static const std::string name = "keldo::cmp::plg::onvif::client::Onvif_client";
    return name;
}

} // namespace keldo::cmp::plg::onvif::client::client
