/*
 * Judges a pipeline template and fits it to one recording. component_map indexes the template's
 * components by type name; is_batch_pipeline and rewrite_for_recording work on that index, while
 * records_from_start reads the pipeline's connections directly. The rewrite finds its components
 * by name, so the map has to come from the same template as the pipeline it is used on. Nothing is
 * kept between calls.
 */
#include "batch_pipeline_template.h"

#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace keldo::xtn::batch
{

namespace pbc = keldo::pb::controlmessages::v1;

// These four names are compared for equality with a component's type in the template, so one
// changed character makes that component invisible here. The returned reference stays valid
// because the string is a function static.
const std::string& system_events_type()
{
    static const std::string type = "keldo::cmp::plg::control::system::System_events";
    return type;
}

const std::string& file_reader_type()
{
    static const std::string type =
        "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader";
    return type;
}

const std::string& file_writer_type()
{
    static const std::string type =
        "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
    return type;
}

const std::string& recording_location_type()
{
    static const std::string type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
    return type;
}

Component_map component_map(const pbc::Pipeline& pipeline)
{
    Component_map map;
    if (!pipeline.has_recordingsettings())
        return map;
    // Components that share type and name collapse into one set entry.
    for (const auto& component : pipeline.recordingsettings().pipelinecomponents())
        map[component.componenttype()].insert(component.name());
    return map;
}

bool is_batch_pipeline(const Component_map& map)
{
    return map.count(system_events_type()) != 0 && map.count(file_reader_type()) != 0 &&
           (map.count(file_writer_type()) != 0 || map.count(recording_location_type()) != 0);
}

bool records_from_start(const pbc::Pipeline& pipeline)
{
    if (!pipeline.has_recordingsettings())
        return false;
    const auto& settings = pipeline.recordingsettings();
    // The ids of all System Events components are gathered first, since a connection names its
    // ends by id only. The two ends may be different components or the same one.
    std::set<std::int32_t> events;
    for (const auto& component : settings.pipelinecomponents())
        if (component.componenttype() == system_events_type())
            events.insert(component.id());
    for (const auto& connection : settings.pipelinecomponentconnections())
        if (events.count(connection.fromid()) && events.count(connection.toid()) &&
            connection.frompipeid() == "start_pipeline_out" &&
            connection.topipeid() == "start_recording_input")
            return true;
    return false;
}

std::filesystem::path working_directory(const Batch_job& job)
{
    // Without a destination this is just the uuid, a path relative to the process's current
    // directory.
    return job.destination.value_or(std::filesystem::path()) / job.uuid;
}

namespace
{

using Values = std::vector<std::pair<std::string, std::string>>;

std::string first_name(const Component_map& map, const std::string& type)
{
    const auto found = map.find(type);
    // The set is sorted, so of the readers "b" and "a" the result is "a", whatever their order in
    // the template. An absent type gives an empty string.
    return found == map.end() || found->second.empty() ? std::string() : *found->second.begin();
}

void set_values(pbc::RecordingSettings& settings, const std::vector<std::string>& names, const Values& values)
{
    for (auto& component : *settings.mutable_pipelinecomponents())
    {
        bool named = false;
        for (const auto& name : names)
            named = named || component.name() == name;
        if (!named)
            continue;
        for (auto& property : *component.mutable_properties())
        {
            // Properties with no value or with several are left as the template has them; this
            // also makes index 0 below valid.
            if (property.values_size() != 1)
                continue;
            for (const auto& [key, value] : values)
            {
                if (property.key() != key)
                    continue;
                KELDO_LOG(Debug, format("%s: %s : %s", single_source_type(), log::client_text(key),
                                        log::client_text(value)));
                property.mutable_values(0)->set_stringvalue(value);
            }
        }
    }
}

} // namespace

void rewrite_for_recording(const Batch_job& job, const Component_map& map, pbc::Pipeline& pipeline,
                           const std::filesystem::path& index_file)
{
    auto& settings = *pipeline.mutable_recordingsettings();
    const auto recording_folder = index_file.parent_path();
    const std::string stem = index_file.stem().string();
    // For /data/rec1/a.idx the reader gets recording_directory "rec1", filename_stem "a" and
    // recording_location_directory "/data".
    set_values(settings, {first_name(map, file_reader_type())},
               {{"recording_directory", recording_folder.stem().string()},
                {"filename_stem", stem},
                {"recording_location_directory", recording_folder.parent_path().string()}});
    // The writer keeps the recording's stem but is pointed at the job's working folder, so its
    // output is kept apart from the source recording. Its recording_directory is not touched.
    set_values(settings, {first_name(map, file_writer_type()), first_name(map, recording_location_type())},
               {{"filename_stem", stem}, {"recording_location_directory", working_directory(job).string()}});
}

} // namespace keldo::xtn::batch
