// Message texts of the SDK and the bounded printf-style formatting that builds them.
#pragma once

#include <string>

namespace keldo
{

// A message of the SDK: its text and whether it is a fixed text of the program
// (literal) or was produced by format() at run time.
struct Message_text
{
    Message_text() = default;
    // A fixed text; a null pointer throws keldo::Invalid_pointer.
    Message_text(const char* text);
    Message_text(std::string text, bool literal) : text(std::move(text)), literal(literal) {}

    const std::string& str() const { return text; }
    const char* c_str() const { return text.c_str(); }

    std::string text;
    bool literal = true;
};

bool operator==(const Message_text& a, const Message_text& b);

namespace detail
{
Message_text format_texts(const char* format_text, const char* const* args, int count);
inline const char* text_arg(const std::string& s) { return s.c_str(); }
inline const char* text_arg(const char* s) { return s ? s : ""; }
inline const char* text_arg(const Message_text& m) { return m.c_str(); }
} // namespace detail

// printf-style formatting where every argument is a text and every conversion
// is "%s"; the result holds at most 999 characters and is empty when the
// formatter reports an error.
template <typename... Texts> Message_text format(const char* format_text, const Texts&... texts)
{
    static_assert(sizeof...(Texts) >= 1 && sizeof...(Texts) <= 7, "format takes one to seven texts");
    const char* args[] = {detail::text_arg(texts)...};
    return detail::format_texts(format_text, args, static_cast<int>(sizeof...(Texts)));
}

inline Message_text format(const Message_text& format_text, const std::string& a)
{
    return format(format_text.c_str(), a);
}

} // namespace keldo
