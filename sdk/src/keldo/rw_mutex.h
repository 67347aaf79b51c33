// A readers/writer mutex for locks taken on every message: the POSIX lock,
// which costs one atomic operation per lock and unlock where
// boost::shared_mutex costs a mutex and a condition broadcast. Like
// boost::shared_mutex it prefers writers, so that a steady stream of readers
// never starves a life-cycle change; as with it, a thread must not take the
// shared lock again while it holds it.
#pragma once

#include <pthread.h>

#include <cerrno>
#include <system_error>

namespace keldo
{

class Rw_mutex
{
  public:
    Rw_mutex()
    {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        const int error = pthread_rwlock_init(&lock_, &attributes);
        pthread_rwlockattr_destroy(&attributes);
        if (error != 0)
            throw std::system_error(error, std::system_category());
    }
    ~Rw_mutex() { pthread_rwlock_destroy(&lock_); }
    Rw_mutex(const Rw_mutex&) = delete;
    Rw_mutex& operator=(const Rw_mutex&) = delete;

    void lock() { check(pthread_rwlock_wrlock(&lock_)); }
    bool try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }
    void unlock() { pthread_rwlock_unlock(&lock_); }

    void lock_shared()
    {
        int error;
        // The reader count is bounded; at the bound the lock asks to try again.
        while ((error = pthread_rwlock_rdlock(&lock_)) == EAGAIN)
        {
        }
        check(error);
    }
    bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

  private:
    static void check(int error)
    {
        if (error != 0)
            throw std::system_error(error, std::system_category());
    }

    pthread_rwlock_t lock_;
};

} // namespace keldo
