/*
 * Creates, resets and checks pipelines of two kinds, and stores them in files as a length followed
 * by the serialized message. The version field decides the kind, so it should be set before
 * reset_pipeline_body picks a default name. Reading and writing both pass the given path through
 * pipeline_file_path, so they agree on the file. Checking against a kind is a separate step that
 * neither of them performs.
 */
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/replace_file.h"

#include <cstring>
#include <limits>
#include <string>
#include <string_view>


namespace keldo::pb::controlmessages
{

namespace fs = std::filesystem;
using msg::controlmessages::v1::Invalid_pipeline;

namespace
{
constexpr std::int32_t system_v1_version = 2;
constexpr std::int32_t system_v2_version = 3;
const char* const system_v1_name = "System V1 Pipeline";
// Not only a default: validate_pipeline compares against this text, so changing it makes System V2
// pipelines with the old name invalid.
const char* const system_v2_name = "System V2 Pipeline";
const char* const file_extension = ".kdp";

void log_error(const Message_text& text)
{
    log::log_message(log::Severity::Error, text);
}

// Logs and returns null in one step, so that a failing reader can return its result directly.
std::shared_ptr<v1::Pipeline> parse_failure()
{
    log_error("Could not parse input.");
    return nullptr;
}

} // namespace

Pipeline_kind pipeline_kind(const v1::Pipeline& pipeline)
{
    // Anything but a present version 3 counts as System V1, including a missing version and the -1
    // that make_pipeline sets for an unknown kind.
    return pipeline.has_version() && pipeline.version() == system_v2_version ? Pipeline_kind::System_v2
                                                                             : Pipeline_kind::System_v1;
}

std::unique_ptr<v1::Pipeline> make_pipeline(Pipeline_kind kind)
{
    auto pipeline = std::make_unique<v1::Pipeline>();
    switch (kind)
    {
    case Pipeline_kind::System_v1:
        pipeline->set_version(system_v1_version);
        break;
    case Pipeline_kind::System_v2:
        pipeline->set_version(system_v2_version);
        break;
    default:
        pipeline->set_version(-1);
        break;
    }
    return pipeline;
}

v1::RecordingSettings& reset_pipeline_body(v1::Pipeline& pipeline)
{
    const Pipeline_kind kind = pipeline_kind(pipeline);
    if (!pipeline.has_recordingsettings())
    {
        auto* body = pipeline.mutable_recordingsettings();
        body->set_name(kind == Pipeline_kind::System_v2 ? system_v2_name : system_v1_name);
        return *body;
    }
    // An existing body keeps its name even if it differs from the default of the pipeline's kind.
    auto* body = pipeline.mutable_recordingsettings();
    body->clear_pipelineinputpipes();
    body->clear_pipelinecomponents();
    body->clear_pipelineoutputpipes();
    body->clear_pipelinecomponentconnections();
    return *body;
}

void validate_pipeline(const v1::Pipeline& pipeline, Pipeline_kind kind)
{
    if (!pipeline.IsInitialized())
    {
        throw Invalid_pipeline();
    }
    if (kind == Pipeline_kind::System_v1)
    {
        // The body is optional; if there is one, System V1 allows neither input nor output pipes
        // in it.
        if (pipeline.has_recordingsettings() &&
            (pipeline.recordingsettings().pipelineinputpipes_size() != 0 ||
             pipeline.recordingsettings().pipelineoutputpipes_size() != 0))
        {
            throw Invalid_pipeline();
        }
    }
    else if (kind == Pipeline_kind::System_v2)
    {
        if (pipeline.grabbers_size() != 0)
        {
            throw Invalid_pipeline();
        }
        if (pipeline.has_recordingsettings())
        {
            const auto& body = pipeline.recordingsettings();
            // The has_ tests look at presence, not value: a suffix or limit that is set to its
            // default still makes the pipeline invalid.
            if (body.name() != system_v2_name || body.has_namesuffix() ||
                body.has_maximumpipelinetotalsize() || body.has_maximumpipelinesinglefilesize())
            {
                throw Invalid_pipeline();
            }
        }
        if (!pipeline.has_version() || pipeline.version() != system_v2_version)
        {
            throw Invalid_pipeline();
        }
    }
}

fs::path pipeline_file_path(const fs::path& path)
{
    if (path.extension() == file_extension)
    {
        return path;
    }
    // Only the last extension is replaced: "a.b.txt" becomes "a.b.kdp". The comparison above is
    // exact, so "a.KDP" becomes "a.kdp".
    return path.parent_path() / (path.stem().string() + file_extension);
}

std::shared_ptr<v1::Pipeline> read_pipeline_file(const fs::path& given)
{
    if (given.empty())
    {
        return nullptr;
    }
    const fs::path path = pipeline_file_path(given);
    // What the format can hold: the length field and a record of at most
    // 2^31 - 1 bytes. Only a regular file is read (a FIFO or a device named
    // as the pipeline would hold or flood the reader).
    constexpr std::uintmax_t largest_file = 4 + std::uintmax_t(std::numeric_limits<std::int32_t>::max());
    const auto file = util::read_file(path, largest_file);
    if (file.failure)
    {
        using Kind = util::File_read_failure::Kind;
        if (file.failure->kind == Kind::Not_regular || file.failure->kind == Kind::Too_large)
            log::log_message(log::Severity::Warning,
                             format("Pipeline file '%s' %s.", path.u8string(),
                                    util::read_failure_reason(*file.failure, largest_file)));
        return nullptr;
    }
    // The length bytes are read next, so all four must exist.
    if (file.bytes.size() < 4)
    {
        return nullptr;
    }
    const auto* header = reinterpret_cast<const unsigned char*>(file.bytes.data());
    // Lowest byte first: 2C 01 00 00 gives 44 + 256 = 300. The casts come before the shifts
    // because a byte promoted to int could overflow when shifted by 24.
    const std::uint32_t length =
        static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
        static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    if (length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    {
        throw Bad_cast_to();
    }
    // substr stops at the end of the data: a length of 10 in a 12-byte file yields 8 bytes, which
    // the size test below catches. Bytes after the record are ignored.
    const std::string_view bytes = std::string_view(file.bytes).substr(4, length);
    // A record cut short may still parse (when the cut falls between two
    // fields) into a pipeline that silently lacks its end.
    if (bytes.size() != length)
    {
        return parse_failure();
    }
    auto pipeline = std::make_shared<v1::Pipeline>();
    // The partial parse accepts missing required fields, so IsInitialized must follow to refuse an
    // incomplete pipeline.
    if (!pipeline->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())) ||
        !pipeline->IsInitialized())
    {
        return parse_failure();
    }
    return pipeline;
}

