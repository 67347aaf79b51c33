// The credentials store: record strings, random UUIDs, the ordered map and
// its lookup by URL, and the change events of writer accesses on the subject.
#include "keldo/auth/credentials_manager.h"
#include "keldo/res/credentials_manager_subject.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

using auth::Credentials_manager;
using auth::Credentials_manager_record;
using auth::Invalid_credentials_manager_record_string;

TEST(Credentials_record_string, reads_url_user_name_and_password)
{
    const struct
    {
        std::string text;
        std::optional<std::string> url;
        std::string username;
        std::string password;
    } cases[] = {
        {"user:", std::nullopt, "user", ""},
        {"u:p", std::nullopt, "u", "p"},
        {":u:p", std::string(), "u", "p"},
        {"http://cam:80:u:p", std::string("http://cam:80"), "u", "p"},
        {"http://cam::80:u:p", std::string("http://cam:80"), "u", "p"},
        {"u::p", std::nullopt, "u", "p"},
    };
    for (const auto& c : cases)
    {
        const auto record = boost::lexical_cast<Credentials_manager_record>(c.text);
        EXPECT_EQ(record.url, c.url) << c.text;
        EXPECT_EQ(record.username, c.username) << c.text;
        EXPECT_EQ(record.password, c.password) << c.text;
    }
}

TEST(Credentials_record_string, refuses_fewer_than_two_parts_naming_the_word)
{
    for (const std::string text : {"alone", ""})
    {
        try
        {
            boost::lexical_cast<Credentials_manager_record>(text);
            ADD_FAILURE() << text;
        }
        catch (const Invalid_credentials_manager_record_string& e)
        {
            EXPECT_STREQ(e.what(),
                         ("keldo::auth: Invalid credentials manager record string: '" + text + "'.").c_str());
        }
    }
    // A valid word followed by more text is refused by the conversion itself.
    EXPECT_THROW(boost::lexical_cast<Credentials_manager_record>("u:p more"), boost::bad_lexical_cast);
}

TEST(Credentials_manager, adds_version_4_uuids_in_byte_order)
{
    Credentials_manager store;
    std::vector<auth::Credentials_uuid> added;
    for (int i = 0; i < 64; ++i)
        added.push_back(store.add({std::string("http://cam"), "u", "p"}));
    ASSERT_EQ(store.records().size(), 64u);
    for (const auto& uuid : added)
    {
        EXPECT_EQ(uuid.data[6] & 0xF0, 0x40);
        EXPECT_EQ(uuid.data[8] & 0xC0, 0x80);
        const std::string text = auth::uuid_text(uuid);
        EXPECT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(auth::parse_uuid(text), uuid);
    }
    std::vector<auth::Credentials_uuid> walked;
    for (const auto& entry : store.records())
        walked.push_back(entry.first);
    EXPECT_TRUE(
        std::is_sorted(walked.begin(), walked.end(),
                       [](const auto& a, const auto& b)
                       { return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()); }));
}

TEST(Credentials_manager, insert_at_and_remove)
{
    Credentials_manager store;
    const auto uuid = auth::parse_uuid("{0A1B2C3D-0000-4000-8000-00000000000F}");
    EXPECT_EQ(auth::uuid_text(uuid), "0a1b2c3d-0000-4000-8000-00000000000f");
    store.insert(uuid, {std::nullopt, "u", "p"});
    EXPECT_THROW(store.insert(uuid, {std::nullopt, "v", "q"}), cntr::Map_insertion_failure);
    EXPECT_EQ(store.at(uuid).username, "u");
    store.at(uuid).password = "changed";
    EXPECT_EQ(store.at(uuid).password, "changed");
    const auto unknown = auth::parse_uuid("ffffffffffff4fff8fffffffffffffff");
    try
    {
        store.at(unknown);
        ADD_FAILURE();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    EXPECT_FALSE(store.remove(unknown));
    EXPECT_TRUE(store.remove(uuid));
    EXPECT_TRUE(store.records().empty());
    for (const std::string bad : {"", "not-a-uuid", "0a1b2c3d-0000-4000-8000-00000000000"})
        EXPECT_THROW(auth::parse_uuid(bad), std::runtime_error) << bad;
}

TEST(Credentials_manager, matching_gives_records_without_url_and_accepted_ones_in_uuid_order)
{
    Credentials_manager store;
    store.insert(auth::parse_uuid("30000000-0000-4000-8000-000000000000"),
                 {std::string("http://a"), "a", "1"});
    store.insert(auth::parse_uuid("10000000-0000-4000-8000-000000000000"), {std::nullopt, "any", "2"});
    store.insert(auth::parse_uuid("20000000-0000-4000-8000-000000000000"),
                 {std::string("http://b"), "b", "3"});
    store.insert(auth::parse_uuid("f0000000-0000-4000-8000-000000000000"),
                 {std::string("http://a"), "a2", "4"});
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(store.credentials_matching([](const std::string&) { return false; }), (Pairs{{"any", "2"}}));
    EXPECT_EQ(store.credentials_matching([](const std::string& url) { return url == "http://a"; }),
              (Pairs{{"any", "2"}, {"a", "1"}, {"a2", "4"}}));
}

TEST(Credentials_manager_subject, every_writer_access_notifies_after_the_lock_is_free)
{
    res::Credentials_manager_subject subject;
    std::vector<res::Credentials_manager_change_event> events;
    subject.signal().connect(res::Data_origin::Extension,
                             [&](const res::Credentials_manager_change_event& event)
                             {
                                 // Observers may read: the writer's lock is released.
                                 EXPECT_LE(subject.read()->records().size(), 1u);
                                 events.push_back(event);
                             });
    {
        auto access = subject.write(res::Credentials_manager_change_event::Added);
        access->add({std::nullopt, "u", "p"});
    }
    {
        auto unchanged = subject.write(res::Credentials_manager_change_event::Updated);
    }
    try
    {
        auto failing = subject.write(res::Credentials_manager_change_event::Deleted);
        failing->at(auth::parse_uuid("ffffffff-ffff-4fff-8fff-ffffffffffff"));
    }
    catch (const std::out_of_range&)
    {
    }
    EXPECT_EQ(events, (std::vector<res::Credentials_manager_change_event>{
                          res::Credentials_manager_change_event::Added,
                          res::Credentials_manager_change_event::Updated,
                          res::Credentials_manager_change_event::Deleted}));
}

} // namespace
} // namespace keldo::test
