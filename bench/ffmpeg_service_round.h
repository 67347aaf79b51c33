// A pipeline in the real keldo_system_service, measured as its own process:
// the service starts with the pipeline initialized, waits until it is idle,
// starts the pipeline through the independent Python control client and
// waits until it is idle again. The figure is the service's CPU time (and
// the wall time) between the two idle points.
#pragma once

#include "cpu_cost.h"
#include "ffmpeg_comparison.h"

#include "support/component/pipeline_text.h"
#include "support/service/controlled_service.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace keldo::bench
{

// The service's CPU once it stays idle: no more than 2 ms of CPU in 300 ms.
inline Usage idle_usage(pid_t service)
{
    auto last = process_usage(service);
    for (int i = 0; i < 600; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto now = process_usage(service);
        if (now.cpu - last.cpu < 0.002)
            return last;
        last = now;
    }
    return last;
}

// One run of the pipeline text (saved as the named file in the folder) in a
// new service; units are the work it does. Exits when the pipeline does not
// run cleanly.
inline Measure service_round(const std::filesystem::path& folder, const std::string& file_name,
                             const std::string& pipeline, double units)
{
    const std::filesystem::path file = folder / file_name;
    keldo::test::write_pipeline_file(file, pipeline);
    keldo::test::Controlled_service controlled(folder);
    const auto service = controlled.start(
        {"--extensions-path", KELDO_BENCH_EXTENSION_DIR, "--v2-cmp-search-path",
         keldo::test::built_program("keldo_plugins").string(), "--v2-pipeline", file.string()},
        "Info");
    // Set up before the figure: the pipeline is initialized, not started.
    const auto before = idle_usage(service->pid());
    const auto& classes =
        keldo::test::shared_python_schema_classes(KELDO_BENCH_PROTOC, KELDO_BENCH_PROTO_ROOT);
    const std::string start = controlled.client("/usr/bin/python3", KELDO_BENCH_CONTROL_CLIENT,
                                                classes.path(), {"request:50:2"})[0];
    const auto after = idle_usage(service->pid());
    service->send(SIGTERM);
    service->wait_for_exit(std::chrono::seconds(30));
    if (start.find(R"("errors": [])") == std::string::npos ||
        service->output().find("could not take") != std::string::npos)
    {
        std::fprintf(stderr, "the pipeline did not run cleanly: %s\n%s\n", start.c_str(),
                     service->output().c_str());
        std::exit(1);
    }
    Measure measure;
    measure.units = units;
    measure.cpu_seconds = after.cpu - before.cpu;
    measure.wall_seconds = after.wall - before.wall;
    return measure;
}

// Makes the folder's service find the built programs when the benchmark
// runs from the build tree.
inline void find_built_programs()
{
    ::setenv("KELDO_TEST_BIN",
             (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").c_str(), 0);
}

} // namespace keldo::bench
