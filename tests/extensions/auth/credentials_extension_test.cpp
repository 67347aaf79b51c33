// The credentials extension in the real service: its options and printout,
// the credentials file it keeps (checked with jq and read back with the
// user's key), and its RPC methods driven by an independent Python client.
#include "keldo/auth/credentials_file.h"
#include "keldo/ext/openssl/crypto/secret_protector.h"

#include "support/command_output.h"
#include "support/file_text.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <csignal>
#include <sstream>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

class Credentials_extension : public Controlled_service_test
{
  protected:
    Credentials_extension()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_RPC_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    fs::path organisation() const { return folder_.path() / "appdata" / "Keldo Works"; }
    fs::path default_file() const { return organisation() / "keldo_system_service" / "credentials.json"; }

    // The program run to its end with the arguments (which end it: a
    // printout or a refused option), on a port of its own.
    std::pair<int, std::string> run(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all{
            "--log-to-stdout",  "Info",
            "--v2-discovery",   "off",
            "--v2-ser-net-url", "tcp://127.0.0.1:" + std::to_string(free_loopback_port_pair())};
        all.insert(all.end(), arguments.begin(), arguments.end());
        Service_process program(built_program("keldo_system_service"), all, folder_.path(),
                                {{"APPDATA", (folder_.path() / "appdata").string()}});
        const int code = program.wait_for_exit();
        return {code, program.output()};
    }

    std::vector<std::string> jq(const std::string& filter, const fs::path& file) const
    {
        return command_output_lines("jq -r '" + filter + "' '" + file.string() + "' 2>&1");
    }

    // What the file holds, opened with the user's key.
    auth::Credentials_manager file_store(const fs::path& file) const
    {
        auth::Credentials_manager store;
        const ext::openssl::crypto::Secret_protector protector(organisation() / "protection" / "secret.key");
        EXPECT_TRUE(auth::read_credentials_file(file, store, protector).empty());
        return store;
    }

    // One parsed answer line of the client.
    static boost::property_tree::ptree answer(const std::string& line)
    {
        boost::property_tree::ptree tree;
        std::istringstream in(line);
        boost::property_tree::read_json(in, tree);
        return tree;
    }
    static std::vector<std::string> texts(const boost::property_tree::ptree& tree, const std::string& path)
    {
        std::vector<std::string> result;
        if (const auto child = tree.get_child_optional(boost::property_tree::ptree::path_type(path, '/')))
            for (const auto& entry : *child)
                result.push_back(entry.second.data());
        return result;
    }
};

TEST_F(Credentials_extension, add_credentials_prints_the_masked_store_and_persists_it)
{
    const auto [code, output] =
        run({"--add-credentials", "http://cam:80:u:secret1", "admin:secret2", "--print-credentials"});
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(contains(output, "Credentials (2):\n\n  UUID: ")) << output;
    EXPECT_TRUE(contains(output, "\n  URL: http://cam:80\n  Username: u\n  Password: ********\n")) << output;
    EXPECT_TRUE(contains(output, "\n  Username: admin\n  Password: ********\n")) << output;
    EXPECT_FALSE(contains(output, "secret")) << output;

    ASSERT_TRUE(fs::is_regular_file(default_file()));
    EXPECT_EQ(fs::status(default_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(jq("[.credentials[].username] | sort | join(\",\")", default_file()),
              std::vector<std::string>{"admin,u"});
    EXPECT_EQ(file_text(default_file()).find("secret"), std::string::npos);
    const auto store = file_store(default_file());
    ASSERT_EQ(store.records().size(), 2u);

    // The next run reads the file back and adds nothing by itself.
    const auto [again, listing] = run({"--print-credentials"});
    EXPECT_EQ(again, 0) << listing;
    EXPECT_TRUE(contains(listing, "Credentials (2):")) << listing;
}

TEST_F(Credentials_extension, options_that_change_where_or_whether_the_store_is_kept)
{
    const struct
    {
        std::vector<std::string> arguments;
        std::string log_line;
        int code;
    } cases[] = {
        {{"--persist-credentials", "off", "--add-credentials", "u:p", "--print-credentials"}, "", 0},
        {{"--credentials-file", "folder", "--add-credentials", "u:p", "--print-credentials"},
         "Credentials Manager: Credentials JSON file 'folder' is not a regular file.",
         0},
        {{"--add-credentials", "alone"}, "Invalid credentials manager record string: 'alone'.", 1},
    };
    fs::create_directories(folder_.path() / "folder");
    for (const auto& c : cases)
    {
        const auto [code, output] = run(c.arguments);
        EXPECT_EQ(code, c.code) << output;
        EXPECT_TRUE(contains(output, c.log_line)) << output;
        EXPECT_FALSE(fs::exists(default_file())) << output;
        EXPECT_TRUE(fs::is_empty(folder_.path() / "folder"));
    }
}

TEST_F(Credentials_extension, a_broken_file_is_loaded_up_to_the_break_and_never_overwritten)
{
    const fs::path file = folder_.path() / "credentials.json";
    const std::string broken = R"({"credentials": [
        {"uuid": "10000000-0000-4000-8000-000000000001", "username": "kept", "password": "clear"},
        {"uuid": "bad", "username": "b", "password": "2"}]})";
    write_text(file, broken);
    const auto [code, output] =
        run({"--credentials-file", file.string(), "--add-credentials", "new:p", "--print-credentials"});
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(contains(output, "Error reading credentials from JSON file '" + file.string() +
                                     "': invalid uuid string"))
        << output;
    EXPECT_TRUE(contains(output, "Credentials (2):")) << output;
    EXPECT_TRUE(contains(output, "Username: kept")) << output;
    EXPECT_EQ(file_text(file), broken);
}

