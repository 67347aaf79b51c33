// The GPS service's handlers, their values, events and errors, and the GPS
// state machine's decoding and summary.
#include "nmea/gps_service.h"
#include "nmea/gps_state_machine.h"

#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

#include "support/captured_log.h"
#include "support/data/nmea_sentences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using keldo::test::nmea_sentence;
namespace pbc = keldo::pb::container::v1;

// Feeds whole sentences through a parser into a GPS service and compares the fix, the lock and
// update events and the thrown messages with values worked out by hand. The fixture's parser hands
// each sentence to the service's handler, which writes into one fix that lives as long as the
// test. Later expectations therefore rest on the sentences fed before them, and the order of the
// feeds matters. The last test drives the state machine instead, where a refused sentence ends up
// in the log and the fix is read back from a protobuf summary.
const std::string gga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";

class Gps_service_test : public ::testing::Test
{
  protected:
    // Subscribes in the constructor's body, when the lists and counters declared after the service
    // already exist.
    Gps_service_test()
    {
        service.lock_changed.subscribe([this](bool lock) { locks.push_back(lock); });
        service.updated.subscribe([this] { ++updates; });
    }

    // The text of the error that the sentence raises, empty when none.
    std::string feed(const std::string& body)
    {
        // Turns an exception into text so that a test can compare it. A call that ignores the
        // result also hides a refusal; there the checks on the fix have to show that the sentence
        // was read.
        try
        {
            parser.parse_line(nmea_sentence(body));
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "";
    }

    // Declared before the service, because members are built in declaration order and the service
    // is built from the parser.
    nmea::NMEAParser parser;
    nmea::GPSService service{parser};
    std::vector<bool> locks;
    int updates = 0;
};

TEST_F(Gps_service_test, gga_sets_time_position_satellites_altitude_and_the_lock)
{
    EXPECT_EQ(feed(gga), "");
    // A reference, so the checks further down see what later sentences write.
    const auto& fix = service.fix;
    EXPECT_EQ(fix.time.hour, 12);
    EXPECT_EQ(fix.time.minute, 35);
    EXPECT_DOUBLE_EQ(fix.time.second, 19.0);
    // 4807.038 is 48 degrees and 7.038 minutes: 48 + 7.038 / 60 = 48.1173.
    EXPECT_NEAR(*fix.latitude, 48.1173, 1e-9);
    EXPECT_NEAR(*fix.longitude, 11.516666666666667, 1e-9);
    EXPECT_EQ(fix.quality, 1);
    EXPECT_EQ(*fix.tracking_satellites, 8);
    // No GSV has been read: the number of visible satellites comes from the GGA's own count of 08.
    EXPECT_EQ(*fix.visible_satellites, 8);
    EXPECT_DOUBLE_EQ(*fix.altitude, 545.4);
    EXPECT_EQ(locks, std::vector<bool>{true});
    EXPECT_EQ(updates, 1);

    // Quality 2 keeps the lock; 0 drops it once.
    feed("GPGGA,123520,4807.038,N,01131.000,E,2,08,0.9,545.4,M,46.9,M,,");
    // Quality 0 with empty position and altitude fields: the lock goes, the last known values
    // stay.
    feed("GPGGA,123521,,,,,0,08,0.9,,M,46.9,M,,");
    feed("GPGGA,123522,,,,,0,14,0.9,,M,46.9,M,,");
    // A GGA reports the lock only when it changes: qualities 1, 2, 0, 0 give true, nothing, false,
    // nothing.
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
    EXPECT_NEAR(*fix.latitude, 48.1173, 1e-9) << "empty fields keep the position";
    EXPECT_DOUBLE_EQ(*fix.altitude, 545.4);
    EXPECT_EQ(*fix.visible_satellites, 14);
    // All four GGA sentences count as updates, those without a lock too.
    EXPECT_EQ(updates, 4);
}

TEST_F(Gps_service_test, gsv_pages_fill_the_satellite_list_once_satellites_are_tracked)
{
    // After the page count, the page number and the satellites in view come groups of four:
    // number, elevation, azimuth and signal. Three pages of four groups make the 12 entries
    // expected below.
    const std::vector<std::string> pages = {
        "GPGSV,3,1,12,01,40,083,46,02,17,308,41,03,07,344,39,04,22,228,45",
        "GPGSV,3,2,12,05,40,083,46,06,17,308,41,07,07,344,39,08,22,228,45",
        "GPGSV,3,3,12,09,40,083,46,10,17,308,41,11,07,344,39,12,22,228,45",
    };
    // Before any GGA no satellite is tracked: nothing is visible.
    feed(pages[0]);
    // The page announces 12 satellites, but with none tracked both the count and the list stay
    // empty.
    EXPECT_EQ(*service.fix.visible_satellites, 0);
    EXPECT_TRUE(service.fix.satellites.entries.empty());

    // Nine tracked satellites are enough for the pages to be taken from here on.
    feed("GPGGA,123519,4807.038,N,01131.000,E,1,09,0.9,545.4,M,46.9,M,,");
    for (const auto& page : pages)
        EXPECT_EQ(feed(page), "");
    const auto& satellites = service.fix.satellites;
    ASSERT_EQ(satellites.entries.size(), 12u);
    EXPECT_EQ(satellites.processed_pages, 3u);
    // Index 11 is the last group of the third page, "12,22,228,45", so pages append in the order
    // they arrive.
    EXPECT_EQ(satellites.entries[11].prn, 12u);
    EXPECT_DOUBLE_EQ(satellites.entries[11].elevation, 22.0);
    EXPECT_DOUBLE_EQ(satellites.entries[11].azimuth, 228.0);
    EXPECT_DOUBLE_EQ(satellites.entries[11].snr, 45.0);
    EXPECT_EQ(*service.fix.visible_satellites, 12);

    feed(pages[0]);
    EXPECT_EQ(satellites.entries.size(), 4u) << "a new first page restarts the list";
    // Page 2 adds to the four entries of page 1: the group of satellite 05 is whole and makes
    // five, while "06,17" lacks two fields.
    feed("GPGSV,3,2,12,05,40,083,46,06,17");
    EXPECT_EQ(satellites.entries.size(), 5u) << "a partial group is ignored";
}

TEST_F(Gps_service_test, refuses_sentences_with_bad_checksums_counts_or_numbers)
{
    // Holds the whole line rather than a body for feed(), which would put a valid checksum on it
    // and hide the first two cases.
    struct Case
    {
        std::string text;
        std::string error;
    };
    // A missing checksum and a wrong one give the same message for a GGA. The wording of the
    // others depends on the sentence type, and a number that can't be read is wrapped in the GPS
    // text for GPGGA but passed on bare for PTCF. The last case has no checksum and must raise
    // nothing.
    const std::vector<Case> cases = {
        {"$" + gga + "\r\n", "GPS Data Bad Format [$GPGGA] :: Checksum is invalid!"},
        {"$" + gga + "*00\r\n", "GPS Data Bad Format [$GPGGA] :: Checksum is invalid!"},
        {nmea_sentence("GPGGA,1,2,3"), "GPS Data Bad Format [$GPGGA] :: GPS data is missing parameters."},
        {nmea_sentence("GPGSA,A,3,1"), "GPS Data Bad Format [$GPGSA] :: GPS data is missing parameters."},
        {nmea_sentence("GPGSV,3,1"), "GPS Data Bad Format [$GPGSV] :: GPS data is missing parameters."},
        {nmea_sentence("GPRMC,1,A"), "GPS Data Bad Format [$GPRMC] :: GPS data is missing parameters."},
        {nmea_sentence("GPVTG,1"), "GPS Data Bad Format [$GPVTG] :: GPS data is missing parameters."},
        {nmea_sentence("GPGGA,12x,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
         "GPS Number Bad Format [$GPGGA] :: NumberConversionError: parseDouble() error in argument \"12x\", "
         "'x' is "
         "not a number."},
        {nmea_sentence("HEHDT,1,T,3"), "Incorrent number of parameters for HEHDT sentence."},
        {nmea_sentence("PASHR,1,2"), "Incorrent number of parameters for PASHR sentence."},
        {nmea_sentence("PTCF,1,2"), "Invalid PTCF sentence: wrong number of parameters."},
        {nmea_sentence("PTCF,1x,T,1,2,3,4"),
         "NumberConversionError: parseDouble() error in argument \"1x\", 'x' is not a number."},
        {"$PSRF150,1\r\n", ""},
    };
    for (const Case& c : cases)
    {
        // Fresh for each case, so that a sentence without an exception compares as empty.
        std::string error;
        try
        {
            parser.parse_line(c.text);
        }
        catch (const std::exception& e)
        {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Holds for the accepted $PSRF150 as well as for the refused sentences: none of them reaches
    // the update event.
    EXPECT_EQ(updates, 0);
}

TEST_F(Gps_service_test, rmc_hehdt_pashr_and_ptcf_write_their_fields)
{
    // The status field between the time and the latitude is empty, which reads as 'V' and gives no
    // lock.
    feed("GPRMC,081836,,3751.65,S,14507.36,E,10,360.0,130998,011.3,E");
    const auto& fix = service.fix;
    EXPECT_EQ(*fix.status, 'V');
    EXPECT_FALSE(fix.has_lock);
    // The field is in knots and the fix in km/h: 10 * 1.852 = 18.52.
    EXPECT_NEAR(*fix.speed, 18.52, 1e-9);
    EXPECT_DOUBLE_EQ(*fix.heading, 360.0);
    // 3751.65 S is -(37 + 51.65 / 60); the southern half is negative.
    EXPECT_NEAR(*fix.latitude, -37.860833333333333, 1e-9);
    EXPECT_EQ(fix.time.day, 13);
    EXPECT_EQ(fix.time.month, 9);
    // The date 130998 is day, month and a two-digit year, and 98 becomes 1998.
    EXPECT_EQ(fix.time.year, 1998);
    feed("GPRMC,081836,A,3751.65,S,14507.36,E,10,360.0,130998,011.3,E");
    EXPECT_TRUE(fix.has_lock);

    const int before = updates;
    feed("HEHDT,274.07,T");
    EXPECT_DOUBLE_EQ(*fix.heading, 274.07);
    EXPECT_EQ(updates, before) << "HEHDT fires no update";

    // Drops the event of the RMC above, so that the list holds PASHR events alone.
    locks.clear();
    feed("PASHR,085335.000,224.19,T,-01.26,00.83,-0.20,0.101,0.113,0.267,1,0");
    // The same sentence with the roll left out: the roll goes from -1.26 to 0, whereas an empty
    // GGA position keeps its old value.
    feed("PASHR,085335.000,224.19,T,,00.83,-0.20,0.101,0.113,0.267,1,0");
    EXPECT_DOUBLE_EQ(*fix.roll, 0.0) << "an empty field is 0";
    EXPECT_DOUBLE_EQ(*fix.pitch, 0.83);
    EXPECT_DOUBLE_EQ(*fix.yaw, -0.2);
    EXPECT_DOUBLE_EQ(*fix.heading_accuracy, 0.267);
    EXPECT_EQ(*fix.aiding_status, 1);
    EXPECT_EQ(*fix.imu_status, 0);
    EXPECT_TRUE(*fix.heading_is_true);
    EXPECT_EQ(locks, (std::vector<bool>{true, true})) << "PASHR reports the lock every time";
    // The flag is compared exactly: a small "t" doesn't count as a true heading.
    feed("PASHR,085335.000,224.19,t,,00.83,-0.20,0.101,0.113,0.267,1,0");
    EXPECT_FALSE(*fix.heading_is_true);

    // "TT" isn't "T" either, so this heading of 12.5 isn't a true one.
    feed("PTCF,12.5,TT,1.5,-2.5,0.1,0.2");
    EXPECT_DOUBLE_EQ(*fix.heading, 12.5);
    EXPECT_FALSE(*fix.heading_is_true);
    EXPECT_DOUBLE_EQ(*fix.roll_rate, 0.1);
    EXPECT_DOUBLE_EQ(*fix.pitch_rate, 0.2);
}

// The summary's sensors by name.
std::vector<std::string> sensor_names(const pbc::BaseType& summary)
{
    std::vector<std::string> names;
    for (const auto& sensor : summary.sensors())
        names.push_back(sensor.name());
    return names;
}

TEST(Gps_state_machine, summarises_the_fix_and_logs_refused_sentences_without_losing_the_others)
{
    keldo::nmea::Gps_state_machine machine;
    // Keeps every summary, so the index is the number of emit_summary() calls made before it.
    std::vector<std::shared_ptr<pbc::BaseType>> summaries;
    machine.summary_signal.connect([&](std::shared_ptr<pbc::BaseType> s) { summaries.push_back(s); });

    // Emitted before any sentence was decoded, to pin the shape of a summary without a fix.
    machine.emit_summary();
    ASSERT_EQ(summaries.size(), 1u);
    const auto& first = *summaries[0];
    ASSERT_EQ(first.coordinates_size(), 2);
    EXPECT_EQ(first.coordinates(0).mytype(), pbc::coordinates::Coordinate::Time);
    // Geographic is an extension of the coordinate message, so it has to be fetched with
    // GetExtension().
    const auto& empty = first.coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate);
    EXPECT_FALSE(first.coordinates(1).systemcoordinate());
    EXPECT_EQ(empty.epsg(), "epsg:4326");
    // The position is present even without a fix, as zeros; a reader can't tell from has_x() that
    // there is a lock.
    EXPECT_TRUE(empty.has_x() && empty.has_y() && empty.has_z());
    EXPECT_EQ(empty.x(), 0.0);
    EXPECT_FALSE(empty.has_heading() || empty.has_nmea() || empty.has_time());
    EXPECT_EQ(sensor_names(first),
              (std::vector<std::string>{"status", "dilution", "horizontalDilution", "verticalDilution",
                                        "speed", "travelAngle", "trackingSatellites", "visibleSatellites"}));
    // 86 is the character code of 'V', the status of a fix without a lock.
    EXPECT_EQ(first.sensors(0).intvalue(0), 86);
    EXPECT_EQ(first.sensors(0).units().unitvalue(), pbc::units::Unit::Unknown);
    EXPECT_EQ(first.sensors(0).dimension(0), 1);

    // Created after the first summary and kept until its messages are compared below.
    keldo::test::Captured_log log(keldo::log::Severity::Warning);
    // One container with two failures of different origin around a good GGA: a number that the
    // PASHR handler can't convert, and a '+' that the parser itself refuses.
    machine.decode_message(*keldo::test::nmea_container(
        {nmea_sentence("PASHR,085335.000,2x4.19,T,-01.26,00.83,-0.20,0.101,0.113,0.267,1,0"),
         nmea_sentence(gga), "$GPXXX,a+b"}));
    machine.emit_summary();
    ASSERT_EQ(summaries.size(), 2u);
    const auto& geographic =
        summaries[1]->coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate);
    EXPECT_NEAR(geographic.y(), 48.1173, 1e-9) << "the GGA after the bad PASHR is decoded";
    EXPECT_DOUBLE_EQ(geographic.z(), 545.4);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Gps_decoder: failed to read nmea sentence: NumberConversionError: "
                                        "parseDouble() error in argument "
                                        "\"2x4.19\", 'x' is not a number.",
                                        "Gps_decoder: failed to read nmea sentence: [ERROR] Invalid "
                                        "character (non-alpha-num) in parameter "
                                        "0 (from 0): \"a+b\""}));

    machine.decode_text(nmea_sentence("PASHR,085335.000,224.19,T,-01.26,00.83,-0.20,0.101,0.113,0.267,1,0"));
    machine.emit_summary();
    const auto names = sensor_names(*summaries[2]);
    // The eight sensors of the empty fix plus five that the decoded sentences have filled since.
    EXPECT_EQ(names.size(), 13u);
    EXPECT_EQ(names.back(), "imu_status");
    EXPECT_DOUBLE_EQ(
        summaries[2]->coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate).heading(),
        224.19);
}

} // namespace
