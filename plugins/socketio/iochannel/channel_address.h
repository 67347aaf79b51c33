// The server and the channel of a channel address such as
// "http://localhost:3105/loopback".
#pragma once

#include "keldo/util/uri_parser.h"

#include <string>

namespace keldo::cmp::plg::socketio::iochannel
{

struct Channel_address
{
    std::string server;
    std::string channel;
};

// The path's text after its first character is the channel; the server is
// the address cut at the path's last occurrence (query and fragment go).
inline Channel_address split_channel_url(const std::string& channel_url)
{
    const std::string path = util::Uri_parser(channel_url).path();
    Channel_address address{channel_url, path.empty() ? std::string() : path.substr(1)};
    if (!path.empty())
    {
        const auto at = channel_url.rfind(path);
        if (at != std::string::npos)
            address.server = channel_url.substr(0, at);
    }
    return address;
}

} // namespace keldo::cmp::plg::socketio::iochannel
