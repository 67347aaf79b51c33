// The filter-graph guard: graphs that load code, take commands or open files
// and URLs are refused (by filter, key, short alias or position), ordinary
// processing passes, inputs may open files but load no code, and no option
// of the linked FFmpeg that names a file, URL, library or model slips by.
#include "keldo/ext/ffmpeg/filter_graph_guard.h"

extern "C"
{
#include <libavfilter/avfilter.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace
{
namespace fx = keldo::ext::ffmpeg;

TEST(Filter_graph_guard, refuses_graphs_that_load_code_take_commands_or_open_files)
{
    const struct
    {
        std::string graph;
        std::string named; // in the refusal
    } cases[] = {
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
    {
        const auto refusal = fx::refuse_filter_graph(c.graph, fx::Filter_graph_use::processing);
        ASSERT_TRUE(refusal) << c.graph;
        EXPECT_NE(refusal->find(c.named), std::string::npos) << c.graph << ": " << *refusal;
    }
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

} // namespace
