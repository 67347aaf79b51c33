// The Serial NMEA Reader and Reader+ against a GNSS receiver replaying a
// log on pseudo-terminals: which lines become messages, on which pipe, with
// which system-coordinate flag, and the message of one sentence.
#include "support/peers/serial_device.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/data/nmea_sentences.h"
#include "support/peers/replaced_device.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fstream>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using namespace std::chrono_literals;

// With the readers' default settings a line made from this body carries the system-coordinate
// flag, while one made from rmc does not. The bodies have no leading dollar, so they go through
// nmea_sentence before they are compared with a forwarded line.
const std::string gga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
const std::string rmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";

// A sentence as the line buffer delivers it: without its line feed, the
// carriage return as a blank.
std::string delivered(const std::string& body)
{
    const std::string sentence = nmea_sentence(body, "");
    return sentence + " ";
}

// One forwarded message reduced to what the tests compare: the pipe it left on, the text of its
// first data item and the flag of its second coordinate.
struct Received
{
    std::string pipe;
    std::string line;
    bool system_coordinate;
};

// Keeps the order of outputs.all(), so index i of the result is the i-th recorded message,
// whichever pipe it used.
std::vector<Received> received(const Component_outputs& outputs)
{
    std::vector<Received> result;
    for (const auto& e : outputs.all())
    {
        const auto container =
            cmp::message_cast<cmp::msg::Base_type_safe_message>(e.message)->get_base_type_safe()->read();
        // Coordinate 0 is the time and coordinate 1 the geographic one that carries the flag. A
        // message therefore needs two coordinates and one data item before it can be read here.
        result.push_back({e.pipe, container->data(0).buffer(), container->coordinates(1).systemcoordinate()});
    }
    return result;
}

class Serial_nmea_reader_test : public ::testing::Test
{
  protected:
    // The receiver replays the lines once, 20 ms apart.
    void replay(Serial_device& receiver, const std::vector<std::string>& lines)
    {
        // The counter gives each replay its own file (0.nmea, 1.nmea), so a second replay in one
        // test does not overwrite the log of the first.
        const auto path = folder_.path() / (std::to_string(logs_++) + ".nmea");
        std::ofstream out(path);
        for (const auto& line : lines)
            out << line << "\n";
        // Closing flushes the log before the receiver is started on it; otherwise the receiver
        // could read a file that is still incomplete.
        out.close();
        receiver.start("gnss_receiver.py", path.string() + " 0.02");
    }

    std::shared_ptr<cmp::Component> reader(const std::string& plugin, const std::string& id,
                                           const std::string& device)
    {
        auto component = create_plugin(plugin, id);
        // The name has to be set before initialize_component, which is where a reader without one
        // refuses.
        set_value(*component, "device_name", device);
        return component;
    }

    Temporary_folder folder_;
    int logs_ = 0;
};

TEST_F(Serial_nmea_reader_test, forwards_every_line_that_begins_with_a_dollar)
{
    // Four of these seven lines begin with a dollar. The empty line, the one with a leading blank
    // and the one that begins with an exclamation mark must be dropped. The last line has to pass
    // although the XOR over "GPGGA,bad" is 1D and not 00: the checksum does not decide what is
    // forwarded.
    const std::vector<std::string> lines = {gga,
                                            rmc,
                                            "raw:$\\r\\n",
                                            "raw:\\r\\n",
                                            "raw: $GPGGA,1\\r\\n",
                                            "raw:!AIVDM,1,1,,B,177KQJ5000G,0*5C\\r\\n",
                                            "raw:$GPGGA,bad*00\\r\\n"};
    Serial_device plus_device(folder_.path(), "plus");
    Serial_device plain_device(folder_.path(), "plain");
    auto plus = reader("nmea_serial_plus", "plus", plus_device.device());
    auto plain = reader("nmea_serial", "plain", plain_device.device());
    Component_outputs plus_outputs(*plus);
    Component_outputs plain_outputs(*plain);
    // Both readers run before the first replay, because the log is sent once and lines that arrive
    // before the start are not forwarded.
    for (const auto& component : {plus, plain})
    {
        ASSERT_TRUE(component->initialize_component({}));
        ASSERT_TRUE(component->start_component());
    }
    replay(plus_device, lines);
    replay(plain_device, lines);
    ASSERT_TRUE(wait_until([&] { return plus_outputs.count() >= 4 && plain_outputs.count() >= 4; }));
    std::this_thread::sleep_for(200ms);
    plus->stop_component();
    plain->stop_component();

    const std::vector<std::string> expected_lines = {delivered(gga), delivered(rmc), "$ ", "$GPGGA,bad*00 "};
    const auto from_plus = received(plus_outputs);
    const auto from_plain = received(plain_outputs);
    // The sizes are asserted, not just expected, because the loop below indexes both vectors by
    // the expected lines.
    ASSERT_EQ(from_plus.size(), expected_lines.size());
    ASSERT_EQ(from_plain.size(), expected_lines.size());
    for (std::size_t i = 0; i < expected_lines.size(); ++i)
    {
        const bool flagged = i == 0 || i == 3;
        EXPECT_EQ(from_plus[i].line, expected_lines[i]);
        EXPECT_EQ(from_plus[i].pipe, flagged ? "event" : "nmea") << i;
        EXPECT_EQ(from_plus[i].system_coordinate, flagged) << i;
        EXPECT_EQ(from_plain[i].line, expected_lines[i]);
        EXPECT_EQ(from_plain[i].pipe, "output");
        EXPECT_EQ(from_plain[i].system_coordinate, flagged) << i;
    }

    // The first message on "event" is the one made from gga, since rmc, the line after it, goes to
    // "nmea".
    const auto container = cmp::message_cast<cmp::msg::Base_type_safe_message>(plus_outputs.on("event").at(0))
                               ->get_base_type_safe()
                               ->read();
    EXPECT_EQ(container->sourceid(), "plus");
    ASSERT_EQ(container->coordinates_size(), 2);
    EXPECT_EQ(container->coordinates(0).mytype(), pbc::coordinates::Coordinate::Time);
    const auto& geographic = container->coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate);
    EXPECT_EQ(geographic.nmea(), delivered(gga));
    EXPECT_EQ(geographic.epsg(), "EPSG:4326");
    // The sentence is carried as text in nmea; neither a position nor a time is parsed out of it
    // into the geographic fields.
    EXPECT_FALSE(geographic.has_x() || geographic.has_time());
    const auto& data = container->data(0);
    EXPECT_EQ(data.dataid(), "plus");
    ASSERT_EQ(data.streamindices_size(), 1);
    EXPECT_EQ(data.streamindices(0), "");
    EXPECT_EQ(data.metadata().codec().majortype(), pbc::data::Codec::TEXT);
    EXPECT_EQ(data.metadata().codec().textencoding(), pbc::data::Codec::ASCII);
    EXPECT_EQ(data.metadata().timebase().numerator(), 1u);
    EXPECT_EQ(data.metadata().timebase().denominator(), 1u);
}

