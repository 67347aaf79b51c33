// printf-style formatting into a text, for the generator's templates.
#pragma once

#include <cstdio>
#include <string>

namespace keldo::prj::shader
{

template <typename... Args> std::string printf_text(const char* format, Args... args)
{
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

} // namespace keldo::prj::shader
