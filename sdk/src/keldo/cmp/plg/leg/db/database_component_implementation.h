// The base of the legacy database readers: the five connection properties
// of the media server's PostgreSQL database and the connection parameters
// that initialize builds from them.
#pragma once

#include "keldo/cmp/plg/plugin_component_implementation.h"

#include <soci/connection-parameters.h>

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::cmp::plg::leg::db
{

class Database_component_implementation : public Plugin_component_implementation
{
  public:
    explicit Database_component_implementation(const Plugin_callback_data& callbacks);
    ~Database_component_implementation() override;

    // Builds the connection parameters from the current values; opens nothing.
    bool initialize(const Component_context& context) override;

  protected:
    // Those of the last initialize; before any, keldo::Invalid_pointer.
    const ::soci::connection_parameters& connection_parameters() const;

  private:
    std::unique_ptr<::soci::connection_parameters> parameters_;
};

// A text as a libpq connection string value: in single quotes, with every
// backslash and single quote inside preceded by a backslash.
std::string libpq_quoted(const std::string& text);

// "host=… port=… dbname=… user=… password=…", the texts quoted.
std::string make_connect_string(const std::string& host, std::uint32_t port, const std::string& dbname,
                                const std::string& user, const std::string& password);

// The description of a reader: one input "input" and one output "output" of
// type "database", exclusive processing, the keyword "database", an icon
// made from the display name.
Component_info make_reader_component_info(std::string type_name, const std::string& display_name);

} // namespace keldo::cmp::plg::leg::db
