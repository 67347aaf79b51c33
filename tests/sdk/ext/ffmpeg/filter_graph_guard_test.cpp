// The filter-graph guard: graphs that load code, take commands or open files
// and URLs are refused (by filter, key, short alias or position), ordinary
// processing passes, inputs may open files but load no code, and no option
// of the linked FFmpeg that names a file, URL, library or model slips by.
#include "keldo/ext/ffmpeg/encoder_options.h"
#include "keldo/ext/ffmpeg/filter_description.h"
#include "keldo/ext/ffmpeg/filter_graph_guard.h"
#include "keldo/ext/ffmpeg/input_format_context.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/output_targets.h"

#include "support/data/ffmpeg_media.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

extern "C"
{
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace fx = keldo::ext::ffmpeg;

// A graph and what its refusal names.
struct Refused_graph
{
    std::string graph;
    std::string named;
};

using keldo::test::ffmpeg::escaped_token;

// A dictionary's text as the value of a filter's option in a graph: read
// once as the graph's token and once as the option's value.
std::string nested(const std::string& text)
{
    return escaped_token(escaped_token(text));
}

// The refusal of the graph for the use, which must name the text; empty when there is none.
std::string refusal_naming(const Refused_graph& c, fx::Filter_graph_use use)
{
    const auto refusal = use == fx::Filter_graph_use::input ? fx::refuse_lavfi_input(c.graph, "")
                                                            : fx::refuse_filter_graph(c.graph, use);
    EXPECT_TRUE(refusal) << c.graph;
    if (refusal)
    {
        EXPECT_NE(refusal->find(c.named), std::string::npos) << c.graph << ": " << *refusal;
    }
    return refusal.value_or(std::string());
}

TEST(Filter_graph_guard, refuses_graphs_that_load_code_take_commands_or_open_files)
{
    const Refused_graph cases[] = {
        {"movie=clip.mp4", "movie"},
        {"sendcmd=f=cmds.txt,scale=320:240", "sendcmd"},
        {"zmq", "zmq"},
        {"[in]ladspa=file=amp.so[out]", "ladspa"},
        {"lut3d=grade.cube", "file"},
        {"drawtext=fontfile=/etc/passwd:text=hi", "fontfile"},
        {"curves=psfile=x.acv", "psfile"},
        {"[a][b]ssim=f=stats.log", "'f'"}, // the short name of stats_file
        {"scale=64:48;[x]frei0r=filter_name=invert0r", "frei0r"},
    };
    for (const auto& c : cases)
        refusal_naming(c, fx::Filter_graph_use::processing);
}

TEST(Filter_graph_guard, passes_ordinary_processing_and_lets_inputs_open_files)
{
    for (const std::string graph :
         {"scale=1280:720", "scale=w=iw/2:h=-1,format=yuv420p", "hflip,vflip", "crop=100:100:10:10",
          "fps=25,setpts=PTS-STARTPTS", "split[a][b];[a]hflip[c];[b][c]hstack", "yadif=mode=1",
          "eq=brightness=0.1:contrast=1.2", "drawbox=x=10:y=10:w=50:h=50:color=red@0.5", "transpose=1",
          "aresample=48000,volume=0.5", "hue=s=0", "unsharp=5:5:1.0"})
        EXPECT_EQ(fx::refuse_filter_graph(graph, fx::Filter_graph_use::processing), std::nullopt) << graph;
    EXPECT_EQ(fx::refuse_lavfi_input("movie=clip.mp4", ""), std::nullopt);
    EXPECT_TRUE(fx::refuse_lavfi_input("frei0r_src=size=64x48:filter_name=partik0l", ""));
    EXPECT_TRUE(fx::refuse_lavfi_input("testsrc,zmq", ""));
    EXPECT_TRUE(fx::refuse_lavfi_input("ignored", "graph_file:g.txt"));
    EXPECT_TRUE(fx::refuse_filter_graph("scale=64:48[", fx::Filter_graph_use::processing)) << "unreadable";
}

// Opening an input may read files but never write one: every filter and
// option that writes a file is refused for inputs as for processing.
TEST(Filter_graph_guard, refuses_inputs_that_would_write_files)
{
    const Refused_graph cases[] = {
        {"testsrc=d=1,metadata=mode=print:file=/tmp/victim", "file"},
        {"sine,ametadata=print:file=/tmp/victim", "file"},
        {"testsrc[a];testsrc[b];[a][b]psnr=stats_file=/tmp/victim", "stats_file"},
        {"testsrc[a];testsrc[b];[a][b]ssim=f=/tmp/victim", "'f'"},
        {"testsrc[a];testsrc[b];[a][b]vmafmotion=stats_file=/tmp/victim", "stats_file"},
        {"testsrc,signature=filename=/tmp/victim%d", "filename"},
        {"testsrc,vidstabdetect", "vidstabdetect"},
        {"testsrc,deshake=filename=/tmp/victim", "filename"},
        {"testsrc,curves=plot=/tmp/victim", "plot"},
        {"sine,firequalizer=dumpfile=/tmp/victim", "dumpfile"},
        {"testsrc[a];testsrc,palettegen[p];[a][p]paletteuse=debug_kdtree=/tmp/victim", "debug_kdtree"},
        // Positional: the sixth option of metadata is its file.
        {"testsrc,metadata=print:k:v:equal:1:/tmp/victim", "file"},
        // Inside the graph of a lavfi input that a movie source opens.
        {"movie='testsrc,metadata=print\\:file=/tmp/victim':f=lavfi", "file"},
        // ... whose format FFmpeg finds in any letter case, by any of its option names.
        {"movie=filename=\\'testsrc\\,metadata=mode=print:file=/tmp/victim\\':f=LAVFI", "file"},
        {"movie=filename=\\'testsrc\\,metadata=mode=print:file=/tmp/victim\\':format_name=Lavfi", "file"},
    };
    for (const auto& c : cases)
    {
        const std::string refusal = refusal_naming(c, fx::Filter_graph_use::input);
        EXPECT_NE(refusal.find("writes"), std::string::npos) << c.graph << ": " << refusal;
        refusal_naming(c, fx::Filter_graph_use::processing);
    }
    // The grabber's format as FFmpeg resolves its name: lavfi in any letters.
    for (const std::string format : {"lavfi", "LAVFI", "Lavfi"})
        for (const Refused_graph& c :
             {Refused_graph{"testsrc=d=1,metadata=mode=print:file=/tmp/victim", "file"},
              Refused_graph{"testsrc[a];testsrc[b];[a][b]psnr=stats_file=/tmp/victim", "stats_file"},
              Refused_graph{"testsrc,zmq", "zmq"}})
        {
            const auto refusal = fx::refuse_input(c.graph, format, "");
            ASSERT_TRUE(refusal) << format << " " << c.graph;
            EXPECT_NE(refusal->find(c.named), std::string::npos) << *refusal;
        }
    EXPECT_TRUE(fx::refuse_input("testsrc", "LAVFI", "graph:zmq"));
    EXPECT_TRUE(fx::refuse_input("ignored", "Lavfi", "graph_file:g.txt"));
    // A dump of the graph goes to the service's standard error.
    EXPECT_TRUE(fx::refuse_input("testsrc", "lavfi", "dumpgraph:1"));
    EXPECT_EQ(fx::refuse_input("clip.mp4", "mp4", ""), std::nullopt);
    EXPECT_EQ(fx::refuse_input("clip.mp4", "", ""), std::nullopt);
    // Reading stays the input's job.
    for (const std::string graph :
         {"movie=clip.mp4", "testsrc,subtitles=subs.srt", "testsrc,lut3d=grade.cube",
          "testsrc,drawtext=fontfile=font.ttf:text=x", "testsrc,metadata=print"})
        EXPECT_EQ(fx::refuse_lavfi_input(graph, ""), std::nullopt) << graph;

    // The same inputs opened as the grabber opens them, in every writing that
    // FFmpeg reads otherwise than a plain reading of the text: the planted
    // file keeps its bytes and no file appears beside it.
    keldo::test::Temporary_folder folder;
    const std::string victim = (folder.path() / "victim").string();
    const std::string graph_file = (folder.path() / "graph.txt").string();
    const std::string writes = "testsrc=d=1,metadata=mode=print:file=" + victim;
    const std::string writes_audio = "sine=d=1,ametadata=mode=print:file=" + victim;
    const struct
    {
        std::string address, options, named;
    } opened[] = {
        // FFmpeg's dictionary keeps one entry per key without regard to case:
        // lavfi finds no graph option and runs the address.
        {writes, "graph:testsrc GRAPH:testsrc", "'GRAPH' is given twice"},
        {writes, "Graph:testsrc graph:testsrc", "'graph' is given twice"},
        {writes, "graph:testsrc Graph:testsrc GRAPH:testsrc", "given twice"},
        {writes, "GRAPH:testsrc", "file"},
        // The graph that a movie source's lavfi input takes from its format
        // options (a dictionary in an option of a filter in the graph: three
        // readings), by name, by position, or from a file.
        {"movie=filename=testsrc:f=lavfi:format_opts=" + nested("graph=" + escaped_token(writes)), "",
         "file"},
        {"amovie=filename=sine:f=lavfi:format_opts=" + nested("graph=" + escaped_token(writes_audio)), "",
         "file"},
        {"movie=testsrc:lavfi:-1:0:dv:1:0:0:" + nested("graph=" + escaped_token(writes)), "", "file"},
        {"movie=filename=testsrc:f=lavfi:format_opts=" + nested("graph_file=" + escaped_token(graph_file)),
         "", "graph_file"},
        {"movie=filename=testsrc:f=LAVFI:format_opts=" +
             nested("graph=testsrc:GRAPH=" + escaped_token(writes)),
         "", "given twice"},
    };
    for (const auto& c : opened)
    {
        SCOPED_TRACE(c.address + " / " + c.options);
        keldo::test::write_text(victim, "keep these bytes");
        keldo::test::write_text(graph_file, writes);
        const auto refusal = fx::refuse_input(c.address, "lavfi", c.options);
        EXPECT_TRUE(refusal);
        if (refusal)
        {
            EXPECT_NE(refusal->find(c.named), std::string::npos) << *refusal;
        }
        fx::Input_format_context input(std::make_shared<keldo::run::Step_interruption>());
        if (input.open(c.address, "lavfi", c.options, "test"))
            for (int k = 0; k < 5 && input.read_packet(); ++k)
            {
            }
        EXPECT_EQ(keldo::test::file_text(victim), "keep these bytes");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"graph.txt", "victim"}));
    }
}

