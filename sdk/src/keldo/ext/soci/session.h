// Opening SOCI sessions on the two back-ends that the system links (SQLite 3
// and PostgreSQL, named by their factories, never loaded by name), and the
// form in which both store unsigned 64-bit values.
#pragma once

#include <soci/connection-parameters.h>
#include <soci/session.h>

#include <cstdint>
#include <string>

namespace keldo::ext::soci
{

// The connection text goes to the back-end unchanged (SQLite: the database
// file name or the back-end's own parameters; PostgreSQL: a libpq
// connection string). Failures are SOCI's exceptions.
void open_sqlite(::soci::session& session, const std::string& connection);
void open_postgresql(::soci::session& session, const std::string& connection);
// The parameters of a libpq connection string (or URI) as SOCI needs them;
// a text that does not parse throws soci::soci_error without quoting it.
::soci::connection_parameters postgresql_parameters(const std::string& connection);
// A PostgreSQL session of the parameters. Server notices ("relation already
// exists, skipping") are informational and not written anywhere.
void open_postgresql(::soci::session& session, const ::soci::connection_parameters& parameters);

// Closes an open session; a session that was never opened is left as it is.
void close(::soci::session& session);

// Neither back-end has an unsigned 64-bit integer column: a value below 2^63
// is stored as it is, a larger one as its two's-complement signed pattern,
// so that it neither turns into a REAL (SQLite) nor overflows bigint
// (PostgreSQL). stored_unsigned reverses it.
inline long long stored_integer(std::uint64_t value)
{
    return static_cast<long long>(value);
}
inline std::uint64_t stored_unsigned(long long value)
{
    return static_cast<std::uint64_t>(value);
}

} // namespace keldo::ext::soci
