#include "keldo/cmp/plg/leg/db/database_component_implementation.h"

#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/db/database_component_info.h"
#include "keldo/cmp/leg/db/database_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/exception.h"
#include "keldo/ext/soci/session.h"

namespace keldo::cmp::plg::leg::db
{

Database_component_implementation::Database_component_implementation(const Plugin_callback_data& callbacks)
    : Plugin_component_implementation(callbacks)
{
    // The factory defaults of the user and the password are a build setting.
    const auto& defaults = auth::default_credentials("database");
    add_property("host", prop::make_text_property("Host Name", "Database server host name", "localhost"));
    add_property("port", prop::make_unsigned_property("Port Number", "Database server port number", 5432));
    add_property("dbname",
                 prop::make_text_property("Database Name", "Database name to connect to", "Vantorel"));
    add_property("user", prop::make_text_property("User Name", "Database user name", defaults.user));
    add_property("password", prop::make_secret_text_property("Password", "Password", defaults.password));
}

Database_component_implementation::~Database_component_implementation() = default;

bool Database_component_implementation::initialize(const Component_context&)
{
    const Property_access& properties = property_access();
    const std::string password = prop::read_string(properties, "password");
    const std::string user = prop::read_string(properties, "user");
    const std::string dbname = prop::read_string(properties, "dbname");
    const std::uint32_t port = prop::read_unsigned(properties, "port");
    const std::string host = prop::read_string(properties, "host");
    parameters_ = std::make_unique<::soci::connection_parameters>(
        ext::soci::postgresql_parameters(make_connect_string(host, port, dbname, user, password)));
    return true;
}

const ::soci::connection_parameters& Database_component_implementation::connection_parameters() const
{
    if (!parameters_)
        throw Invalid_pointer();
    return *parameters_;
}

std::string libpq_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
    {
        if (c == '\\' || c == '\'')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

std::string make_connect_string(const std::string& host, std::uint32_t port, const std::string& dbname,
                                const std::string& user, const std::string& password)
{
    return "host=" + libpq_quoted(host) + " port=" + std::to_string(port) +
           " dbname=" + libpq_quoted(dbname) + " user=" + libpq_quoted(user) +
           " password=" + libpq_quoted(password);
}

Component_info make_reader_component_info(std::string type_name, const std::string& display_name)
{
    const auto pipe = [] {
        return Component_pipe(Message_type_set({cmp::leg::db::Database_message::static_type()}), "Input", "");
    };
    Component_pipes inputs{{"input", pipe()}};
    Component_pipes outputs{
        {"output",
         Component_pipe(Message_type_set({cmp::leg::db::Database_message::static_type()}), "Output", "")}};
    return Component_info(
        std::move(type_name), std::move(inputs), std::move(outputs), message_processing_policy::Exclusive,
        Message_text(display_name, false),
        Message_text(
            "This component provides database functionality required by the Keldo Media Server.\n\nNote "
            "that the types of input and output messages of the " +
                display_name + " are not compatible with most other components.",
            false),
        {cmp::db::database_keyword()}, "");
}

} // namespace keldo::cmp::plg::leg::db
