// Container messages from outside in the Media Multiplexer's write path, and
// filter-graph texts and options in the guards. The first byte picks what the
// rest is: a graph text for the guard (both uses and the lavfi input check;
// with a NUL, an address and the lavfi input's options text), a format name,
// an address and an options text separated by NULs for the output guard (tee
// legs, nested dictionaries), or a container for the multiplexer, whole or as
// a data item merged over the first item of one of four valid containers. The multiplexer (video1 and
// audio connected, writing FFmpeg's null format) first gets a valid key
// frame on each pipe, so that its streams are added and the file is open,
// then the fuzzed message on the pipe the byte names, twice, then a valid
// key frame and its stop: no crash, no read past a buffer, no sanitizer
// report.
//
// The guard's verdict is checked against FFmpeg itself: a graph that it lets
// through (for processing, or as an input that names no movie source, whose
// reading is its job) is parsed by FFmpeg, which initialises its filters,
// with an empty folder as the process's working folder. A filter that wrote a file
// there (a statistics or metadata file, a dump) was let through wrongly: the
// target aborts. Graph texts holding a "/" are not opened, so that what the
// fuzzer writes cannot name a place outside that folder.
#include "ffmpeg_message_template.h"
#include "ffmpeg_muxer_component.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/ffmpeg/filter_graph_guard.h"
#include "keldo/ext/ffmpeg/output_targets.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/component/connection_table.h"

#include <boost/log/core.hpp>

extern "C"
{
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

// The extension's share of the recording manager, which its own source
// keeps; the fuzzed multiplexer runs without a Recording Location.
namespace keldo::xtn::ffmpeg
{
std::shared_ptr<util::rec::Recording_manager> recording_manager_instance()
{
    return util::rec::Recording_manager::instance();
}
} // namespace keldo::xtn::ffmpeg

namespace
{
namespace fx = keldo::ext::ffmpeg;
namespace pbc = keldo::pb::container::v1;

std::shared_ptr<const keldo::cmp::Message> wrapped(const pbc::BaseType& message)
{
    return std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
        std::make_shared<keldo::cmp::msg::Base_type_safe>(std::make_shared<pbc::BaseType>(message)));
}

// The working folder while FFmpeg opens a graph: made empty before each
// graph, and empty after it while the guard is right.
std::filesystem::path& graph_folder()
{
    static std::filesystem::path folder;
    return folder;
}

bool names_a_movie_source(const std::string& text)
{
    const auto filters = fx::read_filter_graph(text);
    if (!filters)
        return true;
    for (const auto& filter : *filters)
        if (filter.name == "movie" || filter.name == "amovie")
            return true;
    return false;
}

// FFmpeg's parse of the graph, which creates and initialises each filter
// (and opens what its options name), in the empty folder.
void open_with_ffmpeg(const std::string& text)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(graph_folder(), error))
        fs::remove_all(entry.path(), error);
    // Only for the parse: the fuzzer's own paths stay as they were given.
    const int before = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (before < 0 || ::chdir(graph_folder().c_str()) != 0)
        std::abort();
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    (void)avfilter_graph_parse2(graph, text.c_str(), &inputs, &outputs);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    avfilter_graph_free(&graph);
    if (::fchdir(before) != 0)
        std::abort();
    ::close(before);
    if (!fs::is_empty(graph_folder(), error) && !error)
        __builtin_trap();
}

void guard(const std::string& text)
{
    if (const auto nul = text.find('\0'); nul != std::string::npos)
    {
        (void)fx::refuse_input(text.substr(0, nul), "lavfi", text.substr(nul + 1));
        return;
    }
    const bool processing = !fx::refuse_filter_graph(text, fx::Filter_graph_use::processing);
    const bool input = !fx::refuse_filter_graph(text, fx::Filter_graph_use::input);
    (void)fx::refuse_lavfi_input(text, "");
    (void)fx::refuse_lavfi_input("", "graph:" + text);
    if (text.find('/') != std::string::npos || text.find('\0') != std::string::npos)
        return;
    if (processing || (input && !names_a_movie_source(text)))
        open_with_ffmpeg(text);
}

// The format name, the address and the options text of an output, up to
// NULs; the format FFmpeg finds for the name, or else for the address.
void guard_output(const std::string& text)
{
    const auto first = text.find('\0');
    const auto second = first == std::string::npos ? std::string::npos : text.find('\0', first + 1);
    const std::string name = text.substr(0, first);
    const std::string address =
        first == std::string::npos ? std::string() : text.substr(first + 1, second - first - 1);
    const std::string options = second == std::string::npos ? std::string() : text.substr(second + 1);
    const AVOutputFormat* format =
        av_guess_format(name.empty() ? nullptr : name.c_str(), address.c_str(), nullptr);
    if (!format)
        return;
    for (const auto check : {fx::Output_check::kinds, fx::Output_check::names})
        (void)fx::refuse_overwriting_output(*format, address, options, check);
}

void mux(const pbc::BaseType& fuzzed, std::uint8_t mode)
{
    auto muxer = std::make_shared<keldo::xtn::ffmpeg::FFmpeg_muxer_component>(nullptr);
    auto upstream = std::make_shared<keldo::xtn::ffmpeg::FFmpeg_muxer_component>(nullptr);
    muxer->properties().get_property("instance_id")->set_value(std::string("fuzz"));
    upstream->properties().get_property("instance_id")->set_value(std::string("up"));
    muxer->properties().get_property("output_id")->set_value(std::string("fuzz.null"));
    muxer->properties().get_property("format_id")->set_value(std::string("null"));
    muxer->properties().get_property("interleaved_id")->set_value(bool(mode & 2));
    keldo::test::Connection_table table;
    table.connect(upstream, "out", muxer, "video1");
    table.connect(upstream, "out", muxer, "audio");
    if (!muxer->initialize_component(table.context()) || !muxer->start_component())
        return;
    const auto video = wrapped(keldo::fuzz::ffmpeg_message_template(3));
    const auto audio = wrapped(keldo::fuzz::ffmpeg_message_template(2));
    const keldo::cmp::Delivery_record from{"up"};
    muxer->receive("video1", video, from);
    muxer->receive("audio", audio, from);
    muxer->receive("video1", video, from);
    const auto message = wrapped(fuzzed);
    const char* pipe = (mode & 1) ? "audio" : "video1";
    muxer->receive(pipe, message, from);
    muxer->receive(pipe, message, from);
    muxer->receive("video1", video, from);
    muxer->stop_component();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    boost::log::core::get()->set_logging_enabled(false);
    av_log_set_level(AV_LOG_QUIET);
    // A folder of this run, in the run's temporary folder.
    auto& folder = graph_folder();
    folder = std::filesystem::absolute(std::filesystem::temp_directory_path() /
                                       ("keldo-fuzz-graphs-" + std::to_string(::getpid())));
    std::filesystem::create_directories(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    if ((mode & 0xc0) == 0xc0)
    {
        guard(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        return 0;
    }
    if ((mode & 0xc0) == 0x80)
    {
        guard_output(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        return 0;
    }
    pbc::BaseType message;
    if (!keldo::fuzz::parse_fuzzed_message(mode, data + 1, size - 1, message))
        return 0;
    mux(message, mode);
    return 0;
}
