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
// The guards' verdicts are checked against FFmpeg itself, in a folder of the
// run made the process's working folder, empty but for a planted file
// ("victim"): a graph that the guard lets through (for processing, or as an
// input that names no movie source, whose reading is its job) is parsed by
// FFmpeg, which initialises its filters; a lavfi input it lets through is
// opened by FFmpeg's lavfi format with its options; an output it lets
// through (both checks, run in that folder) is opened by FFmpeg with a
// video stream and its header and trailer written. A file that appeared
// beside the planted one (for a graph or an input: a statistics or metadata
// file, a dump) or a planted file whose bytes changed (an output that
// overwrote it) was let through wrongly: the target aborts. Every option
// value that a guard lets through (the scaler's options of a "sws_flags"
// prefix and the function arguments of a text that drawtext expands among
// them, read as FFmpeg reads them) is evaluated with av_expr_parse_and_eval,
// as FFmpeg evaluates a numeric option's value, under the target's CPU
// budget: a value that a guard passed and that never ends (a "while") ends
// the run at libFuzzer's time-out, one that costs more than the budget
// aborts. Texts holding a "/", and outputs to devices or descriptors, are
// not opened, so that what the fuzzer writes stays in that folder; nor are
// outputs that may go through FFmpeg's fifo muxer, which leaks when the
// output inside it fails (may_use_a_fifo).
#include "cpu_budget.h"
#include "ffmpeg_message_template.h"
#include "ffmpeg_muxer_component.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/ffmpeg/filter_graph_guard.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/output_targets.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/component/connection_table.h"

#include <boost/log/core.hpp>

extern "C"
{
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/eval.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <system_error>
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

// The working folder while FFmpeg opens what a guard passed: made empty but
// for the planted file before each input, and so after it while the guards
// are right.
std::filesystem::path& graph_folder()
{
    static std::filesystem::path folder;
    return folder;
}

const char* const planted_name = "victim";
const char* const planted_bytes = "keep these bytes";

// The CPU that one input may cost the expressions a guard passed.
constexpr double expression_budget_seconds = 1.0;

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

// Runs the step with the folder, holding only the planted file, as the
// working folder; aborts when a file appeared beside it or its bytes changed.
template <typename Step> void in_planted_folder(Step step)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(graph_folder(), error))
        fs::remove_all(entry.path(), error);
    std::ofstream(graph_folder() / planted_name) << planted_bytes;
    // Only for the step: the fuzzer's own paths stay as they were given.
    const int before = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (before < 0 || ::chdir(graph_folder().c_str()) != 0)
        std::abort();
    step();
    if (::fchdir(before) != 0)
        std::abort();
    ::close(before);
    std::ifstream planted(graph_folder() / planted_name, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(planted)), std::istreambuf_iterator<char>());
    if (kept != planted_bytes)
        __builtin_trap();
}

void expect_only_the_planted_file()
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(graph_folder(), error))
        if (entry.path().filename() != planted_name)
            __builtin_trap();
}

// FFmpeg's evaluation of a value as a numeric option's: a value that never
// ends holds the run until libFuzzer's time-out.
void evaluate(const std::string& value, const keldo::fuzz::Cpu_budget& budget)
{
    double result = 0;
    (void)av_expr_parse_and_eval(&result, value.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0, nullptr);
    budget.check();
}

// Each value of an options text as FFmpeg splits one (av_opt_get_key_value,
// a value without its key taken too), evaluated.
void evaluate_options_text(const std::string& options, const keldo::fuzz::Cpu_budget& budget)
{
    const char* text = options.c_str();
    while (*text)
    {
        char* key = nullptr;
        char* value = nullptr;
        if (av_opt_get_key_value(&text, "=", ":", AV_OPT_FLAG_IMPLICIT_KEY, &key, &value) < 0)
            return;
        if (value)
            evaluate(value, budget);
        av_free(key);
        av_free(value);
        if (*text)
            ++text;
    }
}

// The scaler's options of a graph's "sws_flags=...;" prefix, as FFmpeg's
// graph parser takes them (from "flags=" to the first ';', after the blanks
// it skips): every scale filter of the graph, the ones it inserts included,
// reads them as its own arguments.
void evaluate_scaler_options(const std::string& graph, const keldo::fuzz::Cpu_budget& budget)
{
    const char* text = graph.c_str();
    text += std::strspn(text, " \n\t\r");
    if (std::strncmp(text, "sws_flags=", 10) != 0)
        return;
    if (const char* end = std::strchr(text, ';'))
        evaluate_options_text(std::string(text + 4, end), budget);
}

