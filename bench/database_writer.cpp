// Throughput of the Database Writer (model "1.1", buffer 1000): 10,000
// messages of 5 sensors with 10 values each and 2 coordinates (60 rows per
// message) written into SQLite next to the sqlite3 program inserting the same
// rows from a script in one transaction, and into PostgreSQL (a server of the
// benchmark's own on loopback) next to psql running the same INSERT
// statements in one transaction. Each SQLite side runs three times and the
// best run counts; the PostgreSQL sides, minutes long, run once. Prints rows
// per second of both sides and their ratio.
//
//     keldo_bench_database_writer [messages]
#include "keldo/cmp/component.h"
#include "keldo/cmp/component_context.h"
#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "support/peers/database_clients.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
using Clock = std::chrono::steady_clock;
using keldo::test::shell_quoted;

// SQLite gets several runs because a single one is short enough for disk and cache noise to show
// in the result.
constexpr int sqlite_runs = 3;
constexpr int postgresql_runs = 1;
constexpr int sensors = 5;
constexpr int values = 10;
// One message row, two rows for each of the 2 coordinates (the coordinate and its extension), and
// for each sensor its own row plus its values: 1 + 4 + 5 * 11 = 60. Every rate is computed from
// this number, so a change to make_messages or insert_script has to be matched here.
constexpr int rows_per_message = 1 + 2 * 2 + sensors * (1 + values);

// The reference's tables, made by the writer itself (extension tables with
// the first message) and emptied again.
const std::string empty_tables =
    "delete from kld_basetype_sensors_doublevalue; delete from kld_basetype_sensors; delete from "
    "kld_basetype_coordinates_coordinate_time; delete from kld_basetype_coordinates_coordinate_geographic; "
    "delete "
    "from kld_basetype_coordinates; delete from kld_basetype;";

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds all input before a clock starts, so building it is not part of a rate. The values follow
// from the indices alone, and insert_script repeats the same formulas; the two must be changed
// together.
std::vector<std::shared_ptr<const keldo::cmp::Message>> make_messages(int count)
{
    std::vector<std::shared_ptr<const keldo::cmp::Message>> messages;
    for (int m = 0; m < count; ++m)
    {
        auto message = std::make_shared<pbc::BaseType>();
        message->set_sourceid("bench");
        auto& time_coordinate = *message->add_coordinates();
        time_coordinate.set_mytype(pbc::coordinates::Coordinate::Time);
        auto& time = *time_coordinate.MutableExtension(pbc::coordinates::Time::coordinate);
        time.set_source(pbc::coordinates::Time::Grabber);
        // The stamp and the longitude below move with m, so the messages differ: message 3 has a
        // stamp ending in 3 and x = 4.500003.
        time.set_stamp(1700000000000000ULL + m);
        time.set_format(pbc::coordinates::Time::UtcEpoch);
        auto& place = *message->add_coordinates();
        place.set_mytype(pbc::coordinates::Coordinate::Geographic);
        auto& geographic = *place.MutableExtension(pbc::coordinates::Geographic::coordinate);
        geographic.set_y(52.25);
        geographic.set_x(4.5 + m * 1e-6);
        for (int s = 0; s < sensors; ++s)
        {
            auto& sensor = *message->add_sensors();
            sensor.set_name("s" + std::to_string(s));
            sensor.set_data(pbc::sensors::Sensor::DOUBLE);
            // Message 2, sensor 1, value 3 becomes 2 + 0.5 + 0.75 = 3.25. Steps of a quarter are
            // exact in binary, so the script can print the very same numbers.
            for (int v = 0; v < values; ++v)
                sensor.add_doublevalue(m + s * 0.5 + v * 0.25);
        }
        // The move hands the container over to the wrapper and leaves the local pointer empty; the
        // next pass makes a new one.
        messages.push_back(std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
            std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(message))));
    }
    return messages;
}

