// Model "1.0" on SQLite: the fixed tables as sqlite3 shows them, and the rows
// of sensors and time coordinates with their random UUIDs.
#include "writer_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace keldo::test
{
namespace
{

TEST(Fixed_model, start_makes_the_fixed_tables_with_their_texts_and_enumeration_rows)
{
    // Declared before the writer, so it is destroyed after it.
    Sqlite_database database;
    Writer writer("sqlite", database.connection(), "1_0");
    ASSERT_TRUE(writer.start());
    EXPECT_EQ(database.tables(),
              (std::vector<std::string>{"kld_basetype", "kld_geographic", "kld_sensor", "kld_sensor_data",
                                        "kld_sensor_datatype_enum", "kld_sensor_dimension",
                                        "kld_sensor_meta_data", "kld_sensor_meta_dimension",
                                        "kld_sensor_structure_enum", "kld_sensor_units_enum", "kld_time",
                                        "kld_time_format_enum", "kld_time_source_enum"}));
    // SQLite keeps the text of a CREATE TABLE statement, so this compares indentation and line
    // breaks as well as columns. To SQLite, FOREIGN_KEY with an underscore is part of the type
    // name; the REFERENCES after it makes the link. The type dt_integer contains "int", which
    // gives the column integer affinity.
    EXPECT_EQ(
        sqlite_lines(database.file(), ".schema kld_sensor"),
        (std::vector<std::string>{"CREATE TABLE kld_sensor(", "    uuid TEXT PRIMARY KEY,",
                                  "    message_uuid TEXT FOREIGN_KEY REFERENCES kld_basetype(message_uuid),",
                                  "    name TEXT,", "    units dt_integer,", "    structure dt_integer,",
                                  "    datatype dt_integer", "    );"}));
    EXPECT_EQ(sqlite_lines(database.file(), ".schema kld_sensor_meta_data"),
              (std::vector<std::string>{"CREATE TABLE kld_sensor_meta_data(",
                                        "        uuid TEXT FOREIGN_KEY REFERENCES kld_sensor(uuid),",
                                        "        idx dt_integer,", "        metadata TEXT);"}));
    EXPECT_EQ(sqlite_lines(database.file(), ".schema kld_sensor_structure_enum"),
              (std::vector<std::string>{"CREATE TABLE kld_sensor_structure_enum(", "    idx int,",
                                        "    name TEXT);"}));
    // A wrong count names its table in the failure text, and the loop goes on to the other tables.
    // The enumerations keep these sizes only while the schema does: a new value there changes the
    // number here.
    for (const auto& [table, rows] :
         std::vector<std::pair<std::string, int>>{{"kld_sensor_structure_enum", 5},
                                                  {"kld_sensor_datatype_enum", 8},
                                                  {"kld_sensor_units_enum", 37},
                                                  {"kld_time_format_enum", 7},
                                                  {"kld_time_source_enum", 3}})
        EXPECT_EQ(database.count(table), rows) << table;
}

// Sends one message with three sensors, two times and one position, then reads each table on its
// own. The sensors differ on purpose: one with texts and a stray double, one without a name, one
// without a data type.
TEST(Fixed_model, stores_the_values_that_the_data_type_names_and_each_time_coordinate)
{
    Sqlite_database database;
    Writer writer("sqlite", database.connection(), "1_0");
    ASSERT_TRUE(writer.start());
    auto message = message_from("cam");
    auto& text = *message.add_sensors();
    text.set_name("t");
    text.set_data(pbc::sensors::Sensor::STRING);
    text.add_strvalue("a");
    text.add_strvalue("b");
    text.add_doublevalue(9); // not named by the data type
    text.add_dimension(2);
    auto& big = *message.add_sensors();
    big.set_data(pbc::sensors::Sensor::UNSIGNED_LONG);
    big.add_unsignedlongvalue(std::uint64_t(1) << 40);
    // 2^63 + 1 is 9223372036854775809, too large for SQLite's signed 64-bit integer. It is
    // expected back as the same bits read as signed: 9223372036854775809 - 2^64 =
    // -9223372036854775807.
    big.add_unsignedlongvalue((std::uint64_t(1) << 63) + 1);
    message.add_sensors()->set_name("no data");
    // The two stamps differ by one in the last digit, so a stamp rounded on its way to the table
    // would show.
    add_time(message, 1700000000000000);
    add_time(message, 1700000000000001);
    add_geographic(message, 4.5, 52.25);
    ASSERT_TRUE(writer.send(message));

    EXPECT_EQ(database.rows("select sourceid from kld_basetype;"), (std::vector<std::string>{"cam"}));
    // Ordering by rowid gives the order of insertion, which the random uuid keys cannot give. The
    // coalesce calls make an unset field visible as NULL, different from an empty text or a zero.
    EXPECT_EQ(
        database.rows("select coalesce(name, 'NULL'), coalesce(units, 'NULL'), coalesce(datatype, 'NULL') "
                      "from kld_sensor order by rowid;"),
        (std::vector<std::string>{"t|NULL|1", "NULL|NULL|7", "no data|NULL|NULL"}));
    // The index counts from 0 within the sensor. The double 9 leaves no trace: there is no third
    // row, and its column is null in both rows.
    EXPECT_EQ(database.rows(
                  "select d.idx, d.strvalue, typeof(d.doublevalue) from kld_sensor_data d join kld_sensor "
                  "s on s.uuid = d.uuid where s.name = 't' order by d.idx;"),
              (std::vector<std::string>{"0|a|null", "1|b|null"}));
    // The typeof guards against a silent change of type: SQLite turns an integer literal beyond 64
    // signed bits into a floating-point value, which would lose the last digits.
    EXPECT_EQ(database.rows("select unsignedlongvalue, typeof(unsignedlongvalue) from kld_sensor_data where "
                            "unsignedlongvalue is not null order by idx;"),
              (std::vector<std::string>{"1099511627776|integer", "-9223372036854775807|integer"}));
    EXPECT_EQ(database.rows("select idx, value from kld_sensor_dimension;"),
              (std::vector<std::string>{"0|2"}));
    EXPECT_EQ(database.rows("select stamp, format, source, cyclelength from kld_time order by stamp;"),
              (std::vector<std::string>{"1700000000000000|1|1|0", "1700000000000001|1|1|0"}));
    EXPECT_EQ(database.rows("select x, y, z, nmea from kld_geographic;"),
              (std::vector<std::string>{"4.5|52.25|0.0|"}));
    // Refilled per time coordinate, never doubled.
    EXPECT_EQ(database.count("kld_time_format_enum"), 7);

    // Every key is a new version-4 UUID in lower case, and rows point at their message.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // Uses union all because a plain union would drop duplicate keys and hide them. One message,
    // three sensors, two times and one position give the seven keys asserted below.
    std::vector<std::string> keys = database.rows("select message_uuid from kld_basetype union all select "
                                                  "uuid from kld_sensor union all select uuid from "
                                                  "kld_time union all select uuid from kld_geographic;");
    ASSERT_EQ(keys.size(), 7u);
    for (const auto& key : keys)
        EXPECT_TRUE(std::regex_match(key, uuid)) << key;
    // Well-formed keys could still repeat, so the three sensors must also have three different
    // ones.
    EXPECT_EQ(database.value("select count(distinct uuid) from kld_sensor;"), "3");
    // The join drops a row whose message_uuid matches no message, so a count of 3 means that each
    // sensor found its message. SQLite does not enforce REFERENCES unless a connection asks for
    // it, so the link is tested here.
    EXPECT_EQ(database.value("select count(*) from kld_sensor s join kld_basetype b on b.message_uuid = "
                             "s.message_uuid;"),
              "3");
    EXPECT_EQ(database.value("select count(*) from kld_time t join kld_basetype b on b.message_uuid = "
                             "t.message_uuid;"),
              "2");
}

} // namespace
} // namespace keldo::test
