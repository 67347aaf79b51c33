// Two figures, each beside its reference in the same run:
// - the Encryptor's throughput on 2 MB messages next to
//   `openssl speed -evp aes-256-cbc` on 16 KB blocks (target: ratio >= 0.7);
// - the STANAG writer's time per 2 MB H.264 access unit next to a memmove of
//   the same size plus the unchanged forward path, a disabled Encryptor
//   passing the message on (target: ratio <= 2).
// Both sides run three times; the best run counts.
//
//     keldo_bench_encryption_and_stanag [messages per run]
#include "keldo/cmp/component.h"
#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/util/rsa_key_pair.h"

#include "openssl_speed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace pbc = keldo::pb::container::v1;
using Clock = std::chrono::steady_clock;
// Decimal megabytes, in line with the division by 1e6 when the rates are printed.
constexpr std::size_t message_size = 2 * 1000 * 1000;
constexpr int runs = 3;

// The name selects the library file and doubles as the instance id. The component is returned
// unstarted, so that callers can set further properties before they call start.
std::shared_ptr<keldo::cmp::Component> plugin(const std::string& name)
{
    auto component =
        keldo::cmp::man::pimpl::Create_plugin_component(keldo::cmp::man::load_plugin_shared_library(
            std::filesystem::path(KELDO_BENCH_PLUGIN_DIR) / ("keldo_cmp_plg_" + name + ".so")))(nullptr);
    component->properties().get_property("instance_id")->set_value(name);
    return component;
}

void start(keldo::cmp::Component& component)
{
    if (!component.initialize_component(keldo::cmp::Component_context()) || !component.start_component())
    {
        std::fprintf(stderr, "the component does not start\n");
        std::exit(1);
    }
}

// Shares the container rather than copying it: a caller that keeps its own pointer sees the
// changes a component makes through the message.
std::shared_ptr<const keldo::cmp::Message> wrap(std::shared_ptr<pbc::BaseType> m)
{
    return std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
        std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(m)));
}

// An access unit with everything the writer needs to send a packet.
std::shared_ptr<pbc::BaseType> video_message()
{
    using namespace pbc;
    auto m = std::make_shared<BaseType>();
    m->set_sourceid("camera");
    auto& time = *m->add_coordinates();
    time.set_mytype(coordinates::Coordinate::Time);
    auto& t = *time.MutableExtension(coordinates::Time::coordinate);
    t.set_source(coordinates::Time::Grabber);
    t.set_format(coordinates::Time::UtcEpoch);
    // In seconds this falls on 10:00:00 UTC (1797674400 modulo 86400 is 36000), the same time of
    // day as in the NMEA sentence and in the 36000000000 microseconds set below.
    t.set_stamp(1797674400000000ULL);
    auto& place = *m->add_coordinates();
    place.set_mytype(coordinates::Coordinate::Geographic);
    auto& g = *place.MutableExtension(coordinates::Geographic::coordinate);
    g.set_nmea("$GPGGA,100000.00,5200.0000,N,00430.0000,E,1,08,0.9,100.0,M,46.9,M,,*47");
    g.set_time(36000000000ULL);
    g.set_y(52);
    g.set_x(4.5);
    g.set_z(100);
    g.set_heading(90);
    g.set_pitch(0);
    g.set_roll(0);
    auto& command = *m->add_commands();
    command.set_mytype(commands::Command::PTZ);
    auto& ptz = *command.MutableExtension(commands::PTZ::ptzCommand);
    auto& tilt = *ptz.add_orientation();
    tilt.set_myorientation(commands::Orientation::PITCH);
    tilt.mutable_units()->set_unitvalue(units::Unit::Degree);
    tilt.set_quantity(-45);
    auto& lens = *ptz.add_lens();
    lens.set_action(commands::Lens::ZOOM);
    lens.mutable_units()->set_unitvalue(units::Unit::Degree);
    lens.set_quantity(30);
    std::string unit(message_size, '\x5a');
    // A four-byte start code and the NAL header 0x65, whose low five bits give type 5, an IDR
    // slice. The explicit length is needed because the text contains zero bytes. The filler 0x5a
    // has none, so no second start code appears in the unit.
    std::memcpy(unit.data(), "\0\0\0\1\x65", 5);
    m->add_data()->set_buffer(std::move(unit));
    return m;
}

