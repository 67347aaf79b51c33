// The NMEA Parser: its decoder's handlers, change bits and satellite table,
// the emitter's poll and event messages, and the plugin in the synchronous
// engine behind a Serial NMEA Reader fed by the GNSS receiver script.
#include "gps_summary_decoder.h"
#include "gps_summary_emitter.h"
#include "support/peers/serial_device.h"

#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/connection_table.h"
#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"
#include "support/data/nmea_sentences.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fstream>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using keldo::nmea::Emission_mode;
using keldo::nmea::Gps_summary;
using namespace std::chrono_literals;

const std::string gga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
// Expected from it: Heading 224.5, Roll -1.25 and Pitch 0.75. It gives no Yaw.
const std::string ptcf = "PTCF,224.5,T,-1.25,0.75,0.1,0.2";

// Geographic fields by label, as the messages carry them.
std::map<std::string, double> geographic_fields(const pbc::BaseType& message)
{
    // A field enters by its presence, not its value: a coordinate set to 0 is in the map, an unset
    // one is not. Comparing whole maps therefore also shows fields that should not have been sent.
    std::map<std::string, double> fields;
    const auto& g = message.coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate);
    if (g.has_time())
        fields["Time"] = static_cast<double>(g.time());
    if (g.has_heading())
        fields["Heading"] = g.heading();
    if (g.has_roll())
        fields["Roll"] = g.roll();
    if (g.has_pitch())
        fields["Pitch"] = g.pitch();
    if (g.has_yaw())
        fields["Yaw"] = g.yaw();
    if (g.has_z())
        fields["Z"] = g.z();
    if (g.has_y())
        fields["Y"] = g.y();
    if (g.has_x())
        fields["X"] = g.x();
    return fields;
}

// Wires the decoder to the emitter without a plugin around them: a summary the decoder signals is
// emitted as an event and lands in events. Polls do not come by themselves; a test calls
// emitter.poll() with the decoder's current summary, and the message lands in polls.
class Decoder_test : public ::testing::Test
{
  protected:
    Decoder_test()
    {
        emitter.instance_id = "parser";
        emitter.system_coordinate_sentence = "$GPRMC";
        decoder.summary_signal.connect([this](const Gps_summary& s)
                                       { emitter.emit(s, Emission_mode::event); });
        emitter.event_signal.connect([this](std::shared_ptr<pbc::BaseType> m) { events.push_back(m); });
        emitter.poll_signal.connect([this](std::shared_ptr<pbc::BaseType> m) { polls.push_back(m); });
    }

    // Swallows what the decoder throws, so that tests can feed broken sentences and judge by the
    // events and the summary alone.
    void decode(const std::string& text)
    {
        try
        {
            decoder.decode(text);
        }
        catch (const std::exception&)
        {
        }
    }

    keldo::nmea::Gps_summary_decoder decoder;
    keldo::nmea::Gps_summary_emitter emitter;
    std::vector<std::shared_ptr<pbc::BaseType>> events;
    std::vector<std::shared_ptr<pbc::BaseType>> polls;
};

