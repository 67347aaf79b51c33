// Database model "1.0": fixed tables that keep the source of each message,
// its sensors with their values, dimensions and metadata, and its geographic
// and time coordinates, each row keyed by a new random UUID.
#pragma once

#include "keldo/ext/soci/fixed_model_records.h"

#include <boost/uuid/random_generator.hpp>

#include <soci/soci.h>

#include <map>
#include <memory>
#include <string>

namespace keldo::pb::container::v1
{
class BaseType;
}

namespace keldo::cmp::plg::database_writer
{

class Fixed_model
{
  public:
    Fixed_model();
    ~Fixed_model();

    // Creates the tables (existing ones are kept) and refills the
    // enumeration tables, in the caller's transaction.
    void create_tables(::soci::session& session);
    // The rows of one message, in the caller's transaction.
    void write_message(::soci::session& session, const keldo::pb::container::v1::BaseType& message);
    // The prepared statements belong to the session they were prepared on.
    void release_statements();

  private:
    std::string new_uuid();
    ::soci::statement& sensor_data_insert(::soci::session& session, const std::string& column);

    boost::uuids::random_generator uuids_;
    ext::soci::Basetype_util::kld_basetype_entry basetype_;
    ext::soci::Sensor_util::kld_sensor_entry sensor_;
    ext::soci::Sensor_util::kld_sensor_dimension_entry dimension_;
    ext::soci::Sensor_util::kld_sensor_meta_dimension_entry meta_dimension_;
    ext::soci::Sensor_util::kld_sensor_meta_data_entry meta_data_;
    ext::soci::Sensor_util::kld_sensor_data_entry data_;
    ext::soci::Time_util::kld_time_entry time_;
    ext::soci::Geographic_util::kld_geographic_entry geographic_;
    // Prepared on first use per session, bound to the records above.
    std::unique_ptr<::soci::statement> basetype_insert_;
    std::unique_ptr<::soci::statement> sensor_insert_;
    std::unique_ptr<::soci::statement> dimension_insert_;
    std::unique_ptr<::soci::statement> meta_dimension_insert_;
    std::unique_ptr<::soci::statement> meta_data_insert_;
    std::unique_ptr<::soci::statement> time_insert_;
    std::unique_ptr<::soci::statement> geographic_insert_;
    std::map<std::string, std::unique_ptr<::soci::statement>> data_inserts_;
};

} // namespace keldo::cmp::plg::database_writer
