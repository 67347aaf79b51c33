// Arbitrary bytes as the answers of the outside services: a Docker Engine's
// containers and images listings and create answer, a camera station's data
// as a poll scans it (newest entry, sensors), and a client's
// "docker_settings_json" property as the Docker Block writes its create body
// from it. The readers give their empty results or throw the bounded reader's
// or the JSON or property-tree library's exceptions, and never crash. The
// first byte picks the reader. A station body that is taken as a document is
// nested no deeper than the bounded reader's depth, since the readers after it
// recurse once per level: a deeper one aborts.
#include "docker_requests.h"
#include "obscape_service.h"
#include "obscape_station_data.h"

#include "keldo/util/json_depth.h"

#include <boost/log/core.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Neither the readers nor this harness keep anything from a run: without
// ASan's quarantine the target stays flat over 500,000 runs. The quarantine
// (256 MB by default) and the memory of every size class that its freed
// blocks come from grew the process by about a kilobyte a run here, since
// the runs free blocks of every size up to the 64 KB inputs, until a long run
// met the fuzzing's memory limit. A smaller one still catches a use after
// free within the next thousands of allocations.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=8";
}

namespace
{

// The nesting of the value (a scalar is 0, an empty array 1), walked without
// recursion so that a deep value is measured rather than crashing here.
std::size_t depth_of(const nlohmann::json& value)
{
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> open{{&value, 0}};
    while (!open.empty())
    {
        const auto [at, depth] = open.back();
        open.pop_back();
        if (!at->is_structured())
            continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& inner : *at)
            open.emplace_back(&inner, depth + 1);
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool silenced = []
    {
        boost::log::core::get()->set_logging_enabled(false);
        return true;
    }();
    (void)silenced;
    if (size == 0)
        return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    using namespace keldo::xtn;
    switch (data[0] % 4)
    {
    case 0:
    {
        docker::container_id_named(body, "abc");
        docker::container_id_named(body, "/abc");
        auto response = docker::make_docker_response();
        response.body() = body;
        docker::error_message_of(response);
        const auto answer = docker::parse_create_answer(body);
        docker::container_id_of(*answer);
        docker::warnings_of(*answer);
        break;
    }
    case 1:
    {
        docker::Image_list images(body);
        for (std::size_t i = 0; i < images.size(); ++i)
        {
            try
            {
                docker::repo_tags_of(*images.at(i));
            }
            catch (const boost::property_tree::ptree_error&)
            {
            }
        }
        break;
    }
    case 3:
    {
        try
        {
            docker::container_creation_body(body, "img:1", {{"", "/data", "/data"}}, {{"", "A", "1"}},
                                            {{"", "8080", "80"}});
        }
        catch (const std::exception&)
        {
        }
        break;
    }
    default:
    {
        auto document = obscape::parse_json_body(body);
        if (!document)
            break;
        if (depth_of(*document) > keldo::util::json_max_depth)
            std::abort();
        try
        {
            std::uint32_t last = 0;
            if (const auto entry = obscape::newest_entry(*document, last))
            {
                keldo::cmp::builtin::Base_type_builder builder("1");
                obscape::add_entry_sensors(builder, *entry, *document);
            }
        }
        catch (const nlohmann::json::exception&)
        {
        }
        break;
    }
    }
    return 0;
}
