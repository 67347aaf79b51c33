/*
 * Describes where a pipeline's data enters and leaves, by walking the scheduler's vertices and
 * adding catalog entries for the components and pipes it recognizes. build_output_catalog hands
 * each vertex to a helper for its kind, which derives URL, name and direction from the component's
 * properties or the pipe. Outgoing entries also list grabbers, the components with a branch
 * property found from the entry's vertex, each with its distance. Exceptions pass through to the
 * caller, and entries added before one stay in the catalog.
 */
#include "keldo/lyr/msg/system_v2/output_catalog.h"

#include "keldo/cmp/component.h"
#include "keldo/cmp/network_behaviors.h"
#include "keldo/cmp/prop/network_endpoint_properties.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/exception.h"
#include "keldo/util/uri_parser.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace keldo::lyr::msg::system_v2
{

namespace v1 = pb::controlmessages::v1;

namespace
{

// Compared as exact text with a component's type name. A component whose type is spelled
// differently gets no entry from that comparison, and no error is raised.
const std::string network_writer_type = "keldo::cmp::plg::network::writer::Network_writer";
const std::string network_reader_type = "keldo::cmp::plg::network::reader::Network_reader";
const std::string base_type_writer_type =
    "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
const std::string sha256_writer_type =
    "keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256::Base_type_writer_sha256";
const std::string recording_location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
const std::string recording_location_pipe = "recording_location_output";

const char* const filename_stem_description =
    "The name that a created file is given.\n\n"
    "The filename should not contain a directory path nor an extension.\n"
    "The appropriate Recording Directory and extension ('.dat' or '.idx') will be added automatically.";

std::string host_name()
{
    // The buffer is all zeros and its last byte is withheld from gethostname, so the text is
    // terminated even when a long name is cut.
    std::vector<char> buffer(1024, '\0');
    // Cleared first, so that a nonzero value after a failure comes from this call. Such a failure
    // throws and thereby ends the building of the catalog.
    errno = 0;
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0)
    {
        if (errno != 0)
            throw std::system_error(errno, std::system_category(), "gethostname");
        return std::string();
    }
    return std::string(buffer.data());
}

// The property rather than the component's copy, which only an initialize refreshes.
std::string instance_id_of(const cmp::Component& component)
{
    return cmp::prop::read_string(component.properties(), "instance_id");
}

bool has_keyword(const cmp::Component_info& info, const std::string& id)
{
    const auto& keywords = info.keywords();
    return std::any_of(keywords.begin(), keywords.end(),
                       [&id](const cmp::Component_keyword& keyword) { return keyword.id() == id; });
}

// Whether a host text names no one host (a bind to every address).
bool is_wildcard_host(const std::string& host)
{
    return host.empty() || host == "*" || host == "0.0.0.0" || host == "::" || host == "[::]";
}

// The component's endpoint with this machine's name in place of its host, so
// that a client elsewhere can reach a writer bound to "*". A reader keeps its
// own host when it names one: that is where it looks for a client's
// publisher (or where it binds), on whichever machine that is.
std::string endpoint_url(const cmp::Component& component, const std::string& this_host, bool own_host)
{
    cmp::prop::Network_endpoint_properties endpoint;
    endpoint.read_from(component.properties());
    const util::Uri_parser uri(endpoint.to_url());
    const std::string& host = own_host && !is_wildcard_host(endpoint.host) ? endpoint.host : this_host;
    return uri.scheme() + "://" + host + ":" + uri.port();
}

// The behaviour that the component's text names; an unknown text throws
// keldo::Bad_enum_storage_string.
Enum_info::value_type behavior_of(const cmp::Component& component,
                                  cmp::prop::Text_property_definition_record record, const Enum_info& table)
{
    // The record comes by value because reading fills it with the component's text.
    record.read_text_and_choices(component.properties());
    return table.value_from_storage_string(record.value().value());
}

// A writer's entry is outgoing, a reader's incoming. Everything is read
// before the entry is appended, so that a failure leaves no half entry.
v1::OutputCatalogEntry& add_network_entry(v1::OutputCatalog& catalog, const cmp::Component& component,
                                          const std::string& host, bool writer)
{
    const std::string url = endpoint_url(component, host, !writer);
    // The definition and the table must belong to the same side, as the stored text is looked up
    // among that table's values.
    const auto behavior =
        writer ? behavior_of(component, cmp::prop::network_writer_behavior_property_definition(0),
                             cmp::network_writer_behaviors())
               : behavior_of(component, cmp::prop::network_reader_behavior_property_definition(1),
                             cmp::network_reader_behaviors());
    auto& entry = add_catalog_entry(catalog);
    entry.set_url(url);
    entry.set_name(instance_id_of(component));
    entry.set_direction(writer ? v1::OutputCatalogEntry::OUTGOING : v1::OutputCatalogEntry::INCOMING);
    // behavior is a plain Enum_info value at this point. The cast is valid because the same flag
    // chose the table it was read from.
    if (writer)
        cmp::add_network_writer_behavior_option(static_cast<cmp::Network_writer_behavior>(behavior), entry);
    else
        cmp::add_network_reader_behavior_option(static_cast<cmp::Network_reader_behavior>(behavior), entry);
    return entry;
}

// A component can give no entry, one or two: the shared memory check and the type check are
// independent of each other. A vertex without component is skipped.
void add_component_entries(const sch::Scheduler_data& data, const sch::Scheduler_vertex& vertex,
                           const std::string& host, v1::OutputCatalog& catalog)
{
    const auto component = data.component(vertex.index);
    if (!component)
        return;
    const auto& info = component->get_component_info();
    const std::string name = instance_id_of(*component);

    // Both keywords are needed; a component with only one of them gets no rpc entry.
    if (has_keyword(info, cmp::Component_keyword::shared_memory().id()) &&
        has_keyword(info, cmp::Component_keyword::rpc().id()))
    {
        auto& entry = add_catalog_entry(catalog);
        entry.set_url("rpc://" + name);
        entry.set_direction(v1::OutputCatalogEntry::OUTGOING);
        entry.set_name(name);
        // The component is its own grabber here, hence the distance 0.
        add_grabber(entry, *component, 0);
    }

    const std::string& type = info.type_name();
    if (type == network_writer_type)
    {
        auto& entry = add_network_entry(catalog, *component, host, true);
        add_feeding_grabbers(data, vertex.id, entry);
    }
    else if (type == base_type_writer_type || type == sha256_writer_type)
    {
        // URL and stem are read before the entry is appended, since reading may throw and would
        // otherwise leave an entry without them.
        const std::string url = recording_location_url(data, *component, name);
        auto stem = cmp::prop::filename_stem_property_definition(filename_stem_description, "");
        stem.read_text_and_choices(component->properties());
        const std::string stem_text = stem.value().value();
        auto& entry = add_catalog_entry(catalog);
        entry.set_url(url);
        entry.set_direction(v1::OutputCatalogEntry::OUTGOING);
        entry.set_name(name);
        cmp::add_filename_stem_option(stem_text, entry);
        add_feeding_grabbers(data, vertex.id, entry);
    }
    else if (type == network_reader_type)
    {
        // A reader brings data in, so no feeding grabbers are searched for it.
        add_network_entry(catalog, *component, host, false);
    }
}

void add_pipe_entry(const sch::Scheduler_data& data, const sch::Scheduler_vertex& vertex,
                    v1::OutputCatalog& catalog)
{
    const auto pipe = data.pipe(vertex.index);
    if (!pipe)
        return;
    auto& entry = add_catalog_entry(catalog);
    // Every pipe has this same URL, so clients can tell pipes apart only by the name.
    entry.set_url("keldo:/pipe");
    entry.set_name(pipe->name());
    // An input pipe is complete with its direction, and only output pipes go on to the grabbers.
    if (!pipe->is_output())
    {
        entry.set_direction(v1::OutputCatalogEntry::INCOMING);
        return;
    }
    entry.set_direction(v1::OutputCatalogEntry::OUTGOING);
    add_feeding_grabbers(data, vertex.id, entry);
}

} // namespace

