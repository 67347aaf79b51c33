/*
 * Checks the data content node from outside: requests go over a service bus, and the tests compare
 * the answers, the files on disk and the update events. The fixture points APPDATA into a
 * temporary folder before it asks for the user data directory, so nothing is written to the real
 * profile. A test prepares files or options, calls make_node, then talks to the node through set
 * and get, while a slot on the node's signal collects events under a mutex. The last test needs no
 * bus and calls the template function directly.
 */
#include "keldo/lyr/msg/system_v2/data_content_node.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/util/app/application_info.h"

#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/service/bus_client.h"
#include "support/service/service_node_options.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{

namespace fs = std::filesystem;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::lyr::msg::system_v2::pimpl::Data_content_node;
using keldo::lyr::msg::system_v2::pimpl::User_data_path;
using keldo::test::Bus_client;
using keldo::test::file_text;
using keldo::test::write_text;

// The node on a bus of its own, with the per-user folders and the data
// content folder inside the test's folder, and the events it emits.
class Data_content_test : public ::testing::Test
{
  protected:
    // The initialisers run in the order of the member declarations, so the variable is already
    // changed when the body asks Application_info for the folder.
    Data_content_test()
        : appdata_("APPDATA", (folder_.path() / "appdata").string()),
          bus_(std::make_shared<keldo::lyr::msg::sys::Service_bus>()), client_(bus_)
    {
        user_data_ = keldo::util::app::Application_info::instance()->user_data_directory();
        fs::create_directories(user_data_);
    }

    // Has to run before the first set or get of a test, since nothing else answers these requests.
    // Options added to template_options_ must be there by then too, because the node receives them
    // in its constructor.
    void make_node(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> command_line{"--v2-data-content", content_folder_text_};
        command_line.insert(command_line.end(), arguments.begin(), arguments.end());
        // The extra option is declared here so that a test may name a curve key file on the
        // command line. Tests that leave it out simply have no such entry in variables_.
        variables_ = keldo::test::parse_service_node_options(
            command_line, [](boost::program_options::options_description& description)
            { description.add_options()("v2-ser-net-curve", boost::program_options::value<std::string>()); });
        node_ = std::make_unique<Data_content_node>(bus_, variables_, template_options_);
        // The slot is connected after construction, so only events emitted from here on are
        // recorded. It runs in whichever thread emits the signal, hence the lock it shares with
        // events().
        connection_ = node_->event_signal().connect(
            [this](const keldo::lyr::msg::sys::Message_handle& message)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& event : message->read()->events())
                    events_.push_back(event);
            });
    }

    // The slot uses mutex_ and events_, which are declared after node_ and would be destroyed
    // before it. Disconnecting and dropping the node here, while the whole fixture still exists,
    // keeps a late event from reaching destroyed members.
    void TearDown() override
    {
        connection_.disconnect();
        node_.reset();
    }

    // Sends all items in one request, each as type, id and data. That matters for the events,
    // which are counted per request and not per item.
    v1::MessageBase set(const std::vector<std::tuple<v1::DataContentType, std::string, std::string>>& items)
    {
        auto answer = client_.request(v1::SET_DATA_CONTENT,
                                      [&](v1::RequestBase& request)
                                      {
                                          auto* body = request.MutableExtension(
                                              v1::SetDataContentRequestMessage::SetDataContentRequest);
                                          for (const auto& [type, id, data] : items)
                                          {
                                              auto* content = body->add_datacontent();
                                              content->set_type(type);
                                              content->set_id(id);
                                              content->set_data(data);
                                          }
                                      });
        EXPECT_TRUE(answer) << "SET_DATA_CONTENT not answered";
        // An unanswered request comes back as an empty message, for which errors() is empty as
        // well. A test that expects no errors then fails only through the expectation above.
        return answer.value_or(v1::MessageBase());
    }

    // Without types: a request without body.
    std::vector<v1::DataContent> get(const std::vector<v1::DataContentType>& types,
                                     const std::vector<std::string>& paths = {}, bool with_body = true)
    {
        auto answer = client_.request(v1::GET_DATA_CONTENT,
                                      [&](v1::RequestBase& request)
                                      {
                                          // Leaving before MutableExtension keeps the body absent.
                                          // Calling it would already create an empty body, and the
                                          // node answers the two differently: no body gives the
                                          // fixed files, a body without types gives nothing.
                                          if (!with_body)
                                              return;
                                          auto* body = request.MutableExtension(
                                              v1::GetDataContentRequestMessage::GetDataContentRequest);
                                          for (const auto type : types)
                                              body->add_contenttypes(type);
                                          for (const auto& path : paths)
                                              body->add_paths(path);
                                      });
        EXPECT_TRUE(answer) << "GET_DATA_CONTENT not answered";
        if (!answer)
            return {};
        const auto& body =
            answer->response().GetExtension(v1::GetDataContentResponseMessage::GetDataContentResponse);
        // Copies the entries, because body refers into the answer, which ends with this method.
        return {body.datacontent().begin(), body.datacontent().end()};
    }

    // Hands out a copy, so that a test can look through it without holding the lock.
    std::vector<v1::events::EventBase> events()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    static std::vector<std::string> errors(const v1::MessageBase& answer)
    {
        std::vector<std::string> texts;
        for (const auto& error : answer.response().errors())
            texts.push_back(error.description());
        return texts;
    }

    // Declared first because appdata_ and content_folder_text_ are built from its path, and
    // destroyed last, after everything that works inside it.
    keldo::test::Temporary_folder folder_;
    keldo::test::Environment_variable appdata_;
    fs::path user_data_;
    std::string content_folder_text_ = (folder_.path() / "content" / "system_v2").string();
    boost::program_options::options_description template_options_;
    boost::program_options::variables_map variables_;
    std::shared_ptr<keldo::lyr::msg::sys::Service_bus> bus_;
    Bus_client client_;
    std::unique_ptr<Data_content_node> node_;
    boost::signals2::scoped_connection connection_;
    std::mutex mutex_;
    std::vector<v1::events::EventBase> events_;
};

