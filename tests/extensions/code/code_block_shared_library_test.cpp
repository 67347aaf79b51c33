/*
 * Binds Code_block_shared_library to small test libraries and to files that are no library, and
 * compares exception texts, log lines and call results with exact expectations. The helpers build
 * the expected strings: library gives the path as it is passed in, canonical the resolved path
 * that a binding reports once the library is loaded, and binding_line the log line around either.
 * thrown_by turns a constructor's exception into text that a table of cases can hold. Where a
 * Captured_log is created matters, because the whole list of its messages is compared: a binding
 * made before it keeps its load lines out of the list.
 */
#include "code_block_exceptions.h"
#include "code_block_shared_library.h"

#include "keldo/exception.h"

#include "support/captured_log.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/dll/shared_library.hpp>
#include <boost/system/system_error.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace keldo::xtn::code
{
namespace
{

const std::filesystem::path library_dir = KELDO_TEST_CODE_BLOCK_LIBRARY_DIR;
// Goes into the constructor and comes back at the start of the expected log lines, so both sides
// have to use this one string.
const std::string prefix = "Code Block 'cb1'";

std::string library(const char* stem)
{
    return (library_dir / (std::string(stem) + ".so")).string();
}
// Needs an existing file: std::filesystem::canonical throws for a missing one.
std::string canonical(const char* stem)
{
    return std::filesystem::canonical(library(stem)).string();
}

// "prefix: Shared library 'path': text"
std::string binding_line(const std::string& path, const std::string& text)
{
    return prefix + ": Shared library '" + path + "': " + text;
}

// The message of the exception that fn throws ("" when none).
std::optional<std::string> thrown_by(const std::function<void()>& fn, std::string* category = nullptr)
{
    // The keldo handler stands first so that the std handler cannot take a keldo::Exception before
    // its category is read.
    try
    {
        fn();
    }
    catch (const keldo::Exception& e)
    {
        if (category)
            *category = e.category();
        return std::string(e.what());
    }
    catch (const std::exception& e)
    {
        if (category)
            *category = "std";
        return std::string(e.what());
    }
    // An empty optional means that nothing was thrown, while an exception with an empty message
    // still counts as thrown; ASSERT_TRUE(thrown) relies on that difference.
    return std::nullopt;
}

TEST(Code_block_shared_library, refused_files_give_their_line_and_exception)
{
    keldo::test::Temporary_folder folder;
    const auto text_file = folder.path() / "x.so";
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // binding looks at the file.
    std::ofstream(text_file) << "not a library\n";
    const auto empty_file = folder.path() / "empty.so";
    std::ofstream{empty_file};
    const auto directory = folder.path() / "y.so";
    std::filesystem::create_directory(directory);
    // A FIFO nobody writes, named directly and through a link.
    const auto fifo = folder.path() / "fifo.so";
    // A blocking open of a FIFO for reading waits until a writer comes, so a binding that opened
    // the path before checking its type would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto fifo_link = folder.path() / "fifo_link.so";
    // The link target is a bare file name, which resolves against the folder of the link and so
    // finds the FIFO beside it.
    std::filesystem::create_symlink(fifo.filename(), fifo_link);
    const auto other_suffix = folder.path() / "lib.SO";
    // The content is a library that loads under its own name, so the suffix alone can cause the
    // refusal; "lib.SO" also shows that case counts.
    std::filesystem::copy_file(library("cb_pass_through"), other_suffix);
    const auto dll = folder.path() / "lib.dll";
    std::filesystem::copy_file(library("cb_pass_through"), dll);

    struct Case
    {
        std::string path;
        std::string line; // "" when nothing is logged
        std::string thrown_prefix;
        std::string category;
    };
    const std::string not_regular = "Shared library is not a regular file.";
    const std::string suffix = "Shared library does not have the '.so' extension.";
    // The first six cases are refused by the checks on file type and suffix, with one log line and
    // a keldo exception. A missing file gets the same line as a directory. The last two pass both
    // checks and fail while loading, where the std exception's text is left open.
    const Case cases[] = {
        {directory.string(), binding_line(directory.string(), not_regular), "keldo: Pointer is null.",
         "keldo"},
        {fifo.string(), binding_line(fifo.string(), not_regular), "keldo: Pointer is null.", "keldo"},
        {fifo_link.string(), binding_line(fifo_link.string(), not_regular), "keldo: Pointer is null.",
         "keldo"},
        {(folder.path() / "missing.so").string(),
         binding_line((folder.path() / "missing.so").string(), not_regular), "keldo: Pointer is null.",
         "keldo"},
        {other_suffix.string(), binding_line(other_suffix.string(), suffix), "keldo: Pointer is null.",
         "keldo"},
        {dll.string(), binding_line(dll.string(), suffix), "keldo: Pointer is null.", "keldo"},
        {text_file.string(), "", "", "std"},
        {empty_file.string(), "", "", "std"},
    };
    for (const auto& c : cases)
    {
        keldo::test::Captured_log log;
        std::string category;
        const auto thrown = thrown_by([&] { Code_block_shared_library(prefix, c.path); }, &category);
        ASSERT_TRUE(thrown) << c.path;
        // rfind with position 0 can match at the start and nowhere else, so this is a starts-with
        // test; an empty prefix matches every text.
        EXPECT_EQ(thrown->rfind(c.thrown_prefix, 0), 0u) << *thrown;
        EXPECT_EQ(category, c.category) << c.path;
        // A failed load leaves the log empty, without even the "Loading shared library." line that
        // the next test expects for libraries that do load.
        if (c.line.empty())
        {
            EXPECT_TRUE(log.messages().empty()) << c.path;
        }
        else
        {
            EXPECT_EQ(log.messages(), std::vector<std::string>{c.line}) << c.path;
        }
    }
}

TEST(Code_block_shared_library, refused_bindings_name_the_first_fault)
{
    struct Case
    {
        const char* stem;
        std::vector<std::string> errors; // after the Debug load line
        std::string thrown;
    };
    const auto module = [](const char* stem) { return canonical(stem); };
    // The cases pin the order of the checks. cb_version_1 lacks the other functions too, yet is
    // refused for its version. A failing get_version gives two lines, one for the call and one for
    // the step. cb_write_read_missing lacks two functions, but the exception names write alone.
    const Case cases[] = {
        {"cb_version_1",
         {binding_line(module("cb_version_1"), "Shared library has version 1, but version 0 is required.")},
         "keldo::xtn::code: Code Block shared library '" + module("cb_version_1") +
             "' has version 1, but version 0 is required."},
        {"cb_version_error",
         {binding_line(module("cb_version_error"),
                       "Function 'keldo_code_block_get_version' returned error code -5."),
          binding_line(module("cb_version_error"), "Error getting version.")},
         "keldo::xtn::code: Error getting version of Code Block shared library '" +
             module("cb_version_error") + "'."},
        {"cb_write_read_missing",
         {},
         "keldo::xtn::code: Mandatory function 'keldo_code_block_write' is missing in Code Block shared "
         "library '" +
             module("cb_write_read_missing") + "'."},
    };
    for (const auto& c : cases)
    {
        keldo::test::Captured_log log;
        const auto thrown = thrown_by([&] { Code_block_shared_library(prefix, library(c.stem)); });
        ASSERT_TRUE(thrown) << c.stem;
        EXPECT_EQ(*thrown, c.thrown);
        auto expected = c.errors;
        // The first line has the path as passed in and the second the resolved one; they differ
        // when a link is on the way to the library folder.
        expected.insert(expected.begin(), {binding_line(library(c.stem), "Loading shared library."),
                                           binding_line(module(c.stem), "Loaded shared library.")});
        EXPECT_EQ(log.messages(), expected) << c.stem;
    }
}

TEST(Code_block_shared_library, a_library_without_get_version_is_missing_it)
{
    // Any shared object that is not a Code Block library, such as this suite's
    // own C runtime, lacks every function.
    keldo::test::Temporary_folder folder;
    // The copy needs a name ending in ".so", since "libm.so.6" would be refused for its suffix
    // before any function is looked up.
    const auto copy = folder.path() / "libfoo.so";
    std::filesystem::copy_file(
        std::filesystem::canonical(
            boost::dll::shared_library("libm.so.6", boost::dll::load_mode::search_system_folders)
                .location()
                .string()),
        copy);
    const auto thrown = thrown_by([&] { Code_block_shared_library(prefix, copy.string()); });
    ASSERT_TRUE(thrown);
    EXPECT_EQ(*thrown,
              "keldo::xtn::code: Mandatory function 'keldo_code_block_get_version' is missing in Code "
              "Block shared library '" +
                  std::filesystem::canonical(copy).string() + "'.");
}

TEST(Code_block_shared_library, calls_return_their_result_and_log_negative_ones)
{
    keldo::test::Captured_log log;
    Code_block_shared_library open_fails(prefix, library("cb_open_fails"));
    EXPECT_FALSE(open_fails.has_discovery_info());
    EXPECT_EQ(open_fails.location(), canonical("cb_open_fails"));
    Keldo_code_block_context context{};
    // Negative results come back unchanged and without an exception; the log is where they leave a
    // trace.
    EXPECT_EQ(open_fails.open(&context), -1);
    EXPECT_EQ(open_fails.close(&context), -1);
    // Starts as a non-null pointer that is no real record. The library's read does not touch it,
    // so a null afterwards must come from the binding.
    Keldo_code_block_data* data = reinterpret_cast<Keldo_code_block_data*>(&context);
    EXPECT_EQ(open_fails.read(&context, &data), 0);
    EXPECT_EQ(data, nullptr) << "the host clears the record pointer before reading";
    const auto module = canonical("cb_open_fails");
    // The read returned 0 and therefore adds no line.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  binding_line(library("cb_open_fails"), "Loading shared library."),
                  binding_line(module, "Loaded shared library."),
                  binding_line(module, "Function 'keldo_code_block_open' returned error code -1."),
                  binding_line(module, "Function 'keldo_code_block_close' returned error code -1."),
              }));
}