// Run returns a time in seconds and the smallest wins, as disturbances can only lengthen a run.
// The huge initial value makes the first result count.
template <typename Run> double best(Run run)
{
    double result = 1e300;
    for (int i = 0; i < runs; ++i)
        result = std::min(result, run());
    return result;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Times the whole batch, so best yields seconds per count messages here, whereas writer_time
// divides by count inside its lambdas.
void encryptor_throughput(int count)
{
    const auto keys = keldo::util::generate_rsa_key_pair();
    const auto encryptor = plugin("encryption_encryptor");
    encryptor->properties().get_property("public_key")->set_value(keys.first->pem);
    start(*encryptor);
    std::size_t sent = 0;
    const auto connection = encryptor->connect_output(
        "output", [&](const keldo::cmp::Component::Input_message&, const std::string&) { ++sent; });
    auto m = std::make_shared<pbc::BaseType>();
    m->set_sourceid("bench");
    m->add_data()->set_buffer(std::string(message_size, 'x'));
    // One message is built in advance and sent again and again, so the loop times the component
    // and not the making of its input.
    const auto message = wrap(m);
    const double time = best(
        [&]
        {
            const auto begin = Clock::now();
            for (int i = 0; i < count; ++i)
                encryptor->receive("input", message, {});
            return seconds(Clock::now() - begin);
        });
    // Payload bytes only: 100 messages in 0.4 s are 500 MB/s.
    const double ours = count * static_cast<double>(message_size) / time;
    const double openssl = keldo::bench::openssl_speed_rate("aes-256-cbc", "AES-256-CBC", 16384);
    // A rate of zero from openssl prints a ratio of 0.00 instead of dividing by it.
    std::printf(
        "Encryptor, 2 MB messages: %8.1f MB/s   openssl speed -evp aes-256-cbc -bytes 16384: %8.1f MB/s   "
        "ratio %.2f (target >= 0.70; %zu carriers)\n",
        ours / 1e6, openssl / 1e6, openssl > 0 ? ours / openssl : 0.0, sent);
}

// Measures the writer first, then its reference. The order matters because the reference message
// is copied from the one the writer has worked on, which must be back in its first state by then.
void writer_time(int count)
{
    const auto writer = plugin("stanag_writer");
    start(*writer);
    const auto forwarder = plugin("encryption_encryptor");
    forwarder->properties().get_property("enabled")->set_value(false);
    // A disabled Encryptor forwards without a key; its initialize fails
    // only for want of one, so it is made ready with any.
    forwarder->properties()
        .get_property("public_key")
        ->set_value(keldo::util::generate_rsa_key_pair().first->pem);
    start(*forwarder);
    std::size_t packets = 0;
    std::size_t forwarded = 0;
    const auto klv =
        writer->connect_output("smpte_klv_output", [&](const keldo::cmp::Component::Input_message&,
                                                       const std::string&) { ++packets; });
    const auto passed = forwarder->connect_output(
        "output", [&](const keldo::cmp::Component::Input_message&, const std::string&) { ++forwarded; });

    auto m = video_message();
    const auto message = wrap(m);
    // A reference into the wrapped message, which stays alive as long as message does. It gives
    // the loop write access to the container for undoing the writer's changes.
    auto& safe = *std::static_pointer_cast<const keldo::cmp::msg::Base_type_safe_message>(message)
                      ->get_base_type_safe();
    const double stanag = best(
        [&]
        {
            // Sums the receive calls alone, so the repair after each one is left out of the
            // result.
            Clock::duration spent{};
            for (int i = 0; i < count; ++i)
            {
                const auto begin = Clock::now();
                writer->receive("sensor", message, {});
                spent += Clock::now() - begin;
                // Back to the message as it came, outside the time taken.
                auto w = safe.write();
                // The writer puts 35 bytes in front of the access unit and adds a sensor. Left in
                // place, they would pile up: after 100 passes the buffer would be 3,500 bytes
                // longer, and later passes would do different work from the first.
                w->mutable_data(0)->mutable_buffer()->erase(0, 35);
                w->mutable_sensors()->RemoveLast();
            }
            return seconds(spent) / count;
        });

    std::string source(message_size, '\x5a');
    // The extra 35 bytes leave room for the shifted copy below, the least work needed to put a
    // prefix of that size before the data.
    std::string target(message_size + 35, '\0');
    // A deep copy, so the forwarder's message is independent of the one the writer changed.
    const auto plain = wrap(std::make_shared<pbc::BaseType>(*m));
    const double reference = best(
        [&]
        {
            const auto begin = Clock::now();
            for (int i = 0; i < count; ++i)
            {
                std::memmove(target.data() + 35, source.data(), source.size());
                forwarder->receive("input", plain, {});
            }
            return seconds(Clock::now() - begin) / count;
        });
    // Times per message, turned from seconds into microseconds. Less is better here, the reverse
    // of the Encryptor's ratio: 300 us against 200 us gives 1.50.
    std::printf(
        "STANAG writer, 2 MB access unit: %8.1f us   memmove of 2 MB + forward: %8.1f us   ratio %.2f "
        "(target <= 2; %zu packets, %zu forwarded)\n",
        stanag * 1e6, reference * 1e6, stanag / reference, packets, forwarded);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    encryptor_throughput(count);
    writer_time(count);
    return 0;
}
