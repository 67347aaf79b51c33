// What the two graph memory benchmarks share: each kind of graph is drawn
// in a process of its own (freed memory stays with a process), started by
// the benchmark, which prints the growth of each over the empty graph, their
// ratio and the CPU and wall time until the nodes were drawn. They draw as
// the program draws: on an X display, through Qt Quick's OpenGL renderer;
// started without a display, a benchmark starts itself again on a virtual
// one (tests/support/qt/run_under_xvfb.sh: Xvfb and Mesa's OpenGL).
#pragma once

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

namespace keldo::bench
{

constexpr int graph_node_count = 500;

inline long resident_kb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

inline double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A camera icon of the size and detail the component plugins ship.
inline std::string camera_icon_svg()
{
    std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">)";
    svg += R"(<rect x="32" y="128" width="352" height="256" rx="32" fill="#1cb8e8"/>)";
    svg += R"(<path d="M384 224l96-64v192l-96-64z" fill="#e7e6e5"/>)";
    for (int i = 0; i < 8; ++i)
        svg += "<circle cx=\"" + std::to_string(96 + 32 * i) + "\" cy=\"256\" r=\"" + std::to_string(8 + i) +
               "\" fill=\"#353535\"/>";
    svg += "</svg>";
    return svg;
}

// The line a measuring process prints: growth, CPU and wall time, and
// whether the window drew through OpenGL.
inline void print_measured(long kb, double cpu_s, double wall_s, QQuickWindow& window)
{
    const bool opengl = window.rendererInterface() &&
                        window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    std::printf("kb %ld cpu %.3f wall %.3f gl %d\n", kb, cpu_s, wall_s, opengl ? 1 : 0);
    std::fflush(stdout);
}

struct Figures
{
    double mb = 0;
    double cpu = 0;
    double wall = 0;
    int opengl = 0;
};

// Runs the program on one kind and reads its last measured line.
inline bool run_child(const char* self, const char* kind, Figures& figures)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::execl(self, self, kind, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof(buffer))) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    long kb = 0;
    const auto line = out.rfind("kb ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line == std::string::npos ||
        std::sscanf(out.c_str() + line, "kb %ld cpu %lf wall %lf gl %d", &kb, &figures.cpu, &figures.wall,
                    &figures.opengl) != 4)
        return false;
    figures.mb = static_cast<double>(kb) / 1024.0;
    return true;
}

// The benchmark's main: measure(self, components) measures one kind in this
// process (components: the component nodes, else the reference's pipe
// nodes); what: how the figures are introduced.
inline int run_graph_memory(int argc, char** argv, const char* what,
                            const std::function<int(const char* self, bool components)>& measure)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        return 1;
    if (!std::getenv("DISPLAY"))
    {
        ::execl(KELDO_BENCH_XVFB_RUNNER, KELDO_BENCH_XVFB_RUNNER, self, static_cast<char*>(nullptr));
        std::fprintf(stderr, "cannot start %s\n", KELDO_BENCH_XVFB_RUNNER);
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("QT_QUICK_BACKEND");
    if (argc == 2 && std::strcmp(argv[1], "component") == 0)
        return measure(self, true);
    if (argc == 2 && std::strcmp(argv[1], "pipe") == 0)
        return measure(self, false);

    Figures components;
    Figures pipes;
    if (!run_child(self, "pipe", pipes) || !run_child(self, "component", components))
    {
        std::fprintf(stderr, "a measuring run failed\n");
        return 1;
    }
    std::printf("%s: %d component nodes drawn: %.1f MB over the empty graph (CPU %.2f s, wall %.2f s)\n",
                what, graph_node_count, components.mb, components.cpu, components.wall);
    std::printf("reference: %d pipe nodes drawn: %.1f MB over the empty graph (CPU %.2f s, wall %.2f s)\n",
                graph_node_count, pipes.mb, pipes.cpu, pipes.wall);
    std::printf("ratio: %.2f; per component node %.1f KB (target: at most 100 MB)\n",
                pipes.mb > 0 ? components.mb / pipes.mb : 0.0, components.mb * 1024.0 / graph_node_count);
    std::printf("drawn through %s on %s\n", components.opengl && pipes.opengl ? "OpenGL" : "another renderer",
                std::getenv("DISPLAY"));
    return 0;
}

} // namespace keldo::bench
