#include "keldo/ext/ffmpeg/local_input.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace keldo::ext::ffmpeg
{
namespace
{

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The text after the first of the starts that the address begins with, as
// FFmpeg's protocols strip their names (av_strstart); none when none does.
std::optional<std::string> after(const std::string& address, std::initializer_list<const char*> starts)
{
    for (const char* start : starts)
        if (starts_with(address, start))
            return address.substr(std::string(start).size());
    return std::nullopt;
}

// The addresses that a protocol of FFmpeg's opens for its own as it reads the
// address: none for the protocols that open nothing more.
std::vector<std::string> nested_addresses(const std::string& protocol, const std::string& address)
{
    std::optional<std::string> nested;
    if (protocol == "async")
        nested = after(address, {"async:"});
    else if (protocol == "cache")
        nested = after(address, {"cache:"});
    else if (protocol == "crypto")
        nested = after(address, {"crypto+", "crypto:"});
    else if (protocol == "hls")
        nested = after(address, {"hls+"});
    else if (protocol == "subfile")
    {
        // "subfile,,start,0,end,0,,:<address>" or "subfile:<address>".
        const auto options_end = address.find(",,:");
        nested = options_end != std::string::npos ? address.substr(options_end + 3) : after(address, {"subfile:"});
    }
    else if (protocol == "concat")
    {
        std::vector<std::string> parts;
        if (const auto list = after(address, {"concat:"}))
        {
            std::string::size_type begin = 0;
            for (;;)
            {
                const auto end = list->find('|', begin);
                parts.push_back(list->substr(begin, end == std::string::npos ? std::string::npos : end - begin));
                if (end == std::string::npos)
                    break;
                begin = end + 1;
            }
        }
        return parts;
    }
    if (nested)
        return {*nested};
    return {};
}

// How deep protocols may nest before the guard stops reading them: FFmpeg
// has no such bound, the guard refuses what lies deeper.
constexpr int deepest_nesting = 8;

Local_input resolve(const std::string& address, int depth)
{
    Local_input input;
    input.address = address;
    if (depth > deepest_nesting)
    {
        input.refusal = "'" + address + "' nests protocols deeper than " + std::to_string(deepest_nesting) + ".";
        return input;
    }
    const char* found = avio_find_protocol_name(address.c_str());
    const std::string protocol = found ? found : "";
    if (protocol == "pipe")
    {
        input.refusal = "'" + address + "' would read a descriptor of the service.";
        return input;
    }
    if (protocol == "concatf")
    {
        input.refusal = "'" + address + "' names a list of files that FFmpeg would open unchecked.";
        return input;
    }
    if (protocol != "file")
    {
        for (const std::string& nested : nested_addresses(protocol, address))
        {
            const Local_input inner = resolve(nested, depth + 1);
            if (inner.refusal)
                input.refusal = inner.refusal;
            else if (inner.fifo)
                input.refusal = "'" + nested + "' is a FIFO, which '" + protocol + "' would wait for.";
            if (input.refusal)
                return input;
        }
        return input;
    }
    // FFmpeg's file protocol opens the rest after "file:" as it is.
    const std::string path = after(address, {"file:"}).value_or(address);
    util::Fifo_open opened = util::open_fifo(path);
    if (!opened.is_fifo)
        return input;
    if (!opened.fifo)
    {
        input.refusal = "'" + path + "' is a FIFO that cannot be opened: " + std::strerror(opened.error) + ".";
        return input;
    }
    if (!opened.fifo->has_writer())
    {
        input.refusal = "'" + path + "' is a FIFO without a writer.";
        return input;
    }
    input.fifo = std::move(opened.fifo);
    input.address = "pipe:" + std::to_string(input.fifo->descriptor());
    return input;
}

// The context's own way of opening files, which every context is given when
// it is made.
std::atomic<decltype(AVFormatContext::io_open)> default_io_open{nullptr};

int decided_io_open(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                    AVDictionary** options)
{
    const auto open = default_io_open.load();
    if (!open)
        return AVERROR(EPERM);
    // The input itself, opened through here too, was decided before.
    const bool input_itself = url && context->url && std::strcmp(url, context->url) == 0;
    if (url && (flags & AVIO_FLAG_READ) != 0 && !input_itself)
    {
        const Local_input input = resolve(url, 1);
        // A FIFO among them is refused as well: its descriptor would have to
        // live as long as the demuxer's reads of it.
        const std::optional<std::string> refusal =
            input.refusal ? input.refusal
                          : input.fifo ? std::optional<std::string>("'" + std::string(url) +
                                                                    "' is a FIFO, which the demuxer would wait for.")
                                       : std::nullopt;
        if (refusal)
        {
            av_log(context, AV_LOG_ERROR, "Refused: %s\n", refusal->c_str());
            return AVERROR(EPERM);
        }
    }
    return open(context, pb, url, flags, options);
}

} // namespace

Local_input resolve_local_input(const std::string& address)
{
    return resolve(address, 0);
}

void decide_nested_inputs(AVFormatContext& context)
{
    if (context.io_open == &decided_io_open)
        return;
    auto expected = decltype(AVFormatContext::io_open)(nullptr);
    default_io_open.compare_exchange_strong(expected, context.io_open);
    context.io_open = &decided_io_open;
}

} // namespace keldo::ext::ffmpeg