bool write_pipeline_file(const v1::Pipeline& pipeline, const fs::path& given)
{
    if (given.empty())
    {
        return false;
    }
    const fs::path path = fs::absolute(pipeline_file_path(given));
    const std::string target = path.string();

    // Four placeholder bytes reserve room for the length, which is known only after the message
    // has been appended behind them. Length and message then go to disk as one buffer.
    std::string record(4, '\0');
    if (!pipeline.AppendPartialToString(&record))
    {
        log_error(format("Error writing to file '%s'.", target));
        return false;
    }
    const std::size_t length = record.size() - 4;
    if (length > std::numeric_limits<std::uint32_t>::max())
    {
        throw Bad_cast_to();
    }
    for (int i = 0; i < 4; ++i)
    {
        // Stores the length lowest byte first, as read_pipeline_file expects: 300 becomes 2C 01 00
        // 00.
        record[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }

    // The replaced file is owner-only, as the service's pipeline is its own.
    if (const auto failed = util::replace_file(path, record))
    {
        if (failed->step == util::Replace_file_failure::Step::Create)
            log_error(format("Error opening file '%s'.", target));
        else
            log_error(format("Error writing to file '%s': %s", target, std::strerror(failed->error)));
        return false;
    }
    return true;
}

} // namespace keldo::pb::controlmessages