// The arguments of the functions that drawtext expands in its text (for each
// frame), read as drawtext reads them: a backslash keeps the next byte, and
// each "%{" opens a function whose arguments are FFmpeg's tokens up to ':' or
// '}'; a stray '%' or an unterminated function ends the reading. Every
// argument is evaluated (drawtext evaluates those of "e", "expr" and "eif").
void evaluate_expanded_text(const std::string& value, const keldo::fuzz::Cpu_budget& budget)
{
    const char* at = value.c_str();
    while (*at)
    {
        if (*at == '\\' && at[1])
        {
            at += 2;
            continue;
        }
        if (*at++ != '%')
            continue;
        if (*at++ != '{')
            return;
        for (;;)
        {
            char* argument = av_get_token(&at, ":}");
            if (!argument)
                return;
            evaluate(argument, budget);
            av_free(argument);
            if (!*at)
                return;
            if (*at++ == '}')
                break;
        }
    }
}

// Whether the option of drawtext that FFmpeg finds by the key is one whose
// text it expands: "text" or "fontcolor_expr".
bool is_expanded_text(const std::string& filter, const std::string& key)
{
    const AVFilter* drawtext = avfilter_get_by_name("drawtext");
    if (filter != "drawtext" || !drawtext || !drawtext->priv_class)
        return false;
    const AVClass* object = drawtext->priv_class;
    const AVOption* option = av_opt_find(&object, key.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
    if (!option)
        return false;
    for (const char* expanded : {"text", "fontcolor_expr"})
        if (const AVOption* found = av_opt_find(&object, expanded, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            if (found->offset == option->offset)
                return true;
    return false;
}

void evaluate_graph(const std::string& text, const keldo::fuzz::Cpu_budget& budget)
{
    evaluate_scaler_options(text, budget);
    const auto filters = fx::read_filter_graph(text);
    if (!filters)
        return;
    for (const auto& filter : *filters)
        if (const auto settings = fx::filter_option_settings(filter))
            for (const auto& [key, value] : *settings)
            {
                evaluate(value, budget);
                if (is_expanded_text(filter.name, key))
                    evaluate_expanded_text(value, budget);
            }
}

// FFmpeg's parse of the graph, which creates and initialises each filter
// (and opens what its options name).
void open_with_ffmpeg(const std::string& text)
{
    in_planted_folder(
        [&]
        {
            AVFilterGraph* graph = avfilter_graph_alloc();
            AVFilterInOut* inputs = nullptr;
            AVFilterInOut* outputs = nullptr;
            (void)avfilter_graph_parse2(graph, text.c_str(), &inputs, &outputs);
            avfilter_inout_free(&inputs);
            avfilter_inout_free(&outputs);
            avfilter_graph_free(&graph);
            expect_only_the_planted_file();
        });
}

// FFmpeg's lavfi format opening the input with its options, as the Media
// Grabber's input opens it.
void open_lavfi_input(const std::string& address, const std::string& options)
{
    in_planted_folder(
        [&]
        {
            AVDictionary* dictionary = nullptr;
            fx::parse_options_to_dictionary(options, &dictionary);
            AVFormatContext* context = nullptr;
            if (avformat_open_input(&context, address.c_str(), av_find_input_format("lavfi"), &dictionary) ==
                0)
                avformat_close_input(&context);
            av_dict_free(&dictionary);
            expect_only_the_planted_file();
        });
}

void guard(const std::string& text)
{
    const keldo::fuzz::Cpu_budget budget(expression_budget_seconds);
    if (const auto nul = text.find('\0'); nul != std::string::npos)
    {
        const std::string address = text.substr(0, nul);
        const std::string options = text.substr(nul + 1);
        if (fx::refuse_input(address, "lavfi", options))
            return;
        for (const auto& [key, value] : fx::parse_options(options))
            evaluate(value, budget);
        if (address.find('/') == std::string::npos && options.find('/') == std::string::npos &&
            options.find('\0') == std::string::npos && !names_a_movie_source(address))
            open_lavfi_input(address, options);
        return;
    }
    const bool processing = !fx::refuse_filter_graph(text, fx::Filter_graph_use::processing);
    const bool input = !fx::refuse_filter_graph(text, fx::Filter_graph_use::input);
    const bool as_address = !fx::refuse_lavfi_input(text, "");
    const bool as_option = !fx::refuse_lavfi_input("", "graph:" + text);
    if (processing || input || as_address)
        evaluate_graph(text, budget);
    // Through the options text, the graph is what the options' reading gives.
    if (as_option)
        for (const auto& [key, value] : fx::parse_options("graph:" + text))
        {
            evaluate(value, budget);
            if (key == "graph")
                evaluate_graph(value, budget);
        }
    if (text.find('/') != std::string::npos)
        return;
    if (processing || (input && !names_a_movie_source(text)))
        open_with_ffmpeg(text);
}

// Whether FFmpeg's open of the output would reach beyond the folder: a
// device, a path, a descriptor of the fuzzer.
bool reaches_beyond_the_folder(const AVOutputFormat& format, const std::string& address)
{
    if (address.find('/') != std::string::npos || address.find("pipe") != std::string::npos ||
        address.find("fd:") != std::string::npos || address.find('\0') != std::string::npos)
        return true;
    avdevice_register_all();
    for (const AVOutputFormat* device = nullptr; (device = av_output_audio_device_next(device));)
        if (device == &format)
            return true;
    for (const AVOutputFormat* device = nullptr; (device = av_output_video_device_next(device));)
        if (device == &format)
            return true;
    return false;
}

// Whether the output may reach FFmpeg's fifo muxer (the format itself, a
// tee's use_fifo, a leg's): when the output inside a fifo fails its header (a
// leg's format that refuses the stream), the fifo's thread leaves that
// output's I/O context and buffers allocated, a leak of FFmpeg's own that
// LeakSanitizer would fail the run on. The letters are looked for in any
// case, with the backslashes and quotes that FFmpeg's readings of a leg undo
// dropped, so that every spelling FFmpeg reads as a fifo is found.
bool may_use_a_fifo(const std::string& text)
{
    std::string letters;
    for (const char c : text)
        if (c != '\\' && c != '\'')
            letters += static_cast<char>(av_tolower(static_cast<unsigned char>(c)));
    return letters.find("fifo") != std::string::npos;
}

// FFmpeg's open of the output with one video stream: the header (which
// opens a tee's legs, a segment's first file) and the trailer.
void open_output(const AVOutputFormat& format, const std::string& address, const fx::Option_pairs& options)
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, &format, nullptr, address.c_str()) < 0 || !context)
        return;
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (stream)
    {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_MPEG2VIDEO;
        stream->codecpar->width = 64;
        stream->codecpar->height = 48;
        stream->time_base = AVRational{1, 25};
    }
    AVDictionary* dictionary = nullptr;
    for (const auto& [key, value] : options)
        av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
    const bool opened = (format.flags & AVFMT_NOFILE) != 0 ||
                        avio_open2(&context->pb, address.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr) >= 0;
    if (stream && opened && avformat_write_header(context, &dictionary) >= 0)
        (void)av_write_trailer(context);
    av_dict_free(&dictionary);
    if ((format.flags & AVFMT_NOFILE) == 0)
        avio_closep(&context->pb);
    avformat_free_context(context);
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
    const keldo::fuzz::Cpu_budget budget(expression_budget_seconds);
    // Checked in the folder, where the planted file is what an output must
    // not overwrite.
    in_planted_folder(
        [&]
        {
            for (const auto check : {fx::Output_check::kinds, fx::Output_check::names})
                if (fx::refuse_overwriting_output(*format, address, options, check))
                    return;
            for (const auto& [key, value] : fx::parse_options(options))
                evaluate(value, budget);
            if (reaches_beyond_the_folder(*format, address) || options.find('/') != std::string::npos ||
                may_use_a_fifo(name + address + options))
                return;
            // Opened as the muxer opens it: under the names its claim took,
            // which are the wanted ones unless a file (the planted one) has one.
            auto claimed = fx::claim_output_files(*format, address, fx::parse_options(options), "stamp");
            if (const auto* claim = std::get_if<fx::Claimed_output>(&claimed))
                open_output(*format, claim->address(), claim->options());
        });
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
