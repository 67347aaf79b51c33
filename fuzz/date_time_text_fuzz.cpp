// Any date-time text of the legacy media database reads as a date-time or
// as not-a-date-time, and the PostgreSQL form's conversion gives a text of
// the first form or nothing.
#include "keldo/leg/db/date_time_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static keldo::leg::db::Date_time_reader reader;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto read = reader.read(text);
    if (!read.is_not_a_date_time())
        (void)read.utc_time();
    const std::string converted = keldo::leg::db::from_postgresql_form(text);
    if (!converted.empty() && converted[10] != 'T')
        std::abort();
    return 0;
}
