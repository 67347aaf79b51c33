// Uids of the projection model: generate_uid (one generator per thread,
// seeded once) against the reference of a generator seeded anew from the
// system's random source for every uid, in one run; then a set-up of 2,000
// cameras (each with its view, lenses and poses, every element a fresh uid)
// built and turned into its message, as prj-setup does for every set-up it
// reads and writes. Prints process CPU time per uid beside wall time, and
// the ratio of the two uid forms.
#include "keldo/prj/model/setup.h"
#include "keldo/prj/setup_message_builder.h"

#include "cpu_cost.h"

#include <boost/random/mersenne_twister.hpp>
#include <boost/uuid/random_generator.hpp>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

namespace m = keldo::prj::model;
using keldo::bench::between;
using keldo::bench::median_of;
using keldo::bench::self_usage;

// What each uid cost before: a generator of its own, seeded from the system.
m::Uid reseeded_uid()
{
    boost::uuids::basic_random_generator<boost::random::mt19937> generator;
    return generator();
}

template <typename Make> keldo::bench::Sample uids(Make make, int count)
{
    unsigned char mix = 0;
    const auto before = self_usage();
    for (int i = 0; i < count; ++i)
        mix ^= make().data[0];
    const auto after = self_usage();
    if (mix == 0x5a)
        std::printf(" ");
    return between(before, after, count);
}

keldo::bench::Sample setup_of_cameras(int cameras)
{
    const auto before = self_usage();
    m::Setup setup;
    m::Scene scene;
    for (int i = 0; i < cameras; ++i)
    {
        auto camera = std::make_shared<m::Camera>();
        camera->intrinsic = std::make_shared<m::Intrinsic>();
        camera->extrinsic = std::make_shared<m::Extrinsic>();
        camera->imagery = std::make_shared<m::Imagery>();
        auto view = std::make_shared<m::View>();
        view->intrinsic = std::make_shared<m::Intrinsic>();
        view->extrinsic = std::make_shared<m::Extrinsic>();
        view->camera = std::move(camera);
        scene.views.insert(std::move(view));
    }
    setup.scenes.insert(std::move(scene));
    keldo::prj::Setup_message_builder builder;
    const auto message = builder.build(setup);
    const auto after = self_usage();
    if (message.cameras_size() != cameras)
        std::printf("unexpected camera count %d\n", message.cameras_size());
    return between(before, after, cameras);
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    constexpr int rounds = 5;
    constexpr int ours_count = 100000;
    constexpr int reference_count = 2000;
    std::vector<double> ours_cpu, ours_wall, reference_cpu, reference_wall, setup_cpu, setup_wall;
    for (int round = 0; round < rounds; ++round)
    {
        const auto reference = uids(reseeded_uid, reference_count);
        const auto ours = uids([] { return m::generate_uid(); }, ours_count);
        const auto setup = setup_of_cameras(2000);
        reference_cpu.push_back(reference.cpu_per_unit());
        reference_wall.push_back(reference.wall_per_unit());
        ours_cpu.push_back(ours.cpu_per_unit());
        ours_wall.push_back(ours.wall_per_unit());
        setup_cpu.push_back(setup.cpu);
        setup_wall.push_back(setup.wall);
    }
    const double ours = median_of(ours_cpu);
    const double reference = median_of(reference_cpu);
    std::printf("%-34s %14s %14s\n", "medians of 5 rounds", "CPU us/uid", "wall us/uid");
    std::printf("%-34s %14.3f %14.3f\n", "generate_uid (seeded per thread)", ours * 1e6,
                median_of(ours_wall) * 1e6);
    std::printf("%-34s %14.3f %14.3f\n", "reference: seeded for every uid", reference * 1e6,
                median_of(reference_wall) * 1e6);
    std::printf("reference CPU / generate_uid CPU: %.0f; 100,000 uids take %.3f s of CPU (target under 1 s)\n",
                ours > 0 ? reference / ours : 0.0, ours * 100000);
    std::printf("set-up of 2,000 cameras built and turned into its message: %.3f s CPU, %.3f s wall\n",
                median_of(setup_cpu), median_of(setup_wall));
    return 0;
}