void build_output_catalog(const sch::Scheduler_data& data, v1::OutputCatalog& catalog)
{
    // Looked up once and shared by all entries, so they agree on the machine's name.
    const std::string host = host_name();
    for (auto vertex = data.vertices_begin(); vertex != data.vertices_end(); ++vertex)
    {
        // Vertices of other kinds add nothing.
        if (vertex->kind == sch::vertex_kind::component)
            add_component_entries(data, *vertex, host, catalog);
        else if (vertex->kind == sch::vertex_kind::pipeline_pipe)
            add_pipe_entry(data, *vertex, catalog);
    }
}

// The entry belongs to the catalog, and the reference is valid only as long as the catalog keeps
// it.
v1::OutputCatalogEntry& add_catalog_entry(v1::OutputCatalog& catalog)
{
    return *catalog.add_entries();
}

void add_grabber(v1::OutputCatalogEntry& entry, const cmp::Component& component, std::size_t distance)
{
    // The message field has 32 bits. Checking before the grabber is added means that a distance
    // too large leaves the entry unchanged.
    if (distance > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    auto& grabber = *entry.add_grabbers();
    grabber.set_name(instance_id_of(component));
    grabber.set_type(component.get_component_info().type_name());
    // A component without this property is listed with no stream indices. With it, each index in
    // the list is added, and "1" is the value that the record starts from.
    if (component.properties().find_property(cmp::prop::stream_index_property_id()))
    {
        auto record = cmp::prop::stream_index_property_definition(std::string("1"));
        record.read_text_and_choices(component.properties());
        for (const auto& index : record.value_as_list())
            grabber.add_streamindices(index);
    }
    grabber.set_distancetoentry(static_cast<std::uint32_t>(distance));
}

// Walks the graph from the given vertex and adds each component that has a branch property, in the
// order of the traversal. Components without that property are passed over, but the walk goes on
// beyond them.
void add_feeding_grabbers(const sch::Scheduler_data& data, std::size_t vertex, v1::OutputCatalogEntry& entry)
{
    const auto paths = data.discovery_paths(1, vertex);
    for (auto it = data.traversal_begin(true, vertex); it != data.traversal_end(true); ++it)
    {
        // The start vertex is the entry itself and must not count as its own grabber.
        if (it->id == vertex || it->kind != sch::vertex_kind::component)
            continue;
        // A vertex has two numbers that must not be mixed up: index finds its component, id finds
        // its paths.
        const auto component = data.component(it->index);
        if (!component || !component->properties().find_property(cmp::prop::branch_property_id()))
            continue;
        const auto& reached = paths.at(it->id);
        // Without this check distance would keep its starting maximum, which add_grabber rejects
        // with Bad_cast_to where std::size_t has 64 bits.
        if (reached.empty())
            continue;
        std::size_t distance = std::numeric_limits<std::size_t>::max();
        // The shortest path counts: paths of size 4 and 2 give the distance 2.
        for (const auto& path : reached)
            distance = std::min(distance, path.size());
        add_grabber(entry, *component, distance);
    }
}

// The directory comes from a Recording_location component linked to the writer through the named
// pipe, or from the writer's own property when there is none.
std::string recording_location_url(const sch::Scheduler_data& data, const cmp::Component& writer,
                                   const std::string& instance_id)
{
    const cmp::Component* source = &writer;
    // Must live until the property has been read, because source may point to a component held by
    // this list.
    const auto linked = data.downstream_components(instance_id, recording_location_pipe);
    for (const auto& component : linked)
    {
        if (component && component->get_component_info().type_name() == recording_location_type)
        {
            // The first match wins; further recording locations on the pipe are ignored.
            source = component.get();
            break;
        }
    }
    auto record = cmp::prop::recording_location_directory_property_definition(cmp::Directory_path{});
    record.read_value(source->properties());
    // A relative directory is resolved against the process's working directory. With "rec" and the
    // working directory "/data" the URL is "keldo:/location//data/rec", as the absolute path
    // brings its own slash.
    const auto directory = std::filesystem::absolute(record.value().value().path);
    return "keldo:/location/" + directory.native();
}

} // namespace keldo::lyr::msg::system_v2
