// The icon that both ONVIF client components show.
#pragma once

namespace keldo::cmp::plg::onvif::client
{

inline constexpr const char* onvif_client_icon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"37.3333\" height=\"33.9394\" "
    "viewBox=\"0 0 37.3333 33.9394\"><title>onvif_client</title><rect x=\"2\" y=\"6\" width=\"24\" "
    "height=\"18\" rx=\"3\" fill=\"none\" stroke=\"black\" stroke-width=\"2\"/><circle cx=\"14\" cy=\"15\" "
    "r=\"5\" fill=\"none\" stroke=\"black\" stroke-width=\"2\"/><path d=\"M26 11 L35 6 L35 24 L26 19 Z\"/>"
    "<path d=\"M10 28 L18 28 L14 33 Z\"/></svg>";

} // namespace keldo::cmp::plg::onvif::client
