#include "docker_requests.h"

#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/util/json_text.h"
#include "keldo/util/json_tree.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace keldo::xtn::docker
{

namespace http = boost::beast::http;

namespace
{

const std::string api = "/v1.40";

// Whether the listed names hold the container's name, as the Engine writes
// it: with one leading "/".
bool names_hold(const nlohmann::json& names, const std::string& wanted)
{
    if (!names.is_array())
        return false;
    for (const auto& name : names)
        if (name.is_string() && name.get_ref<const std::string&>() == wanted)
            return true;
    return false;
}

std::shared_ptr<boost::property_tree::ptree> parse_tree(const std::string& body, bool& parsed)
{
    auto tree = std::make_shared<boost::property_tree::ptree>();
    parsed = false;
    // The tree reader recurses once per level: an answer nested deeper than
    // any Engine writes is no answer, before it can use up the stack.
    try
    {
        *tree = util::read_json_tree(body, "the Engine's answer");
        parsed = true;
    }
    catch (const std::exception&)
    {
        tree->clear();
    }
    return tree;
}

} // namespace

std::string container_creation_body(const std::string& settings, const std::string& image,
                                    const std::vector<cmp::Key_value>& mounts,
                                    const std::vector<cmp::Key_value>& envs,
                                    const std::vector<cmp::Key_value>& ports)
{
    // The property is a client's text: the dump below recurses once per level.
    auto body = util::read_json_value(settings);
    body["Image"] = image;
    for (const auto& mount : mounts)
        body["HostConfig"]["Binds"].push_back(mount.key + ":" + mount.value);
    for (const auto& env : envs)
        body["Env"].push_back(env.key + "=" + env.value);
    for (const auto& port : ports)
    {
        for (const char* protocol : {"/tcp", "/udp"})
        {
            const std::string exposed = port.value + protocol;
            body["ExposedPorts"][exposed] = nlohmann::json::object();
            body["HostConfig"]["PortBindings"][exposed].push_back({{"HostPort", port.key}});
        }
    }
    return body.dump();
}

Docker_response make_docker_response()
{
    return Docker_response(http::status::ok, 11);
}

int docker_request(Docker_response& response, Http_connection& connection, const std::string& target,
                   const std::string& body, http::verb method)
{
    try
    {
        Http_connection::Request request;
        if (body.empty())
            connection.make_request(request, target, method);
        else
            connection.make_request(request, target, method, "application/json", body);
        connection.connect();
        response = connection.send(request);
        connection.shutdown();
        return static_cast<int>(response.result_int());
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
        return -1;
    }
}

int docker_get(Docker_response& response, Http_connection& connection, const std::string& target)
{
    return docker_request(response, connection, target, std::string(), http::verb::get);
}

int list_images(Docker_response& response, Http_connection& connection)
{
    return docker_get(response, connection, api + "/images/json");
}

int create_container(Docker_response& response, Http_connection& connection, const std::string& json,
                     const std::string& name)
{
    std::string target = api + "/containers/create";
    if (!name.empty())
        target += "?name=" + name;
    return docker_request(response, connection, target, json, http::verb::post);
}

int start_container(Docker_response& response, Http_connection& connection, const std::string& id)
{
    return docker_request(response, connection, api + "/containers/" + id + "/start", {}, http::verb::post);
}

int stop_container(Docker_response& response, Http_connection& connection, const std::string& id)
{
    return docker_request(response, connection, api + "/containers/" + id + "/stop", {}, http::verb::post);
}

int wait_container(Docker_response& response, Http_connection& connection, const std::string& id)
{
    return docker_request(response, connection, api + "/containers/" + id + "/wait", {}, http::verb::post);
}

int remove_container(Docker_response& response, Http_connection& connection, const std::string& id)
{
    return docker_request(response, connection, api + "/containers/" + id, {}, http::verb::delete_);
}

std::optional<std::string> container_id_named(const std::string& listing, const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    const std::string wanted = name.front() == '/' ? name : "/" + name;
    try
    {
        // A copy of the parsed listing recurses once per level.
        const auto parsed = util::read_json_value(listing);
        if (parsed.is_null())
            return std::nullopt;
        // Another kind of value throws the library's type error (before any copy).
        if (!parsed.is_array())
            static_cast<void>(parsed.get<nlohmann::json::array_t>());
        for (const auto& entry : parsed)
        {
            if (!entry.is_object())
                continue;
            const auto names = entry.find("Names");
            const auto id = entry.find("Id");
            if (names == entry.end() || id == entry.end() || !id->is_string())
                continue;
            if (names_hold(*names, wanted))
                return id->get<std::string>();
        }
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("find_container_id: Error parsing json: %s", e.what()));
    }
    return std::nullopt;
}

std::optional<std::string> find_container_id(Http_connection& connection, const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    auto response = make_docker_response();
    if (docker_get(response, connection, api + "/containers/json?all=true&name=" + name) != 200)
        return std::nullopt;
    return container_id_named(response.body(), name);
}

std::optional<Docker_response> stop_and_remove_container(Http_connection& connection, const std::string& id)
{
    using Step = int (*)(Docker_response&, Http_connection&, const std::string&);
    for (const Step step : {Step(&stop_container), Step(&wait_container), Step(&remove_container)})
    {
        auto response = make_docker_response();
        if (step(response, connection, id) > 304)
            return response;
    }
    return std::nullopt;
}

std::string error_message_of(const Docker_response& response)
{
    try
    {
        const auto parsed = util::read_json_value(response.body());
        return parsed.at("message").get<std::string>();
    }
    catch (const util::Json_refused& e)
    {
        return format("Error parsing json: %s", e.what()).str();
    }
    catch (const std::exception&)
    {
        return "failed to parse error message";
    }
}

std::shared_ptr<boost::property_tree::ptree> parse_create_answer(const std::string& body)
{
    bool parsed = false;
    return parse_tree(body, parsed);
}

std::optional<std::string> container_id_of(const boost::property_tree::ptree& answer)
{
    if (const auto id = answer.get_child_optional("Id"))
        return id->data();
    return std::nullopt;
}

std::vector<std::string> warnings_of(const boost::property_tree::ptree& answer)
{
    std::vector<std::string> warnings;
    if (const auto list = answer.get_child_optional("Warnings"))
        for (const auto& warning : *list)
            warnings.push_back(warning.second.data());
    return warnings;
}

Image_list::Image_list(const Docker_response& response) : Image_list(response.body()) {}

Image_list::Image_list(const std::string& body) : tree_(parse_tree(body, parsed_)) {}

std::size_t Image_list::size()
{
    if (size_ < 0)
    {
        // The tree's children form a list: walked once here, so that reading
        // every entry in turn costs one step each, not one walk each.
        entries_.reserve(tree_->size());
        for (const auto& child : *tree_)
            entries_.push_back(&child.second);
        size_ = static_cast<long long>(entries_.size());
    }
    return static_cast<std::size_t>(size_);
}

std::optional<std::reference_wrapper<const boost::property_tree::ptree>> Image_list::at(std::size_t index)
{
    if (index >= size())
        return std::nullopt;
    return std::cref(*entries_[index]);
}

std::vector<std::string> repo_tags_of(const boost::property_tree::ptree& entry)
{
    std::vector<std::string> tags;
    for (const auto& tag : entry.get_child("RepoTags"))
        tags.push_back(tag.second.data());
    return tags;
}

} // namespace keldo::xtn::docker
