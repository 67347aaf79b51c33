// Every include of the SDK points down or sideways: a file of one floor reads
// headers of its own floor and of the floors below it only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The floor map, one line per entry: "<rank> <floor> <kind> <path>", the
// kind being "dir" (a folder and everything below it), "root" (the files
// directly in keldo/), "file" (one source file and its header) or "not" (a
// folder below a floor's folder that is a library above every floor, unless
// a floor lists it).
struct Floor_map
{
    struct Entry
    {
        int rank;
        std::string floor;
    };
    std::map<std::string, Entry> folders;
    std::map<std::string, Entry> files;
    std::optional<Entry> root;
    std::vector<std::string> floors;

    static constexpr int above = 1000;

    explicit Floor_map(const fs::path& file)
    {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream fields(line);
            Entry entry{};
            std::string kind;
            std::string path;
            if (!(fields >> entry.rank >> entry.floor >> kind >> path))
                continue;
            if (floors.size() <= static_cast<std::size_t>(entry.rank))
                floors.resize(entry.rank + 1);
            floors[entry.rank] = entry.floor;
            if (kind == "root")
                root = entry;
            else if (kind == "file")
                files[fs::path(path).replace_extension().string()] = entry;
            else if (kind == "dir")
                folders[path + "/"] = entry;
            else if (kind == "not")
                folders.emplace(path + "/", Entry{above, "a library above the floors"});
        }
    }

    // The entry of a path below keldo/: its file, its deepest listed folder,
    // the root; otherwise it belongs to a library above the floors.
    Entry of(const std::string& path) const
    {
        if (const auto file = files.find(fs::path(path).replace_extension().string()); file != files.end())
            return file->second;
        std::optional<Entry> found;
        std::size_t length = 0;
        for (const auto& [folder, entry] : folders)
        {
            if (path.rfind(folder, 0) == 0 && folder.size() > length)
            {
                found = entry;
                length = folder.size();
            }
        }
        if (found)
            return *found;
        if (root && path.find('/') == std::string::npos)
            return *root;
        return Entry{above, "a library above the floors"};
    }
};

TEST(Sdk_floors, every_include_points_to_the_same_floor_or_one_below)
{
    const Floor_map map(KELDO_TEST_FLOOR_MAP);
    ASSERT_GE(map.floors.size(), 2u) << "no floor map in " << KELDO_TEST_FLOOR_MAP;
    const fs::path root(KELDO_TEST_SDK_ROOT);
    const std::regex include(R"(^\s*#\s*include\s*[<"]keldo/([^>"]+)[>"])");
    std::size_t checked = 0;
    std::vector<std::string> wrong_way;
    for (const auto& item : fs::recursive_directory_iterator(root))
    {
        const auto extension = item.path().extension();
        if (!item.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        const std::string path = item.path().lexically_relative(root).generic_string();
        const auto from = map.of(path);
        if (from.rank == Floor_map::above)
            continue;
        ++checked;
        std::ifstream in(item.path());
        std::smatch match;
        for (std::string line; std::getline(in, line);)
        {
            if (line.find("keldo/") == std::string::npos || !std::regex_search(line, match, include))
                continue;
            const auto to = map.of(match[1].str());
            if (to.rank > from.rank)
                wrong_way.push_back(path + " (" + from.floor + ") includes " + match[1].str() + " (" +
                                    to.floor + ")");
        }
    }
    EXPECT_GT(checked, 100u);
    EXPECT_TRUE(wrong_way.empty()) << testing::PrintToString(wrong_way);
}

} // namespace
