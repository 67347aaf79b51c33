// The exceptions of the Code Block extension.
#pragma once

#include "keldo/exception.h"

#include <string>

#pragma GCC visibility push(default)

namespace keldo::xtn::code
{

inline constexpr const char* exception_category = "keldo::xtn::code";

class Missing_mandatory_code_block_shared_library_function : public Exception
{
  public:
    Missing_mandatory_code_block_shared_library_function(const std::string& function,
                                                         const std::string& module)
        : Exception(exception_category,
                    format("Mandatory function '%s' is missing in Code Block shared library '%s'.", function,
                           module))
    {
    }
};

class Code_block_shared_library_version_error : public Exception
{
  public:
    explicit Code_block_shared_library_version_error(const std::string& module)
        : Exception(exception_category,
                    format("Error getting version of Code Block shared library '%s'.", module))
    {
    }
};

class Bad_code_block_shared_library_version : public Exception
{
  public:
    Bad_code_block_shared_library_version(const std::string& module, const std::string& found,
                                          const std::string& required)
        : Exception(exception_category,
                    format("Code Block shared library '%s' has version %s, but version %s is required.",
                           module, found, required))
    {
    }
};

// A library that a Code Block may not load (outside the library folders, or
// no folders at all).
class Code_block_shared_library_refused : public Exception
{
  public:
    explicit Code_block_shared_library_refused(const Message_text& text) : Exception(exception_category, text)
    {
    }
};

KELDO_LITERAL_EXCEPTION(Shared_library_open_error, Exception, exception_category,
                        "Error opening shared library.");
KELDO_LITERAL_EXCEPTION(Shared_library_read_error, Exception, exception_category,
                        "Error reading shared library.");

} // namespace keldo::xtn::code

#pragma GCC visibility pop
