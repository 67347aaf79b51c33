/*
 * Stores one container message as rows of a fixed set of tables: a base row first, then each
 * sensor with its dimensions, metadata and values, then the time and geographic coordinates.
 * Freshly drawn uuids tie the rows together, so a parent's uuid has to be set before its children
 * are written. The message inserts are prepared on first use and stay bound to member records; a
 * later row refills the record and executes again. The statements must therefore be released
 * before their session closes, and two threads must not write through one object at once. The
 * transaction belongs to the caller.
 */
#include "fixed_model.h"

#include "keldo/ext/soci/message_tables.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/util/stored_text.h"

#include <boost/uuid/uuid_io.hpp>

#include <google/protobuf/descriptor.h>

#include <string>
#include <vector>

namespace keldo::cmp::plg::database_writer
{

namespace
{

namespace pbc = keldo::pb::container::v1;
namespace gp = google::protobuf;

// The create texts: a line feed and four blanks, the head, one column per
// line indented by four blanks, the closing text, a line feed and four blanks.
// Text columns are declared TEXT, since SQLite reads the declared type for a
// column's affinity: an unknown type name gives numeric affinity, which
// stores the text "00007" as the number 7. Tables made by an earlier version
// keep their declared types (create if not exists).
std::string create_text(const std::string& table, const std::vector<std::string>& columns,
                        const std::string& after)
{
    // An existing table is left untouched, so a column added to a list below is missing from older
    // files, and an insert that names it fails there.
    std::string text = "\n    create table if not exists " + table + "(\n";
    // The separator goes before every column but the first, so none trails. With the columns "idx
    // int" and "name TEXT" the body reads "idx int", a comma, a line feed, four blanks, "name
    // TEXT".
    for (std::size_t i = 0; i < columns.size(); ++i)
        text += (i ? ",\n    " : "    ") + columns[i];
    return text + after + "\n    ";
}

const std::string& basetype_create()
{
    // Built on the first call and kept, so the returned reference stays valid for later calls.
    static const std::string text =
        create_text("kld_basetype", {"message_uuid TEXT PRIMARY KEY", "sourceid TEXT"}, ");");
    return text;
}

const std::string& sensor_create()
{
    // SQLite takes FOREIGN_KEY as one more word of the type name, and REFERENCES makes the link.
    // The type name still contains TEXT, so the column keeps text affinity.
    static const std::string text = create_text(
        "kld_sensor",
        {"uuid TEXT PRIMARY KEY", "message_uuid TEXT FOREIGN_KEY REFERENCES kld_basetype(message_uuid)",
         "name TEXT", "units dt_integer", "structure dt_integer", "datatype dt_integer"},
        "\n    );");
    return text;
}

// Returns by value because the text depends on the table name: the data dimensions and the
// metadata dimensions share this layout.
std::string dimension_create(const std::string& table)
{
    return create_text(
        table, {"uuid TEXT FOREIGN_KEY REFERENCES kld_sensor(uuid)", "idx dt_integer", "value dt_integer"},
        ")");
}

const std::string& sensor_data_create()
{
    // One value column per element type. The insert for an element names just uuid, idx and the
    // column of its type, so the value columns must stay nullable.
    static const std::string text = create_text(
        "kld_sensor_data",
        {"uuid TEXT FOREIGN_KEY REFERENCES kld_sensor(uuid)", "idx dt_integer", "strvalue TEXT",
         "intvalue dt_integer", "doublevalue dt_double", "floatvalue dt_double", "longvalue dt_long_long",
         "unsignedintvalue dt_integer", "unsignedlongvalue dt_unsigned_long_long", "metadata TEXT"},
        ")");
    return text;
}

// Unlike the others: no leading line, columns indented by eight blanks, a
// line feed and one blank at the end.
const std::string& sensor_meta_data_create()
{
    static const std::string text = "create table if not exists kld_sensor_meta_data(\n"
                                    "        uuid TEXT FOREIGN_KEY REFERENCES kld_sensor(uuid),\n"
                                    "        idx dt_integer,\n"
                                    "        metadata TEXT)\n ";
    return text;
}

// The index type is a parameter because the structure table declares "int" where the other enum
// tables declare "dt_integer". Both contain INT, so SQLite gives both integer affinity.
std::string enum_create(const std::string& table, const std::string& idx_type)
{
    return create_text(table, {"idx " + idx_type, "name TEXT"}, ")");
}

const std::string& time_create()
{
    // Here message_uuid is a plain column without a reference to kld_basetype, unlike in the
    // sensor and geographic tables.
    static const std::string text =
        create_text("kld_time",
                    {"uuid TEXT PRIMARY KEY", "message_uuid TEXT", "source dt_integer", "stamp dt_long_long",
                     "format dt_integer", "cyclelength dt_long_long"},
                    ");");
    return text;
}

const std::string& geographic_create()
{
    static const std::string text = create_text(
        "kld_geographic",
        {"uuid TEXT PRIMARY KEY", "message_uuid TEXT FOREIGN_KEY REFERENCES kld_basetype(message_uuid)",
         "x dt_double", "y dt_double", "z dt_double", "roll dt_double", "pitch dt_double", "yaw dt_double",
         "nmea TEXT", "epsg TEXT"},
        ");");
    return text;
}

// Empties the table and inserts every value of the enumeration, in declaration order.
void fill_enum_table(::soci::session& session, const std::string& table,
                     const gp::EnumDescriptor& enumeration)
{
    // The table has no key that would refuse duplicates, so without this delete each further call
    // would add the whole enumeration again.
    session << "delete from " + table + ";";
    ext::soci::insert_enum_values(session, "insert into " + table + "(idx, name) values(:idx, :name)",
                                  enumeration);
}

// Can be repeated on the same database: the creates do nothing when the tables exist, and the enum
// tables end with the same rows. write_message relies on this.
void create_time_group(::soci::session& session)
{
    session << time_create();
    session << enum_create("kld_time_format_enum", "dt_integer");
    fill_enum_table(session, "kld_time_format_enum", *pbc::coordinates::Time::TimeFormat_descriptor());
    session << enum_create("kld_time_source_enum", "dt_integer");
    fill_enum_table(session, "kld_time_source_enum", *pbc::coordinates::Time::TimeSource_descriptor());
}

// Returns the statement kept in the given slot, making it on the first call. Later calls ignore
// session, text and record, so a slot must always be used with the same three until it is reset.
template <typename Record>
::soci::statement& prepared(std::unique_ptr<::soci::statement>& statement, ::soci::session& session,
                            const std::string& text, Record& record)
{
    if (!statement)
    {
        auto made = std::make_unique<::soci::statement>(session);
        // Binds the record by reference: each execute reads its current fields. The record must
        // therefore outlive the statement and stay at the same address, which the member records
        // do.
        made->exchange(::soci::use(record));
        made->alloc();
        made->prepare(text);
        made->define_and_bind();
        // The slot is filled last. If a step above throws, it stays empty and the next call
        // prepares afresh instead of running a half-made statement.
        statement = std::move(made);
    }
    return *statement;
}

} // namespace

Fixed_model::Fixed_model() = default;
// Defined where ::soci::statement is a complete type, which the unique_ptr members need to delete
// their statements.
Fixed_model::~Fixed_model() = default;

// Must run before the session is closed or opened again, since a kept statement would still refer
// to the old connection. Calling it twice does no harm, and the next write prepares again. A new
// statement member has to be reset here too.
void Fixed_model::release_statements()
{
    basetype_insert_.reset();
    sensor_insert_.reset();
    dimension_insert_.reset();
    meta_dimension_insert_.reset();
    meta_data_insert_.reset();
    time_insert_.reset();
    geographic_insert_.reset();
    data_inserts_.clear();
}

// Creates a referenced table before those that refer to it, and refills the enum tables on every
// call. It neither begins nor commits a transaction.
void Fixed_model::create_tables(::soci::session& session)
{
    session << basetype_create();
    create_time_group(session);
    session << sensor_create();
    session << dimension_create("kld_sensor_dimension");
    session << dimension_create("kld_sensor_meta_dimension");
    session << sensor_data_create();
    session << sensor_meta_data_create();
    session << enum_create("kld_sensor_structure_enum", "int");
    fill_enum_table(session, "kld_sensor_structure_enum", *pbc::sensors::Sensor::StructureType_descriptor());
    session << enum_create("kld_sensor_datatype_enum", "dt_integer");
    fill_enum_table(session, "kld_sensor_datatype_enum", *pbc::sensors::Sensor::DataType_descriptor());
    session << enum_create("kld_sensor_units_enum", "dt_integer");
    fill_enum_table(session, "kld_sensor_units_enum", *pbc::units::Unit::UnitType_descriptor());
    session << geographic_create();
}

std::string Fixed_model::new_uuid()
{
    return boost::uuids::to_string(uuids_());
}

::soci::statement& Fixed_model::sensor_data_insert(::soci::session& session, const std::string& column)
{
    // Each value column has its own statement, all bound to data_. For "intvalue" the text ends in
    // "intvalue) values(:uuid, :idx, :intvalue)". The name goes into the SQL unquoted, so it must
    // be a fixed column name, never message content.
    return prepared(
        data_inserts_[column], session,
        "insert into kld_sensor_data(uuid, idx, " + column + ") values(:uuid, :idx, :" + column + ")", data_);
}

// Writes the rows of one message. A failing insert throws and leaves the earlier rows to the
// caller's rollback, so call it inside a transaction.
void Fixed_model::write_message(::soci::session& session, const pbc::BaseType& message)
{
    // Kept for the whole call, because the sensor and coordinate rows below repeat it to point
    // back to this message.
    const std::string message_uuid = new_uuid();
    basetype_.message_uuid = message_uuid;
    basetype_.sourceid = keldo::util::stored_text(message.sourceid());
    prepared(basetype_insert_, session,
             "insert into kld_basetype(message_uuid, sourceid) values(:message_uuid, :sourceid)", basetype_)
        .execute(true);

    for (const auto& sensor : message.sensors())
    {
        sensor_.uuid = new_uuid();
        sensor_.message_uuid = message_uuid;
        sensor_.name = sensor.has_name() ? std::optional<std::string>(keldo::util::stored_text(sensor.name()))
                                         : std::nullopt;
        // An absent field becomes NULL, while a field that is set to the enum number 0 is stored
        // as 0.
        sensor_.units = sensor.has_units() ? std::optional<int>(sensor.units().unitvalue()) : std::nullopt;
        sensor_.structure = sensor.has_structure() ? std::optional<int>(sensor.structure()) : std::nullopt;
        sensor_.datatype = sensor.has_data() ? std::optional<int>(sensor.data()) : std::nullopt;
        prepared(sensor_insert_, session,
                 "insert into kld_sensor(uuid, message_uuid, name, units, structure, datatype) values(:uuid, "
                 ":message_uuid, :name, :units, :structure, :datatype)",
                 sensor_)
            .execute(true);

        // Set once per sensor; the loop then changes just the index and the value.
        meta_dimension_.uuid = sensor_.uuid;
        for (int i = 0; i < sensor.metadatadimension_size(); ++i)
        {
            meta_dimension_.idx = i;
            meta_dimension_.value = sensor.metadatadimension(i);
            prepared(meta_dimension_insert_, session,
                     "insert into kld_sensor_meta_dimension(uuid, idx, value) values(:uuid, :idx, :value)",
                     meta_dimension_)
                .execute(true);
        }
        meta_data_.uuid = sensor_.uuid;
        for (int i = 0; i < sensor.metadata_size(); ++i)
        {
            meta_data_.idx = i;
            meta_data_.metadata = keldo::util::stored_text(sensor.metadata(i));
            prepared(meta_data_insert_, session,
                     "insert into kld_sensor_meta_data(uuid, idx, metadata) values(:uuid, :idx, :metadata)",
                     meta_data_)
                .execute(true);
        }
        // Dimensions of 640 and 480 give the rows (uuid, 0, 640) and (uuid, 1, 480), so idx keeps
        // the order of the list.
        dimension_.uuid = sensor_.uuid;
        for (int i = 0; i < sensor.dimension_size(); ++i)
        {
            dimension_.idx = i;
            dimension_.value = sensor.dimension(i);
            prepared(dimension_insert_, session,
                     "insert into kld_sensor_dimension(uuid, idx, value) values(:uuid, :idx, :value)",
                     dimension_)
                .execute(true);
        }

        // Without a data type no value list can be chosen. The sensor row, its dimensions and its
        // metadata are already written and stay.
        if (!sensor.has_data())
            continue;
        // One row per element of the list that the data type names, the
        // element in its column and the other value columns NULL.
        data_ = ext::soci::Sensor_util::kld_sensor_data_entry();
        // The reset above assigns into the same object, so statements already bound to data_
        // remain valid while values of the previous sensor are gone.
        data_.uuid = sensor_.uuid;
        const auto rows = [&](const std::string& column, int count, const auto& set)
        {
            ::soci::statement& insert = sensor_data_insert(session, column);
            // set(i) must fill the value before the execute reads the record. The values 7 and 9
            // become the rows with idx 0 and 1; an empty list writes no row.
            for (int i = 0; i < count; ++i)
            {
                data_.idx = i;
                set(i);
                insert.execute(true);
            }
        };
        using Sensor = pbc::sensors::Sensor;
        // The declared type alone decides: for DOUBLE, elements that also sit in the integer list
        // are not written.
        switch (sensor.data())
        {
        case Sensor::STRING:
            rows("strvalue", sensor.strvalue_size(),
                 [&](int i) { data_.strvalue = keldo::util::stored_text(sensor.strvalue(i)); });
            break;
        case Sensor::INTEGER:
            rows("intvalue", sensor.intvalue_size(), [&](int i) { data_.intvalue = sensor.intvalue(i); });
            break;
        case Sensor::DOUBLE:
            rows("doublevalue", sensor.doublevalue_size(),
                 [&](int i) { data_.doublevalue = sensor.doublevalue(i); });
            break;
        case Sensor::FLOAT:
            // Widening keeps the exact float value, so 0.1f is stored as about 0.100000001490116,
            // not as 0.1.
            rows("floatvalue", sensor.floatvalue_size(),
                 [&](int i) { data_.floatvalue = static_cast<double>(sensor.floatvalue(i)); });
            break;
        case Sensor::LONG:
            rows("longvalue", sensor.longvalue_size(),
                 [&](int i) { data_.longvalue = static_cast<long long>(sensor.longvalue(i)); });
            break;
        case Sensor::UNSIGNED_INTEGER:
            rows("unsignedintvalue", sensor.unsignedintvalue_size(),
                 [&](int i) { data_.unsignedintvalue = sensor.unsignedintvalue(i); });
            break;
        case Sensor::UNSIGNED_LONG:
            rows("unsignedlongvalue", sensor.unsignedlongvalue_size(),
                 [&](int i) { data_.unsignedlongvalue = sensor.unsignedlongvalue(i); });
            break;
        // Another data type leaves the sensor without value rows and raises no error.
        default:
            break;
        }
    }

    // Coordinates of a type other than the two handled here are passed over silently.
    for (const auto& coordinate : message.coordinates())
    {
        using Coordinate = pbc::coordinates::Coordinate;
        if (coordinate.mytype() == Coordinate::Time)
        {
            create_time_group(session);
            // If the extension is not set, protobuf returns its default instance, and a row with
            // default values is still written.
            const auto& time = coordinate.GetExtension(pbc::coordinates::Time::coordinate);
            time_.uuid = new_uuid();
            time_.message_uuid = message_uuid;
            time_.stamp = time.stamp();
            time_.format = time.format();
            time_.source = time.source();
            time_.cyclelength = time.cyclelength();
            prepared(
                time_insert_, session,
                "insert into kld_time(uuid, message_uuid, stamp, format, source, cyclelength) values(:uuid, "
                ":message_uuid, :stamp, :format, :source, :cyclelength)",
                time_)
                .execute(true);
        }
        else if (coordinate.mytype() == Coordinate::Geographic)
        {
            // Changes nothing when the table exists.
            session << geographic_create();
            const auto& geographic = coordinate.GetExtension(pbc::coordinates::Geographic::coordinate);
            geographic_.uuid = new_uuid();
            geographic_.message_uuid = message_uuid;
            // Fields are copied without a presence check, so an unset one is stored as its
            // protobuf default and not as NULL, unlike the optional sensor fields.
            geographic_.x = geographic.x();
            geographic_.y = geographic.y();
            geographic_.z = geographic.z();
            geographic_.roll = geographic.roll();
            geographic_.pitch = geographic.pitch();
            geographic_.yaw = geographic.yaw();
            geographic_.nmea = keldo::util::stored_text(geographic.nmea());
            geographic_.epsg = keldo::util::stored_text(geographic.epsg());
            prepared(geographic_insert_, session,
                     "insert into kld_geographic(uuid, message_uuid, x, y, z, roll, pitch, yaw, nmea, epsg) "
                     "values(:uuid, :message_uuid, :x, :y, :z, :roll, :pitch, :yaw, :nmea, :epsg)",
                     geographic_)
                .execute(true);
        }
    }
}

} // namespace keldo::cmp::plg::database_writer
