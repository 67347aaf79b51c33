// Runs one test of the running test program again, inside a network
// namespace or alone in a fresh process: the outer test makes the
// namespace and calls run_inside, or calls run_alone; the inner test
// (skipped elsewhere) does the work there.
#pragma once

#include "support/command_output.h"
#include "support/peers/network_namespace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace keldo::test
{

inline bool inside_test_namespace()
{
    return std::getenv("KELDO_TEST_INSIDE_NAMESPACE") != nullptr;
}

inline bool running_alone()
{
    return std::getenv("KELDO_TEST_ALONE") != nullptr;
}

// The running test program's path, empty when unknown.
inline std::string test_program_path()
{
    char self[PATH_MAX] = {};
    const auto length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
}

inline std::string output_text(const std::string& command)
{
    std::string text;
    for (const auto& line : command_output_lines(command))
        text += line + "\n";
    return text;
}

// The inner test's output; the outer test expects its line "[  PASSED  ] 1 test.".
inline std::string run_inside(const Network_namespace& space, const std::string& test_name)
{
    const std::string self = test_program_path();
    if (self.empty())
        return "cannot find the test program";
    return output_text(
        space.inside("env KELDO_TEST_INSIDE_NAMESPACE=1 " + self + " --gtest_filter=" + test_name + " 2>&1"));
}

// The inner test's output from a process of its own, free of what the
// program's earlier tests left in this one (loaded libraries, registries).
inline std::string run_alone(const std::string& test_name, const std::string& environment = std::string())
{
    const std::string self = test_program_path();
    if (self.empty())
        return "cannot find the test program";
    return output_text("env KELDO_TEST_ALONE=1 " + environment + " " + self + " --gtest_filter=" + test_name +
                       " 2>&1");
}

// A veth pair gives the namespace an interface that can broadcast (the
// loopback cannot), with the default route on it.
inline bool add_broadcast_interface(const Network_namespace& space)
{
    return space.run(
               "sh -c 'ip link add v0 type veth peer name v1 && ip addr add 10.77.0.1/24 brd + dev v0 && "
               "ip link set v0 up && ip link set v1 up && ip route add default dev v0'") == 0;
}

inline bool passed(const std::string& output)
{
    return output.find("[  PASSED  ] 1 test.") != std::string::npos;
}

// The outer test: runs the inner one inside a network namespace of its own.
inline void run_in_own_namespace(const std::string& test)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    const auto output = run_inside(space, test);
    EXPECT_TRUE(passed(output)) << output;
}

} // namespace keldo::test

// The inner test's guard: it runs only inside the namespace.
#define INSIDE_ONLY()                                                                                        \
    if (!::keldo::test::inside_test_namespace())                                                             \
    GTEST_SKIP() << "runs inside a network namespace"