// The same rows as INSERT statements with their keys, in one transaction.
std::string insert_script(int count)
{
    // Without the surrounding transaction each INSERT would commit by itself, and the reference
    // would mostly measure commits.
    std::string sql = "begin;\n";
    // These two counters run on across messages, since they supply the primary keys of their
    // tables. The message at m = 3 has id 4, coordinates 7 and 8, and sensors 16 to 20.
    long long coordinate = 0;
    long long sensor = 0;
    // Has to hold the longest text formatted in one call, which is the pair of geographic
    // statements; snprintf cuts off whatever does not fit.
    char line[512];
    for (int m = 0; m < count; ++m)
    {
        const long long id = m + 1;
        std::snprintf(line, sizeof(line),
                      "insert into kld_basetype(_id, \"sourceid\") values(%lld, 'bench');\n", id);
        sql += line;
        ++coordinate;
        // The coordinate key is passed three times: as the coordinate's own key, as the extension
        // row's key and as its reference back to the coordinate. Coordinate and extension rows are
        // one to one, so one number serves for both.
        std::snprintf(
            line, sizeof(line),
            "insert into kld_basetype_coordinates(_id, kld_basetype_id, \"mytype\", \"systemcoordinate\") "
            "values(%lld, %lld, 101, NULL);\n"
            "insert into kld_basetype_coordinates_coordinate_time(_id, kld_basetype_coordinates_id, "
            "\"source\", \"stamp\", \"format\", \"cyclelength\") values(%lld, %lld, 1, %llu, 1, NULL);\n",
            coordinate, id, coordinate, coordinate, 1700000000000000ULL + m);
        sql += line;
        ++coordinate;
        // The 17 significant digits of %.17g are enough to read back the identical double. Fields
        // the message leaves unset are written as NULL.
        std::snprintf(
            line, sizeof(line),
            "insert into kld_basetype_coordinates(_id, kld_basetype_id, \"mytype\", \"systemcoordinate\") "
            "values(%lld, %lld, 100, NULL);\n"
            "insert into kld_basetype_coordinates_coordinate_geographic(_id, kld_basetype_coordinates_id, "
            "\"y\", \"x\", \"nmea\", \"z\", \"roll\", \"pitch\", \"yaw\", \"epsg\", \"heading\", \"time\") "
            "values(%lld, %lld, 52.25, %.17g, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);\n",
            coordinate, id, coordinate, coordinate, 4.5 + m * 1e-6);
        sql += line;
        for (int s = 0; s < sensors; ++s)
        {
            ++sensor;
            std::snprintf(
                line, sizeof(line),
                "insert into kld_basetype_sensors(_id, kld_basetype_id, \"name\", \"structure\", \"data\") "
                "values(%lld, %lld, 's%d', NULL, 3);\n",
                sensor, id, s);
            sql += line;
            for (int v = 0; v < values; ++v)
            {
                // A value row carries no key of its own here, only that of its sensor, so ten rows
                // in a row share the same first number.
                std::snprintf(
                    line, sizeof(line),
                    "insert into kld_basetype_sensors_doublevalue(kld_basetype_sensors_id, \"doublevalue\") "
                    "values(%lld, %.17g);\n",
                    sensor, m + s * 0.5 + v * 0.25);
                sql += line;
            }
        }
    }
    return sql + "commit;\n";
}

// Runs the plugin through its whole life: the constructor loads, configures and starts it, and
// write feeds and stops it. As write ends with the stop, an object serves for one write only.
class Writer
{
  public:
    Writer(const std::string& backend, const std::string& connection)
        : component_(
              keldo::cmp::man::pimpl::Create_plugin_component(keldo::cmp::man::load_plugin_shared_library(
                  fs::path(KELDO_BENCH_PLUGIN_DIR) / "keldo_cmp_plg_database_writer.so"))(nullptr))
    {
        set("instance_id", std::string("bench"));
        set("database_backend", backend);
        set("connection_parameters", connection);
        set("buffer_size", static_cast<std::uint32_t>(1000));
        // The properties are set above because the component is initialized with them. Start is
        // not tried when initialize fails.
        if (!component_->initialize_component(keldo::cmp::Component_context()) ||
            !component_->start_component())
        {
            std::fprintf(stderr, "The writer did not start.\n");
            std::exit(1);
        }
    }
    void write(const std::vector<std::shared_ptr<const keldo::cmp::Message>>& messages)
    {
        for (const auto& message : messages)
            component_->receive("in", message, {});
        // Stopping belongs to the timed work: main stops its clock and counts the rows as soon as
        // write returns, so rows still held in the buffer have to be in the database by then.
        component_->stop_component();
    }

  private:
    // The key has to name a property the component declares, since the result of the lookup is
    // used directly.
    void set(const std::string& key, keldo::cmp::Property_value value)
    {
        component_->properties().get_property(key)->set_value(std::move(value));
    }
    std::shared_ptr<keldo::cmp::Component> component_;
};

// Rows per second of the best run of each side.
struct Rates
{
    // Zero lets std::max take the first run's rate without a special case.
    double writer = 0;
    double reference = 0;
};

