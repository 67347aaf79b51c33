// The check that every filter graph from a pipeline or an RPC client passes
// before FFmpeg sees it. FFmpeg initialises a filter while it parses a graph
// (movie opens its file then), so graphs are read here after FFmpeg's own
// syntax, without FFmpeg's parser: filters that load libraries, models or
// code (frei0r, ladspa, the dnn filters, ...), that take commands (zmq,
// sendcmd, ...) or that read or write files and URLs (movie, subtitles, ...),
// and options that name a file, a URL or a library (drawtext's fontfile,
// lut3d's file, ...; by key, alias or position, as FFmpeg resolves them),
// are refused.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVFilterContext;

namespace keldo::ext::ffmpeg
{

// One filter: its FFmpeg name and its argument text as the filter takes it
// ("key=value:key=value", values in FFmpeg's quoting).
struct Filter_text
{
    std::string name;
    std::string args;
};

// Where a graph comes from decides what it may do.
enum class Filter_graph_use
{
    // Processing frames (the Media Filter): nothing but the frames.
    processing,
    // An input that the pipeline names (the grabber's lavfi format): reading
    // files and URLs is that input's job; loading code, listening for
    // commands or writing files (statistics, printed metadata, dumps, plots,
    // analysis results) is not. Only the filters of an allowlist (sources,
    // the movie sources and filters that shape, time, mix or draw) may run.
    input,
};

// The option settings of the argument text as the filter resolves them:
// (option name, value) in order, positional values under the name of the
// option they fill. None when the text cannot be read or the filter is
// unknown.
std::optional<std::vector<std::pair<std::string, std::string>>>
filter_option_settings(const Filter_text& filter);

// The filters of a graph text (chains separated by ';', filters by ',', pad
// labels in brackets), each with its name without instance name and its
// argument text unquoted as FFmpeg hands it to the filter. None when the text
// cannot be read.
std::optional<std::vector<Filter_text>> read_filter_graph(const std::string& graph);

// None when every filter may run; otherwise the refusal, naming the filter
// or the option.
std::optional<std::string> refuse_filters(const std::vector<Filter_text>& filters, Filter_graph_use use);
std::optional<std::string> refuse_filter_graph(const std::string& graph, Filter_graph_use use);

// The check of a filter once its graph is configured, before any frame
// flows: the frames it holds by its options, times the pixels of the
// pictures its input carries, within what a graph may hold. None when it
// holds no frames or few enough.
std::optional<std::string> refuse_held_pictures(const AVFilterContext& filter);

// None when the argument text of the named bitstream filter may run.
std::optional<std::string> refuse_bitstream_filter_arguments(const std::string& filter_name,
                                                             const std::string& args);

// Whether FFmpeg resolves the format name to its lavfi input format (letter
// case and comma lists as FFmpeg reads them).
bool is_lavfi_format(const std::string& format_name);

// The check of an input of FFmpeg's lavfi format: its graph is the "graph"
// option of the options text (key:value pairs), or else the address. A graph
// in a file ("graph_file") is refused, as the check would not see it.
std::optional<std::string> refuse_lavfi_input(const std::string& address, const std::string& options);

// The check of every input before FFmpeg opens it: an input whose format
// FFmpeg resolves to lavfi passes refuse_lavfi_input; other inputs only
// read, which is their job.
std::optional<std::string> refuse_input(const std::string& address, const std::string& format_name,
                                        const std::string& options);

} // namespace keldo::ext::ffmpeg
