#include "keldo/ext/ffmpeg/local_input.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include <atomic>
#include <cstring>
#include <filesystem>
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

// "subfile,<s>key<s>value<s>...<s><s>:<address>" as FFmpeg takes the
// options out of it (any separator <s>, the one after the comma), what is
// left being "subfile:<address>"; the address as it is when it has no
// options, or when FFmpeg cannot read them (it opens nothing then).
std::string subfile_without_options(const std::string& address)
{
    const std::string start = "subfile,";
    if (!starts_with(address, start) || address.size() <= start.size())
        return address;
    const char separator = address[start.size()];
    std::string::size_type at = start.size() + 1;
    std::string::size_type key = std::string::npos;
    for (;;)
    {
        key = address.find(separator, at);
        if (key == std::string::npos || key <= at)
            break;
        const auto value = address.find(separator, key + 1);
        if (value == std::string::npos)
            break;
        at = value + 1;
    }
    if (key == std::string::npos || at != key)
        return address;
    return "subfile" + address.substr(key + 1);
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
        nested = after(subfile_without_options(address), {"subfile:"});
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

// Why the file a demuxer or a filter opens by itself is refused: an address
// the rule refuses, or a FIFO, whose descriptor would have to live as long
// as the opener's reads of it.
std::optional<std::string> refuse_opened_by_itself(const std::string& address, const std::string& opener)
{
    const Local_input input = resolve(address, 1);
    if (input.refusal)
        return input.refusal;
    if (input.fifo)
        return "'" + address + "' is a FIFO, which " + opener + " would wait for.";
    return std::nullopt;
}

// FFmpeg's blanks between the words of a concat list's line.
const char* const concat_blanks = " \t\r\n";
// The longest concat list that is read before FFmpeg reads it.
constexpr std::size_t longest_concat_list = std::size_t(4) << 20;

// The files that the concat demuxer opens, each in a context of its own
// (which no io_open of the input's context reaches), decided before FFmpeg
// reads the list: its "file" lines, read as the demuxer reads them, each
// as it is and, when relative, in the folder of a local list.
std::optional<std::string> refuse_concat_entries(const std::string& address, const Local_input& local,
                                                 const AVIOInterruptCB& interrupt)
{
    if (local.fifo)
        return "'" + address + "' is a FIFO, whose concat list cannot be read before the demuxer reads it.";
    AVIOContext* list = nullptr;
    // A list that cannot be opened is not opened by FFmpeg either.
    if (avio_open2(&list, address.c_str(), AVIO_FLAG_READ, &interrupt, nullptr) < 0)
        return std::nullopt;
    std::string text;
    unsigned char buffer[4096];
    int read = 0;
    while (text.size() <= longest_concat_list && (read = avio_read(list, buffer, sizeof buffer)) > 0)
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(read));
    avio_closep(&list);
    if (text.size() > longest_concat_list)
        return "'" + address + "' is a concat list longer than " + std::to_string(longest_concat_list) +
               " bytes, which cannot be checked.";
    const char* protocol = avio_find_protocol_name(address.c_str());
    const bool local_list = protocol && std::strcmp(protocol, "file") == 0;
    const std::filesystem::path folder =
        std::filesystem::path(after(address, {"file:"}).value_or(address)).parent_path();
    std::string::size_type begin = 0;
    while (begin < text.size())
    {
        auto end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        const char* cursor = line.c_str();
        cursor += std::strspn(cursor, concat_blanks);
        const std::size_t keyword = std::strcspn(cursor, concat_blanks);
        if (std::string(cursor, keyword) != "file")
            continue;
        cursor += keyword;
        cursor += std::strspn(cursor, concat_blanks);
        char* token = av_get_token(&cursor, concat_blanks);
        if (!token)
            continue;
        const std::string entry(token);
        av_free(token);
        std::vector<std::string> candidates{entry};
        const char* entry_protocol = avio_find_protocol_name(entry.c_str());
        if (local_list && !entry.empty() && entry[0] != '/' && !starts_with(entry, "file:") &&
            entry_protocol && std::strcmp(entry_protocol, "file") == 0)
            candidates.push_back((folder / entry).string());
        for (const auto& candidate : candidates)
            if (auto refusal = refuse_opened_by_itself(candidate, "the concat demuxer"))
                return refusal;
    }
    return std::nullopt;
}

// Every demuxer's names but the concat demuxer's: the formats that FFmpeg
// may find by probing an input whose format is not named.
const std::string& probed_formats()
{
    static const std::string names = []
    {
        std::string list;
        void* state = nullptr;
        while (const AVInputFormat* format = av_demuxer_iterate(&state))
        {
            if (std::strcmp(format->name, "concat") == 0)
                continue;
            if (!list.empty())
                list += ',';
            list += format->name;
        }
        return list;
    }();
    return names;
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
        if (const auto refusal = refuse_opened_by_itself(url, "the demuxer"))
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

std::optional<std::string> decide_nested_inputs(AVFormatContext& context, const std::string& address,
                                                const Local_input& local, const AVInputFormat* format,
                                                const std::string& format_whitelist)
{
    if (context.io_open != &decided_io_open)
    {
        auto expected = decltype(AVFormatContext::io_open)(nullptr);
        default_io_open.compare_exchange_strong(expected, context.io_open);
        context.io_open = &decided_io_open;
    }
    if (format && std::strcmp(format->name, "concat") == 0)
        return refuse_concat_entries(address, local, context.interrupt_callback);
    if (format)
        return std::nullopt;
    // A probed input is not read as a concat list, whose files the check
    // would not see.
    if (!format_whitelist.empty())
    {
        if (av_match_list("concat", format_whitelist.c_str(), ',') > 0)
            return "'" + address + "' may be probed as a concat list: name the concat format to read one.";
        return std::nullopt;
    }
    av_freep(&context.format_whitelist);
    context.format_whitelist = av_strdup(probed_formats().c_str());
    if (!context.format_whitelist)
        return std::string("The formats that an input may be probed as cannot be set.");
    return std::nullopt;
}

std::optional<std::string> refuse_filter_file(const std::string& value)
{
    if (auto refusal = refuse_opened_by_itself(value, "the filter"))
        return refusal;
    // Filters that open a path themselves take "file:" as part of it.
    if (util::open_fifo(value).is_fifo)
        return "'" + value + "' is a FIFO, which the filter would wait for.";
    return std::nullopt;
}

} // namespace keldo::ext::ffmpeg
