// The Metadata Injector's time per 4 MB video message (the copy it makes plus
// the appended coordinates, command and sensors, and the send) next to a
// plain protobuf copy of the same message, in the same run (target: ratio
// <= 1.3). Both sides run three times; the best run counts.
//
//     keldo_bench_metadata_injection [messages per run]
#include "keldo/cmp/component.h"
#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
namespace pbc = keldo::pb::container::v1;
using Clock = std::chrono::steady_clock;
constexpr std::size_t message_size = 4 * 1000 * 1000;
constexpr int runs = 3;

// Puts a message into the two layers in which components receive containers. The pointer is moved
// in, so the wrapper shares ownership and makes no copy of the 4 MB buffer.
std::shared_ptr<const keldo::cmp::Message> wrap(std::shared_ptr<pbc::BaseType> m)
{
    return std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
        std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(m)));
}

// Called twice in main, giving the injector and the plain copy separate messages with equal
// content.
std::shared_ptr<pbc::BaseType> video_message()
{
    auto m = std::make_shared<pbc::BaseType>();
    m->set_sourceid("camera");
    auto& time = *m->add_coordinates();
    time.set_mytype(pbc::coordinates::Coordinate::Time);
    time.MutableExtension(pbc::coordinates::Time::coordinate)->set_stamp(1797674400000000ULL);
    m->add_data()->set_buffer(std::string(message_size, '\x5a'));
    return m;
}

// What the injector is to append: one geographic coordinate, one PTZ command and two sensors. It
// is tiny beside the video buffer, so the copy should dominate the time per message.
std::shared_ptr<pbc::BaseType> metadata_message()
{
    auto m = std::make_shared<pbc::BaseType>();
    auto& place = *m->add_coordinates();
    place.set_mytype(pbc::coordinates::Coordinate::Geographic);
    auto& g = *place.MutableExtension(pbc::coordinates::Geographic::coordinate);
    g.set_nmea("$GPGGA,100000.00,5200.0000,N,00430.0000,E,1,08,0.9,100.0,M,46.9,M,,*47");
    g.set_y(52);
    g.set_x(4.5);
    auto& command = *m->add_commands();
    command.set_mytype(pbc::commands::Command::PTZ);
    command.MutableExtension(pbc::commands::PTZ::ptzCommand)->add_buttonidpressed("NEXT");
    for (int i = 0; i < 2; ++i)
    {
        auto& s = *m->add_sensors();
        s.set_name("sensor " + std::to_string(i));
        s.set_data(pbc::sensors::Sensor::DOUBLE);
        s.add_doublevalue(i);
    }
    return m;
}

// Returns the smallest result of the runs. Run must return seconds per message; the start value is
// far above any real time, so the first run always replaces it.
template <typename Run> double best(Run run)
{
    double result = 1e300;
    for (int i = 0; i < runs; ++i)
        result = std::min(result, run());
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, which also keeps the divisions by
    // count valid.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    auto injector = keldo::cmp::man::pimpl::Create_plugin_component(
        keldo::cmp::man::load_plugin_shared_library(std::filesystem::path(KELDO_BENCH_PLUGIN_DIR) /
                                                    "keldo_cmp_plg_basic_metadata_injector.so"))(nullptr);
    injector->properties().get_property("instance_id")->set_value(std::string("injector"));
    if (!injector->initialize_component(keldo::cmp::Component_context()) || !injector->start_component())
    {
        std::fprintf(stderr, "the injector does not start\n");
        return 1;
    }
    // Counts what leaves the output. It is compared right after the last run without waiting, so
    // the check expects messages to be delivered before receive returns.
    std::size_t received = 0;
    const auto connection = injector->connect_output(
        "output", [&](const keldo::cmp::Component::Input_message&, const std::string&) { ++received; });
    // Sent before any video, so that there is metadata to append from the first timed message on.
    // The output is already connected, so a message sent on in response to this one would upset
    // the count below.
    injector->receive("metadata", wrap(metadata_message()), {});
    // The same message is passed in every time; it is held as const, so the injector has to add
    // its metadata to a copy.
    const auto input = wrap(video_message());
    const auto source = video_message();

    const double injected = best(
        [&]
        {
            const auto begin = Clock::now();
            for (int i = 0; i < count; ++i)
                injector->receive("data", input, {});
            return std::chrono::duration<double>(Clock::now() - begin).count() / count;
        });
    // Gathers the buffer sizes and is tested after the runs, so the copies have a visible result
    // and cannot be optimised away as unused.
    std::size_t sink = 0;
    const double copied = best(
        [&]
        {
            const auto begin = Clock::now();
            for (int i = 0; i < count; ++i)
            {
                // A new target for each message, as reusing one would save the allocation of its
                // buffer. Its release at the end of the pass is timed too.
                auto copy = std::make_shared<pbc::BaseType>();
                copy->CopyFrom(*source);
                sink += copy->data(0).buffer().size();
            }
            return std::chrono::duration<double>(Clock::now() - begin).count() / count;
        });
    // With the default of 50 messages and three runs, exactly 150 must have arrived. Otherwise the
    // time per message would include messages that were never sent.
    if (received != static_cast<std::size_t>(count * runs) || sink == 0)
    {
        std::fprintf(stderr, "the injector sent %zu of %d messages\n", received, count * runs);
        return 1;
    }
    std::printf("metadata injection into 4 MB messages: %.3f ms per message\n", injected * 1e3);
    std::printf("plain protobuf copy of the same message: %.3f ms per message\n", copied * 1e3);
    // The target is printed for the reader; the exit status does not depend on it.
    std::printf("ratio injection / copy: %.2f (target <= 1.3)\n", injected / copied);
    injector->stop_component();
    return 0;
}
