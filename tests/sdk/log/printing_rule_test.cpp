// No code of the SDK, the plugins or the extensions writes to standard output
// or standard error on its own: what it has to tell goes through the logger,
// whose sinks make every record one line and whose throttles fold what outside
// input can repeat. The only places that print are the programs' own
// command-line output, listed below with their reason; a new place, or one
// more print in a listed file, fails here.
#include "support/file_text.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using keldo::test::file_text;
using keldo::test::for_each_source;
using keldo::test::source_root;

// The text without its comments and the contents of its string and character
// literals (line breaks kept, so that line numbers stay).
std::string code_only(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();)
    {
        if (text.compare(i, 2, "//") == 0)
        {
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        if (text.compare(i, 2, "/*") == 0)
        {
            const auto end = text.find("*/", i + 2);
            const auto stop = end == std::string::npos ? text.size() : end + 2;
            for (; i < stop; ++i)
                if (text[i] == '\n')
                    out += '\n';
            continue;
        }
        if (text.compare(i, 2, "R\"") == 0)
        {
            const auto open = text.find('(', i);
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const auto end = text.find(close, open);
            const auto stop = end == std::string::npos ? text.size() : end + close.size();
            out += "\"\"";
            for (; i < stop; ++i)
                if (text[i] == '\n')
                    out += '\n';
            continue;
        }
        if (text[i] == '"' || (text[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1])))))
        {
            const char quote = text[i];
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != quote && text[j] != '\n')
                j += text[j] == '\\' ? 2 : 1;
            out += quote;
            out += quote;
            i = j + 1;
            continue;
        }
        out += text[i++];
    }
    return out;
}

// Writing to standard output or standard error, in any of the usual ways.
const std::regex printing(R"(std::cout|std::cerr|std::clog|\bprintf\s*\(|\bputs\s*\(|\bputchar\s*\()"
                          R"(|\b(fprintf|fputs|fputc|fwrite|vfprintf)\s*\([^;]*\b(stdout|stderr)\b)"
                          R"(|\b(write|dprintf)\s*\(\s*(STDOUT_FILENO|STDERR_FILENO|1|2)\s*,|\bperror\s*\()"
                          R"(|\bg_print(err)?\s*\()");

struct Allowed
{
    int lines;
    const char* reason;
};

// Relative to the source root: the lines that may print, and why.
const std::map<std::string, Allowed>& allowed()
{
    static const std::map<std::string, Allowed> places = {
        {"sdk/src/keldo/app/program_options.cpp",
         {2, "the console sink of --log-to-stdout is the log itself; --help, --sdk-version and --keygen "
             "print their answer and end the program"}},
        {"sdk/src/keldo/xtn/man/extension_manager.cpp",
         {1, "--print-extensions and --print-extensions-settings print their answer and end the program"}},
        {"sdk/src/keldo/lyr/msg/sys/control_message_tracing.cpp",
         {1, "--v2-show-upstream asks for every upstream message on standard output"}},
        {"sdk/src/keldo/util/app/singleton_holder.cpp",
         {1, "the report of singletons still in use at the very end, when the logger itself is let go"}},
        {"plugins/debug/console/console_writer.cpp",
         {1, "the Console writer component's purpose is to write its input to standard output"}},
        {"plugins/detector/object/model_probe.cpp",
         {5, "a program of its own (the model probe): its usage, its finding and its errors"}},
        {"extensions/aravis/aravis_tools.cpp", {1, "the Aravis tool options print what they found and end"}},
        {"extensions/vimba/vimba_tools.cpp", {1, "the Vimba tool options print what they found and end"}},
        {"extensions/auth/credentials_manager_extension.cpp", {1, "the credentials listing option"}},
        {"extensions/batch/batch_extension.cpp",
         {3, "the batch options: a security refusal at start and the file listing"}},
        {"extensions/batch/batch_server_link.cpp", {1, "the batch queueing option tells the job it queues"}},
        {"extensions/code/code_block_extension.cpp",
         {1, "the refusal of a library folder that overlaps the data content, which ends the program"}},
        {"extensions/ffmpeg/ffmpeg_extension.cpp", {2, "the FFmpeg information option"}},
        {"extensions/gstreamer/gst_extension.cpp",
         {3, "the GStreamer inspection option, and the progress of the rediscovery option (--gst-discover)"}},
        {"extensions/jsonify/jsonify_extension.cpp", {6, "the json-export and json-inspect options"}},
        {"extensions/prj/projection_extension.cpp", {1, "the projection set-up conversion option (--prj-setup)"}},
        {"extensions/query/query_client.cpp", {22, "the --query-all program's progress"}},
        {"extensions/query/query_extension.cpp", {2, "the --query-all option: its refusal and its failure"}},
        {"extensions/security/security_extension.cpp", {2, "the CURVE key generation and installation options"}},
        {"extensions/wsdd/wsdd_extension.cpp", {2, "the WS-Discovery listing option"}},
    };
    return places;
}

TEST(Printing_rule, no_sdk_plugin_or_extension_code_prints_outside_the_programs_own_output)
{
    const fs::path root = source_root(__FILE__);
    std::map<std::string, std::vector<std::string>> found;
    for_each_source(
        root, {"sdk/src", "plugins", "extensions"},
        [&](const fs::path& file, const std::string& relative)
        {
            std::istringstream code(code_only(file_text(file)));
            int number = 0;
            for (std::string line; std::getline(code, line);)
            {
                ++number;
                // The expression only where one of its words is (it is slow over the whole tree).
                static const char* const words[] = {"cout", "cerr", "clog", "print", "puts", "putc",
                                                    "stdout", "stderr", "write", "perror"};
                if (std::none_of(std::begin(words), std::end(words),
                                 [&](const char* word) { return line.find(word) != std::string::npos; }))
                    continue;
                if (std::regex_search(line, printing))
                    found[relative].push_back(std::to_string(number) + ": " + line);
            }
        });
    for (const auto& [file, lines] : found)
    {
        const auto place = allowed().find(file);
        std::string listing;
        for (const auto& line : lines)
            listing += "\n  " + line;
        if (place == allowed().end())
            ADD_FAILURE() << file << " prints; log through keldo::log instead:" << listing;
        else
            EXPECT_EQ(static_cast<int>(lines.size()), place->second.lines)
                << file << " (allowed for " << place->second.reason << ") prints in other places:" << listing;
    }
    for (const auto& [file, place] : allowed())
        EXPECT_TRUE(found.count(file)) << file << " is allowed to print but no longer does: take it off the list";
}

// The rule's own reader: what it must see, and what it must not mistake for printing.
TEST(Printing_rule, finds_each_way_of_printing_and_skips_comments_and_texts)
{
    for (const std::string line :
         {"std::cout << x;", "std::cerr << x;", "std::printf(\"%d\", 1);", "printf(\"x\");", "puts(text);",
          "std::fprintf(stderr, \"x\");", "fputs(\"x\", stdout);", "::write(STDOUT_FILENO, p, n);",
          "g_print(\"x\");"})
        EXPECT_TRUE(std::regex_search(code_only(line), printing)) << line;
    for (const std::string line :
         {"// std::cout << x;", "/* printf(\"x\") */", "log(\"std::cout << x\");", "snprintf(b, n, \"x\");",
          "std::fputs(\"}}\\n\", file_);", "::write(descriptor_, p, n);", "R\"(std::cerr)\""})
        EXPECT_FALSE(std::regex_search(code_only(line), printing)) << line;
}

} // namespace