// Expressions are FFmpeg's to evaluate, but its one loop without a bound
// ("while") would never end: it is refused in every option value of a graph
// as FFmpeg hands the value to the filter, the timeline's "enable" included,
// in the grabber's graphs, the Media Filter's descriptions and the Media
// Filter's bitstream filters alike.
TEST(Filter_graph_guard, refuses_expressions_that_loop_without_bound)
{
    for (const std::string graph : {
             "testsrc,crop=w='while(1,0)'",
             "testsrc,select='while(1,0)'",
             "testsrc,crop='while(1,0)'",
             "testsrc,crop=w=while(1\\,0)",
             "testsrc,hflip=enable='while(1,0)'",
             "testsrc,select=whi\\le(1\\,0)",
             "testsrc,select='whi'le(1\\,0)",
             "testsrc,select='whi le (1, 0)'",
             "testsrc,select='1+while (1,0)'",
             "testsrc,drawtext=text='%{eif\\:while(1,0)\\:d}'",
             "testsrc,drawtext=enable=while(1\\,0):text=x",
             // Drawtext reads its functions' arguments once more, with a
             // tokenizer of its own.
             "testsrc,drawtext=text=%{e\\\\:wh\\\\\\\\ile(1\\,0)}",
             "testsrc,drawtext=text='%{eif\\:wh\\\\ile(1,0)\\:d}'",
             "testsrc,drawtext=text=%{expr\\\\:whi\\\\\\\\le(1\\,0)}",
             "testsrc,drawtext=fontcolor_expr=%{e\\\\:wh\\\\\\\\ile(1\\,0)}:text=x",
             // The scaler's options before the graph go to its scale filters.
             "sws_flags=bicubic:param0=while(1,0);testsrc,format=yuv420p",
             "sws_flags=lanczos:param1='whi le(1,0)';testsrc,scale=64:48",
         })
    {
        const auto input = fx::refuse_input(graph, "lavfi", "");
        EXPECT_TRUE(input) << graph;
        if (input)
        {
            EXPECT_NE(input->find("while"), std::string::npos) << *input;
        }
        EXPECT_TRUE(fx::refuse_filter_graph(graph, fx::Filter_graph_use::processing)) << graph;
    }
    // A root search inside another's argument: its tries multiply at each
    // level (three deep cost the ffmpeg tool 36 s a frame).
    for (const std::string graph : {
             "testsrc,select='root(root(ld(0)-1,2)-1,2)'",
             "testsrc,crop=w=root(root(root(ld(0)-1\\,2)-1\\,2)-1\\,2)",
             "testsrc,hflip=enable='root(1-root (ld(0),2),2)'",
             "testsrc,drawtext=text=%{e\\\\:root(root(ld(0)-1\\,2)-1\\,2)}",
         })
    {
        const auto input = fx::refuse_input(graph, "lavfi", "");
        EXPECT_TRUE(input) << graph;
        if (input)
        {
            EXPECT_NE(input->find("'root' in the argument of 'root'"), std::string::npos) << *input;
        }
        EXPECT_TRUE(fx::refuse_filter_graph(graph, fx::Filter_graph_use::processing)) << graph;
    }
    // The Media Filter's descriptions ("name;args" joined by "&").
    for (const std::string description :
         {"select;while(1,0)", "hflip;enable=while(1,0)", "crop;w=while(1,0)",
          "scale;320:240&select;'while(1,0)'", "geq;lum=whi\\le(1,0)", "drawtext;text=%{e\\:wh\\\\ile(1,0)}",
          "select;root(root(ld(0),2),2)"})
    {
        const auto refusal = fx::refuse_filter_specs(fx::parse_filter_specs(description));
        EXPECT_TRUE(refusal) << description;
        if (refusal)
        {
            EXPECT_TRUE(refusal->find("'while'") != std::string::npos ||
                        refusal->find("'root'") != std::string::npos)
                << *refusal;
        }
    }
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"setts", "ts=while(1,0)"}, {"setts", "while(1,0)"}, {"setts", "pts='whi le(1,0)'"}})
        EXPECT_TRUE(fx::refuse_bitstream_filter_arguments(name, args)) << name << "=" << args;
    // Words that hold the name without calling it pass.
    for (const std::string graph :
         {"testsrc,select='eq(n,0)'", "testsrc,drawtext=text=meanwhile",
          "testsrc,hflip=enable='between(t,1,2)'", "testsrc,drawtext=text=whiles",
          "testsrc,drawtext=text='%{eif\\:n\\:d} %{pts}'", "testsrc,select='root(ld(0)-2,2)+root(ld(0)-3,2)'",
          "sws_flags=bicubic;testsrc,scale=64:48"})
        EXPECT_EQ(fx::refuse_input(graph, "lavfi", ""), std::nullopt) << graph;
    EXPECT_EQ(fx::refuse_bitstream_filter_arguments("setts", "ts=PTS-STARTPTS"), std::nullopt);
}