TEST(Code_block_shared_library, discovery_info_results)
{
    Code_block_shared_library library_binding(prefix, library("cb_pass_through"));
    ASSERT_TRUE(library_binding.has_discovery_info());
    const auto module = canonical("cb_pass_through");
    struct Case
    {
        const char* result;
        std::int32_t expected;
        std::vector<std::string> lines;
    };
    // A positive result such as 1 is passed on without a log line; negative ones are logged.
    const Case cases[] = {
        {"0", 0, {}},
        {"1", 1, {}},
        {"-1",
         -1,
         {binding_line(module, "Function 'keldo_code_block_get_discovery_info' returned error code -1.")}},
    };
    // The library reads the variable on every call, so one binding serves all cases. The log is
    // new in each round and younger than the binding, so it holds no load lines.
    for (const auto& c : cases)
    {
        ::setenv("KELDO_TEST_DISCOVERY_RESULT", c.result, 1);
        keldo::test::Captured_log log;
        Keldo_code_block_discovery_info* info = nullptr;
        EXPECT_EQ(library_binding.get_discovery_info(&info), c.expected);
        // The library sets the pointer whatever it returns, so it is expected even with -1.
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, "Pass Through");
        EXPECT_EQ(log.messages(), c.lines) << c.result;
    }
    ::unsetenv("KELDO_TEST_DISCOVERY_RESULT");
}

TEST(Code_block_shared_library, two_bindings_share_the_module_and_outlive_each_other)
{
    // Held by pointer so that it can be destroyed while the second binding is still in use.
    auto first = std::make_unique<Code_block_shared_library>(prefix, library("cb_pass_through"));
    Code_block_shared_library second(prefix, library("cb_pass_through"));
    Keldo_code_block_context a{}, b{};
    ASSERT_EQ(first->open(&a), 0);
    ASSERT_EQ(second.open(&b), 0);
    // The library allocates an instance per open, so equal pointers would mean that the two
    // bindings share state.
    EXPECT_NE(a.user_context, b.user_context);
    EXPECT_EQ(first->close(&a), 0);
    // The module has to stay loaded after this, because the write and close below still run its
    // code on b's instance.
    first.reset();
    Keldo_code_block_data begin_data{};
    Keldo_code_block_input_message_begin begin{Keldo_code_block_input_pipe_data_0, "s", "src"};
    begin_data.data_type = Keldo_code_block_data_type_input_message_begin;
    begin_data.contents = &begin;
    EXPECT_EQ(second.write(&b, &begin_data), 0);
    EXPECT_EQ(second.close(&b), 0);
}

} // namespace
} // namespace keldo::xtn::code
