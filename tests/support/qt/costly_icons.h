// Icons within every bound of the icon reader whose drawing costs far more
// than their size, as a service or a discovery sender may hand them to the GUI.
#pragma once

#include <cstddef>
#include <string>

namespace keldo::test::qt
{

// A rectangle, and a path of 1,000 segments, as the leaf of a <use> tree.
inline std::string rect_leaf()
{
    return R"(<rect width="64" height="64" fill="#0000ff"/>)";
}
inline std::string path_leaf()
{
    std::string d = "M0 0";
    for (int i = 0; i < 1000; ++i)
        d += "L" + std::to_string(i % 64) + " " + std::to_string(i * 7 % 64);
    return R"(<path d=")" + d + R"(" fill="#0000ff"/>)";
}

// The levels of <use>, each showing the level below it `uses` times, over
// the leaf: 4 levels of 100 draw the leaf 10^8 times from 400 references
// (9.4 KB with the rectangle), as Qt's renderer follows nested uses to the
// fourth level.
inline std::string use_tree(std::size_t levels = 4, std::size_t uses = 100,
                            const std::string& leaf = rect_leaf())
{
    std::string text =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
        R"(width="64" height="64"><defs>)";
    text += leaf.substr(0, leaf.find(' ')) + R"( id="l0")" + leaf.substr(leaf.find(' '));
    const auto level_uses = [&](std::size_t below)
    {
        std::string text;
        for (std::size_t i = 0; i < uses; ++i)
            text += R"(<use xlink:href="#l)" + std::to_string(below) + R"("/>)";
        return text;
    };
    for (std::size_t level = 1; level < levels; ++level)
        text += "<g id=\"l" + std::to_string(level) + "\">" + level_uses(level - 1) + "</g>";
    return text + "</defs>" + level_uses(levels - 1) + "</svg>";
}

} // namespace keldo::test::qt