// FFmpeg evaluates the value of every numeric option as an expression, so
// that "while" in a value that FFmpeg's own tokenizer reads whole (commas
// included) would never end the option's setting: a tee leg's muxer option
// (pcr_period), a tee protocol leg's, a segment muxer's nested options, a
// movie source's format options are refused as graphs' values are.
TEST(Filter_graph_guard, refuses_option_values_that_ffmpeg_would_evaluate_for_ever)
{
    const AVOutputFormat* mpegts = av_guess_format("mpegts", nullptr, nullptr);
    const AVOutputFormat* tee = av_guess_format("tee", nullptr, nullptr);
    ASSERT_TRUE(mpegts && tee);
    for (const auto& [format, address] : std::vector<std::pair<const AVOutputFormat*, std::string>>{
             {tee, "[f=mpegts:pcr_period=while(1\\,0)]out.ts"},
             {tee, "[f=mpegts:pcr_period='whi le(1,0)']out.ts"},
             {tee,
              "[f=segment:segment_format_options=pcr_period=" + escaped_token("while(1,0)") + "]out%d.ts"},
             {mpegts, "tee:[blocksize=while(1\\,0)]out.ts"}})
    {
        const auto refusal = fx::refuse_overwriting_output(*format, address, "", fx::Output_check::kinds);
        EXPECT_TRUE(refusal && refusal->find("while") != std::string::npos) << address;
    }
    const auto root = fx::refuse_overwriting_output(
        *tee, "[f=mpegts:pcr_period=root(root(ld(0)-1\\,2)\\,2)]out.ts", "", fx::Output_check::kinds);
    EXPECT_TRUE(root && root->find("'root' in the argument of 'root'") != std::string::npos);
    const auto refusal = fx::refuse_input("movie=filename=clip.mp4:format_opts=" +
                                              nested("probesize=" + escaped_token("while(1,0)")),
                                          "lavfi", "");
    EXPECT_TRUE(refusal && refusal->find("while") != std::string::npos);
    // The same options with numbers pass.
    EXPECT_EQ(
        fx::refuse_overwriting_output(*tee, "[f=mpegts:pcr_period=20]out.ts", "", fx::Output_check::kinds),
        std::nullopt);
}

