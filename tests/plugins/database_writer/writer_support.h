// The Database Writer of the build driven by hand, the messages the tests
// send it, and the two SQL back-ends as the tests read them back.
#pragma once

#include "keldo/cmp/component_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "support/component/plugin_components.h"
#include "support/peers/database_clients.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace keldo::test
{

namespace pbc = keldo::pb::container::v1;

// Sets just the source id. Sensors and coordinates are appended to the returned message by the
// helpers below.
inline pbc::BaseType message_from(const std::string& source)
{
    pbc::BaseType message;
    message.set_sourceid(source);
    return message;
}

// Appends on each call, so a repeated name gives a second sensor rather than replacing the first.
// Only the name, the data type and the values are set; the sensor's type and dimensions stay
// unset. The returned reference points into the message and must not outlive it.
inline pbc::sensors::Sensor& add_double_sensor(pbc::BaseType& message, const std::string& name,
                                               const std::vector<double>& values)
{
    auto& sensor = *message.add_sensors();
    sensor.set_name(name);
    sensor.set_data(pbc::sensors::Sensor::DOUBLE);
    for (const double v : values)
        sensor.add_doublevalue(v);
    return sensor;
}

// The coordinate's kind and its content are stored separately: filling the Time extension does not
// set the type field, so both are written here. add_geographic follows the same pattern.
inline void add_time(pbc::BaseType& message, std::uint64_t stamp)
{
    auto& coordinate = *message.add_coordinates();
    coordinate.set_mytype(pbc::coordinates::Coordinate::Time);
    auto& time = *coordinate.MutableExtension(pbc::coordinates::Time::coordinate);
    time.set_stamp(stamp);
    time.set_source(pbc::coordinates::Time::Grabber);
    time.set_format(pbc::coordinates::Time::UtcEpoch);
}

inline void add_geographic(pbc::BaseType& message, double x, double y)
{
    auto& coordinate = *message.add_coordinates();
    coordinate.set_mytype(pbc::coordinates::Coordinate::Geographic);
    auto& geographic = *coordinate.MutableExtension(pbc::coordinates::Geographic::coordinate);
    geographic.set_x(x);
    geographic.set_y(y);
}

// The messages that the Error lines report lost, added up.
inline std::size_t reported_lost(const std::vector<std::string>& messages)
{
    // Static, so the pattern is compiled once and not on each call. Group 1 holds the digits.
    static const std::regex count("(\\d+) messages not written");
    std::size_t lost = 0;
    for (const auto& message : messages)
        for (std::sregex_iterator found(message.begin(), message.end(), count), end; found != end; ++found)
            lost += std::stoul((*found)[1]);
    // With "3 messages not written" in one line and "12 messages not written" in another the
    // result is 15. Lines that do not match add nothing.
    return lost;
}

// One writer component of the plugin with its four settings.
class Writer
{
  public:
    // The settings are put in place here, but the component is initialised and started only by
    // start(), so a test can still change it through component() in between.
    Writer(const std::string& backend, const std::string& connection, const std::string& model = "1_1",
           std::uint32_t buffer_size = 0)
        : component_(create_plugin_component(built_plugin_path("database_writer"), "writer"))
    {
        set_value(*component_, "connection_parameters", connection);
        set_value(*component_, "database_backend", backend);
        set_value(*component_, "database_model_version", model);
        set_value(*component_, "buffer_size", buffer_size);
    }
    // Runs after an explicit stop() too, and after a start() that failed, so stop_component() may
    // be called twice on one component.
    ~Writer() { component_->stop_component(); }

    bool start()
    {
        // A failed initialisation skips start_component(), so false does not tell which of the two
        // steps refused.
        return component_->initialize_component(cmp::Component_context()) && component_->start_component();
    }
    bool send(const pbc::BaseType& message)
    {
        return component_->receive("in", base_type_message(message), {});
    }
    bool stop() { return component_->stop_component(); }
    cmp::Component& component() { return *component_; }

  private:
    std::shared_ptr<cmp::Component> component_;
};

// The database of one test on one back-end, read with its own client.
class Test_database
{
  public:
    // make_test_database hands out pointers to this base, so deleting through them needs a virtual
    // destructor.
    virtual ~Test_database() = default;
    virtual std::string backend() const = 0;
    virtual std::string connection() const = 0;
    // Query results, one line per row, values joined by "|".
    virtual std::vector<std::string> rows(const std::string& sql) const = 0;
    // Runs statements from outside the writer.
    virtual void run(const std::string& sql) const = 0;
    // The names of its tables that begin with "kld_", sorted.
    virtual std::vector<std::string> tables() const = 0;

    // Gives the first row only. "(none)" marks a query without rows, which keeps it apart from a
    // row whose value is empty.
    std::string value(const std::string& sql) const
    {
        const auto found = rows(sql);
        return found.empty() ? "(none)" : found.front();
    }
    // The name goes into the statement as written. std::stoi throws if the answer does not start
    // with a number.
    int count(const std::string& table) const
    {
        return std::stoi(value("select count(*) from " + table + ";"));
    }
};

class Sqlite_database : public Test_database
{
  public:
    std::string backend() const override { return "sqlite"; }
    std::string connection() const override { return file().string(); }
    std::vector<std::string> rows(const std::string& sql) const override { return sqlite_lines(file(), sql); }
    void run(const std::string& sql) const override { sqlite_lines(file(), sql); }
    std::vector<std::string> tables() const override
    {
        // An underscore matches any character in "like", so it is escaped; otherwise a name such
        // as "kldx1" would match too. SQLite has no default escape character, hence the escape
        // clause.
        return rows("select name from sqlite_master where type = 'table' and name like 'kld\\_%' escape '\\' "
                    "order by name;");
    }
    std::filesystem::path file() const { return folder_.path() / "test.sqlite"; }

  private:
    Temporary_folder folder_;
};

// The server runs as long as the test program; every database is new.
class Postgres_database : public Test_database
{
  public:
    // The counter is raised before use, so the names run test_1, test_2 and so on. The create
    // statement goes out without a database name, since this one does not exist yet.
    Postgres_database() : name_("test_" + std::to_string(++created()))
    {
        server().psql("create database " + name_ + ";");
    }
    static Postgres_server& server()
    {
        // Built on the first call, so a run that uses only SQLite never starts a server.
        static Postgres_server instance("writer secret");
        return instance;
    }
    std::string backend() const override { return "postgresql"; }
    std::string connection() const override { return server().connection(name_); }
    std::vector<std::string> rows(const std::string& sql) const override { return server().psql(sql, name_); }
    void run(const std::string& sql) const override { server().psql(sql, name_); }
    std::vector<std::string> tables() const override
    {
        // Backslash is PostgreSQL's default escape in "like". The "C" collation sorts by bytes
        // whatever the server's locale, which matches SQLite's default order.
        return rows(
            "select tablename from pg_tables where schemaname = 'public' and tablename like 'kld\\_%' "
            "order by tablename collate \"C\";");
    }

  private:
    static int& created()
    {
        static int count = 0;
        return count;
    }
    std::string name_;
};

// Every name other than "sqlite" selects PostgreSQL.
inline std::unique_ptr<Test_database> make_test_database(const std::string& backend)
{
    if (backend == "sqlite")
        return std::make_unique<Sqlite_database>();
    return std::make_unique<Postgres_database>();
}

} // namespace keldo::test
