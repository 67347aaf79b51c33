// The CPU renderer's composition against cv::remap on the same frames, in the
// same run: (a) one fisheye into a 1024 x 1024 rectilinear view, (b) two
// cameras into a 1920 x 960 equirectangular view, (c) six fisheyes into
// 4096 x 2048, at 1 and at 8 threads (cv::setNumThreads). The reference is
// cv::remap (INTER_NEAREST) with CV_32FC1 maps precomputed once from the same
// chains, one remap per camera image; it looks up and does not blend, so it
// is the ceiling. Targets at 8 threads: 0.8 of remap's frame rate for (a) and
// (b), 0.5 for (c). Also printed: the time that making one chain's table takes.
//
//     keldo_bench_renderer_cpu [frames per round] [rounds]  (defaults 10, 5)
#include "camera_chain.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace m = keldo::prj::model;
using namespace keldo::cmp::plg::renderer::cpu;

// The CPU figure sums all threads of the process, so with several threads it can exceed the wall
// time of a frame.
struct Rate
{
    double frames_per_second;
    double cpu_ms_per_frame;
};

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the work back to back with no warm-up call, so the first frame counts like the others. Ten
// frames in 0.5 s of wall time and 2 s of CPU time give 20 fps and 200 ms per frame. frames must
// be positive.
template <typename Work> Rate measure(int frames, Work work)
{
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = cpu_seconds();
    for (int i = 0; i < frames; ++i)
        work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    return {frames / seconds, (cpu_seconds() - cpu) * 1000.0 / frames};
}

// Angles are in radians. Yaw and pitch turn the camera while the view's own rotation stays zero,
// so the views of one case share an orientation and differ only in where their cameras point.
std::shared_ptr<m::View> make_view(int view_projection, double view_fov, double view_ratio, int camera_projection,
                                   double camera_fov, double yaw, double pitch)
{
    auto cam = std::make_shared<m::Camera>();
    cam->intrinsic = std::make_shared<m::Intrinsic>();
    cam->intrinsic->projection = camera_projection;
    cam->intrinsic->fov = {false, camera_fov, 1.0};
    cam->extrinsic = std::make_shared<m::Extrinsic>();
    cam->extrinsic->orientation.rotation = m::Euler{0, yaw, 0.0, pitch};
    auto v = std::make_shared<m::View>();
    v->intrinsic = std::make_shared<m::Intrinsic>();
    v->intrinsic->projection = view_projection;
    v->intrinsic->fov = {false, view_fov, view_ratio};
    v->extrinsic = std::make_shared<m::Extrinsic>();
    v->extrinsic->orientation.rotation = m::Euler{0, 0.0, 0.0, 0.0};
    v->camera = cam;
    return v;
}

// camera_size is both the width and the height of the square camera images. target is the least
// ratio to remap's frame rate, judged at 8 threads only.
struct Case
{
    const char* name;
    int width;
    int height;
    int camera_size;
    std::vector<std::shared_ptr<m::View>> views;
    double target;
};

