#include "keldo/exception.h"

namespace keldo
{

Exception::Exception(std::string category, Message_text message)
    : category_(std::move(category)), message_(std::move(message)),
      what_text_(format("%s: %s", category_, message_.text).text)
{
}

// Out of line so that the vtable and type information live once, in the SDK.
Exception::~Exception() = default;

} // namespace keldo
