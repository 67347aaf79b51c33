// How libjpeg's errors leave the library: its error exit jumps back to an
// exit point that the wrapper set just before the failing call, and the
// wrapper then throws. No C++ exception passes through libjpeg's C frames,
// and between an exit point and the call it guards no C++ object with a
// destructor is alive, so the jump skips no destructor.
#pragma once

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>

namespace keldo::ext::jpeg::detail
{

struct Error_record
{
    // First: libjpeg reaches the record through the object's err pointer.
    jpeg_error_mgr manager;
    std::jmp_buf exit_point;
    // The last formatted message; a warning only replaces it.
    char text[JMSG_LENGTH_MAX];
};

// libjpeg's standard routines, with message output (formats into the
// record's text, prints nothing) and error exit (formats, then jumps to the
// exit point) replaced.
void install_error_routines(Error_record& record);

// Runs the call (a lambda that calls libjpeg and holds no object with a
// destructor) with the exit point set just before it. False when libjpeg's
// error exit ended it; the record's text then holds libjpeg's message.
template <typename Call> bool guarded(Error_record& record, const Call& call)
{
    if (setjmp(record.exit_point) != 0)
        return false;
    call();
    return true;
}

} // namespace keldo::ext::jpeg::detail
