/*
 * Routes libjpeg's errors into an Error_record: a message is formatted into its text, and a fatal
 * error then jumps to its exit point, where guarded returns false.
 */
#include "keldo/ext/jpeg/error_record.h"

#include <cstring>

namespace keldo::ext::jpeg::detail
{
namespace
{

Error_record& record_of(j_common_ptr object)
{
    return *reinterpret_cast<Error_record*>(object->err);
}

void output_message(j_common_ptr object)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*object->err->format_message)(object, text);
    std::memcpy(record_of(object).text, text, sizeof text);
}

[[noreturn]] void error_exit(j_common_ptr object)
{
    (*object->err->output_message)(object);
    std::longjmp(record_of(object).exit_point, 1);
}

} // namespace

void install_error_routines(Error_record& record)
{
    std::memset(&record, 0, sizeof record);
    // Fills in the standard routines, format_message included, so the two replacements must follow
    // it.
    jpeg_std_error(&record.manager);
    record.manager.error_exit = &error_exit;
    record.manager.output_message = &output_message;
}

} // namespace keldo::ext::jpeg::detail
