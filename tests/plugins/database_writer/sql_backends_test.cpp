// The Database Writer on SQLite and on PostgreSQL with the schema-derived
// model "1.1": the tables that start makes, the rows of whole messages, the
// buffer and its transaction, and what a failed buffer leaves.
#include "writer_support.h"

#include "keldo/pb/container/v1/systeminfo/BaseSystemInfo.pb.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

namespace keldo::test
{
namespace
{

// The tables of the container schema that every start makes.
const std::vector<std::string> start_tables{"kld_basetype",
                                            "kld_basetype_commands",
                                            "kld_basetype_commands_coordinates",
                                            "kld_basetype_commands_coordinates_attributes",
                                            "kld_basetype_coordinates",
                                            "kld_basetype_coordinates_attributes",
                                            "kld_basetype_data",
                                            "kld_basetype_data_attributes",
                                            "kld_basetype_data_coordinates",
                                            "kld_basetype_data_coordinates_attributes",
                                            "kld_basetype_data_metadata",
                                            "kld_basetype_data_metadata_codec",
                                            "kld_basetype_data_metadata_codec_properties",
                                            "kld_basetype_data_metadata_timebase",
                                            "kld_basetype_data_streamindices",
                                            "kld_basetype_encryptions",
                                            "kld_basetype_events",
                                            "kld_basetype_events_attributes",
                                            "kld_basetype_events_coordinates",
                                            "kld_basetype_events_coordinates_attributes",
                                            "kld_basetype_gps",
                                            "kld_basetype_gps_almanac",
                                            "kld_basetype_gps_almanac_satellites",
                                            "kld_basetype_sensors",
                                            "kld_basetype_sensors_dimension",
                                            "kld_basetype_sensors_doublevalue",
                                            "kld_basetype_sensors_floatvalue",
                                            "kld_basetype_sensors_intvalue",
                                            "kld_basetype_sensors_longvalue",
                                            "kld_basetype_sensors_metadata",
                                            "kld_basetype_sensors_metadatadimension",
                                            "kld_basetype_sensors_strvalue",
                                            "kld_basetype_sensors_units",
                                            "kld_basetype_sensors_unsignedintvalue",
                                            "kld_basetype_sensors_unsignedlongvalue",
                                            "kld_basetype_systeminfo",
                                            "kld_basetype_systeminfo_cpu",
                                            "kld_basetype_systeminfo_diskspaceinfo",
                                            "kld_basetype_systeminfo_gpu"};

// Vectors compare element by element, so the names are sorted by their bytes. The names read from
// the database have to arrive in that same order, since split does not sort them.
std::vector<std::string> expected_start_tables()
{
    std::vector<std::string> names = start_tables;
    std::sort(names.begin(), names.end());
    return names;
}

// Every enumeration table of the schema; those of extension messages come with their tables.
const std::set<std::string> enum_tables{"kld_coordinate_type_enum",
                                        "kld_attribute_attributetype_enum",
                                        "kld_codec_codectype_enum",
                                        "kld_codec_mediacodectype_enum",
                                        "kld_codec_textencodingtype_enum",
                                        "kld_codec_numericencodingtype_enum",
                                        "kld_codecproperties_type_enum",
                                        "kld_command_type_enum",
                                        "kld_event_eventtype_enum",
                                        "kld_unit_unittype_enum",
                                        "kld_sensor_structuretype_enum",
                                        "kld_sensor_datatype_enum",
                                        "kld_encryption_enctype_enum",
                                        "kld_time_timesource_enum",
                                        "kld_time_timeformat_enum",
                                        "kld_ladybugcodecproperties_ladybugstippledformat_enum",
                                        "kld_mediacodecproperties_mediacodecid_enum",
                                        "kld_audiocodecproperties_sampleformattype_enum",
                                        "kld_videocodecproperties_pixelformattype_enum",
                                        "kld_orientation_orientationtype_enum",
                                        "kld_orientation_offsettype_enum",
                                        "kld_lens_actiontype_enum",
                                        "kld_lens_offsettype_enum"};

// Both lists keep the order in which the names came in.
struct Split_tables
{
    std::vector<std::string> message_tables;
    std::vector<std::string> enumeration_tables;
};

// Separates the two kinds because the tests treat them differently: the message tables must match
// a list exactly, while an enumeration table only has to be a known one.
Split_tables split(const std::vector<std::string>& tables)
{
    Split_tables split;
    for (const auto& table : tables)
    {
        // The length test comes first because size() - 5 would wrap around for a shorter name and
        // compare would throw. "kld_codec_codectype_enum" has 24 characters, so the comparison
        // starts at 19 and finds "_enum".
        const bool enumeration = table.size() > 5 && table.compare(table.size() - 5, 5, "_enum") == 0;
        (enumeration ? split.enumeration_tables : split.message_tables).push_back(table);
    }
    return split;
}

// Runs each of its tests once per back-end named at the instantiation below. A test gets its
// writers from writer() and reads the result back through database_, so that most checks are the
// same text for both back-ends; sqlite() picks the variant where they differ.
class Sql_writer : public testing::TestWithParam<std::string>
{
  protected:
    void SetUp() override
    {
        if (GetParam() == "postgresql")
        {
            // A failed assertion here returns from SetUp, and gtest then skips the test body, so
            // no test runs with a null database_.
            ASSERT_TRUE(Postgres_database::server().running());
        }
        database_ = make_test_database(GetParam());
    }