// Entries that this user's key cannot open (another user's, another key
// file's) are kept as stored and written back with the next change; a
// temporary file that a killed write left beside the file goes.
TEST_F(Credentials_extension, entries_of_another_key_are_kept_and_leftovers_removed)
{
    const fs::path file = folder_.path() / "credentials.json";
    const ext::openssl::crypto::Secret_protector key_a(folder_.path() / "other" / "secret.key");
    auth::Credentials_manager written;
    for (const char* name : {"a1", "a2", "a3"})
        written.add({std::string("http://") + name, name, std::string("pw-") + name});
    auth::write_credentials_file(written, file, key_a);
    const fs::path leftover = folder_.path() / ".credentials.json.Ab12Cd";
    write_text(leftover, "{\"credentials\": [");

    const auto [code, output] =
        run({"--credentials-file", file.string(), "--add-credentials", "b1:pw-b1", "--print-credentials"});
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(contains(output, "Credentials Manager: 3 credentials of JSON file '" + file.string() +
                                     "' cannot be opened with this user's key; they are kept as stored."))
        << output;
    EXPECT_TRUE(contains(output, "Credentials (1):")) << output;
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(jq(".credentials | length", file), std::vector<std::string>{"4"});
    EXPECT_EQ(jq("[.credentials[].username] | sort | join(\",\")", file),
              std::vector<std::string>{"a1,a2,a3,b1"});

    // Key A reads its three again; the new one is B's.
    auth::Credentials_manager read_back;
    const auto unreadable = auth::read_credentials_file(file, read_back, key_a);
    EXPECT_EQ(unreadable.size(), 1u);
    ASSERT_EQ(read_back.records().size(), 3u);
    for (const auto& [uuid, record] : written.records())
    {
        EXPECT_EQ(read_back.at(uuid).username, record.username);
        EXPECT_EQ(read_back.at(uuid).password, record.password);
        EXPECT_EQ(read_back.at(uuid).url, record.url);
    }
}

// The old record's identifier comes back in lower case, once (the new
// record's own is random: it may begin as the old one does).
TEST_F(Credentials_extension, an_old_clear_file_is_rewritten_protected_at_the_next_change)
{
    const fs::path file = folder_.path() / "credentials.json";
    write_text(file, R"({"credentials": [
        {"uuid": "A0000000-0000-4000-8000-000000000001", "url": "http://old", "username": "o", "password": "clear"}]})");
    const auto [code, output] =
        run({"--credentials-file", file.string(), "--add-credentials", "new:p", "--print-credentials"});
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(jq("[.credentials[].uuid] | map(select(ascii_downcase == "
                 "\"a0000000-0000-4000-8000-000000000001\")) | .[]",
                 file),
              std::vector<std::string>{"a0000000-0000-4000-8000-000000000001"});
    EXPECT_EQ(jq("[.credentials[] | has(\"password\")] | any", file), std::vector<std::string>{"false"});
    const auto store = file_store(file);
    EXPECT_EQ(store.at(auth::parse_uuid("a0000000-0000-4000-8000-000000000001")).password, "clear");
}

