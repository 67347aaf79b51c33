/*
 * Turns a display name into the text of an SVG icon. The name is shortened to a label, the label's
 * length picks font size and base line, and these are filled into a fixed template. Lengths are
 * counted in UTF-8 characters rather than bytes, so accented letters count once.
 */
#include "keldo/cmp/component_icon.h"

#include <vector>

namespace keldo::cmp
{
namespace
{

// Each placeholder stands here exactly once, which replace_first relies on. The text is anchored
// at its middle on x 256 of 512, so labels of any length stay centred without a computed x.
const char* const icon_template =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "        <!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
    "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
    "        <svg version=\"1.1\" id=\"Layer_1\" xmlns=\"http://www.w3.org/2000/svg\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" x=\"0px\" y=\"0px\"\n"
    "           width=\"512px\" height=\"512px\" viewBox=\"0 0 512 512\" enable-background=\"new 0 0 512 "
    "512\" "
    "xml:space=\"preserve\">\n"
    "        <rect x=\"0\" y=\"0\" width=\"512\" height=\"512\" fill=\"#424242\"/>\n"
    "        <text x=\"256\" y=\"{BASE_LINE}\" font-size = \"{FONT_SIZE}\" fill=\"#FFFFFE\" "
    "text-anchor=\"middle\" "
    ">{PLACEHOLDER}</text>\n"
    "        </svg>\n";

// Characters are UTF-8 sequences, so that a label never cuts one apart.
std::vector<std::string> characters(const std::string& text)
{
    std::vector<std::string> result;
    for (const char c : text)
    {
        // Continuation bytes have the top bits 10 and join the character before them: in C3 A9, A9
        // & C0 is 80, so both bytes form one entry. A continuation byte at the very start has
        // nothing to join and becomes an entry itself.
        const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (continuation && !result.empty())
            result.back() += c;
        else
            result.emplace_back(1, c);
    }
    return result;
}

std::string first_characters(const std::string& text, std::size_t count)
{
    std::string result;
    const auto chars = characters(text);
    for (std::size_t i = 0; i < count && i < chars.size(); ++i)
        result += chars[i];
    return result;
}

// Works in one pass over the input, so the ampersands it writes are not escaped again. Quotes pass
// unchanged, which suits element text but not an attribute value.
std::string escape_xml(const std::string& text)
{
    std::string result;
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

void replace_first(std::string& text, const std::string& placeholder, const std::string& replacement)
{
    const auto at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), replacement);
}

} // namespace

std::string component_icon_label(const std::string& display_name)
{
    if (characters(display_name).size() <= 4)
        return display_name;
    // Starting with one empty part keeps back() and front() valid before the first space is seen.
    std::vector<std::string> parts(1);
    for (const char c : display_name)
    {
        if (c == ' ')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    // No space was found: "Clock" becomes "Clo.".
    if (parts.size() == 1)
        return first_characters(parts.front(), 3) + ".";
    std::string label;
    // "Video File Reader" gives "VFR". Two spaces in a row leave an empty part, which adds
    // nothing.
    for (const auto& part : parts)
        label += first_characters(part, 1);
    return label;
}

std::string generate_component_icon(const std::string& display_name)
{
    const std::string label = component_icon_label(display_name);
    const std::size_t n = characters(label).size();
    const char* font_size = n <= 2 ? "380" : n == 3 ? "200" : "190";
    const char* base_line = n <= 2 ? "400" : n == 3 ? "340" : "300";
    std::string icon = icon_template;
    // The label is filled in last, so a label that contained placeholder text would not be altered
    // by the other replacements.
    replace_first(icon, "{FONT_SIZE}", font_size);
    replace_first(icon, "{BASE_LINE}", base_line);
    // The label goes into XML text content.
    replace_first(icon, "{PLACEHOLDER}", escape_xml(label));
    return icon;
}

} // namespace keldo::cmp
