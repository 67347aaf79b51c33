/*
 * Keeps a table of numbered, named sizes and turns it into the choices of a resolution group; one
 * shared table is filled on first use and is read-only afterwards.
 */
#include "keldo/cmp/prop/resolution_presets.h"

namespace keldo::cmp::prop
{

void Resolution_presets::add(std::int32_t value, std::string name, Size size)
{
    // The insert comes first because it throws on a duplicate; names_ is then still untouched.
    sizes_.insert(value, size);
    names_[value] = std::move(name);
}

Resolution_property_group::Choices Resolution_presets::choices() const
{
    Resolution_property_group::Choices choices;
    // The hash map's order does not matter, as the result sorts by size.
    for (const auto& [value, name] : names_)
        choices.emplace(size(value), Message_text(name, true));
    return choices;
}

const Resolution_presets& resolution_presets()
{
    static const Resolution_presets presets = []
    {
        Resolution_presets p;
        const struct
        {
            const char* name;
            std::int32_t width;
            std::int32_t height;
        } rows[] = {
            {"nHD", 640, 360},        {"SVGA", 800, 600},        {"XGA", 1024, 768},
            {"WXGA_16:9", 1280, 720}, {"WXGA_16:10", 1280, 800}, {"SXGA", 1280, 1024},
            {"HD_1", 1360, 768},      {"HD_2", 1366, 768},       {"WXGA+", 1440, 900},
            {"other_1", 1536, 864},   {"HD+", 1600, 900},        {"WSXGA+", 1680, 1050},
            {"FHD", 1920, 1080},      {"WUXGA", 1920, 1200},     {"2K", 2048, 1024},
            {"QWXGA", 2048, 1152},    {"other_2", 2560, 1080},   {"QHD", 2560, 1440},
            {"other_3", 3440, 1440},  {"4K UHD", 3840, 2160},    {"4K", 4096, 2048},
            {"8K", 7680, 4320},       {"8K_2:1", 8192, 4192},
        };
        // A preset's number is its row position: "nHD" is 0, "FHD" 12. Inserting a row earlier
        // renumbers those after it.
        std::int32_t value = 0;
        for (const auto& row : rows)
            p.add(value++, row.name, {row.width, row.height});
        return p;
    }();
    return presets;
}

} // namespace keldo::cmp::prop
