// The HTTP/1.0 building blocks of the MJPEG server under the names it uses:
// the request scanner, the decoding of a request URI into a path and the
// responses are the SDK's small-server pieces.
#pragma once

#include "keldo/http/server/request.h"
#include "keldo/http/server/response.h"

namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver {

using header_field = keldo::http::Header_field;
using http_request = keldo::http::server::Request;
using http_response = keldo::http::server::Response;

using keldo::http::server::decode_uri;
using keldo::http::server::standard_body;
using keldo::http::server::status_line;

class request_scanner : public keldo::http::server::Request_scanner
{
public:
    using result = Result;
};

} // namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver
