// The credentials file as other tools read it (jq): the empty-store form,
// protected passwords, old clear files, refused entries, owner-only mode and
// a failed write that leaves the old file whole.
#include "keldo/auth/credentials_file.h"
#include "keldo/ext/openssl/crypto/secret_protector.h"

#include "support/command_output.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using auth::Credentials_manager;
using ext::openssl::crypto::Secret_protection_failure;
using ext::openssl::crypto::Secret_protector;

class Credentials_file : public ::testing::Test
{
  protected:
    std::vector<std::string> jq(const std::string& filter) const
    {
        return command_output_lines("jq -r '" + filter + "' '" + file.string() + "' 2>&1");
    }
    std::vector<auth::Unreadable_credentials_entry> read(Credentials_manager& store) const
    {
        return auth::read_credentials_file(file, store, protector);
    }

    Temporary_folder folder;
    fs::path file = folder.path() / "credentials.json";
    Secret_protector protector{folder.path() / "protection" / "secret.key"};
};

TEST_F(Credentials_file, an_empty_store_is_an_empty_text_and_reads_back_as_nothing)
{
    Credentials_manager store;
    auth::write_credentials_file(store, file, protector);
    EXPECT_EQ(jq(".credentials"), std::vector<std::string>{""});
    Credentials_manager read_back;
    EXPECT_TRUE(read(read_back).empty());
    EXPECT_TRUE(read_back.records().empty());

    for (const std::string text : {R"({})", R"({"credentials": []})", R"({"other": 1})"})
    {
        write_text(file, text);
        EXPECT_NO_THROW(read(read_back)) << text;
        EXPECT_TRUE(read_back.records().empty()) << text;
    }
}

TEST_F(Credentials_file, writes_lower_case_uuids_in_order_and_no_clear_password)
{
    write_text(file, R"({"credentials": [
        {"uuid": "F0000000-0000-4000-8000-000000000001", "url": "http://cam:80/x", "username": "u",
         "password": "cl\"ear"},
        {"uuid": "10000000-0000-4000-8000-000000000002", "url": "", "username": "v", "password": "p2"},
        {"uuid": "20000000-0000-4000-8000-000000000003", "username": "no password"},
        {"uuid": "30000000-0000-4000-8000-000000000004", "username": "w", "password": 42}
    ]})");
    Credentials_manager store;
    ASSERT_TRUE(read(store).empty());
    ASSERT_EQ(store.records().size(), 3u);
    EXPECT_EQ(store.at(auth::parse_uuid("f0000000-0000-4000-8000-000000000001")).password, "cl\"ear");
    EXPECT_EQ(store.at(auth::parse_uuid("10000000-0000-4000-8000-000000000002")).url, std::string());
    EXPECT_EQ(store.at(auth::parse_uuid("30000000-0000-4000-8000-000000000004")).password, "42");

    auth::write_credentials_file(store, file, protector);
    EXPECT_EQ(jq(".credentials[].uuid"), (std::vector<std::string>{"10000000-0000-4000-8000-000000000002",
                                                                   "30000000-0000-4000-8000-000000000004",
                                                                   "f0000000-0000-4000-8000-000000000001"}));
    EXPECT_EQ(jq(".credentials[] | .url // \"-\""), (std::vector<std::string>{"", "-", "http://cam:80/x"}));
    EXPECT_EQ(jq("[.credentials[] | has(\"password\")] | any"), std::vector<std::string>{"false"});
    EXPECT_EQ(file_text(file).find("clear"), std::string::npos);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    Credentials_manager again;
    ASSERT_TRUE(read(again).empty());
    EXPECT_EQ(again.at(auth::parse_uuid("f0000000-0000-4000-8000-000000000001")).password, "cl\"ear");
    EXPECT_EQ(again.at(auth::parse_uuid("f0000000-0000-4000-8000-000000000001")).url,
              std::string("http://cam:80/x"));
    // The key lives apart from the file, owner-only in an owner-only folder.
    struct stat key_status
    {
    };
    ASSERT_EQ(::stat(protector.key_file().c_str(), &key_status), 0);
    EXPECT_EQ(key_status.st_mode & 0777, 0600u);
    EXPECT_EQ(key_status.st_size, 32);
    ASSERT_EQ(::stat(protector.key_file().parent_path().c_str(), &key_status), 0);
    EXPECT_EQ(key_status.st_mode & 0777, 0700u);
}