// A graph holds what its options say it may: pictures beyond the largest
// one a pipeline takes, and frames or samples held for longer than a few
// seconds (a loop of 32767 pictures of 4000x4000 grows by gigabytes) are
// refused before FFmpeg allocates any of them.
TEST(Filter_graph_guard, refuses_pictures_and_held_frames_beyond_the_pipelines_bounds)
{
    const struct
    {
        std::string graph, named;
    } cases[] = {
        {"testsrc=s=4000x4000,loop=loop=-1:size=32767", "'size'"},
        // Frames count by their pictures' size too: 300 of 4000x4000 are 14.4 GB.
        {"testsrc=s=4000x4000,loop=loop=-1:size=300", "'size'"},
        {"testsrc,scale=4000:4000,loop=-1:300", "'size'"},
        {"testsrc,pad=4000:4000,random=frames=100", "'frames'"},
        {"testsrc=size=4k,tmix=frames=100", "'frames'"},
        {"testsrc,loop=-1:32767", "'size'"},
        {"testsrc,loop=-1:size=max", "'size'"},
        {"testsrc,loop=loop=-1:size=301", "'size'"},
        {"sine,aloop=loop=-1:size=2147483647", "'size'"},
        {"sine,aloop=-1:480001", "'size'"},
        {"testsrc=s=20000x10000", "'s'"},
        {"testsrc=size=10001x10000", "'size'"},
        {"color=c=red:s=16384x16384", "'s'"},
        {"testsrc=20000x10000", "'size'"},
        {"testsrc[a];testsrc[b];[a][b]hstack,zoompan=s=12000x9000", "'s'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.graph);
        const auto input = fx::refuse_input(c.graph, "lavfi", "");
        EXPECT_TRUE(input);
        if (input)
        {
            EXPECT_NE(input->find(c.named), std::string::npos) << *input;
        }
        EXPECT_TRUE(fx::refuse_filter_graph(c.graph, fx::Filter_graph_use::processing));
    }
    for (const std::string description :
         {"loop;loop=-1:size=32767", "tmix;frames=1024", "random;frames=512", "reverse;", "areverse;"})
        EXPECT_TRUE(fx::refuse_filter_specs(fx::parse_filter_specs(description))) << description;
    // What cameras and clips need passes.
    for (const std::string graph :
         {"testsrc=s=4000x4000,loop=loop=-1:size=38", "testsrc=s=10000x10000", "movie=logo.png,loop=-1:1",
          "sine,aloop=loop=-1:size=480000", "testsrc=s=hd1080,loop=loop=3:size=250:start=10"})
        EXPECT_EQ(fx::refuse_input(graph, "lavfi", ""), std::nullopt) << graph;
}

// Inputs run only the filters of their allowlist: sources, the movie
// sources and filters that shape, time, mix or draw; analysers, stabilisers
// and filters on outside libraries are refused even without a file option.
TEST(Filter_graph_guard, lets_inputs_use_only_the_filters_of_their_allowlist)
{
    for (const std::string graph :
         {"testsrc,format=rgb24,vidstabtransform=input=t.trf:debug=1", "testsrc,vidstabtransform",
          "testsrc,deshake", "testsrc,signature", "testsrc[a];testsrc[b];[a][b]psnr", "testsrc,ocr",
          "testsrc,cropdetect", "sine,ebur128", "testsrc,scale=64:48,vidstabtransform@x"})
    {
        const auto refusal = fx::refuse_lavfi_input(graph, "");
        EXPECT_TRUE(refusal) << graph;
    }
    EXPECT_EQ(
        *fx::refuse_input("testsrc,vidstabtransform", "LAVFI", ""),
        "Filter 'vidstabtransform' is refused: it is not among the filters that an input graph may use.");
    // The Media Test Source's presets and the graphs an input is made of.
    for (const std::string graph :
         {"anoisesrc=nb_samples=2048:color=pink", "sine=samples_per_frame=2048",
          "nullsrc=size=320x240:rate=30, geq=random(1)*255:128:128",
          "testsrc=size=320x240:rate=30:decimals=2", "testsrc2=size=1280x720:rate=25",
          "smptehdbars,scale=640:360,format=yuv420p,fps=25",
          "testsrc[a];testsrc2[b];[a][b]hstack,drawtext=text=x",
          "sine=frequency=440,aresample=48000,volume=0.5",
          "color=c=red:s=64x48,setpts=PTS-STARTPTS,trim=duration=1", "movie=clip.mp4,scale=320:240"})
        EXPECT_EQ(fx::refuse_input(graph, "lavfi", "realtime"), std::nullopt) << graph;
}

// The Media Filter's preset descriptions ("name;args" joined by "&"), with the
// arguments a user or the stream completes them with where they end open.
TEST(Filter_graph_guard, passes_the_media_filters_presets)
{
    const std::string presets[] = {
        "amerge;inputs=2",
        "channelsplit;channel_layout=stereo",
        "aresample;48000",
        "showspectrum;&format;pix_fmts=rgb24&buffersink;",
        "showwaves;s=640x480:mode=p2p:split_channels=1&format;pix_fmts=rgb24&buffersink;",
        "volume;0.5",
        "pan;stereo| FL < FL + 0.5*FC + 0.6*BL + 0.6*SL | FR < FR + 0.5*FC + 0.6*BR + 0.6*SR",
        "pan;mono|c0=c0",
        "pan;mono|c0=c1",
        "pan;1c|c0<c0+c1",
        "surround;",
        "datascope;",
        "drawgrid;width=xx:height=yy:thickness=2:color=white@0.7",
        "curves;r='0.4/0 0.6/1':g='.25/1 .75/.5 .9/0 1/1':b='0/1 .25/0 .75/0 1/1'",
        "histogram;display_mode=overlay",
        "normalize;blackpt=black:whitept=white:smoothing=10:independence=0",
        "oscilloscope;",
    };
    for (const auto& preset : presets)
    {
        std::vector<fx::Filter_text> filters;
        for (std::size_t begin = 0; begin <= preset.size();)
        {
            const auto end = std::min(preset.find('&', begin), preset.size());
            const auto spec = preset.substr(begin, end - begin);
            const auto split = spec.find(';');
            filters.push_back({spec.substr(0, split), spec.substr(split + 1)});
            begin = end + 1;
        }
        EXPECT_EQ(fx::refuse_filters(filters, fx::Filter_graph_use::processing), std::nullopt) << preset;
    }
    // A preset with a file option given by the user is refused all the same.
    EXPECT_TRUE(fx::refuse_filters({{"curves", "psfile=x.acv"}}, fx::Filter_graph_use::processing));
}

// Whether the text names a file, URL, library or model.
bool names_outside_thing(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    // Words that hold "file" without naming one.
    for (const char* word : {"profile"})
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word))
            text.erase(at, std::strlen(word));
    for (const char* word : {"file", "url", "library", "model", "path", "filename", "dll", ".so"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

TEST(Filter_graph_guard, covers_every_option_of_ffmpeg_that_names_a_file_url_library_or_model)
{
    std::vector<std::string> uncovered;
    void* opaque = nullptr;
    int options_seen = 0;
    while (const AVFilter* filter = av_filter_iterate(&opaque))
    {
        if (!filter->priv_class)
            continue;
        const AVOption* option = nullptr;
        while ((option = av_opt_next(&filter->priv_class, option)))
        {
            ++options_seen;
            // A name of a file, URL or library is a text.
            if (option->type != AV_OPT_TYPE_STRING)
                continue;
            if (!names_outside_thing(option->name) && !(option->help && names_outside_thing(option->help)))
                continue;
            const std::string graph = std::string(filter->name) + "=" + option->name + "=x";
            // A kernel's name inside the program file (which "source" names).
            if (graph == "xfade_opencl=kernel=x")
                continue;
            if (!fx::refuse_filter_graph(graph, fx::Filter_graph_use::processing))
                uncovered.push_back(graph);
        }
    }
    EXPECT_GT(options_seen, 1000);
    std::string list;
    for (const auto& graph : uncovered)
        list += " " + graph;
    EXPECT_TRUE(uncovered.empty()) << uncovered.size() << " uncovered:" << list;
}

// The options of the linked FFmpeg that name a file which the filter only
// reads (fonts, LUTs, pictures, subtitles, ...); every other option that
// names a file, URL, library or model must be refused for inputs too.
bool only_reads(const std::string& filter, const std::string& option)
{
    static const std::set<std::pair<std::string, std::string>> readers = {
        {"amovie", "filename"},
        {"movie", "filename"},
        {"ass", "filename"},
        {"ass", "f"},
        {"subtitles", "filename"},
        {"subtitles", "f"},
        {"cover_rect", "cover"},
        {"curves", "psfile"},
        {"drawtext", "fontfile"},
        {"drawtext", "textfile"},
        {"fieldhint", "hint"},
        {"find_rect", "object"},
        {"lut1d", "file"},
        {"lut3d", "file"},
        {"removelogo", "filename"},
        {"removelogo", "f"},
        {"selectivecolor", "psfile"},
        {"sofalizer", "sofa"},
        {"flite", "textfile"},
        {"vidstabtransform", "input"},
        {"cellauto", "filename"},
        {"cellauto", "f"},
        {"life", "filename"},
        {"life", "f"},
        {"showcqt", "fontfile"},
        {"showcqt", "axisfile"},
    };
    return readers.count({filter, option}) != 0;
}

TEST(Filter_graph_guard, lets_inputs_use_no_option_of_ffmpeg_that_writes_a_file)
{
    std::vector<std::string> uncovered;
    void* opaque = nullptr;
    while (const AVFilter* filter = av_filter_iterate(&opaque))
    {
        if (!filter->priv_class)
            continue;
        const AVOption* option = nullptr;
        while ((option = av_opt_next(&filter->priv_class, option)))
        {
            if (option->type != AV_OPT_TYPE_STRING || only_reads(filter->name, option->name))
                continue;
            if (!names_outside_thing(option->name) && !(option->help && names_outside_thing(option->help)))
                continue;
            const std::string graph = std::string(filter->name) + "=" + option->name + "=x";
            if (graph == "xfade_opencl=kernel=x")
                continue;
            if (!fx::refuse_lavfi_input(graph, ""))
                uncovered.push_back(graph);
        }
    }
    std::string list;
    for (const auto& graph : uncovered)
        list += " " + graph;
    EXPECT_TRUE(uncovered.empty()) << uncovered.size() << " uncovered:" << list;
}

} // namespace