TEST_F(Decoder_test, events_carry_what_the_sentence_changed_and_polls_everything)
{
    emitter.poll(decoder.summary());
    ASSERT_EQ(polls.size(), 1u);
    // Before any sentence the position is there as zeros, while time and attitude are absent.
    EXPECT_EQ(geographic_fields(*polls[0]), (std::map<std::string, double>{{"X", 0}, {"Y", 0}, {"Z", 0}}));
    const auto& before = polls[0]->coordinates(1);
    EXPECT_FALSE(before.systemcoordinate());
    EXPECT_EQ(before.GetExtension(pbc::coordinates::Geographic::coordinate).nmea(), "");
    EXPECT_EQ(before.GetExtension(pbc::coordinates::Geographic::coordinate).epsg(), "epsg:4326");
    EXPECT_EQ(polls[0]->sourceid(), "parser");
    EXPECT_EQ(polls[0]->gps_size(), 0);

    decode(nmea_sentence(gga));
    ASSERT_EQ(events.size(), 1u);
    const auto fields = geographic_fields(*events[0]);
    EXPECT_EQ(fields.at("Time"), 45319000000.0);
    EXPECT_NEAR(fields.at("Y"), 48.1173, 1e-9);
    EXPECT_NEAR(fields.at("X"), 11.516666666666667, 1e-9);
    EXPECT_EQ(fields.at("Z"), 545.4);
    // Time, X, Y and Z: attitude fields that the GGA does not carry must be absent from its event.
    EXPECT_EQ(fields.size(), 4u);

    decode(nmea_sentence(ptcf));
    ASSERT_EQ(events.size(), 2u);
    // The position is unchanged by this sentence and so not repeated in the event.
    EXPECT_EQ(geographic_fields(*events[1]),
              (std::map<std::string, double>{{"Heading", 224.5}, {"Roll", -1.25}, {"Pitch", 0.75}}));
    emitter.poll(decoder.summary());
    // The poll joins both sentences: four fields of the GGA and three of the PTCF.
    EXPECT_EQ(geographic_fields(*polls.back()).size(), 7u);

    // A bad checksum changes nothing but becomes the text; an unhandled name is not even that.
    decode("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00");
    decode(nmea_sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
    EXPECT_EQ(events.size(), 2u);
    emitter.poll(decoder.summary());
    EXPECT_TRUE(polls.back()->coordinates(1).systemcoordinate()) << "the last handled sentence was a GPRMC";
    EXPECT_EQ(polls.back()->coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate).nmea(),
              "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00");

    // Malformed fields leave their values, also the position.
    decode(nmea_sentence("GPGGA,000000.00,49x6.45,N,,E,1,08,0.9,,M,46.9,M,,"));
    EXPECT_EQ(events.size(), 2u) << "midnight is no Time and nothing else changed";
    // Latitude without longitude: Y alone can change. 4916.45 S is -(49 + 16.45 / 60) =
    // -49.27416...
    decode(nmea_sentence("GPGGA,,4916.45,S,,,1,08,0.9,,M,46.9,M,,"));
    EXPECT_NEAR(geographic_fields(*events.back()).at("Y"), -49.274166666666666, 1e-9);
    // Both sentences end before the fields they should carry. The count stays at three: GGA, PTCF
    // and the southern latitude.
    decode(nmea_sentence("PASHR,1,2,3"));
    decode(nmea_sentence("GPGSV,3"));
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(Decoder_test, a_gsv_cycle_is_published_once_complete_after_satellites_are_used)
{
    // Three sentences for ten satellites, 4 + 4 + 2. After the sentence count, sentence number and
    // satellite total come four fields per satellite: PRN, elevation, azimuth and SNR.
    const std::vector<std::string> cycle = {
        "GPGSV,3,1,10,01,40,083,46,02,17,308,41,03,07,344,39,04,22,228,45",
        "GPGSV,3,2,10,05,40,083,46,06,17,308,41,07,07,344,39,08,22,228,45",
        "GPGSV,3,3,10,09,40,083,46,10,17,308,41",
    };
    for (const auto& s : cycle)
        decode(nmea_sentence(s));
    EXPECT_TRUE(events.empty()) << "no satellite is used yet";

    // Reports 08 satellites in use, which the cycle needs to be published. Its own event is
    // cleared, so that what follows comes from the GSV sentences.
    decode(nmea_sentence(gga));
    events.clear();
    decode(nmea_sentence(cycle[0]));
    decode(nmea_sentence(cycle[1]));
    decode(nmea_sentence(cycle[0])); // An interrupted cycle starts again.
    decode(nmea_sentence(cycle[1]));
    EXPECT_TRUE(events.empty());
    decode(nmea_sentence(cycle[2]));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0]->gps_size(), 1);
    const auto& satellites = events[0]->gps(0).almanac().satellites();
    // Had the interrupted start been kept, there would be 8 + 10 = 18 satellites.
    ASSERT_EQ(satellites.size(), 10);
    // The tenth satellite is the last one of the third sentence: 10,17,308,41.
    EXPECT_EQ(satellites[9].prn(), 10u);
    EXPECT_EQ(satellites[9].elevation(), 17.0);
    EXPECT_EQ(satellites[9].azimuth(), 308.0);
    EXPECT_EQ(satellites[9].snr(), 41.0);
    EXPECT_TRUE(geographic_fields(*events[0]).empty());
}