TEST_F(Data_content_test, user_data_round_trips_and_announces_each_change)
{
    make_node();
    const auto notes = (user_data_ / "notes" / "today.txt").string();
    const auto hidden = (user_data_ / ".settings").string();
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // a, zero, b, CR, LF and c make 6. The line end also shows whether a file is handled as text
    // or as bytes.
    std::string binary("a\0b\r\nc", 6);

    const auto answer = set({{v1::USER_DATA, notes, binary}, {v1::USER_DATA, hidden, "dot names are fine"}});
    EXPECT_TRUE(errors(answer).empty());
    EXPECT_EQ(file_text(notes), binary);

    const auto contents = get({v1::USER_DATA}, {notes, hidden});
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[0].id(), notes);
    EXPECT_EQ(contents[0].data(), binary);
    EXPECT_EQ(contents[0].type(), v1::USER_DATA);
    EXPECT_EQ(contents[1].data(), "dot names are fine");

    const auto seen = events();
    // Two items in one request make one event, and that event lists a type per item, so USER_DATA
    // appears twice.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type(), v1::events::DATA_CONTENT_UPDATE);
    ASSERT_EQ(seen[0].datacontentupdateevent().contenttypes_size(), 2);
    EXPECT_EQ(seen[0].datacontentupdateevent().contenttypes(0), v1::USER_DATA);
}

TEST_F(Data_content_test, a_link_inside_the_folder_is_written_through_and_kept)
{
    make_node();
    write_text(user_data_ / "real.txt", "old");
    fs::create_symlink(user_data_ / "real.txt", user_data_ / "alias.txt");

    EXPECT_TRUE(errors(set({{v1::USER_DATA, (user_data_ / "alias.txt").string(), "new"}})).empty());
    // is_symlink looks at the link itself. Putting a new file in place of alias.txt would leave
    // the text readable under that name, but fail here and leave real.txt with "old".
    EXPECT_TRUE(fs::is_symlink(user_data_ / "alias.txt"));
    EXPECT_EQ(file_text(user_data_ / "real.txt"), "new");
}

