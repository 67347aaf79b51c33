// The local files among FFmpeg's inputs, decided by the SDK's file rule
// before FFmpeg opens them: FFmpeg's own open of a FIFO waits in the kernel
// for a writer, and its reads of one for data, where no stop reaches them.
#pragma once

#include "keldo/util/regular_file.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct AVFormatContext;
struct AVInputFormat;

namespace keldo::ext::ffmpeg
{

// How long the open of an input that is a FIFO waits for the writer's first
// bytes, which FFmpeg reads to find the format.
constexpr std::chrono::seconds fifo_open_wait{5};

// An input address as FFmpeg is to open it.
struct Local_input
{
    // What FFmpeg opens: the address itself, or "pipe:<descriptor>" for a
    // FIFO opened here (FFmpeg's reads of it give up when the input is
    // interrupted, and never close it).
    std::string address;
    // The FIFO, held while FFmpeg reads it.
    std::shared_ptr<const util::Opened_fifo> fifo;
    // Why the address is refused: "'<path>' is a FIFO without a writer.", ...
    std::optional<std::string> refusal;
};

// The address of an input (a file, a device, a stream address, a graph) as
// FFmpeg resolves its protocol: a local file (no
// protocol, or "file:") that is a FIFO is opened here and read through its
// descriptor, or refused when no writer holds it; FFmpeg's protocols that
// read other local files for it (async, cache, crypto, subfile, concat) are
// refused when one of those is a FIFO, and the ones that read a descriptor
// of the service ("pipe") or a list of files they open unchecked
// ("concatf") always. Everything else (regular files, devices, addresses,
// lavfi graphs) is FFmpeg's to open as it is.
Local_input resolve_local_input(const std::string& address);

// Makes every file that the context's demuxer opens by itself (the segments
// of a playlist, the pictures of a sequence) pass the same decision: a FIFO
// or a descriptor among them is refused. The entries of a concat list,
// which the concat demuxer opens in contexts of its own, are decided here,
// before FFmpeg reads the list (the input, as resolved, the format named);
// an input whose format is not named is not probed as a concat list (none
// when its options give their own format whitelist, unless that admits
// concat). The refusal, or none.
std::optional<std::string> decide_nested_inputs(AVFormatContext& context, const std::string& address,
                                                const Local_input& local, const AVInputFormat* format,
                                                const std::string& format_whitelist);

// The file that a filter opens by its option (movie's, lut3d's, drawtext's
// text file, ...), decided by the same rule: an address the rule refuses,
// or a FIFO, which the filter's own open would wait for, is refused.
std::optional<std::string> refuse_filter_file(const std::string& value);

} // namespace keldo::ext::ffmpeg
