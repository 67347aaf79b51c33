#include "keldo/util/xml_depth.h"

namespace keldo::util
{

namespace
{

// The position after the terminator found from at, or the end.
std::size_t after(std::string_view text, std::size_t at, std::string_view terminator)
{
    const std::size_t found = text.find(terminator, at);
    return found == std::string_view::npos ? text.size() : found + terminator.size();
}

} // namespace

bool xml_depth_within(std::string_view text, std::size_t max_depth)
{
    std::size_t depth = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos)
    {
        const std::string_view rest = text.substr(at);
        if (rest.compare(0, 4, "<!--") == 0)
            at = after(text, at + 4, "-->");
        else if (rest.compare(0, 9, "<![CDATA[") == 0)
            at = after(text, at + 9, "]]>");
        else if (rest.compare(0, 2, "<?") == 0)
            at = after(text, at + 2, "?>");
        else if (rest.compare(0, 2, "<!") == 0)
            // A DOCTYPE or another declaration: each reader ends it by rules of
            // its own (brackets, quoted literals, comments inside), so what
            // follows could be read as markup by the reader and as one
            // declaration here. Neither a settings file nor an answer needs one.
            return false;
        else if (rest.compare(0, 2, "</") == 0)
        {
            if (depth > 0)
                --depth;
            at = after(text, at + 2, ">");
        }
        else
        {
            // A start tag: up to its '>' outside quoted values; "/>" closes it.
            char quote = 0;
            bool closed = false;
            for (++at; at < text.size(); ++at)
            {
                const char c = text[at];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    closed = text[at - 1] == '/';
                    break;
                }
            }
            ++at;
            if (!closed && ++depth > max_depth)
                return false;
        }
    }
    return true;
}

} // namespace keldo::util