// First prepares a chain, an image and a pair of maps for each view, then measures both sides at
// each thread count. The three vectors are filled together and share one index, so entry i of each
// belongs to the same camera.
void run_case(const Case& c, int frames, int rounds)
{
    std::vector<Camera_chain> chains;
    std::vector<cv::Mat> images;
    std::vector<std::pair<cv::Mat, cv::Mat>> maps;
    // The fixed seed gives the same image contents on every run.
    cv::RNG rng(7);
    double table_ms = 0.0;
    for (const auto& v : c.views)
    {
        chains.emplace_back(*v);
        cv::Mat image(c.camera_size, c.camera_size, CV_8UC3);
        // The upper bound is exclusive, so bytes run from 1 to 254 and no camera pixel equals the
        // black background.
        rng.fill(image, cv::RNG::UNIFORM, 1, 255);
        images.push_back(image);
        const auto start = std::chrono::steady_clock::now();
        // Made ahead of the measured frames, so its cost is reported apart and not in the frame
        // rates.
        chains.back().make_table(c.width, c.height, c.camera_size, c.camera_size);
        table_ms = std::max(table_ms,
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // The reference's maps from the same chain, -1 where it draws nothing.
        cv::Mat mx(c.height, c.width, CV_32FC1), my(c.height, c.width, CV_32FC1);
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col)
            {
                // evaluate takes height before width, whereas make_table takes width first;
                // swapping them would go unnoticed by the compiler.
                const auto e = chains.back().evaluate(r, col, c.height, c.width, c.camera_size, c.camera_size);
                // The offset counts bytes in an image of 3 bytes per pixel with no gaps between
                // rows. Offset 3078 is pixel 1026, which in a 1024 wide image is column 2 of row
                // 1. A negative offset means the chain draws nothing here.
                const int pixel = e.offset >= 0 ? e.offset / 3 : -1;
                mx.at<float>(r, col) = pixel >= 0 ? static_cast<float>(pixel % c.camera_size) : -1.0f;
                my.at<float>(r, col) = pixel >= 0 ? static_cast<float>(pixel / c.camera_size) : -1.0f;
            }
        maps.emplace_back(mx, my);
    }
    for (const int threads : {1, 8})
    {
        // A process-wide setting that holds until the next call, so it is in force for both sides
        // of every round below.
        cv::setNumThreads(threads);
        std::vector<double> ours_fps, remap_fps, ours_cpu, remap_cpu;
        for (int round = 0; round < rounds; ++round)
        {
            // The output is created anew for each frame, as the reference's is, so both sides pay
            // for it within the measured time.
            const auto ours = measure(frames, [&] {
                Output_image out(c.width, c.height);
                for (std::size_t i = 0; i < chains.size(); ++i)
                    chains[i].compose({images[i].data, c.camera_size, c.camera_size}, out, {});
            });
            const auto reference = measure(frames, [&] {
                cv::Mat out(c.height, c.width, CV_8UC3, cv::Scalar::all(0));
                // BORDER_TRANSPARENT leaves output pixels alone where the map is -1. Without it
                // each remap would overwrite what earlier cameras drew. Where cameras overlap, the
                // last one wins.
                for (std::size_t i = 0; i < chains.size(); ++i)
                    cv::remap(images[i], out, maps[i].first, maps[i].second, cv::INTER_NEAREST,
                              cv::BORDER_TRANSPARENT);
            });
            ours_fps.push_back(ours.frames_per_second);
            remap_fps.push_back(reference.frames_per_second);
            ours_cpu.push_back(ours.cpu_ms_per_frame);
            remap_cpu.push_back(reference.cpu_ms_per_frame);
        }
        // For an even count this takes the upper of the two middle values: {1, 2, 3, 4} gives 3.
        // It needs at least one round.
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        // A ratio of the two medians, not a median of per-round ratios: 40 fps against 50 fps
        // gives 0.80, which just meets a target of 0.8.
        const double ratio = median(ours_fps) / median(remap_fps);
        std::printf("%s, %d thread(s): render %.1f fps (%.2f CPU ms/frame), remap %.1f fps (%.2f CPU ms/frame), "
                    "ratio %.2f%s\n",
                    c.name, threads, median(ours_fps), median(ours_cpu), median(remap_fps), median(remap_cpu), ratio,
                    threads == 8 ? (ratio >= c.target ? " (target met)" : " (below target)") : "");
    }
    std::printf("%s: making one chain's table took %.1f ms (largest of %zu)\n", c.name, table_ms, chains.size());
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const double pi = 3.141592653589793;
    std::vector<Case> cases;
    cases.push_back({"(a) fisheye -> 1024x1024 rectilinear", 1024, 1024, 1024,
                     {make_view(1, 1.6, 1.0, 3, 3.3, 0.0, 0.0)}, 0.8});
    // The cameras look in opposite directions, and each covers 3.6 radians, about 206 degrees.
    // That is more than half a circle, so their images overlap along the seams.
    cases.push_back({"(b) two cameras -> 1920x960 equirectangular", 1920, 960, 1024,
                     {make_view(2, 2 * pi, 0.5, 3, 3.6, 0.0, 0.0), make_view(2, 2 * pi, 0.5, 3, 3.6, pi, 0.0)}, 0.8});
    std::vector<std::shared_ptr<m::View>> six;
    // Cameras stand 60 degrees apart in yaw and tilt alternately by -0.5 and 0.5 radians: i = 0
    // has yaw 0 and pitch -0.5, i = 3 has yaw pi and pitch 0.5.
    for (int i = 0; i < 6; ++i)
        six.push_back(make_view(2, 2 * pi, 0.5, 3, 3.6, i * pi / 3, i % 2 ? 0.5 : -0.5));
    cases.push_back({"(c) six fisheyes -> 4096x2048", 4096, 2048, 1024, six, 0.5});
    for (const auto& c : cases)
        run_case(c, frames, rounds);
    return 0;
}
