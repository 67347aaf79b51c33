/*
 * Checks keldo::Rw_mutex as a shared and exclusive lock: try-lock results on one thread show who
 * excludes whom, then a second thread blocks as a writer behind a held share and turns new readers
 * away.
 */
#include "keldo/rw_mutex.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace
{

TEST(Rw_mutex, ReadersShareAndAWriterExcludesEveryone)
{
    keldo::Rw_mutex mutex;
    mutex.lock_shared();
    EXPECT_TRUE(mutex.try_lock_shared());
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock_shared();
    mutex.unlock_shared();

    mutex.lock();
    EXPECT_FALSE(mutex.try_lock_shared());
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

// A steady stream of readers must not starve a life-cycle change.
TEST(Rw_mutex, AWaitingWriterHoldsOffNewReaders)
{
    keldo::Rw_mutex mutex;
    std::shared_lock<keldo::Rw_mutex> reader(mutex);
    std::atomic<bool> written{false};
    std::thread writer(
        [&]
        {
            const std::lock_guard<keldo::Rw_mutex> lock(mutex);
            written = true;
        });
    // Once the writer waits, a new reader is refused.
    EXPECT_TRUE(keldo::test::wait_until(
        [&]
        {
            if (!mutex.try_lock_shared())
                return true;
            // A granted share means the writer is not waiting yet, so it is given back before the
            // next poll; a share kept here would block the writer forever and hang the join.
            mutex.unlock_shared();
            return false;
        }));
    EXPECT_FALSE(written.load());
    reader.unlock();
    writer.join();
    EXPECT_TRUE(written.load());
}

} // namespace
