// Every include of the SDK points down or sideways: a file of one library
// reads headers of its own library and of the libraries it links only. For
// the floors that means their own floor and the floors below; a library
// beside the floors reads the floor it stands on, the floors below it and
// the libraries it links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The library map, one line per entry: "floor <library> <rank> <floor>",
// "dir <library> <path>" (a folder and everything below it), "root <library>
// ." (the files directly in keldo/), "file <library> <path>" (one source file
// and its header), "not <library> <path>" (a folder below one of the
// library's folders that it leaves out) and "link <library> <library>".
struct Library_map
{
    std::map<std::string, std::string> folders; // "<path>/" -> library ("" where left out)
    std::map<std::string, std::string> files;   // path without extension -> library
    std::optional<std::string> root;
    std::map<std::string, std::set<std::string>> links;
    std::map<std::string, std::string> floors; // library -> floor name

    explicit Library_map(const fs::path& file)
    {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream fields(line);
            std::string kind;
            std::string library;
            std::string path;
            if (!(fields >> kind >> library >> path))
                continue;
            links[library];
            if (kind == "floor")
            {
                std::string name;
                fields >> name;
                floors[library] = name;
            }
            else if (kind == "root")
                root = library;
            else if (kind == "file")
                files[fs::path(path).replace_extension().string()] = library;
            else if (kind == "dir")
                folders[path + "/"] = library;
            else if (kind == "not")
                folders.emplace(path + "/", "");
            else if (kind == "link")
                links[library].insert(path);
        }
    }

    // The library of a path below keldo/: its file, its deepest listed
    // folder, the root; "" where no library holds it.
    std::string of(const std::string& path) const
    {
        if (const auto file = files.find(fs::path(path).replace_extension().string()); file != files.end())
            return file->second;
        std::string found;
        std::size_t length = 0;
        for (const auto& [folder, library] : folders)
        {
            if (path.rfind(folder, 0) == 0 && folder.size() > length)
            {
                found = library;
                length = folder.size();
            }
        }
        if (length > 0)
            return found;
        if (root && path.find('/') == std::string::npos)
            return *root;
        return {};
    }

    // The library and every library it links, directly or through others.
    std::set<std::string> reach(const std::string& library) const
    {
        std::set<std::string> seen{library};
        std::vector<std::string> next{library};
        while (!next.empty())
        {
            const auto current = next.back();
            next.pop_back();
            const auto found = links.find(current);
            if (found == links.end())
                continue;
            for (const auto& other : found->second)
                if (seen.insert(other).second)
                    next.push_back(other);
        }
        return seen;
    }

    std::string name(const std::string& library) const
    {
        const auto floor = floors.find(library);
        return floor == floors.end() ? library : library + ", the " + floor->second + " floor";
    }

    // What is wrong with an include of `to` in `from`, if anything.
    std::optional<std::string> wrong_way(const std::string& from, const std::string& to) const
    {
        const auto from_library = of(from);
        const auto to_library = of(to);
        if (from_library.empty() || to_library.empty() || reach(from_library).count(to_library))
            return std::nullopt;
        return from + " (" + name(from_library) + ") includes " + to + " (" + name(to_library) + ")";
    }
};

struct Sdk_file
{
    std::string path; // below keldo/
    std::vector<std::string> includes;
};

std::vector<Sdk_file> sdk_files()
{
    const fs::path root(KELDO_TEST_SDK_ROOT);
    const std::regex include(R"(^\s*#\s*include\s*[<"]keldo/([^>"]+)[>"])");
    std::vector<Sdk_file> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
    {
        const auto extension = item.path().extension();
        if (!item.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        Sdk_file file{item.path().lexically_relative(root).generic_string(), {}};
        std::ifstream in(item.path());
        std::smatch match;
        for (std::string line; std::getline(in, line);)
            if (line.find("keldo/") != std::string::npos && std::regex_search(line, match, include))
                file.includes.push_back(match[1].str());
        files.push_back(std::move(file));
    }
    return files;
}

const Library_map& library_map()
{
    static const Library_map map(KELDO_TEST_LIBRARY_MAP);
    return map;
}

TEST(Sdk_floors, every_include_points_to_the_same_floor_or_one_below)
{
    const auto& map = library_map();
    ASSERT_GE(map.floors.size(), 2u) << "no floors in " << KELDO_TEST_LIBRARY_MAP;
    std::size_t checked = 0;
    std::vector<std::string> wrong;
    for (const auto& file : sdk_files())
    {
        ++checked;
        for (const auto& header : file.includes)
            if (const auto fault = map.wrong_way(file.path, header))
                wrong.push_back(*fault);
    }
    EXPECT_GT(checked, 100u);
    EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
}

TEST(Sdk_floors, every_sdk_file_stands_in_a_library)
{
    const auto& map = library_map();
    std::vector<std::string> unplaced;
    for (const auto& file : sdk_files())
        if (map.of(file.path).empty())
            unplaced.push_back(file.path);
    EXPECT_TRUE(unplaced.empty()) << testing::PrintToString(unplaced);
}

// An include planted in a file of each library, of a header of a library that
// it does not reach, is found: first the two that outside reviews planted,
// then one for every library of the map, made from the tree.
TEST(Sdk_floors, an_include_planted_up_or_across_is_found_in_every_library)
{
    const auto& map = library_map();
    struct Plant
    {
        std::string file;
        std::string header;
    };
    std::vector<Plant> plants{
        {"ext/gst/core/views.cpp", "lyr/msg/system_v2/control_security.h"},
        {"ext/ffmpeg/bitstream_filter.cpp", "lyr/prs/document.h"},
    };
    std::map<std::string, std::string> a_file; // library -> one of its files
    std::map<std::string, std::string> a_header;
    for (const auto& file : sdk_files())
    {
        const auto library = map.of(file.path);
        a_file.emplace(library, file.path);
        if (fs::path(file.path).extension() == ".h")
            a_header.emplace(library, file.path);
    }
    // The service floor's security header first: no library beside the floors
    // stands on the service floor.
    const std::string service_header = "lyr/msg/system_v2/control_security.h";
    std::set<std::string> planted;
    for (const auto& [library, file] : a_file)
    {
        if (library.empty())
            continue;
        const auto reached = map.reach(library);
        std::string header;
        if (!reached.count(map.of(service_header)))
            header = service_header;
        else
            for (const auto& [other, candidate] : a_header)
                if (!other.empty() && !reached.count(other))
                {
                    header = candidate;
                    break;
                }
        if (header.empty())
            continue; // a library that reaches every other: nothing lies above it
        plants.push_back({file, header});
        planted.insert(library);
    }
    for (const auto& plant : plants)
        EXPECT_TRUE(map.wrong_way(plant.file, plant.header))
            << plant.file << " (" << map.of(plant.file) << ") including " << plant.header << " (" << map.of(plant.header)
            << ") is not found";
    // Every library but the one that reaches all the others had its plant.
    EXPECT_GE(planted.size() + 1, map.links.size()) << testing::PrintToString(planted);
}

} // namespace
