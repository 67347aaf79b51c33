// The descriptors free, as a server counts them before it hands a client to
// a library, against what the kernel gives: opening until EMFILE opens
// exactly as many, and then none is free.
#include "keldo/net/descriptor_room.h"

#include "support/service/descriptor_limit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A descriptor of /dev/null held at a number 500 above those open, which a
// limit lowered to just above them does not count; -1 when none was had.
int held_above_the_open()
{
    const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (opened < 0)
        return -1;
    const int above =
        ::fcntl(opened, F_DUPFD_CLOEXEC, static_cast<int>(keldo::test::open_descriptors(::getpid())) + 500);
    ::close(opened);
    return above;
}

TEST(Descriptor_room, counts_what_the_kernel_still_gives_below_the_soft_limit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while this process has none left";
#endif
    struct Case
    {
        const char* what;
        std::size_t room;
        // One descriptor held at a number above the lowered limit, which
        // the kernel does not count against it.
        bool held_above;
    };
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    for (const Case& c : {Case{"room for 20", 20, false}, Case{"room for one", 1, false},
                          Case{"room for 20, one held above the limit", 20, true}})
    {
        SCOPED_TRACE(c.what);
        const int above = c.held_above ? held_above_the_open() : -1;
        ASSERT_TRUE(!c.held_above || above >= 0);
        rlimit lowered = limit;
        lowered.rlim_cur = static_cast<rlim_t>(keldo::test::open_descriptors(::getpid()) + c.room);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        const std::size_t told = keldo::net::free_descriptors();
        std::vector<int> filled;
        for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
             fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
            filled.push_back(fd);
        const int error = errno;
        const std::size_t told_when_full = keldo::net::free_descriptors();
        for (const int fd : filled)
            ::close(fd);
        if (above >= 0)
            ::close(above);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        EXPECT_EQ(error, EMFILE);
        EXPECT_EQ(told, filled.size());
        EXPECT_EQ(told_when_full, 0u);
    }
}

// The servers' check against the reserve, right below and at it, also
// with a descriptor held above the limit, which the kernel's count of open
// descriptors holds and its limit does not: the check answers as the kernel
// gives, the figure it lists renewed after 100 ms.
TEST(Descriptor_room, the_reserve_check_answers_as_the_kernel_gives_at_the_reserve)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while this process has none left";
#endif
    struct Case
    {
        const char* what;
        std::size_t room;
        bool held_above;
        bool below;
    };
    const std::size_t reserve = keldo::net::descriptor_reserve;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    for (const Case& c : {Case{"one fewer than the reserve", reserve - 1, false, true},
                          Case{"the reserve", reserve, false, false},
                          Case{"the reserve, one held above the limit", reserve, true, false},
                          Case{"one fewer, one held above the limit", reserve - 1, true, true}})
    {
        SCOPED_TRACE(c.what);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const int above = c.held_above ? held_above_the_open() : -1;
        ASSERT_TRUE(!c.held_above || above >= 0);
        // Lowered once more by what a first try leaves beyond the room (the
        // descriptors that the program was given at higher numbers).
        rlimit lowered = limit;
        lowered.rlim_cur = static_cast<rlim_t>(keldo::test::open_descriptors(::getpid()) + c.room);
        for (int tries = 0; tries < 2; ++tries)
        {
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
            lowered.rlim_cur = lowered.rlim_cur + c.room - keldo::net::free_descriptors();
        }
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        const std::size_t free = keldo::net::free_descriptors();
        const bool below = keldo::net::below_descriptor_reserve();
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        if (above >= 0)
            ::close(above);
        EXPECT_EQ(free, c.room);
        EXPECT_EQ(below, c.below);
    }
}

} // namespace
