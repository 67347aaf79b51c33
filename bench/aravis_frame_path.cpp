// The Aravis camera's frame path, from a filled Aravis buffer to the video
// message that goes to the component (Frame_format::make_frame_message and
// the message around it), next to a memcpy of the same payload into a fresh
// buffer, in the same run. The buffers come from Aravis's in-library fake
// camera at its largest image; this thread pops them, so Aravis's own work of
// filling them stays outside the figures. Prints, for both, the thread CPU
// time per frame (CLOCK_THREAD_CPUTIME_ID around each one) and the wall time
// per frame, and the ratio of the CPU figures. Target: the path at most 2
// times the memcpy.
//
//   keldo_bench_aravis_frame_path [<frames> [<rounds>]]     (default 200 and 3)
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/ext/aravis/frame_format.h"

#include <arv.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures
{
    double path_cpu = 0;
    double path_wall = 0;
    double copy_cpu = 0;
    double copy_wall = 0;
    int frames = 0;
};

// One run of the camera: every popped buffer goes through the path and, as
// the reference, through a memcpy of its payload.
Figures measure(ArvCamera* camera, int frames, std::size_t& payload_size)
{
    keldo::ext::aravis::Frame_format format;
    format.source_id = "bench";
    format.stream_index = "1";
    GError* error = nullptr;
    ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, &error);
    if (!stream)
    {
        std::fprintf(stderr, "no stream: %s\n", error ? error->message : "");
        std::exit(1);
    }
    const guint payload = arv_camera_get_payload(camera, nullptr);
    payload_size = payload;
    for (int i = 0; i < 50; ++i)
        arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
    arv_camera_start_acquisition(camera, nullptr);

    Figures figures;
    std::vector<std::shared_ptr<keldo::cmp::msg::Base_type_safe_message>> kept;
    while (figures.frames < frames)
    {
        ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, 2000000);
        if (!buffer)
            break;
        if (arv_buffer_get_status(buffer) != ARV_BUFFER_STATUS_SUCCESS)
        {
            arv_stream_push_buffer(stream, buffer);
            continue;
        }
        auto wall = Clock::now();
        double cpu = thread_cpu_seconds();
        auto message = std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
            format.make_frame_message(camera, buffer));
        figures.path_cpu += thread_cpu_seconds() - cpu;
        figures.path_wall += std::chrono::duration<double>(Clock::now() - wall).count();

        std::size_t size = 0;
        const void* data = arv_buffer_get_data(buffer, &size);
        wall = Clock::now();
        cpu = thread_cpu_seconds();
        // Not value-initialized: the reference is the copy alone.
        std::unique_ptr<char[]> copy(new char[size]);
        std::memcpy(copy.get(), data, size);
        figures.copy_cpu += thread_cpu_seconds() - cpu;
        figures.copy_wall += std::chrono::duration<double>(Clock::now() - wall).count();
        arv_stream_push_buffer(stream, buffer);

        // Both results are let go outside the timed parts.
        message.reset();
        copy.reset();
        ++figures.frames;
    }
    arv_camera_stop_acquisition(camera, nullptr);
    g_object_unref(stream);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    keldo::ext::aravis::Aravis_context::enable_fake_interface();
    keldo::ext::aravis::Aravis_context context;
    context.update_device_list();
    GError* error = nullptr;
    ArvCamera* camera = arv_camera_new("Fake_1", &error);
    if (!camera)
    {
        std::fprintf(stderr, "no fake camera: %s\n", error ? error->message : "");
        return 1;
    }
    // The largest image of the camera.
    gint width_max = 0;
    gint height_max = 0;
    arv_camera_get_width_bounds(camera, nullptr, &width_max, nullptr);
    arv_camera_get_height_bounds(camera, nullptr, &height_max, nullptr);
    arv_camera_set_region(camera, 0, 0, width_max, height_max, nullptr);
    arv_camera_set_frame_rate(camera, 1000.0, nullptr);

    std::vector<double> path_cpu, path_wall, copy_cpu, copy_wall, ratios;
    std::size_t payload = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const Figures f = measure(camera, frames, payload);
        if (f.frames == 0)
        {
            std::fprintf(stderr, "no frames\n");
            return 1;
        }
        path_cpu.push_back(f.path_cpu / f.frames * 1e6);
        path_wall.push_back(f.path_wall / f.frames * 1e6);
        copy_cpu.push_back(f.copy_cpu / f.frames * 1e6);
        copy_wall.push_back(f.copy_wall / f.frames * 1e6);
        ratios.push_back(f.path_cpu / f.copy_cpu);
        std::printf("round %d: %d frames, path %.1f us CPU %.1f us wall, memcpy %.1f us CPU %.1f us wall\n",
                    round + 1, f.frames, path_cpu.back(), path_wall.back(), copy_cpu.back(),
                    copy_wall.back());
    }
    g_object_unref(camera);
    std::printf("%dx%d Mono8 (%zu bytes a frame), medians of %d rounds:\n", width_max, height_max, payload,
                rounds);
    std::printf("  frame path: %.1f us CPU per frame, %.1f us wall\n", median(path_cpu), median(path_wall));
    std::printf("  memcpy:     %.1f us CPU per frame, %.1f us wall\n", median(copy_cpu), median(copy_wall));
    std::printf("  ratio of the CPU figures: %.2f (target at most 2)\n", median(ratios));
    return 0;
}
