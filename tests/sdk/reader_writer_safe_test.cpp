#include "keldo/reader_writer_safe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace
{

TEST(Reader_writer_safe, a_writer_waits_for_a_live_reader)
{
    keldo::Reader_writer_safe<int> safe(std::in_place, 1);
    std::atomic<bool> written{false};
    std::thread writer;
    {
        const auto reader = safe.read();
        writer = std::thread([&] {
            auto w = safe.write();
            *w = 2;
            written = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(written.load());
        EXPECT_EQ(*reader, 1);
    }
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(*safe.read(), 2);
}

TEST(Reader_writer_safe, readers_share_the_value)
{
    keldo::Reader_writer_safe<std::string> safe(std::make_shared<std::string>("abc"));
    const auto a = safe.read();
    auto b = std::async(std::launch::async, [&] { return safe.read()->size(); });
    ASSERT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(b.get(), 3u);
    EXPECT_EQ(a.get(), "abc");
    EXPECT_THROW(keldo::Reader_writer_safe<int>(std::shared_ptr<int>()), keldo::Invalid_pointer);
}

} // namespace
