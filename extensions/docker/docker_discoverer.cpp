#include "docker_discoverer.h"

#include "docker_component.h"
#include "docker_requests.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

namespace keldo::xtn::docker
{

namespace
{
constexpr const char* engine_host = "localhost";
constexpr std::uint32_t engine_port = 2375;
} // namespace

std::string Docker_discoverer::name() const
{
    return "keldo::xtn::docker::Docker_discoverer";
}

void Docker_discoverer::discover(const Collector& collector)
{
    Http_connection connection(engine_host, std::to_string(engine_port), false);
    auto response = make_docker_response();
    list_images(response, connection);
    Image_list images(response);
    // The machine's interfaces are listed once a pass, not once a tag.
    auto url = Docker_properties::make_url_group();
    url.set_host(engine_host);
    url.set_port(engine_port);
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        const auto entry = images.at(i);
        if (!entry)
            continue;
        for (const auto& tag : repo_tags_of(*entry))
        {
            cmp::Simple_property_container properties;
            cmp::add_base_properties(properties, tag);
            Docker_properties records;
            records.image.set_value(tag);
            add_docker_properties(properties, records, url);
            auto message = cmp::make_discovered_device_message(Docker_component::type_name(), tag, name(),
                                                               std::string(), properties);
            collector(std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(
                std::move(message)));
            KELDO_LOG(Debug,
                      log::join_with_colon("Docker discoverer", format("Docker found '%s'.", tag).str()));
        }
    }
}

std::vector<std::shared_ptr<res::Discoverer>> Docker_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Docker_discoverer>()};
}

} // namespace keldo::xtn::docker