// The ratio is writer over reference, so a larger one is better for the component: 300,000 against
// 600,000 rows/s prints 0.50.
void report(const char* name, const char* reference, const Rates& rates)
{
    std::printf("%s: Database Writer %.0f rows/s, %s %.0f rows/s, ratio %.2f\n", name, rates.writer,
                reference, rates.reference, rates.writer / rates.reference);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    // The conversion comes before the multiplication; in int the product would overflow from about
    // 35.8 million messages on. The default of 10,000 messages gives 600,000 rows.
    const double rows = static_cast<double>(count) * rows_per_message;
    const auto messages = make_messages(count);
    const keldo::test::Temporary_folder folder;
    const auto script = folder.path() / "inserts.sql";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before sqlite3 or psql reads it.
    std::ofstream(script) << insert_script(count);

    Rates sqlite;
    for (int run = 0; run < sqlite_runs; ++run)
    {
        // Each run gets new database files, so no run starts with the rows of an earlier one.
        const auto file = folder.path() / ("writer" + std::to_string(run) + ".sqlite");
        // Constructed ahead of the clock, which keeps loading and starting the plugin out of the
        // writer's time.
        Writer writer("sqlite", file.string());
        auto start = Clock::now();
        writer.write(messages);
        sqlite.writer = std::max(sqlite.writer, rows / seconds_since(start));

        // The reference inserts into the same (empty) tables.
        const auto reference = folder.path() / ("reference" + std::to_string(run) + ".sqlite");
        // A throwaway writer stores one message, which creates all the tables the script needs,
        // the extension tables included.
        Writer("sqlite", reference.string()).write({messages.front()});
        // The rows of that message must go: the script's keys start at 1 too, and its 50 values
        // would upset the comparison of counts below.
        keldo::test::sqlite_lines(reference, empty_tables);
        start = Clock::now();
        // This time includes starting the shell and the sqlite3 program, a fixed cost that weighs
        // less the more messages there are.
        if (std::system(
                ("sqlite3 " + shell_quoted(reference.string()) + " < " + shell_quoted(script.string()))
                    .c_str()) != 0)
            return 1;
        sqlite.reference = std::max(sqlite.reference, rows / seconds_since(start));
        // Compares the largest table only, 500,000 rows on each side with the default count. A
        // side that lost messages would otherwise look faster than it is.
        if (keldo::test::sqlite_value(file, "select count(*) from kld_basetype_sensors_doublevalue;") !=
            keldo::test::sqlite_value(reference, "select count(*) from kld_basetype_sensors_doublevalue;"))
        {
            std::fprintf(stderr, "The two sides wrote different rows.\n");
            return 1;
        }
    }
    report("SQLite", "sqlite3", sqlite);

    // Started only after the SQLite runs, so the server does not compete with them for the
    // processor or disk.
    keldo::test::Postgres_server server("bench");
    if (!server.running())
    {
        std::fprintf(stderr, "The PostgreSQL server did not start.\n");
        return 1;
    }
    Rates postgresql;
    for (int run = 0; run < postgresql_runs; ++run)
    {
        const std::string writer_database = "writer" + std::to_string(run);
        const std::string reference_database = "reference" + std::to_string(run);
        // Both sides use the same table names, hence a database for each.
        server.psql("create database " + writer_database + "; create database " + reference_database + ";");
        Writer writer("postgresql", server.connection(writer_database));
        auto start = Clock::now();
        writer.write(messages);
        postgresql.writer = std::max(postgresql.writer, rows / seconds_since(start));

        Writer("postgresql", server.connection(reference_database)).write({messages.front()});
        server.psql(empty_tables, reference_database);
        start = Clock::now();
        // ON_ERROR_STOP makes psql exit with a failure at the first bad statement; by default it
        // would carry on with the script and still return 0. -X keeps a user's psqlrc from
        // changing the run.
        if (std::system(("psql -X -q -o /dev/null -v ON_ERROR_STOP=1 " +
                         shell_quoted(server.connection(reference_database)) + " -f " +
                         shell_quoted(script.string()))
                            .c_str()) != 0)
            return 1;
        postgresql.reference = std::max(postgresql.reference, rows / seconds_since(start));
        if (server.psql_value("select count(*) from kld_basetype_sensors_doublevalue;", writer_database) !=
            server.psql_value("select count(*) from kld_basetype_sensors_doublevalue;", reference_database))
        {
            std::fprintf(stderr, "The two sides wrote different rows.\n");
            return 1;
        }
    }
    report("PostgreSQL", "psql", postgresql);
}
