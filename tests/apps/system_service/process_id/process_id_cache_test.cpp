// getpid() answered from memory must still be the caller's own id: in every
// thread, and in children however they were made, also those that no fork
// handler of glibc sees.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace
{

pid_t kernel_id()
{
    return static_cast<pid_t>(::syscall(SYS_getpid));
}

// Runs check in a child made by make_child and tells whether it held there.
template <typename Make_child, typename Check> bool holds_in_child(Make_child make_child, Check check)
{
    const pid_t child = make_child();
    if (child == 0)
        ::_exit(check() ? 0 : 1);
    if (child < 0)
        return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Process_id_cache, is_the_kernel_id_in_every_thread)
{
    const pid_t here = kernel_id();
    EXPECT_EQ(::getpid(), here);
    EXPECT_EQ(::getpid(), here);
    pid_t in_thread = 0;
    std::thread([&in_thread] { in_thread = ::getpid(); }).join();
    EXPECT_EQ(in_thread, here);
}

TEST(Process_id_cache, children_get_their_own_id)
{
    const pid_t parent = ::getpid();
    const auto own_id = [parent] { return ::getpid() == kernel_id() && ::getpid() != parent; };
    // glibc's fork, with its fork handlers.
    EXPECT_TRUE(holds_in_child([] { return ::fork(); }, own_id));
    // The system call itself: no handler runs in the child.
    EXPECT_TRUE(holds_in_child([] { return static_cast<pid_t>(::syscall(SYS_fork)); }, own_id));
    // A grandchild, after its parent had kept its own id.
    EXPECT_TRUE(holds_in_child([] { return ::fork(); },
                               [&own_id]
                               {
                                   const pid_t child = ::getpid();
                                   return own_id() && holds_in_child([] { return ::fork(); },
                                                                     [child] { return ::getpid() == kernel_id() &&
                                                                                      ::getpid() != child; });
                               }));
    EXPECT_EQ(::getpid(), parent);
}

} // namespace
