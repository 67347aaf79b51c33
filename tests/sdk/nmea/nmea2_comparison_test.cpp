// The GPS service and python3-nmea2 read the same generated log: positions,
// times, speeds, headings, dilutions and satellite counts agree.
#include "nmea/gps_service.h"

#include "support/command_output.h"
#include "support/data/nmea_sentences.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace
{

using keldo::test::nmea_sentence;

// Writes a log of random but well-formed sentences, has a Python reader turn it into one JSON line
// per sentence, and feeds the same sentences to the GPS service. The two sides are paired by
// index: after each parsed sentence, the fields which that sentence type writes are compared with
// the reading of the same number. The fix carries over from sentence to sentence, so only the
// fields of the current type may be compared. The two helpers here give numbers the fixed width
// that NMEA fields need.
std::string fixed(double value, int decimals, int width = 0)
{
    char text[64];
    // The width counts the point and the decimals too: fixed(7.5, 2, 5) gives "07.50". Width 0
    // pads nothing.
    std::snprintf(text, sizeof(text), "%0*.*f", width, decimals, value);
    return text;
}

// Pads to two digits, 7 to "07", without cutting longer numbers.
std::string two(int value)
{
    return fixed(value, 0, 2);
}

TEST(Nmea2_comparison, the_gps_service_reads_a_generated_log_as_python_nmea2_does)
{
    // A fixed seed, to make a failure repeatable with the same build. Another standard library may
    // draw other values, which does no harm, as both readers get the same log.
    std::mt19937 random(28);
    const auto uniform = [&](double low, double high)
    { return std::uniform_real_distribution<double>(low, high)(random); };
    const auto integer = [&](int low, int high)
    { return std::uniform_int_distribution<int>(low, high)(random); };

    std::vector<std::string> log;
    for (int i = 0; i < 60; ++i)
    {
        // The seconds stop at 59.99 because two decimals are written: a higher limit could round
        // up to "60.00".
        const std::string time = two(integer(0, 23)) + two(integer(0, 59)) + fixed(uniform(0, 59.99), 2, 5);
        // Degrees times 100 plus minutes: 48 degrees and 7.038 minutes give "4807.0380". The limit
        // of 59.9999 keeps four decimals from rounding up to 60 minutes.
        const std::string latitude = fixed(integer(0, 89) * 100 + uniform(0, 59.9999), 4, 9);
        // One character wider than the latitude, for degrees of three digits.
        const std::string longitude = fixed(integer(0, 179) * 100 + uniform(0, 59.9999), 4, 10);
        const std::string north = integer(0, 1) ? "N" : "S";
        const std::string east = integer(0, 1) ? "E" : "W";
        log.push_back(nmea_sentence("GPGGA," + time + "," + latitude + "," + north + "," + longitude + "," +
                                    east + ",1," + two(integer(1, 12)) + ",0.9," +
                                    fixed(uniform(-50, 3000), 1) + ",M,46.9,M,,"));
        // Shares time and position with the GGA of the same round. Days end at 28 so that every
        // month drawn gives a valid date.
        log.push_back(nmea_sentence("GPRMC," + time + ",A," + latitude + "," + north + "," + longitude + "," +
                                    east + "," + fixed(uniform(0, 80), 1) + "," +
                                    fixed(uniform(0, 359.9), 1) + "," + two(integer(1, 28)) +
                                    two(integer(1, 12)) + two(integer(0, 68)) + ",003.1,W"));
        // Only the km/h field varies. The knots stay at 005.5, so a speed taken from them would
        // not agree.
        log.push_back(nmea_sentence("GPVTG,054.7,T,034.4,M,005.5,N," + fixed(uniform(0, 150), 1) + ",K"));
        log.push_back(nmea_sentence("HEHDT," + fixed(uniform(0, 359.99), 2) + ",T"));
        // Twelve satellite slots, some empty, stand before the three dilutions; a lost empty field
        // would shift them.
        log.push_back(nmea_sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,," + fixed(uniform(0.5, 9), 1) + "," +
                                    fixed(uniform(0.5, 9), 1) + "," + fixed(uniform(0.5, 9), 1)));
        // The GGA of this round has at least one tracked satellite, without which the service
        // would show none as visible.
        log.push_back(nmea_sentence("GPGSV,1,1," + two(integer(1, 4)) + ",01,40,083,46,02,17,308,41"));
    }
    keldo::test::Temporary_folder folder;
    const auto path = folder.path() / "gnss.nmea";
    {
        // The block closes the stream, so the log is fully on disk before the reader starts.
        std::ofstream out(path);
        for (const auto& sentence : log)
            out << sentence;
    }
    const auto readings = keldo::test::command_output_lines(std::string(KELDO_TEST_PYTHON) + " " +
                                                            KELDO_TEST_NMEA2_READER + " " + path.string());
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same
    // number.
    ASSERT_EQ(readings.size(), log.size());

    nmea::NMEAParser parser;
    nmea::GPSService service(parser);
    const auto& fix = service.fix;
    for (std::size_t i = 0; i < log.size(); ++i)
    {
        // Adds the sentence to each failure message in this pass.
        SCOPED_TRACE(log[i]);
        parser.parse_line(log[i]);
        boost::property_tree::ptree reading;
        std::istringstream in(readings[i]);
        boost::property_tree::read_json(in, reading);
        const std::string type = reading.get<std::string>("type");
        const auto near = [&](double ours, const char* key, double tolerance = 1e-9)
        { EXPECT_NEAR(ours, reading.get<double>(key), tolerance) << key; };
        if (type == "GGA" || type == "RMC")
        {
            near(*fix.latitude, "latitude");
            near(*fix.longitude, "longitude");
            std::vector<double> time;
            // A JSON array becomes children with empty keys, so the values are in part.second.
            for (const auto& part : reading.get_child("time"))
                time.push_back(part.second.get_value<double>());
            EXPECT_EQ(fix.time.hour, time.at(0));
            EXPECT_EQ(fix.time.minute, time.at(1));
            EXPECT_NEAR(fix.time.second, time.at(2), 1e-6);
        }
        if (type == "GGA")
        {
            near(*fix.altitude, "altitude");
            EXPECT_EQ(*fix.tracking_satellites, reading.get<int>("satellites"));
        }
        else if (type == "RMC")
        {
            // The reader gives knots, the fix km/h.
            EXPECT_NEAR(*fix.speed, reading.get<double>("speed_knots") * 1.852, 1e-9);
            near(*fix.heading, "heading");
            std::vector<int> date;
            for (const auto& part : reading.get_child("date"))
                date.push_back(part.second.get_value<int>());
            EXPECT_EQ(fix.time.day, date.at(0));
            EXPECT_EQ(fix.time.month, date.at(1));
            EXPECT_EQ(fix.time.year, date.at(2));
        }
        else if (type == "VTG")
        {
            near(*fix.speed, "speed_kmh");
        }
        else if (type == "HDT")
        {
            near(*fix.heading, "heading");
        }
        else if (type == "GSA")
        {
            near(*fix.dilution, "pdop");
            near(*fix.horizontal_dilution, "hdop");
            near(*fix.vertical_dilution, "vdop");
        }
        else if (type == "GSV")
        {
            EXPECT_EQ(*fix.visible_satellites, reading.get<int>("in_view"));
        }
    }
}

} // namespace