// The messages of the pipe as containers.
std::vector<std::shared_ptr<const pbc::BaseType>> containers(const Component_outputs& outputs,
                                                             const std::string& pipe)
{
    // Copies each container, in the order of arrival, so the result does not depend on the
    // messages held by the outputs. A message of another type on the pipe fails in the cast.
    std::vector<std::shared_ptr<const pbc::BaseType>> result;
    for (const auto& message : outputs.on(pipe))
        result.push_back(std::make_shared<pbc::BaseType>(
            *cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read()));
    return result;
}

// Loads the plugins of the build and registers the builtin components, so that a pipeline can name
// both kinds. Engines and components are locals of the tests and are gone before these members
// are.
class Nmea_parser_engine_test : public ::testing::Test
{
  protected:
    Nmea_parser_engine_test()
    {
        components_->set_plugin_search(cmp::man::search_plugin_path);
        components_->load_plugins({KELDO_TEST_PLUGIN_DIR});
        cmp::builtin::register_builtin_components(*components_);
    }

    // Held for the test: the engine creates its components through it.
    std::shared_ptr<cmp::man::Component_manager> components_ = cmp::man::Component_manager::instance();
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_ =
        ext::bst::asio::Io_service_context::instance();
    Temporary_folder folder_;
};

TEST_F(Nmea_parser_engine_test, reader_to_parser_with_a_clock_sends_events_and_polls)
{
    Serial_device receiver(folder_.path(), "gnss");
    // The reader feeds the parser's "nmea", a clock of 20 Hz its "clk". The sink is there to
    // connect "evts", on which the parser sends nothing otherwise; "poll" has no connection and is
    // seen through the outputs alone.
    const auto pipeline = parse_pipeline(
        v2_pipeline(component(1, "gnss", "keldo::cmp::plg::nmea::serial::Serial_nmea_reader",
                              property("device_name", receiver.device())) +
                    component(2, "parser", "keldo::cmp::plg::csv::serial::Nmea_parser") +
                    component(3, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "20")) +
                    component(4, "sink", "keldo::cmp::msg::Source_id_renamer_component") +
                    connection(1, "output", 2, "nmea") + connection(3, "output", 2, "clk") +
                    connection(2, "evts", 4, "input")));
    // Keeps the messages of the engine's construction, to be printed if there is no engine.
    Captured_log building;
    const auto engine = sch::make_scheduler_engine(pipeline, true, nullptr, po::Enable_option::off,
                                                   boost::posix_time::seconds(5), 10, {});
    ASSERT_NE(engine, nullptr) << testing::PrintToString(building.messages());
    const auto parser = engine->data().component(*engine->data().component_index("parser"));
    // Attached before the engine starts, so the first messages are not missed.
    Component_outputs outputs(*parser);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    const auto log = folder_.path() / "gnss.nmea";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // script is started with it.
    std::ofstream(log) << gga << "\n" << ptcf << "\n";
    receiver.start("gnss_receiver.py", log.string() + " 0.2");
    ASSERT_TRUE(wait_until([&] { return outputs.on("evts").size() >= 2; }));
    // The clock asks for a poll every 50 ms, and early ones lack fields. Seven means that a poll
    // was made after both sentences.
    ASSERT_TRUE(
        wait_until([&] { return geographic_fields(*containers(outputs, "poll").back()).size() == 7; }));
    // Stopped before the outputs are evaluated, so the counts below no longer move.
    engine->stop();

    const auto events = containers(outputs, "evts");
    // Exactly two, although the clock ticked many times: ticks cause polls, not events.
    ASSERT_EQ(events.size(), 2u);
    const auto first = geographic_fields(*events[0]);
    EXPECT_EQ(first.at("Time"), 45319000000.0);
    EXPECT_NEAR(first.at("Y"), 48.1173, 1e-9);
    EXPECT_NEAR(first.at("X"), 11.516666666666667, 1e-9);
    EXPECT_EQ(first.at("Z"), 545.4);
    EXPECT_EQ(geographic_fields(*events[1]),
              (std::map<std::string, double>{{"Heading", 224.5}, {"Roll", -1.25}, {"Pitch", 0.75}}));
    EXPECT_EQ(events[1]->coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate).nmea(),
              nmea_sentence(ptcf, ""))
        << "the sentence's text, without the reader's blank";
    EXPECT_EQ(events[1]->sourceid(), "parser");
}

