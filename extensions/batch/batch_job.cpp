#include "batch_job.h"

#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/util/quoted_path.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace keldo::xtn::batch
{

using util::quoted_path;

const std::string& batch_job_status_text(Batch_job_status status)
{
    static const std::array<std::string, 5> texts{"pending", "processing", "done", "error", "cancel"};
    const auto index = static_cast<std::int32_t>(status);
    if (index < 0 || index >= static_cast<std::int32_t>(texts.size()))
        throw std::out_of_range("Batch job status out of range.");
    return texts[static_cast<std::size_t>(index)];
}

const std::string& single_source_type()
{
    static const std::string type = "Single_source";
    return type;
}

Batch_job::Batch_job(std::string job_type)
    : uuid(boost::uuids::to_string(boost::uuids::random_generator()())), type(std::move(job_type))
{
}

std::string Batch_job::to_json() const
{
    boost::property_tree::ptree tree;
    tree.put("uuid", uuid);
    tree.put("type", type);
    // Paths are added as plain texts: a path given to put would be read as a
    // tree path, with "." taken as a separator.
    const auto put_path = [&tree](const char* key, const std::optional<std::filesystem::path>& path)
    {
        if (path)
            tree.push_back({key, boost::property_tree::ptree(path->string())});
    };
    put_path("source", source);
    put_path("destination", destination);
    put_path("filename", filename);
    put_path("pipeline", pipeline_file);
    tree.put("status", batch_job_status_text(status));
    std::array<char, 64> fraction{};
    std::snprintf(fraction.data(), fraction.size(), "%.2f",
                  static_cast<double>(progress.numerator()) / static_cast<double>(progress.denominator()));
    tree.put("progress", std::string(fraction.data()));
    if (error)
        tree.push_back({"error", boost::property_tree::ptree(*error)});
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, true);
    return out.str();
}

std::shared_ptr<pb::controlmessages::v1::Pipeline>
load_pipeline_file(const std::optional<std::filesystem::path>& path)
{
    if (!path || path->empty())
        return nullptr;
    // A file the reader refuses by throwing (a length field of 2^31 or more)
    // is a bad file like any other, as the start-up pipeline file is.
    try
    {
        return pb::controlmessages::read_pipeline_file(*path);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Error reading pipeline from file '%s': %s", path->u8string(), e.what()));
        return nullptr;
    }
}

std::string batch_info_text(const Batch_job& job)
{
    static const std::string stars(42, '*');
    std::string text = stars + "\nBatch info:\n" + stars + "\n";
    if (job.server)
        text += "Server: " + *job.server + "\n";
    text += "Session: " + job.uuid + "\n";
    if (job.pipeline_file)
        text += "Pipeline: " + quoted_path(*job.pipeline_file) + "\n";
    if (job.source)
        text += "Source folder: " + quoted_path(*job.source) + "\n";
    if (job.destination)
        text += "Destination folder: " + quoted_path(*job.destination) + "\n";
    if (job.filename)
        text += "Filename: " + quoted_path(job.filename->filename().stem()) + "\n";
    for (const auto& file : job.files)
        text += "src file: " + quoted_path(file) + "\n";
    return text;
}

} // namespace keldo::xtn::batch
