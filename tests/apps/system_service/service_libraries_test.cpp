// The headless service carries no presentation layer: neither the program nor
// any library of the build that it needs defines one of its symbols, and of
// the plugins and extensions only those that present data link it.
#include "support/command_output.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

// The libraries of the build's bin folder that the program needs, from ldd's
// "name => path (address)" lines.
std::vector<std::string> own_libraries(const std::filesystem::path& program)
{
    // The closing slash keeps a sibling folder out: with "/b/bin" alone, "/b/bin2/x.so" would pass
    // the prefix test below.
    const std::string bin = program.parent_path().string() + "/";
    std::vector<std::string> found;
    for (const auto& line : command_output_lines("ldd '" + program.string() + "'"))
    {
        const auto arrow = line.find("=> ");
        // Lines without an arrow, such as the dynamic loader's, give no path to look up.
        if (arrow == std::string::npos)
            continue;
        // For "libx.so => /b/bin/libx.so (0x7f)" the arrow is at 8 and " (" at 26, so 15
        // characters are taken from 11: "/b/bin/libx.so" is 14 of them only if " (" is at 25,
        // which it is when counted from 0. A line "libx.so => not found" has no " (", and substr
        // then stops at the end of the line; the text fails the prefix test.
        const std::string path = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
        if (path.rfind(bin, 0) == 0)
            found.push_back(path);
    }
    return found;
}

bool is_presentation_symbol(const std::string& symbol)
{
    // The names are looked for anywhere in the line, since nm puts an address and a type letter
    // first and a vtable or template instance has text before the name. Those without a closing
    // "::" also match longer names that begin the same way.
    for (const char* name : {"keldo::lyr::prs::", "keldo::lyr::mgr::", "keldo::lyr::Source",
                             "keldo::lyr::Sink", "keldo::lyr::Base_type_safe_source",
                             "keldo::lyr::Frame_rate_estimator", "keldo::lyr::Presentation_request"})
        if (symbol.find(name) != std::string::npos)
            return true;
    return false;
}

TEST(Service_libraries, define_no_symbol_of_the_presentation_layer)
{
    const auto program = built_program("keldo_system_service");
    auto files = own_libraries(program);
    // Checked before the program itself is added, after which the list could no longer be empty
    // and a failed ldd would go unseen.
    ASSERT_FALSE(files.empty()) << "no library of " << program.parent_path();
    files.push_back(program.string());
    for (const auto& file : files)
    {
        // The names compared are C++ names, hence -C; --defined-only leaves out symbols that a
        // file merely imports.
        const auto symbols = command_output_lines("nm -D -C --defined-only '" + file + "'");
        // Without this, an nm that printed nothing would count as a file with no presentation
        // symbol.
        ASSERT_FALSE(symbols.empty()) << file;
        std::size_t count = 0;
        std::string first;
        for (const auto& symbol : symbols)
        {
            if (!is_presentation_symbol(symbol))
                continue;
            // Only the first match is kept for the message; the count tells how many there are.
            if (count++ == 0)
                first = symbol;
        }
        EXPECT_EQ(count, 0u) << file << ", first: " << first;
    }
}

TEST(Service_libraries, only_the_presenting_plugins_and_extensions_need_the_presentation_layer)
{
    // A permission, not a demand: a listed file that is not built, or does not link the layer,
    // fails nothing.
    const std::set<std::string> allowed = {"keldo_cmp_plg_encryption_encryptor.so",
                                           "keldo_cmp_plg_encryption_decryptor.so",
                                           "keldo_cmp_plg_wmf.so",
                                           "keldo_cmp_plg_wmf.backend",
                                           "keldo_cmp_plg_video_galaxy.so",
                                           "keldo_cmp_plg_streamer_tarsier.so",
                                           "keldo_cmp_plg_streamer_pangolin.so",
                                           "keldo_xtn_ffmpeg.so",
                                           "keldo_xtn_aravis.so",
                                           "keldo_xtn_vimba.so",
                                           "keldo_xtn_obscape.so"};
    const auto bin = built_program("keldo_system_service").parent_path();
    std::size_t looked_at = 0;
    // A missing folder fails the test too, as the iterator throws on it.
    for (const auto& folder : {bin / "keldo_plugins", bin / "extensions"})
    {
        for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        {
            const auto extension = item.path().extension();
            if (!item.is_regular_file() || (extension != ".so" && extension != ".backend"))
                continue;
            ++looked_at;
            const auto name = item.path().filename().string();
            // Reads the file's own NEEDED entries, so only a direct link counts here, unlike ldd
            // above, which also follows the libraries' libraries.
            for (const auto& line : command_output_lines("readelf -d '" + item.path().string() + "'"))
            {
                if (line.find("(NEEDED)") != std::string::npos &&
                    line.find("[libkeldo_sdk_presentation.so]") != std::string::npos)
                {
                    EXPECT_TRUE(allowed.count(name)) << name << " needs the presentation layer";
                }
            }
        }
    }
    // With no file looked at, the loop above would pass having checked nothing.
    EXPECT_GT(looked_at, 0u);
}

} // namespace
} // namespace keldo::test
