#include "keldo/ext/soci/session.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <libpq-fe.h>

#include <soci/soci-backend.h>

namespace keldo::ext::soci
{

namespace
{

void drop_notice(void*, const char*) {}

std::string percent_encoded(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~')
            encoded += c;
        else
        {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return encoded;
}

// SOCI 4.0 splits a connection string at every blank, quoted values
// included, before libpq sees it: a password holding a blank would lose it
// and show its pieces in libpq's error text. libpq's own parser reads the
// text instead, and SOCI gets the same parameters as a URI whose values are
// percent-encoded, which it passes on unchanged.
std::string uri_of(const std::string& connection)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (!options)
    {
        // The error text quotes the connection text, which may hold a password.
        PQfreemem(error);
        throw ::soci::soci_error("Cannot establish connection to the database.\n"
                                 "The connection parameters cannot be read.");
    }
    std::string uri = "postgresql://";
    char separator = '?';
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (option->val)
        {
            uri += separator + percent_encoded(option->keyword) + "=" + percent_encoded(option->val);
            separator = '&';
        }
    PQconninfoFree(options);
    return uri;
}

} // namespace

void open_sqlite(::soci::session& session, const std::string& connection)
{
    session.open(::soci::sqlite3, connection);
}

::soci::connection_parameters postgresql_parameters(const std::string& connection)
{
    return ::soci::connection_parameters(::soci::postgresql, uri_of(connection));
}

void open_postgresql(::soci::session& session, const std::string& connection)
{
    open_postgresql(session, postgresql_parameters(connection));
}

void open_postgresql(::soci::session& session, const ::soci::connection_parameters& parameters)
{
    session.open(parameters);
    // The back-end library exports no type information: its name tells.
    if (session.get_backend() && session.get_backend_name() == "postgresql")
        PQsetNoticeProcessor(static_cast<::soci::postgresql_session_backend*>(session.get_backend())->conn_,
                             &drop_notice, nullptr);
}

void close(::soci::session& session)
{
    if (session.get_backend())
        session.close();
}

} // namespace keldo::ext::soci
