#include "keldo/build_info.h"

#include "support/command_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A library that links the SDK, opened by a program that does not link it.
// A library built for the initial-exec thread-local model takes its
// thread-local storage from the few spare bytes that the program's start
// set aside, which the libraries a real host loaded before (gst-inspect
// with its plugins) have mostly used up; the tunables leave none, as such a
// host would.
TEST(Sdk_thread_local_storage, a_library_linking_the_sdk_can_be_opened_at_run_time)
{
    const keldo::Sdk_version& version = keldo::sdk_version();
    const std::string expected = "loaded, SDK " + std::to_string(version.major) + "." +
                                 std::to_string(version.minor) + "." + std::to_string(version.patch);
    for (const char* tunables : {"", "glibc.rtld.optional_static_tls=0:glibc.rtld.nns=1"})
    {
        SCOPED_TRACE(tunables);
        const auto lines = keldo::test::command_output_lines("GLIBC_TUNABLES='" + std::string(tunables) +
                                                             "' '" KELDO_TEST_DLOPEN_HOST
                                                             "' '" KELDO_TEST_SDK_USER "' 2>&1");
        EXPECT_EQ(lines, std::vector<std::string>{expected});
    }
}

} // namespace
