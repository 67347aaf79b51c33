
#include "keldo/log/log_stream.h"
#include "discovery_cache.h"

#include <google/protobuf/arena.h>

#include <fstream>
#include <iostream>
#include <string>

namespace keldo::xtn::gstreamer
{

std::filesystem::path discovery_cache_path(const std::filesystem::path& folder)
{
    return folder / "gst_discovery_cache.dat";
}

std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase>
read_discovery_cache(const std::filesystem::path& file, bool delete_cache)
{
    // Throws for failures other than absence.
    if (!std::filesystem::exists(file))
        return nullptr;
    if (delete_cache)
        std::filesystem::remove(file);
    std::string bytes;
    bool read = false;
    try
    {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (in)
        {
            // One read of the whole file: the cache holds megabytes.
            const std::streamoff size = in.tellg();
            if (size >= 0)
            {
                bytes.resize(static_cast<std::size_t>(size));
                in.seekg(0);
                read = static_cast<bool>(in.read(bytes.data(), size)) &&
                       in.peek() == std::char_traits<char>::eof();
            }
        }
    }
    catch (const std::exception&)
    {
        // Unreadable (a folder of that name, say): as if it did not parse.
    }
    // Tens of thousands of small messages: an arena makes them, and frees
    // them, in a few large blocks.
    struct Arena_message
    {
        google::protobuf::Arena arena;
        keldo::pb::controlmessages::v1::MessageBase* message =
            google::protobuf::Arena::CreateMessage<keldo::pb::controlmessages::v1::MessageBase>(&arena);
    };
    auto held = std::make_shared<Arena_message>();
    std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase> message(held, held->message);
    // Outside bytes: a partial parse never aborts, and a message missing a
    // required field is refused like one that does not decode.
    if (read && message->ParsePartialFromString(bytes) && message->IsInitialized())
        return message;
    std::filesystem::remove(file);
    return nullptr;
}

void write_discovery_cache(const std::filesystem::path& file,
                           const keldo::pb::controlmessages::v1::MessageBase& message)
{
    try
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out || !message.SerializePartialToOstream(&out) || !out.flush())
            KELDO_LOG_STREAM(Warning) << "fix this to a notification error, could not serialize to gstreamer discovery cache"
                      << std::endl;
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
    }
}

} // namespace keldo::xtn::gstreamer