// Paths that are neither served nor replaced: outside the folder (also
// through links), the folder itself, and key or credential files.
TEST_F(Data_content_test, paths_outside_the_folder_and_key_files_are_refused)
{
    // Each file isolates one reason for refusal. "other" has an ordinary name and is refused for
    // its folder, curve.pub lies outside that folder and is refused for its name, and
    // configured.key is refused because the option passed to make_node names it. The links check
    // that the target of a path counts, not its spelling.
    const auto outside = folder_.path() / "outside";
    write_text(outside / "secret.txt", "secret");
    fs::create_directory_symlink(outside, user_data_ / "linked_folder");
    fs::create_symlink(outside / "secret.txt", user_data_ / "linked_secret.txt");
    const auto machine_keys = user_data_ / "machines" / "0123456789abcdef" / "keys";
    write_text(machine_keys / "curve.priv", "private key");
    write_text(machine_keys / "other", "in the key folder");
    write_text(user_data_ / "elsewhere" / "curve.pub", "public key");
    write_text(user_data_ / "credentials.json", "{}");
    write_text(user_data_ / "configured.key", "configured curve key");
    fs::create_symlink(machine_keys, user_data_ / "keys_alias");
    make_node({"--v2-ser-net-curve", (user_data_ / "configured.key").string()});

    struct Case
    {
        std::string path;
        std::string error;
        // Stays empty where there is no file to compare: the path through "..", the folder itself
        // and the empty path.
        fs::path file_kept;
    };
    const std::string outside_error = "the path is outside the user-data folder";
    const std::string key_error = "key and credential files cannot be replaced";
    const std::vector<Case> cases = {
        {(outside / "secret.txt").string(), outside_error, outside / "secret.txt"},
        {(user_data_ / ".." / "secret.txt").string(), outside_error, {}},
        {(user_data_ / "linked_folder" / "secret.txt").string(), outside_error, outside / "secret.txt"},
        {(user_data_ / "linked_secret.txt").string(), outside_error, outside / "secret.txt"},
        {user_data_.string(), outside_error, {}},
        {"", outside_error, {}},
        {(machine_keys / "curve.priv").string(), key_error, machine_keys / "curve.priv"},
        {(machine_keys / "other").string(), key_error, machine_keys / "other"},
        {(user_data_ / "keys_alias" / "curve.priv").string(), key_error, machine_keys / "curve.priv"},
        {(user_data_ / "elsewhere" / "curve.pub").string(), key_error,
         user_data_ / "elsewhere" / "curve.pub"},
        {(user_data_ / "credentials.json").string(), key_error, user_data_ / "credentials.json"},
        {(user_data_ / "configured.key").string(), key_error, user_data_ / "configured.key"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::string before = c.file_kept.empty() ? std::string() : file_text(c.file_kept);
        const auto refused = errors(set({{v1::USER_DATA, c.path, "replaced"}}));
        // An assertion, not an expectation, because the next line indexes the first error.
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NE(refused[0].find(c.error), std::string::npos) << refused[0];
        if (!c.file_kept.empty())
        {
            EXPECT_EQ(file_text(c.file_kept), before);
        }
        // Reading is refused without an entry for the path, so the same twelve paths are checked
        // for get as for set.
        EXPECT_TRUE(get({v1::USER_DATA}, {c.path}).empty());
    }
    // This is where the path through ".." would have ended up: one level above the user data
    // folder, inside the test's appdata.
    EXPECT_FALSE(fs::exists(folder_.path() / "appdata" / "secret.txt"));
    EXPECT_TRUE(events().empty());
}

TEST_F(Data_content_test, a_failed_write_is_reported_and_announces_nothing)
{
    make_node();
    write_text(user_data_ / "plain_file", "not a folder");
    const auto below_file = (user_data_ / "plain_file" / "note.txt").string();
    fs::create_directory(user_data_ / "a_folder");

    // Three failures of different kinds in one request: a parent that is a plain file, a target
    // that is a folder, and a type that cannot be written. Each gets its own error, in the order
    // of the items, so one failure does not end the handling of the rest.
    const auto refused = errors(set({{v1::USER_DATA, below_file, "x"},
                                     {v1::USER_DATA, (user_data_ / "a_folder").string(), "x"},
                                     {v1::PGR_CONFIG, "", "x"}}));
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_NE(refused[0].find("not written"), std::string::npos) << refused[0];
    EXPECT_NE(refused[2].find("PGR_CONFIG"), std::string::npos) << refused[2];
    EXPECT_TRUE(fs::is_directory(user_data_ / "a_folder"));
    // No temporary file stays behind.
    for (const auto& entry : fs::directory_iterator(user_data_))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    EXPECT_TRUE(events().empty());
}

TEST_F(Data_content_test, fixed_files_are_served_and_written_in_their_places)
{
    // One option without a value and one with a default and a two-line description. They cover the
    // forms in the expected template: a switch becomes "flag=true", the default 5 becomes
    // "level=5", and every description line gets its own comment sign.
    template_options_.add_options()("flag", "A switch.")(
        "level", boost::program_options::value<int>()->default_value(5), "First line.\nSecond line.");
    make_node();

    // Without a body the node returns its two fixed files. Nothing is written yet, so the
    // configuration comes as the generated template and the projection setup as empty data.
    const auto fresh = get({}, {}, false);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].type(), v1::CONFIGURATION);
    EXPECT_EQ(fresh[0].id(),
              keldo::util::app::Application_info::instance()->default_configuration_file().string());
    EXPECT_EQ(fresh[0].data(), "#flag=true\n#  A switch.\n\n#level=5\n#  First line.\n#  Second line.\n\n");
    EXPECT_EQ(fresh[1].type(), v1::PROJECTION_SETUP);
    EXPECT_EQ(fresh[1].id(), content_folder_text_ + "/projection_setup.json");
    EXPECT_EQ(fresh[1].data(), "");

    // The data content folder does not exist yet.
    EXPECT_TRUE(errors(set({{v1::PROJECTION_SETUP, "ignored", "{\"setup\": 1}"}})).empty());
    EXPECT_EQ(file_text(content_folder_text_ + "/projection_setup.json"), "{\"setup\": 1}");
    // For both fixed types the id sent has no influence on the place: "ignored" and an empty id
    // are accepted alike.
    EXPECT_TRUE(errors(set({{v1::CONFIGURATION, "", "v2-name=here\n"}})).empty());
    const auto events_seen = events();
    ASSERT_EQ(events_seen.size(), 2u);
    EXPECT_EQ(events_seen[0].datacontentupdateevent().contenttypes(0), v1::PROJECTION_SETUP);
    EXPECT_EQ(events_seen[1].datacontentupdateevent().contenttypes(0), v1::CONFIGURATION);

    // Three types are asked for and two entries come back, in the order asked. PGR_CONFIG is left
    // out without a placeholder, so an entry's index need not match that of its type.
    const auto written = get({v1::PROJECTION_SETUP, v1::PGR_CONFIG, v1::CONFIGURATION});
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].data(), "{\"setup\": 1}");
    EXPECT_EQ(written[1].data(), "v2-name=here\n");

    // User data beside another type: the paths are not looked at.
    write_text(user_data_ / "notes.txt", "notes");
    const auto mixed = get({v1::USER_DATA, v1::CONFIGURATION}, {(user_data_ / "notes.txt").string()});
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].type(), v1::CONFIGURATION);
    // A body that lists no types selects nothing, unlike the request without body at the start of
    // this test.
    EXPECT_TRUE(get({}).empty());
}

TEST(Configuration_template, defaults_lose_their_frame_and_closing_parentheses)
{
    boost::program_options::options_description options;
    options.add_options()("text", boost::program_options::value<std::string>()->default_value("f(x)"),
                          "T.")("bare", boost::program_options::value<std::string>(), "B.");
    // Boost shows a default as "arg (=f(x))" and a value without default as "arg". Removing the
    // frame and the closing parentheses leaves "f(x" for the first, and the second stays "arg".
    EXPECT_EQ(keldo::lyr::msg::system_v2::pimpl::configuration_template(options),
              "#text=f(x\n#  T.\n\n#bare=arg\n#  B.\n\n");
}

} // namespace