TEST_F(Credentials_file, a_tampered_or_foreign_password_skips_only_its_entry)
{
    Credentials_manager store;
    store.insert(auth::parse_uuid("10000000-0000-4000-8000-000000000001"), {std::nullopt, "a", "pa"});
    store.insert(auth::parse_uuid("20000000-0000-4000-8000-000000000002"), {std::nullopt, "b", "pb"});
    auth::write_credentials_file(store, file, protector);
    const std::string sealed = jq(".credentials[0].protected_password").at(0);
    std::string tampered = sealed;
    tampered[2] = tampered[2] == 'A' ? 'B' : 'A';
    const std::string second = jq(".credentials[1] | tojson").at(0);
    write_text(file, R"({"credentials": [{"uuid": "10000000-0000-4000-8000-000000000001", "username": "a",
        "protected_password": ")" +
                         tampered + "\"}, " + second + "]}");

    Credentials_manager read_back;
    const auto unreadable = read(read_back);
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].uuid, "10000000-0000-4000-8000-000000000001");
    ASSERT_EQ(read_back.records().size(), 1u);
    EXPECT_EQ(read_back.records().begin()->second.password, "pb");

    // Another user's key opens nothing.
    Secret_protector other(folder.path() / "other" / "secret.key");
    EXPECT_THROW(other.unprotect(sealed), Secret_protection_failure);
    EXPECT_EQ(protector.unprotect(sealed), "pa");
}

TEST_F(Credentials_file, reading_stops_at_a_bad_uuid_or_a_duplicate_keeping_what_came_before)
{
    const struct
    {
        const char* second_uuid;
        bool duplicate;
    } cases[] = {{"not-a-uuid", false}, {"10000000-0000-4000-8000-000000000001", true}};
    for (const auto& c : cases)
    {
        write_text(file, std::string(R"({"credentials": [
            {"uuid": "10000000-0000-4000-8000-000000000001", "username": "a", "password": "1"},
            {"uuid": ")") + c.second_uuid +
                             R"(", "username": "b", "password": "2"},
            {"uuid": "30000000-0000-4000-8000-000000000003", "username": "c", "password": "3"}]})");
        Credentials_manager store;
        if (c.duplicate)
            EXPECT_THROW(read(store), cntr::Map_insertion_failure);
        else
        {
            try
            {
                read(store);
                ADD_FAILURE();
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ(e.what(), "invalid uuid string");
            }
        }
        ASSERT_EQ(store.records().size(), 1u);
        EXPECT_EQ(store.records().begin()->second.username, "a");
    }
    write_text(file, "{ not json");
    Credentials_manager store;
    EXPECT_THROW(read(store), boost::property_tree::json_parser_error);
}

TEST_F(Credentials_file, a_file_nested_deeper_than_the_bound_is_refused_before_it_is_parsed)
{
    write_text(file, R"({"credentials": [)" + std::string(100000, '['));
    Credentials_manager store;
    EXPECT_THROW(read(store), boost::property_tree::json_parser_error);
    EXPECT_TRUE(store.records().empty());
}

TEST_F(Credentials_file, a_failed_write_leaves_the_old_file_whole)
{
    Credentials_manager store;
    store.add({std::nullopt, "a", "1"});
    auth::write_credentials_file(store, file, protector);
    const std::string before = file_text(file);

    // The password cannot be protected (the key's place is a folder): nothing is written.
    Secret_protector broken(folder.path() / "broken");
    fs::create_directories(folder.path() / "broken");
    store.add({std::nullopt, "b", "2"});
    EXPECT_THROW(auth::write_credentials_file(store, file, broken), Secret_protection_failure);
    EXPECT_EQ(file_text(file), before);

    // The file's place is a folder: the write is refused with the file's name.
    const fs::path folder_target = folder.path() / "taken";
    fs::create_directories(folder_target / "inside");
    try
    {
        auth::write_credentials_file(store, folder_target, protector);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_NE(std::string(e.what()).find(folder_target.string()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_directory(folder_target / "inside"));
}

} // namespace
} // namespace keldo::test
