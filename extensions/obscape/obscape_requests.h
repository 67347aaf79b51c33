// The camera-station requests: one GET of the service's API path per call,
// on a connection the caller made for it; the status is returned and the
// body left in the caller's response. Failures of the exchange throw.
#pragma once

#include "keldo/http/client/http_connection.h"

#include <string>

namespace keldo::xtn::obscape
{

using Http_connection = keldo::http::client::Http_connection;
using Obscape_response = Http_connection::Response;

// "/portal/api/v2/api"
const std::string& api_path();

// A fresh response: HTTP/1.1, status 200, empty body.
Obscape_response make_obscape_response();

// RFC 3986 percent-encoding of a query value: letters, digits and "-._~"
// stay, every other byte becomes "%XX", so that a value cannot add
// parameters to the query.
std::string percent_encode(const std::string& value);

// The targets of the three requests (values percent-encoded).
std::string stations_target(const std::string& username, const std::string& key);
std::string station_data_target(const std::string& username, const std::string& key,
                                const std::string& station);
std::string image_target(const std::string& username, const std::string& key, const std::string& station,
                         const std::string& image_time);

int http_get(Obscape_response& response, Http_connection& connection, const std::string& target);
int get_stations(Obscape_response& response, Http_connection& connection, const std::string& username,
                 const std::string& key);
int get_station_data(Obscape_response& response, Http_connection& connection, const std::string& username,
                     const std::string& key, const std::string& station);
int get_image(Obscape_response& response, Http_connection& connection, const std::string& username,
              const std::string& key, const std::string& station, const std::string& image_time);

} // namespace keldo::xtn::obscape
