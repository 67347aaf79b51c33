#include "obscape_requests.h"

#include <boost/beast/http/verb.hpp>

namespace keldo::xtn::obscape
{

const std::string& api_path()
{
    static const std::string path = "/portal/api/v2/api";
    return path;
}

Obscape_response make_obscape_response()
{
    return Obscape_response(boost::beast::http::status::ok, 11);
}

std::string percent_encode(const std::string& value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~')
            encoded += c;
        else
        {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0f];
        }
    }
    return encoded;
}

std::string stations_target(const std::string& username, const std::string& key)
{
    return api_path() + "?username=" + percent_encode(username) + "&key=" + percent_encode(key);
}

std::string station_data_target(const std::string& username, const std::string& key,
                                const std::string& station)
{
    return stations_target(username, key) + "&station=" + percent_encode(station);
}

std::string image_target(const std::string& username, const std::string& key, const std::string& station,
                         const std::string& image_time)
{
    return station_data_target(username, key, station) + "&image=" + percent_encode(image_time);
}

int http_get(Obscape_response& response, Http_connection& connection, const std::string& target)
{
    Http_connection::Request request;
    connection.make_request(request, target, boost::beast::http::verb::get);
    connection.connect();
    response = connection.send(request);
    connection.shutdown();
    return static_cast<int>(response.result_int());
}

int get_stations(Obscape_response& response, Http_connection& connection, const std::string& username,
                 const std::string& key)
{
    return http_get(response, connection, stations_target(username, key));
}

int get_station_data(Obscape_response& response, Http_connection& connection, const std::string& username,
                     const std::string& key, const std::string& station)
{
    return http_get(response, connection, station_data_target(username, key, station));
}

int get_image(Obscape_response& response, Http_connection& connection, const std::string& username,
              const std::string& key, const std::string& station, const std::string& image_time)
{
    return http_get(response, connection, image_target(username, key, station, image_time));
}

} // namespace keldo::xtn::obscape
