// The calls through which client text reaches FFmpeg are made in one place
// each, behind its guard: inputs open in Input_format_context::open (after
// the input guard), encoders with options in FFmpeg_encoder::open (after the
// encoder's option check), muxers write their headers in
// Output_format_context::write_header (only for a claim of the output's
// names, which reads the muxer's options first). A second call site would
// bypass the guard. The contexts that reach a peer end their waits when a
// step is given up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

std::string text_of(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files of the folders that hold the call, and how often each does.
std::map<std::string, int> call_sites(const std::string& call)
{
    std::map<std::string, int> sites;
    const fs::path root = KELDO_TEST_SOURCE_DIR;
    for (const char* folder : {"sdk/src/keldo/ext/ffmpeg", "extensions/ffmpeg"})
        for (const auto& entry : fs::directory_iterator(root / folder))
        {
            if (entry.path().extension() != ".cpp")
                continue;
            const std::string text = text_of(entry.path());
            int count = 0;
            for (auto at = text.find(call + "("); at != std::string::npos; at = text.find(call + "(", at + 1))
                ++count;
            if (count)
                sites[entry.path().filename().string()] = count;
        }
    return sites;
}

TEST(Guarded_entry_points, client_text_reaches_ffmpeg_through_one_call_each)
{
    EXPECT_EQ(call_sites("avformat_open_input"),
              (std::map<std::string, int>{{"input_format_context.cpp", 1}}));
    EXPECT_EQ(call_sites("avformat_write_header"),
              (std::map<std::string, int>{{"output_format_context.cpp", 1}}));
    EXPECT_EQ(call_sites("refuse_input"), (std::map<std::string, int>{{"filter_graph_guard.cpp", 1},
                                                                      {"input_format_context.cpp", 1},
                                                                      {"ffmpeg_grabber_component.cpp", 1}}));
    // Encoders open with options in one place; the decoders' own opens and
    // the Annex B filter's take none from clients.
    const auto opens = call_sites("avcodec_open2");
    EXPECT_EQ(opens.count("ffmpeg_encoder.cpp") ? opens.at("ffmpeg_encoder.cpp") : 0, 1);
    for (const auto& [file, count] : opens)
        EXPECT_TRUE(file == "ffmpeg_encoder.cpp" || file == "ffmpeg_decoder.cpp" ||
                    file == "bitstream_filter.cpp")
            << file;
    const std::string encoder =
        text_of(fs::path(KELDO_TEST_SOURCE_DIR) / "sdk/src/keldo/ext/ffmpeg/ffmpeg_encoder.cpp");
    EXPECT_LT(encoder.find("refuse_options(options)"), encoder.find("avcodec_open2("));
    const std::string input =
        text_of(fs::path(KELDO_TEST_SOURCE_DIR) / "sdk/src/keldo/ext/ffmpeg/input_format_context.cpp");
    EXPECT_LT(input.find("refuse_input("), input.find("avformat_open_input("));
    // A header is written only for a claim of every name of its output
    // (taken at once, under one lock), and a recording's files are placed in
    // its folder before they are claimed; every header names its file in the
    // context that writes it (muxers that open their own files name them
    // from the context's address).
    const std::string header =
        text_of(fs::path(KELDO_TEST_SOURCE_DIR) / "sdk/src/keldo/ext/ffmpeg/output_format_context.h");
    EXPECT_NE(header.find("bool write_header(const Claimed_output& output);"), std::string::npos);
    EXPECT_EQ(header.find("bool write_header(const std::"), std::string::npos);
    EXPECT_EQ(call_sites("claim_output_files"),
              (std::map<std::string, int>{{"ffmpeg_muxer_component.cpp", 1}, {"output_targets.cpp", 1}}));
    const std::string muxer =
        text_of(fs::path(KELDO_TEST_SOURCE_DIR) / "extensions/ffmpeg/ffmpeg_muxer_component.cpp");
    EXPECT_LT(muxer.find("output_file_names(stamp, address, options)"), muxer.find("claim_output_files("));
    EXPECT_LT(muxer.find("place_in_folder(address, options, recording_directory_"),
              muxer.find("rename_output_files("));
    EXPECT_LT(muxer.find("claim_output_files("), muxer.find("write_header("));
    const std::string output =
        text_of(fs::path(KELDO_TEST_SOURCE_DIR) / "sdk/src/keldo/ext/ffmpeg/output_format_context.cpp");
    EXPECT_NE(output.find("output_->url = url;"), std::string::npos);
    EXPECT_LT(output.find("output_->url = url;"), output.find("avformat_write_header("));

    // A bitstream filter's arguments reach FFmpeg's option parser in one
    // place, after their check.
    EXPECT_EQ(call_sites("av_opt_set_from_string"),
              (std::map<std::string, int>{{"bitstream_filter.cpp", 1}}));
    const std::string bitstream =
        text_of(fs::path(KELDO_TEST_SOURCE_DIR) / "sdk/src/keldo/ext/ffmpeg/bitstream_filter.cpp");
    EXPECT_LT(bitstream.find("refuse_bitstream_filter_arguments("),
              bitstream.find("av_opt_set_from_string("));
}

// Every FFmpeg context that opens an input, an output or a connection (and
// what its format opens through it) has the interrupt callback of its
// owner's Io_interrupt, which ends FFmpeg's waits on a peer once the engine
// has given up a step of the component: inputs in Input_format_context::open,
// outputs in Output_format_context, a concat list with its input's callback.
// A context made elsewhere, or an avio_open without a callback, would wait
// for a silent peer for as long as the peer likes. The contexts take the
// component's step interruption when they are made, never one of their own.
TEST(Guarded_entry_points, every_context_that_reaches_a_peer_has_the_interrupt_callback)
{
    EXPECT_EQ(call_sites("avformat_alloc_output_context2"),
              (std::map<std::string, int>{{"output_format_context.cpp", 1}}));
    EXPECT_EQ(call_sites("avio_open"), (std::map<std::string, int>{}));
    EXPECT_EQ(call_sites("avio_open2"),
              (std::map<std::string, int>{{"local_input.cpp", 1}, {"output_format_context.cpp", 1}}));
    EXPECT_EQ(
        call_sites("interrupt_callback = interrupt_.callback"),
        (std::map<std::string, int>{{"input_format_context.cpp", 1}, {"output_format_context.cpp", 1}}));
    const fs::path root = KELDO_TEST_SOURCE_DIR;
    const std::string input = text_of(root / "sdk/src/keldo/ext/ffmpeg/input_format_context.cpp");
    EXPECT_LT(input.find("interrupt_callback = interrupt_.callback()"), input.find("avformat_open_input("));
    const std::string output = text_of(root / "sdk/src/keldo/ext/ffmpeg/output_format_context.cpp");
    const auto made = output.find("avformat_alloc_output_context2(");
    EXPECT_LT(made, output.find("interrupt_callback = interrupt_.callback()"));
    EXPECT_LT(output.find("interrupt_callback = interrupt_.callback()"),
              output.find("owned_context(context"));
    EXPECT_NE(output.find(
                  "avio_open2(&output_->pb, address.c_str(), AVIO_FLAG_WRITE, &output_->interrupt_callback"),
              std::string::npos);
    const std::string local = text_of(root / "sdk/src/keldo/ext/ffmpeg/local_input.cpp");
    EXPECT_NE(local.find("refuse_concat_entries(address, local, context.interrupt_callback)"),
              std::string::npos);
    EXPECT_EQ(call_sites("make_shared<run::Step_interruption>"), (std::map<std::string, int>{}));
    EXPECT_EQ(call_sites("make_shared<keldo::run::Step_interruption>"), (std::map<std::string, int>{}));
}

// The guards read what FFmpeg reads with FFmpeg's own tokenizers, in one
// place each: nested dictionaries through read_dictionary_text, option
// texts of filters, bitstream filters and tee legs where the guards read
// them. A second reader of its own would read otherwise than FFmpeg.
TEST(Guarded_entry_points, guards_read_nested_options_through_one_reader_each)
{
    EXPECT_EQ(call_sites("av_dict_parse_string"), (std::map<std::string, int>{{"option_dictionary.cpp", 1}}));
    EXPECT_EQ(call_sites("av_opt_get_key_value"),
              (std::map<std::string, int>{{"filter_graph_guard.cpp", 2}, {"output_targets.cpp", 1}}));
}

} // namespace
