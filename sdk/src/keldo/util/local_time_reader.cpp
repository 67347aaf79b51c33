/*
 * Building the reader is separate from reading, so one stream with its facet can serve many texts
 * in turn.
 */
#include "keldo/util/local_time_reader.h"

#include <locale>

namespace keldo::util
{

std::unique_ptr<std::istringstream> make_local_time_reader(const char* format)
{
    auto reader = std::make_unique<std::istringstream>();
    // The locale owns the facet.
    reader->imbue(std::locale(std::locale::classic(), new boost::local_time::local_time_input_facet(format)));
    return reader;
}

boost::local_time::local_date_time read_local_time(std::istringstream& reader, const std::string& text)
{
    // An earlier read may have left the eof or fail bit set, which would make the next extraction
    // fail.
    reader.clear();
    reader.str(text.find('.') == std::string::npos ? text + ".0" : text);
    boost::local_time::local_date_time value(boost::date_time::not_a_date_time);
    reader >> value;
    return value;
}

} // namespace keldo::util
