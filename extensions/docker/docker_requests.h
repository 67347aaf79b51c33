// The Docker Engine requests of API v1.40 over plain HTTP, one exchange per
// request on the caller's connection, and the readers of the Engine's answers.
#pragma once

#include "keldo/cmp/property_value.h"
#include "keldo/http/client/http_connection.h"

#include <boost/beast/http/verb.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::docker
{

using Http_connection = keldo::http::client::Http_connection;
using Docker_response = Http_connection::Response;

// The creation body: the settings JSON (a client's text, read through the
// bounded reader) with "Image", "HostConfig"."Binds", "Env", "ExposedPorts"
// and "HostConfig"."PortBindings" filled from the entries, written compactly.
// Settings nested deeper than util::json_max_depth throw util::Json_refused;
// settings that are no JSON, or members of other kinds, throw the JSON
// library's exceptions.
std::string container_creation_body(const std::string& settings, const std::string& image,
                                    const std::vector<cmp::Key_value>& mounts,
                                    const std::vector<cmp::Key_value>& envs,
                                    const std::vector<cmp::Key_value>& ports);

// A fresh response record: HTTP/1.1, status 200, empty body.
Docker_response make_docker_response();

// Sends one request (a non-empty body as "application/json") and leaves the
// Engine's answer in the response; returns its status. Every failure of the
// exchange, a time-out among them, is written to standard output and gives -1.
int docker_request(Docker_response& response, Http_connection& connection, const std::string& target,
                   const std::string& body, boost::beast::http::verb method);
int docker_get(Docker_response& response, Http_connection& connection, const std::string& target);

int list_images(Docker_response& response, Http_connection& connection);
// Without a name: no "?name=" query.
int create_container(Docker_response& response, Http_connection& connection, const std::string& json,
                     const std::string& name);
int start_container(Docker_response& response, Http_connection& connection, const std::string& id);
int stop_container(Docker_response& response, Http_connection& connection, const std::string& id);
int wait_container(Docker_response& response, Http_connection& connection, const std::string& id);
int remove_container(Docker_response& response, Http_connection& connection, const std::string& id);

// The "Id" of the listed container whose "Names" hold the name exactly (with
// one leading "/" added unless it begins with one): the Engine lists every
// container whatever the name parameter says. An empty name, a status other
// than 200 or no such entry give none; an answer that is not a JSON array is
// logged at Error ("find_container_id: Error parsing json: %s").
std::optional<std::string> find_container_id(Http_connection& connection, const std::string& name);
// The same scan over a listing's body.
std::optional<std::string> container_id_named(const std::string& listing, const std::string& name);

// Stop, wait and remove; the response of the first step that answered above
// 304, or none when every step passed (a request without answer, -1, passes).
std::optional<Docker_response> stop_and_remove_container(Http_connection& connection, const std::string& id);

// The answer's "message", else "failed to parse error message".
std::string error_message_of(const Docker_response& response);

// The create answer as a tree; empty when the body is no JSON or nested
// deeper than util::json_max_depth.
std::shared_ptr<boost::property_tree::ptree> parse_create_answer(const std::string& body);
std::optional<std::string> container_id_of(const boost::property_tree::ptree& answer);
std::vector<std::string> warnings_of(const boost::property_tree::ptree& answer);

// A parsed images listing; a body that is no JSON (or nested deeper than
// util::json_max_depth) is an empty listing.
class Image_list
{
  public:
    explicit Image_list(const Docker_response& response);
    explicit Image_list(const std::string& body);

    bool parsed() const { return parsed_; }
    // The number of top-level entries, counted on first use.
    std::size_t size();
    // The entry in the listing (no copy), none past the end.
    std::optional<std::reference_wrapper<const boost::property_tree::ptree>> at(std::size_t index);

  private:
    std::shared_ptr<boost::property_tree::ptree> tree_;
    bool parsed_ = false;
    long long size_ = -1;
    std::vector<const boost::property_tree::ptree*> entries_;
};

// The texts of the entry's "RepoTags"; an entry without them throws
// boost::property_tree::ptree_bad_path.
std::vector<std::string> repo_tags_of(const boost::property_tree::ptree& entry);

} // namespace keldo::xtn::docker