    // With the default of 0 the tests read a row right after the send that brought it; a larger
    // size makes rows wait. Needs database_ to be set, and a test that replaces database_ has to
    // call this again for the new one.
    Writer writer(std::uint32_t buffer_size = 0, const std::string& model = "1_1")
    {
        return Writer(database_->backend(), database_->connection(), model, buffer_size);
    }
    bool sqlite() const { return GetParam() == "sqlite"; }

    // Belongs to one test, since gtest builds a new fixture object for each. Tests that try both
    // models replace it in the middle.
    std::unique_ptr<Test_database> database_;
};

TEST_P(Sql_writer, start_makes_the_tables_of_the_schema_and_fills_its_enumeration_tables)
{
    // With PostgreSQL, model "1_0" is model "1.1" all the same.
    Writer first = writer(0, sqlite() ? "1_1" : "1_0");
    // The tables must be there after the start alone: no message is sent in this test.
    ASSERT_TRUE(first.start());
    const auto tables = split(database_->tables());
    EXPECT_EQ(tables.message_tables, expected_start_tables());
    EXPECT_EQ(tables.message_tables.size(), 39u);
    // Checks in one direction only: a table that is found must be known, but a known one may be
    // absent, because some come only with the tables of extension messages.
    for (const auto& table : tables.enumeration_tables)
        EXPECT_TRUE(enum_tables.count(table)) << table;
    // Reads index and name together, so a value that was renumbered or renamed in the schema shows
    // as a changed row.
    EXPECT_EQ(database_->rows("select idx, name from kld_sensor_datatype_enum order by idx;"),
              (std::vector<std::string>{"0|UNKNOWN_DATATYPE", "1|STRING", "2|INTEGER", "3|DOUBLE", "4|FLOAT",
                                        "5|LONG", "6|UNSIGNED_INTEGER", "7|UNSIGNED_LONG"}));
    EXPECT_EQ(database_->count("kld_unit_unittype_enum"), 37);
    // The first writer is done before the test adds a row of its own and a second writer starts on
    // the same tables.
    ASSERT_TRUE(first.stop());

    if (sqlite())
    {
        // The cast holds because sqlite() is true only when the database was made for "sqlite".
        const auto file = static_cast<const Sqlite_database&>(*database_).file();
        EXPECT_EQ(sqlite_lines(file, ".schema kld_basetype"),
                  (std::vector<std::string>{"CREATE TABLE kld_basetype(", "_id INTEGER PRIMARY KEY,",
                                            "\"sourceid\" TEXT);"}));
        // The fields are position, name, type, not-null flag, default and primary-key flag. The
        // link to the parent is a column named after the parent table with "_id" added. The
        // sensor's repeated fields have no column here, as they have tables of their own.
        EXPECT_EQ(sqlite_lines(file, "PRAGMA table_info(kld_basetype_sensors);"),
                  (std::vector<std::string>{"0|_id|INTEGER|0||1", "1|kld_basetype_id|INTEGER|0||0",
                                            "2|name|TEXT|0||0", "3|structure|dt_integer|0||0",
                                            "4|data|dt_integer|0||0"}));
        // A repeated field becomes a table with one row per element, linked to the sensor's row
        // rather than to the message.
        EXPECT_EQ(sqlite_lines(file, "PRAGMA table_info(kld_basetype_sensors_strvalue);"),
                  (std::vector<std::string>{"0|_id|INTEGER|0||1", "1|kld_basetype_sensors_id|INTEGER|0||0",
                                            "2|strvalue|TEXT|0||0"}));
    }
    else
    {
        // psql describes a column as name, type, collation, nullability and default. The search
        // looks for single lines because the description holds more than the columns.
        const auto described = database_->rows("\\d kld_basetype_sensors");
        EXPECT_NE(std::find(described.begin(), described.end(),
                            "_id|bigint||not null|nextval('kld_basetype_sensors__id_seq'::regclass)"),
                  described.end())
            << testing::PrintToString(described);
        // The parent column has a sequence of its own as default, which counts without regard to
        // the parent. A row therefore has to state its parent's id explicitly to be linked
        // correctly.
        EXPECT_NE(
            std::find(described.begin(), described.end(),
                      "kld_basetype_id|bigint||not null|nextval('kld_basetype_sensors_kld_basetype_id_seq'::"
                      "regclass)"),
            described.end());
        EXPECT_NE(std::find(described.begin(), described.end(), "name|text|||"), described.end());
    }

    // An enumeration table that holds other rows is emptied and refilled at the next start.
    database_->run("insert into kld_sensor_datatype_enum(idx, name) values(99, 'stale');");
    Writer second = writer();
    ASSERT_TRUE(second.start());
    // Eight means emptied and refilled. Nine rows would mean that the stale row stayed, and
    // seventeen that the values were added to the old ones.
    EXPECT_EQ(database_->count("kld_sensor_datatype_enum"), 8);
}

// The first message uses only tables that the start made, while the second needs one for its
// position that does not exist yet. Both share a buffer, so the new table is made while the first
// message's rows are already part of the transaction.
TEST_P(Sql_writer, writes_every_field_of_a_message_and_makes_extension_tables_in_the_running_transaction)
{
    Writer w = writer(2);
    ASSERT_TRUE(w.start());
    const auto before = database_->tables();
    // Without this the later query could pass on a table that the start had made.
    ASSERT_EQ(std::count(before.begin(), before.end(), "kld_basetype_coordinates_coordinate_geographic"), 0);

    auto first = message_from("cam");
    auto& sensor = *first.add_sensors();
    sensor.set_name("s");
    sensor.mutable_units()->set_unitvalue(pbc::units::Unit::m);
    sensor.set_data(pbc::sensors::Sensor::STRING);
    for (const char* text : {"a", "b", "c"})
        sensor.add_strvalue(text);
    auto second = message_from("geo");
    add_geographic(second, 4.5, 52.25);
    ASSERT_TRUE(w.send(first));
    // One message in a buffer of two is not written yet; the second send fills the buffer and both
    // land.
    EXPECT_EQ(database_->count("kld_basetype"), 0);
    ASSERT_TRUE(w.send(second));

    EXPECT_EQ(database_->rows("select _id, sourceid from kld_basetype order by _id;"),
              (std::vector<std::string>{"1|cam", "2|geo"}));
    // Unset singular fields are NULL; the sensor's units are a row of their own.
    EXPECT_EQ(database_->rows("select _id, kld_basetype_id, name, coalesce(structure, -1), data from "
                              "kld_basetype_sensors;"),
              (std::vector<std::string>{"1|1|s|-1|1"}));
    // The first column is the sensor's _id, and 33 is the stored number of the unit m set above.
    EXPECT_EQ(database_->rows("select kld_basetype_sensors_id, unitvalue from kld_basetype_sensors_units;"),
              (std::vector<std::string>{"1|33"}));
    EXPECT_EQ(database_->rows("select kld_basetype_sensors_id, strvalue from kld_basetype_sensors_strvalue "
                              "order by _id;"),
              (std::vector<std::string>{"1|a", "1|b", "1|c"}));
    // A repeated field without elements leaves no row, not even one with NULL.
    EXPECT_EQ(database_->count("kld_basetype_sensors_doublevalue"), 0);
    // The row is the first in its table but belongs to the second message, so _id 1 and parent 2
    // differ and a mix-up of the two would show.
    EXPECT_EQ(database_->rows("select _id, kld_basetype_id, mytype from kld_basetype_coordinates;"),
              (std::vector<std::string>{"1|2|100"}));
    // The extension's row points at the coordinate's _id, which is 1, and not at the message's,
    // which is 2.
    EXPECT_EQ(database_->rows("select kld_basetype_coordinates_id, x, y from "
                              "kld_basetype_coordinates_coordinate_geographic;"),
              (std::vector<std::string>{"1|4.5|52.25"}));
    EXPECT_EQ(database_->count("kld_coordinate_type_enum"), 3);

    // A stop writes what the buffer still holds; later messages find the table in place.
    auto third = message_from("geo2");
    add_geographic(third, 1, 2);
    // Alone in a buffer of two, this message is written by the stop and not by its send, which
    // takes the count from 1 to 2.
    ASSERT_TRUE(w.send(third));
    ASSERT_TRUE(w.stop());
    EXPECT_EQ(database_->count("kld_basetype_coordinates_coordinate_geographic"), 2);
}

TEST_P(Sql_writer, a_buffer_of_five_is_one_transaction_and_a_stop_writes_the_rest)
{
    Writer w = writer(5);
    ASSERT_TRUE(w.start());
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(w.send(message_from("m" + std::to_string(i))));
    // Four messages are one short of the buffer, so nothing may be visible yet.
    EXPECT_EQ(database_->count("kld_basetype"), 0);
    ASSERT_TRUE(w.send(message_from("m5")));
    EXPECT_EQ(database_->count("kld_basetype"), 5);
    if (!sqlite())
    {
        // In PostgreSQL xmin is the transaction that inserted a row, so one distinct value for
        // five rows proves one transaction. The cast to text is needed because xid has no
        // ordering, which count(distinct) asks for. SQLite has no such column.
        EXPECT_EQ(database_->value("select count(distinct xmin::text) from kld_basetype;"), "1");
    }
    ASSERT_TRUE(w.send(message_from("m6")));
    ASSERT_TRUE(w.send(message_from("m7")));
    // The buffer began again from empty after the fifth message, so two more do not fill it.
    EXPECT_EQ(database_->count("kld_basetype"), 5);
    ASSERT_TRUE(w.stop());
    // Ids follow the order of sending, also across the border between the full buffer and the rest
    // that the stop wrote.
    EXPECT_EQ(database_->rows("select sourceid from kld_basetype order by _id;"),
              (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5", "m6", "m7"}));
}

// Goes through three buffers of two: a and b land, c and d fail together, e and f land again. The
// table dropped in between stays away to the end, which does no harm because e and f hold no text
// values.
TEST_P(Sql_writer, a_failed_buffer_is_rolled_back_and_the_next_one_is_written)
{
    Captured_log log(log::Severity::Error);
    Writer w = writer(2);
    ASSERT_TRUE(w.start());
    // Gives each message one double value, so the rows of a child table can be counted along with
    // the messages.
    auto plain = [](const std::string& source)
    {
        auto message = message_from(source);
        add_double_sensor(message, "d", {1.0});
        return message;
    };
    ASSERT_TRUE(w.send(plain("a")));
    ASSERT_TRUE(w.send(plain("b")));
    ASSERT_EQ(database_->count("kld_basetype"), 2);

    // Dropped while the writer runs, after its start made the table. Only a message with a text
    // value touches it.
    database_->run("drop table kld_basetype_sensors_strvalue;");
    // The second message makes the Geographic table first, then fails on the dropped table.
    auto failing = plain("d");
    add_geographic(failing, 1, 1);
    // Adds to the sensor that plain() made, which is why index 0 exists.
    failing.mutable_sensors(0)->add_strvalue("x");
    ASSERT_TRUE(w.send(plain("c")));
    ASSERT_TRUE(w.send(failing));
    // Message c has no fault of its own but shares the buffer with d, so it is lost too and the
    // count stays at 2.
    EXPECT_EQ(database_->count("kld_basetype"), 2);
    // The child rows must go as well: two doubles remain, from a and b.
    EXPECT_EQ(database_->count("kld_basetype_sensors_doublevalue"), 2);
    // One Error line (PostgreSQL's text takes several) with the cause and the count.
    std::string logged;
    // Joined into one text, so that the checks below do not depend on how many lines the
    // database's own error text takes.
    for (const auto& line : log.messages())
        logged += line + "\n";
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix. The next check starts at 1 to find a second report, of which there must be none.
    EXPECT_EQ(logged.rfind("Exception: ", 0), 0u) << logged;
    EXPECT_EQ(logged.find("Exception: ", 1), std::string::npos) << logged;
    EXPECT_NE(logged.find("kld_basetype_sensors_strvalue"), std::string::npos) << logged;
    EXPECT_NE(logged.find("(2 messages not written)"), std::string::npos) << logged;

    // The table made in the failed transaction went with it and is made again.
    auto located = plain("e");
    add_geographic(located, 2, 2);
    ASSERT_TRUE(w.send(located));
    ASSERT_TRUE(w.send(plain("f")));
    // Compares sources and not ids: a PostgreSQL sequence does not take back numbers after a
    // rollback, so the ids may have a gap after b.
    EXPECT_EQ(database_->rows("select sourceid from kld_basetype order by _id;"),
              (std::vector<std::string>{"a", "b", "e", "f"}));
    // The one row is from e. Two would mean that the position of d had survived the rollback.
    EXPECT_EQ(database_->count("kld_basetype_coordinates_coordinate_geographic"), 1);
}

TEST_P(Sql_writer, unsigned_values_from_2_to_the_63_are_stored_as_their_signed_pattern)
{
    Writer w = writer();
    ASSERT_TRUE(w.start());
    auto message = message_from("u");
    auto& sensor = *message.add_sensors();
    sensor.set_data(pbc::sensors::Sensor::UNSIGNED_LONG);
    sensor.add_unsignedlongvalue((std::uint64_t(1) << 63) + 1);
    sensor.add_unsignedlongvalue(std::uint64_t(1) << 40);
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so it comes back unchanged
    // only from a wider column.
    sensor.add_unsignedintvalue(4000000000u);
    ASSERT_TRUE(w.send(message));
    const auto rows =
        database_->rows("select unsignedlongvalue from kld_basetype_sensors_unsignedlongvalue order by _id;");
    // Stops the test on a mismatch, because the next check reads the first row.
    ASSERT_EQ(rows, (std::vector<std::string>{"-9223372036854775807", "1099511627776"}));
    // Shows that a reader can recover the value: converting -9223372036854775807 to unsigned adds
    // 2^64 and gives 9223372036854775809 again.
    EXPECT_EQ(static_cast<std::uint64_t>(std::stoll(rows[0])), (std::uint64_t(1) << 63) + 1);
    EXPECT_EQ(database_->value("select unsignedintvalue from kld_basetype_sensors_unsignedintvalue;"),
              "4000000000");
    if (sqlite())
    {
        // A single distinct type covers both rows, so neither the wrapped value nor the plain one
        // was stored as a floating-point number.
        EXPECT_EQ(database_->value("select distinct typeof(unsignedlongvalue) from "
                                   "kld_basetype_sensors_unsignedlongvalue;"),
                  "integer");
    }
}

// The message type nests in itself, and each depth gets its own table by adding "_cores" to the
// parent's name. None of these tables is among those of the start, so they appear only when a
// message needs them.
TEST_P(Sql_writer, cores_within_cores_are_written)
{
    Writer w = writer();
    ASSERT_TRUE(w.start());
    auto message = message_from("sys");
    auto& cpu = *message.add_systeminfo()->add_cpu();
    cpu.set_label("cpu");
    auto& core = *cpu.add_cores();
    core.set_label("core0");
    core.add_cores()->set_label("thread0");
    core.add_cores()->set_label("thread1");
    ASSERT_TRUE(w.send(message));
    // The same message again: this time the nested tables are already in place, and its rows must
    // hang on the second cpu row, not on the first.
    ASSERT_TRUE(w.send(message));
    EXPECT_EQ(database_->count("kld_basetype_systeminfo_cpu"), 2);
    EXPECT_EQ(
        database_->rows("select kld_basetype_systeminfo_cpu_id, label from kld_basetype_systeminfo_cpu_cores "
                        "order by _id;"),
        (std::vector<std::string>{"1|core0", "2|core0"}));
    // Both threads of a message stay in order, and the second message's pair follows the first's.
    EXPECT_EQ(database_->rows("select label from kld_basetype_systeminfo_cpu_cores_cores order by _id;"),
              (std::vector<std::string>{"thread0", "thread1", "thread0", "thread1"}));
}

// A text that is not UTF-8 or holds a NUL, which PostgreSQL refuses or
// cuts, is stored by the back-ends' one rule (each such byte as "\xNN"), so
// that it costs its buffer nothing; in both models.
TEST_P(Sql_writer, a_text_that_is_not_utf8_is_stored_escaped_and_its_buffer_lands)
{
    for (const std::string model : {"1_1", "1_0"})
    {
        // A new database for each model, so the second round does not meet the tables and rows of
        // the first.
        database_ = make_test_database(GetParam());
        // Only SQLite has the fixed tables of model "1.0"; PostgreSQL uses the schema-derived ones
        // for both names, so the queries below depend on both conditions.
        const bool fixed = sqlite() && model == "1_0";
        {
            Writer w = writer(10, model);
            ASSERT_TRUE(w.start()) << model;
            for (int i = 0; i < 9; ++i)
                ASSERT_TRUE(w.send(message_from("m" + std::to_string(i))));
            // The length is given because a string built from the literal alone would end at the
            // NUL. The eight bytes are b, a, d, 0xFF, NUL, e, n and d.
            auto poisoned = message_from(std::string("bad\xFF\0end", 8));
            auto& sensor = *poisoned.add_sensors();
            // 0xC3 opens a two-byte UTF-8 sequence, but "(" cannot continue one. Only the 0xC3 is
            // escaped and the bracket stays as it is.
            sensor.set_name("s\xC3(");
            sensor.set_data(pbc::sensors::Sensor::STRING);
            sensor.add_strvalue(std::string("nul\0", 4));
            ASSERT_TRUE(w.send(poisoned));
        }
        // The fixed tables have no _id column, so the order of insertion comes from SQLite's own
        // rowid.
        const auto sources = database_->rows(fixed ? "select sourceid from kld_basetype order by rowid;"
                                                   : "select sourceid from kld_basetype order by _id;");
        // Ten rows mean that the nine good messages were not lost with the bad one. It also guards
        // the two lookups by index below.
        ASSERT_EQ(sources.size(), 10u) << model;
        EXPECT_EQ(sources[8], "m8");
        EXPECT_EQ(sources[9], "bad\\xFF\\x00end") << model;
        EXPECT_EQ(database_->value(fixed ? "select name from kld_sensor;"
                                         : "select name from kld_basetype_sensors;"),
                  "s\\xC3(")
            << model;
        // The NUL at the very end must show too: a text cut at the NUL would read just "nul".
        EXPECT_EQ(database_->value(fixed ? "select strvalue from kld_sensor_data;"
                                         : "select strvalue from kld_basetype_sensors_strvalue;"),
                  "nul\\x00")
            << model;
    }
}

// Texts that read as numbers are stored as the texts they are (SQLite would
// keep "00007" as the number 7 in a column of numeric affinity), in both models.
TEST_P(Sql_writer, texts_that_read_as_numbers_come_back_as_written)
{
    for (const std::string model : {"1_1", "1_0"})
    {
        // Starts the round on an empty database, so each query below finds the one row of its own
        // model.
        database_ = make_test_database(GetParam());
        const bool fixed = sqlite() && model == "1_0";
        {
            Writer w = writer(0, model);
            ASSERT_TRUE(w.start()) << model;
            auto message = message_from("00007");
            auto& sensor = *message.add_sensors();
            sensor.set_name("007");
            sensor.set_data(pbc::sensors::Sensor::STRING);
            // Read as a number, "1e3" would come back as 1000, just as the two texts above would
            // lose their leading zeros.
            sensor.add_strvalue("1e3");
            ASSERT_TRUE(w.send(message));
        }
        EXPECT_EQ(database_->value("select sourceid from kld_basetype;"), "00007") << model;
        EXPECT_EQ(database_->value(fixed ? "select name from kld_sensor;"
                                         : "select name from kld_basetype_sensors;"),
                  "007")
            << model;
        EXPECT_EQ(database_->value(fixed ? "select strvalue from kld_sensor_data;"
                                         : "select strvalue from kld_basetype_sensors_strvalue;"),
                  "1e3")
            << model;
    }
}

// The strings reach the tests through GetParam(), are compared in SetUp and sqlite(), and choose
// the database that is made.
INSTANTIATE_TEST_SUITE_P(Backends, Sql_writer, testing::Values("sqlite", "postgresql"));

// Files of this process may grow by no more than the bytes beyond their size
// at the start, while it lives: a disk that fills. A write beyond fails
// (EFBIG) instead of raising SIGXFSZ.
class Filled_disk
{
  public:
    // The file must exist already, since its size is read here. Callers have to ask set() before
    // they rely on the limit, because a refusal by the system is only recorded.
    explicit Filled_disk(const std::filesystem::path& file, std::uintmax_t room)
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        // Ignored before the limit is lowered: by default this signal ends the process at the
        // first write beyond the limit.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        // The limit is an absolute file size, so the present size is added to the room: a file of
        // 40960 bytes with room 0 gives a limit of 40960. The hard limit stays as it was, because
        // an unprivileged process cannot raise it again afterwards.
        const rlimit limit{static_cast<rlim_t>(std::filesystem::file_size(file) + room), before_.rlim_max};
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~Filled_disk()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        // Comes after the old limit is back, so no write can meet the low limit with the signal
        // active again.
        std::signal(SIGXFSZ, previous_);
    }
    bool set() const { return set_; }

  private:
    rlimit before_{};
    void (*previous_)(int) = SIG_DFL;
    bool set_ = false;
};

// An SQLite file whose disk fills while the writer runs, one message a
// buffer: every buffer after it fails alike, and the losses pass the
// writer's throttle, a few lines whose counts add up, with the rows that
// landed, to every message sent.
TEST(Sqlite_writer, a_disk_that_fills_while_it_writes_tells_every_lost_message_in_a_few_lines)
{
    constexpr int messages = 250;
    Sqlite_database database;
    Captured_log log(log::Severity::Error);
    {
        Writer writer("sqlite", database.connection(), "1_1", 1);
        ASSERT_TRUE(writer.start());
        {
            // Full from here on: rows go only where the file has room.
            const Filled_disk disk(database.file(), 0);
            // Without the limit every message would land and the test would check nothing.
            ASSERT_TRUE(disk.set());
            // Each text is a little over 200 bytes, so 250 of them need about 50 KB, much more
            // than the pages already in the file have free. The leading number keeps the texts
            // distinct.
            for (int i = 0; i < messages; ++i)
                ASSERT_TRUE(writer.send(message_from(std::to_string(i) + std::string(200, 'm'))));
            // Stopped while the disk is still full, so the closing report of the throttle is made
            // under the same conditions. The stop succeeds although messages were lost.
            ASSERT_TRUE(writer.stop());
        }
    }
    const auto lines = log.messages();
    const auto rows = static_cast<std::size_t>(database.count("kld_basetype"));
    // Some rows still land because SQLite fills the free space of pages that the file already has.
    // With the next check this shows that the disk filled during the run, neither before the first
    // row nor not at all.
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, static_cast<std::size_t>(messages));
    // Nothing may vanish unreported: if 20 rows land, the counts in the log must add up to 230.
    EXPECT_EQ(rows + reported_lost(lines), static_cast<std::size_t>(messages))
        << rows << " rows; " << testing::PrintToString(lines);
    EXPECT_LE(lines.size(), 3u) << testing::PrintToString(lines);
}

// A server restarted under a running writer: the buffers of the outage are
// lost and reported (throttled), then the writer connects again and rows
// keep coming.
TEST(Postgresql_writer, writes_again_after_the_server_restarts)
{
    // A server of its own, because a restart would break the connections of tests that use the
    // shared one.
    Postgres_server server("restart secret");
    ASSERT_TRUE(server.running());
    // Made without a severity, unlike in the tests on errors, as the message about the new
    // connection is looked for as well.
    Captured_log log;
    Writer w("postgresql", server.connection());
    ASSERT_TRUE(w.start());
    int sent = 0;
    // Numbers the messages m0, m1 and so on across the whole test by keeping a reference to sent.
    // The query below relies on m0 to m4 being those from before the restart.
    const auto send = [&] { return w.send(message_from("m" + std::to_string(sent++))); };
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(send());
    ASSERT_EQ(server.psql_value("select count(*) from kld_basetype;"), "5");

    ASSERT_TRUE(server.restart());
    // Leaves out the five early rows, so a result other than 0 means that a message sent after the
    // restart has landed.
    const auto rows_after = [&]
    {
        return server.psql_value("select count(*) from kld_basetype where sourceid not in "
                                 "('m0', 'm1', 'm2', 'm3', 'm4');");
    };
    // Messages every 50 ms: the first after the restart meets the broken
    // connection, a later one the new connection.
    for (int i = 0; i < 200 && rows_after() == "0"; ++i)
    {
        // The send has to succeed even while the connection is broken: a lost message is told in
        // the log and not by the return value.
        ASSERT_TRUE(send());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop ends at the first new row or after 200 tries, about ten seconds of waiting, so this
    // separates the two cases.
    ASSERT_NE(rows_after(), "0") << testing::PrintToString(log.messages());
    // The number of messages lost in the outage is not fixed, so the last check counts from what
    // is there now.
    const int before = std::stoi(server.psql_value("select count(*) from kld_basetype;"));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(send());
    // All five must arrive, which shows that the new connection lasts and did not carry just one
    // message.
    EXPECT_EQ(std::stoi(server.psql_value("select count(*) from kld_basetype;")), before + 5);

    std::size_t errors = 0;
    bool reconnected = false;
    for (const auto& line : log.messages())
    {
        // Counts a report by its prefix at position 0, so further lines of a long database error
        // text are not counted again.
        errors += line.rfind("Exception: ", 0) == 0 ? 1 : 0;
        reconnected = reconnected || line == "Reconnected to the database.";
    }
    EXPECT_TRUE(reconnected) << testing::PrintToString(log.messages());
    // Throttled: not one line per lost message.
    EXPECT_GE(errors, 1u);
    EXPECT_LE(errors, 3u) << testing::PrintToString(log.messages());
}

TEST(Postgresql_writer, an_unreachable_server_fails_the_start_without_showing_the_connection)
{
    Captured_log log;
    // The port was free when asked for, so no server is expected to answer there. The password is
    // an unusual word, so that finding it in the log can only mean that the connection text
    // leaked.
    Writer w("postgresql", "host=127.0.0.1 port=" + std::to_string(free_loopback_port()) +
                               " dbname=none user=nobody password=unseen-pass");
    // The failure comes back as false; an exception that left start() would fail the test.
    EXPECT_FALSE(w.start());
    bool reported = false;
    for (const auto& line : log.messages())
    {
        // Compares the beginning only, as the cause that follows depends on the client library and
        // the system.
        reported = reported || line.rfind("Exception: Cannot establish connection to the database.", 0) == 0;
        // Each captured line is searched, not just the error report, since the text could leak
        // through another message too.
        EXPECT_EQ(line.find("unseen-pass"), std::string::npos) << line;
    }
    EXPECT_TRUE(reported) << testing::PrintToString(log.messages());
}

} // namespace
} // namespace keldo::test
