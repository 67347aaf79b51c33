// getpid() answered from memory instead of a system call, for the service
// program only.
//
// Why: libzmq checks the process id around every wake-up of its mailboxes to
// tell whether it runs in a forked child, and glibc asks the kernel each time.
// On the control socket that is eight system calls per request, a third of
// all the service makes for one; the id itself never changes in a process.
//
// What it guarantees: getpid() returns the caller's own process id, as
// glibc's does, also in children.
// - The id lives in one page marked MADV_WIPEONFORK: the kernel hands every
//   child made by fork(), _Fork() or clone() without a shared address space
//   that page zeroed, so a child never sees its parent's id; a zero is read
//   from the kernel and kept again.
// - Where the page cannot be made or marked (a kernel without
//   MADV_WIPEONFORK), nothing is kept and every call asks the kernel.
// - The id is read before main, while the program has one thread (a
//   library that asks before that gets the kernel's answer); later writes
//   only ever store the id the kernel gave, so threads of a child that race
//   on its zero store the same value.
// Not covered: a child that shares its parent's memory (vfork, or clone with
// CLONE_VM) and calls getpid() through the dynamic linker before exec would
// get its parent's id. The service makes no such child: posix_spawn's child
// calls glibc's own internals, which do not come here.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace
{

using Cached_id = std::atomic<pid_t>;

pid_t kernel_process_id()
{
    return static_cast<pid_t>(::syscall(SYS_getpid));
}
static_assert(Cached_id::is_always_lock_free, "the cache is read from any thread without a lock");

Cached_id* make_cache()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return nullptr;
    void* memory = ::mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    if (::madvise(memory, static_cast<size_t>(page), MADV_WIPEONFORK) != 0)
    {
        ::munmap(memory, static_cast<size_t>(page));
        return nullptr;
    }
    // A zeroed page is a valid atomic holding 0 after fork as well.
    return new (memory) Cached_id(kernel_process_id());
}

Cached_id* const cache = make_cache();

} // namespace

extern "C" pid_t getpid(void) noexcept
{
    if (cache == nullptr)
        return kernel_process_id();
    pid_t id = cache->load(std::memory_order_relaxed);
    if (id == 0)
    {
        id = kernel_process_id();
        cache->store(id, std::memory_order_relaxed);
    }
    return id;
}