// A container with one sensor.
std::shared_ptr<pbc::BaseType> sensor_container(const std::string& name, double value)
{
    auto container = std::make_shared<pbc::BaseType>();
    container->set_sourceid("compass");
    auto& sensor = *container->add_sensors();
    sensor.set_name(name);
    // The declared type has to match the value list that is filled, here doublevalue.
    sensor.set_data(pbc::sensors::Sensor::DOUBLE);
    sensor.add_doublevalue(value);
    return container;
}

TEST_F(Nmea_parser_engine_test, a_heading_sensor_replaces_heading_and_yaw_and_initialize_never_doubles_events)
{
    auto parser = create_plugin("nmea_parser", "parser");
    // A second parser serves as the other end, just to give "evts" a connection.
    auto sink = create_plugin("nmea_parser", "sink");
    Connection_table table;
    table.connect(parser, "evts", sink, "nmea");
    Component_outputs outputs(*parser);
    ASSERT_TRUE(parser->initialize_component(table.context()));
    // Initialized twice on purpose: were the signals connected a second time, the one GGA below
    // would send two events.
    ASSERT_TRUE(parser->initialize_component(table.context()));
    ASSERT_TRUE(parser->start_component());
    const cmp::Delivery_record record{};
    // The value is taken although receive() returns false: the poll at the end shows 91.5.
    EXPECT_FALSE(parser->receive("heading", base_type_message(sensor_container("heading", 91.5)), record));
    // The name is compared with its case, so this sensor is ignored and 10 does not replace 91.5.
    EXPECT_FALSE(parser->receive("heading", base_type_message(sensor_container("Heading", 10)), record));
    EXPECT_TRUE(
        parser->receive("nmea", base_type_message(nmea_container({nmea_sentence(gga), "$GPRMC"})), record));
    EXPECT_FALSE(parser->receive("nmea", base_type_message(sensor_container("x", 1)), record));
    // The content of a message on "clk" does not matter; its arrival causes the poll. It comes
    // last so that the poll holds both the sensor's heading and the GGA's position.
    EXPECT_TRUE(parser->receive("clk", base_type_message(sensor_container("tick", 1)), record));
    parser->stop_component();

    EXPECT_EQ(outputs.on("evts").size(), 1u) << "one event per sentence, however often initialized";
    const auto polls = containers(outputs, "poll");
    ASSERT_EQ(polls.size(), 1u);
    const auto fields = geographic_fields(*polls[0]);
    // One sensor value sets both fields, and the GGA that came after it leaves them alone.
    EXPECT_EQ(fields.at("Heading"), 91.5);
    EXPECT_EQ(fields.at("Yaw"), 91.5);
    EXPECT_EQ(fields.at("Z"), 545.4);

    // Without a connection on "evts" nothing is sent there.
    auto alone = create_plugin("nmea_parser", "alone");
    Component_outputs alone_outputs(*alone);
    Connection_table empty;
    ASSERT_TRUE(alone->initialize_component(empty.context()));
    ASSERT_TRUE(alone->start_component());
    EXPECT_TRUE(alone->receive("nmea", base_type_message(nmea_container({nmea_sentence(gga)})), record));
    alone->stop_component();
    // Counts over all pipes: there is no event without the connection, and no poll without a tick.
    // The sentence itself was still accepted, as receive() returned true.
    EXPECT_EQ(alone_outputs.count(), 0u);
}

} // namespace
} // namespace keldo::test