TEST_F(Credentials_extension, rpc_methods_manage_the_store_and_keep_the_file_in_step)
{
    const fs::path file = folder_.path() / "credentials.json";
    auto service = start({"--credentials-file", file.string()});
    EXPECT_FALSE(fs::exists(file));
    const auto lines = client({
        R"({"recipient": "keldo::xtn::auth::Credentials_manager", "method": "get_capabilities"})",
        R"({"method": "list_credentials"})",
        R"({"method": "add_credentials", "properties": {"username": ["u1"]}})",
        R"({"method": "add_credentials", "properties": {"url": ["http://cam:80"], "username": ["u1"], "password": ["p1"]}})",
        R"({"method": "add_credentials", "properties": {"username": ["u2"], "password": ["p2"]}})",
        R"({"method": "add_credentials", "properties": {"username": ["u3"], "password": ["p3"]}})",
        R"({"method": "list_credentials"})",
        R"({"method": "get_credentials"})",
        R"({"method": "update_credentials", "properties": {"username": ["x"], "password": ["y"]}})",
        R"({"method": "delete_credentials"})",
        R"({"method": "no_such_method"})",
    });
    ASSERT_EQ(lines.size(), 11u);
    const auto capabilities = answer(lines[0]);
    EXPECT_EQ(texts(capabilities, "properties"),
              (std::vector<std::string>{"url", "uuid", "username", "password"}));
    auto methods = texts(capabilities, "methods");
    std::sort(methods.begin(), methods.end());
    EXPECT_EQ(methods,
              (std::vector<std::string>{"add_credentials", "delete_credentials", "get_capabilities",
                                        "get_credentials", "list_credentials", "update_credentials"}))
        << lines[0];
    EXPECT_TRUE(texts(answer(lines[1]), "values/uuid").empty()) << lines[1];
    EXPECT_TRUE(contains(lines[2], "Username or password missing.")) << lines[2];

    const auto added = answer(lines[3]);
    const std::string with_url = texts(added, "values/uuid").at(0);
    EXPECT_EQ(texts(added, "values/url"), std::vector<std::string>{"http://cam:80"});
    EXPECT_EQ(texts(added, "values/password"), std::vector<std::string>{"********"}) << lines[3];
    EXPECT_TRUE(texts(answer(lines[4]), "values/url").empty()) << lines[4];
    EXPECT_EQ(texts(answer(lines[6]), "values/uuid").size(), 3u) << lines[6];
    EXPECT_TRUE(contains(lines[7], "UUID missing.")) << lines[7];
    EXPECT_TRUE(contains(lines[8], "UUID, username or password missing.")) << lines[8];
    EXPECT_TRUE(contains(lines[9], "UUID's missing.")) << lines[9];
    EXPECT_TRUE(contains(lines[10], "Unhandled RPC method.")) << lines[10];
    EXPECT_EQ(file_store(file).records().size(), 3u);

    const auto all = texts(answer(lines[6]), "values/uuid");
    const auto quoted = [](const std::vector<std::string>& uuids)
    {
        std::string list;
        for (const auto& uuid : uuids)
            list += (list.empty() ? "\"" : ", \"") + uuid + "\"";
        return "[" + list + "]";
    };
    const auto more = client({
        R"({"recipient": "keldo::xtn::auth::Credentials_manager", "method": "get_credentials", "properties": {"uuid": )" +
            quoted(all) + "}}",
        R"({"method": "get_credentials", "properties": {"uuid": [")" + with_url + R"("]}})",
        R"({"method": "update_credentials", "properties": {"uuid": [")" + with_url +
            R"("], "username": ["edited"], "password": ["********"]}})",
        R"({"method": "get_credentials", "properties": {"uuid": ["00000000-0000-4000-8000-000000000000"]}})",
    });
    ASSERT_EQ(more.size(), 4u);
    EXPECT_TRUE(contains(more[0], "Specify a single UUID.")) << more[0];
    const auto fetched = answer(more[1]);
    EXPECT_EQ(texts(fetched, "values/username"), std::vector<std::string>{"u1"});
    EXPECT_EQ(texts(fetched, "values/url"), std::vector<std::string>{"http://cam:80"});
    EXPECT_EQ(texts(fetched, "values/password"), std::vector<std::string>{"********"}) << more[1];
    EXPECT_FALSE(contains(more[1], "p1"));
    EXPECT_TRUE(texts(answer(more[2]), "errors").empty()) << more[2];
    EXPECT_FALSE(texts(answer(more[3]), "errors").empty()) << more[3];

    // The update without "url" dropped the URL and kept the password the mask stood for.
    auto store = file_store(file);
    const auto& updated = store.at(auth::parse_uuid(with_url));
    EXPECT_EQ(updated.username, "edited");
    EXPECT_EQ(updated.password, "p1");
    EXPECT_EQ(updated.url, std::nullopt);

    const auto deleted = client(
        {R"({"recipient": "keldo::xtn::auth::Credentials_manager", "method": "delete_credentials", "properties": {"uuid": )" +
             quoted(all) + "}}",
         R"({"method": "list_credentials"})"});
    EXPECT_TRUE(texts(answer(deleted[0]), "errors").empty()) << deleted[0];
    EXPECT_TRUE(texts(answer(deleted[1]), "values/uuid").empty()) << deleted[1];
    EXPECT_EQ(jq(".credentials", file), std::vector<std::string>{""});

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test
