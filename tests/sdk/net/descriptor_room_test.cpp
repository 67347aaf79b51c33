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
#include <cstddef>
#include <string>
#include <vector>

namespace
{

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
        int above = -1;
        if (c.held_above)
        {
            const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ASSERT_GE(opened, 0);
            above = ::fcntl(opened, F_DUPFD_CLOEXEC,
                            static_cast<int>(keldo::test::open_descriptors(::getpid())) + 500);
            ::close(opened);
            ASSERT_GE(above, 0);
        }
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

} // namespace