TEST_F(Serial_nmea_reader_test, the_system_coordinate_is_a_prefix_of_the_line_and_lines_wait_for_the_start)
{
    Serial_device device(folder_.path(), "kld");
    auto plus = reader("nmea_serial_plus", "kld", device.device());
    // As a prefix, $KLD10 matches the line from "KLD10,7" but not "$KLD1", which is one character
    // short. The gga line loses its default flag because this value replaces the default.
    set_value(*plus, "system_coordinate_sentence", std::string("$KLD10"));
    // Any text is accepted here and comes out unchanged in the messages, as the last check of this
    // test shows.
    set_value(*plus, "epsg", std::string("not an EPSG code"));
    Component_outputs outputs(*plus);
    ASSERT_TRUE(plus->initialize_component({}));
    replay(device, {"KLD10,7", "raw:$KLD1\\r\\n", gga});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(outputs.count(), 0u) << "initialized, not running";
    // The component was initialized but never started. It must still accept the stop and then a
    // new initialization.
    plus->stop_component();

    // A second device with its own replay is used because the first receiver sends its log just
    // once. The new name is set before the component is initialized again.
    Serial_device second(folder_.path(), "kld2");
    set_value(*plus, "device_name", second.device());
    ASSERT_TRUE(plus->initialize_component({}));
    ASSERT_TRUE(plus->start_component());
    replay(second, {"KLD10,7", "raw:$KLD1\\r\\n", gga});
    ASSERT_TRUE(wait_until([&] { return outputs.count() >= 3; }));
    plus->stop_component();
    // The recorder is the same one as before, and nothing was counted in the first phase, so index
    // 0 is the first line of the second replay.
    const auto lines = received(outputs);
    EXPECT_EQ(lines[0].pipe, "event");
    EXPECT_EQ(lines[0].line, delivered("KLD10,7"));
    EXPECT_EQ(lines[1].pipe, "nmea");
    EXPECT_EQ(lines[1].line, "$KLD1 ");
    EXPECT_EQ(lines[2].pipe, "nmea");
    // This is the "$KLD1" message: the epsg value is also written to lines without the
    // system-coordinate flag.
    const auto container = cmp::message_cast<cmp::msg::Base_type_safe_message>(outputs.on("nmea").at(0))
                               ->get_base_type_safe()
                               ->read();
    EXPECT_EQ(container->coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate).epsg(),
              "not an EPSG code");
}

TEST_F(Serial_nmea_reader_test, refuses_stored_values_and_a_missing_device)
{
    // The map has no entries; handing over stored values at all is enough for the refusal.
    cmp::Property_id_to_value_map values;
    EXPECT_ANY_THROW(create_plugin("nmea_serial", "stored", &values));
    auto component = reader("nmea_serial", "nodevice", "");
    Captured_log log;
    // Construction and setting the property succeed; the missing name is reported by a false
    // return and a log line, not by an exception.
    EXPECT_FALSE(component->initialize_component({}));
    EXPECT_TRUE(log.contains("Cannot connect 'nodevice' because device name is not set."))
        << testing::PrintToString(log.messages());
}

// The device vanishes in the middle of a sentence; the one that takes its
// name sends whole sentences, which are not glued to the broken one.
TEST_F(Serial_nmea_reader_test, a_device_opened_again_starts_a_new_line)
{
    Captured_log log;
    Replaced_device device(folder_.path());
    auto component = reader("nmea_serial", "plain", device.device());
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    // No line end follows, so this fragment stays in the reader's line buffer while the device is
    // replaced.
    device.write("$GPGGA,1235");
    ASSERT_TRUE(device.replace(log));
    device.write(nmea_sentence(rmc));
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 1; }));
    component->stop_component();
    ASSERT_EQ(received(outputs).size(), 1u);
    // The count alone would not reveal a glued line: "$GPGGA,1235$GPRMC,..." also begins with a
    // dollar and would also be a single message. The text comparison is what tells them apart.
    EXPECT_EQ(received(outputs)[0].line, delivered(rmc));
}

} // namespace
} // namespace keldo::test
