// The presentation layer's gateway against the real keldo_system_service,
// running the example recording pipeline, once in the clear and once with
// CURVE: its catalogs become the messages from which the endpoint manager
// makes adapters.

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/prs/catalog_manager.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/gateway_node.h"
#include "keldo/lyr/prs/pipe_manager.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/captured_log.h"
#include "support/component/prs_messages.h"
#include "support/service/controlled_service.h"
#include "support/service/curve_service.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;
namespace prs = keldo::lyr::prs;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::test::wait_until;

// The layer's parts that a system's catalogs pass through, on one router.
struct Catalog_path
{
    // Holding the context here keeps it alive while the parts are torn down, so that its use count
    // can still be read after they are gone.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool =
        keldo::ext::bst::asio::Io_service_context::instance();
    // The baseline counts this struct's own reference and whatever was there before. It must stay
    // declared after pool and before the router and the parts, since members are initialised in
    // order of declaration and references taken by the parts would otherwise be counted in.
    long pool_users = pool.use_count();
    std::shared_ptr<prs::msg::Message_router> router = std::make_shared<prs::msg::Message_router>();
    // Built from *router, so it has to be declared after router. Log messages are collected along
    // with the catalogs because the tests read the gateway's complaints from there.
    keldo::test::Prs_messages messages{*router,
                                       {prs::msg::types::control, prs::msg::types::output_catalog_entry,
                                        prs::msg::types::system_catalog, prs::msg::types::log}};
    std::shared_ptr<prs::Gateway_node> gateway = std::make_shared<prs::Gateway_node>();
    std::shared_ptr<prs::Catalog_manager> catalogs = std::make_shared<prs::Catalog_manager>();
    std::shared_ptr<prs::Endpoint_manager> endpoints =
        std::make_shared<prs::Endpoint_manager>(std::make_shared<prs::Pipe_manager>());

    // Folder, identifier and timeout are set here, before a test calls create_client(). The reply
    // timeout of 3 s is well below the 8 s and 15 s that the tests wait, so an unanswered request
    // can be told in the log before the test gives up.
    Catalog_path(const fs::path& machines, const std::string& machine)
    {
        gateway->attach(router);
        catalogs->attach(router);
        endpoints->attach(router);
        gateway->set_machines_folder(machines);
        gateway->set_machine_identifier(machine);
        gateway->set_reply_timeout(std::chrono::milliseconds(3000));
    }
    // Tears down in steps: close the gateway, drop the strong references, then wait until nobody
    // else holds the parts. Work still under way on another thread may keep a part alive a little
    // longer than this struct does.
    ~Catalog_path()
    {
        gateway->close();
        // The weak references must be made before the resets; made afterwards they would be empty,
        // count as expired and end the wait at once.
        const std::vector<std::weak_ptr<const void>> held{gateway, catalogs, endpoints, router};
        gateway.reset();
        catalogs.reset();
        endpoints.reset();
        router.reset();
        // One deadline serves all the waits together: if the gateway takes 9 s to go, 1 s is left
        // for the rest. When it passes, the destructor simply goes on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (const auto& part : held)
            while (!part.expired() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Compared with > and not with !=, so a count that falls below the baseline also ends the
        // wait.
        while (pool.use_count() > pool_users && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Only hands the command to the router. The results come back as messages, so callers wait for
    // them.
    void start()
    {
        router->dispatch(prs::msg::make_message(prs::msg::types::command, prs::msg::commands::start), 0);
    }
    // The entries of the last output-catalog reply, or -1 before one.
    int replied_entries() const
    {
        // The -1 keeps "no reply yet" apart from a reply with an empty catalog, which gives 0;
        // fetch_catalogs() treats the two differently.
        int entries = -1;
        for (const auto& message : messages.of_type(prs::msg::types::control))
        {
            const auto read = prs::msg::payload<prs::msg::Control_message>(*message)->read();
            // Other control messages are skipped, and a later catalog reply overwrites an earlier
            // one: replies with 0 and then 3 entries give 3.
            if (read->response().type() == v1::GET_OUTPUT_CATALOG)
                entries = read->response()
                              .GetExtension(v1::GetOutputCatalogResponseMessage::GetOutputCatalogResponse)
                              .catalog()
                              .entries_size();
        }
        return entries;
    }
    // Joins the log contents into one string, one message to a line, for searching and as the text
    // of failed expectations.
    std::string logs() const
    {
        std::string text;
        for (const auto& message : messages.of_type(prs::msg::types::log))
            text += prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*message)->content + "\n";
        return text;
    }
};

class Gateway_service : public ::testing::Test
{
  protected:
    std::unique_ptr<keldo::test::Service_process> start_service(std::vector<std::string> arguments)
    {
        // Succeeds as well when the folder is already there, as in the second pass of the loop
        // over plain and CURVE.
        fs::create_directories(folder_.path() / "recordings");
        arguments.insert(arguments.end(),
                         {"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR, "--v2-pipeline",
                          (keldo::test::built_program("pipelines") / "recording.kdp").string()});
        return service_.start(arguments);
    }
    fs::path machines() const
    {
        return folder_.path() / "appdata" / "Keldo Works" / "keldo_system_service" / "user_data" / "machines";
    }
    // The folder name of the service's installed key pair: its hardware id.
    std::string installed_machine() const
    {
        // Returns the first entry met, and the order of a directory iteration is unspecified, so
        // the result is only definite with a single machine folder. An empty folder gives an empty
        // string; a missing one makes the iterator throw.
        for (const auto& entry : fs::directory_iterator(machines()))
            return entry.path().filename().string();
        return std::string();
    }

    // Asks until the running pipeline's outputs are in the catalog.
    static void fetch_catalogs(Catalog_path& path)
    {
        // Each round clears the messages first, so an old reply cannot end it and the counts taken
        // afterwards cover the last round only. A reply with 0 entries fails the second condition
        // and leads to another request.
        EXPECT_TRUE(wait_until(
            [&]
            {
                path.messages.clear();
                path.start();
                return wait_until([&] { return path.replied_entries() >= 0; }, std::chrono::seconds(8)) &&
                       path.replied_entries() > 0;
            },
            std::chrono::seconds(40)))
            << path.logs();
    }

    // Declared before service_, which is constructed from its path; the folder is therefore also
    // destroyed after the service.
    keldo::test::Temporary_folder folder_;
    keldo::test::Controlled_service service_{folder_.path()};
};

TEST_F(Gateway_service, the_catalogs_of_the_service_become_entries_and_adapters_in_the_clear_and_with_curve)
{
    for (const bool curve : {false, true})
    {
        SCOPED_TRACE(curve ? "curve" : "plain");
        // The keys go in before the service starts, and only in the second pass, so the first runs
        // on a folder where none were installed.
        if (curve)
            keldo::test::install_service_curve(folder_.path());
        auto service = start_service(curve ? std::vector<std::string>{"--v2-ser-net-curve", "on"}
                                           : std::vector<std::string>{});
        Catalog_path path(machines(), curve ? installed_machine() : "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
        std::string printed;
        {
            // The capture covers create_client() alone, and the text is taken before the block
            // ends the capture.
            keldo::test::Captured_log out;
            path.gateway->create_client(service_.control());
            printed = out.take("");
        }
        ASSERT_TRUE(path.gateway->has_client()) << path.logs();
        // Checks both directions: the text must be there with CURVE and missing without it. The
        // doubled backslash makes the search end in a backslash and the letter n, not in a line
        // break.
        EXPECT_EQ(printed.find(" curve_client : on\\n") != std::string::npos, curve) << printed;
        if (!curve)
        {
            EXPECT_TRUE(wait_until(
                [&]
                { return path.logs().find("neither encrypted nor authenticated") != std::string::npos; }));
        }
        fetch_catalogs(path);
        // The expected number comes from the reply itself: 4 entries in the catalog call for 4
        // entry messages. Should no reply have come, -1 turns into a huge unsigned number and the
        // wait below fails.
        const int entries = path.replied_entries();
        EXPECT_TRUE(wait_until(
            [&] {
                return path.messages.count(prs::msg::types::output_catalog_entry) ==
                       static_cast<std::size_t>(entries);
            }));
        // First waits for the message to arrive, then checks that there was just one since the
        // last clear().
        EXPECT_TRUE(path.messages.wait_for(prs::msg::types::system_catalog, 1));
        EXPECT_EQ(path.messages.count(prs::msg::types::system_catalog), 1u);
        EXPECT_TRUE(wait_until([&] { return !path.endpoints->adapters().empty(); })) << path.logs();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0);
    }
}

TEST_F(Gateway_service, without_the_public_key_file_the_link_is_told_in_the_clear_and_gets_no_answer)
{
    keldo::test::install_service_curve(folder_.path());
    auto service = start_service({"--v2-ser-net-curve", "on"});
    const std::string machine = installed_machine();
    // The service has read its keys; without the public key file the
    // gateway links in the clear, and the service answers nobody there.
    fs::remove(machines() / machine / "keys" / "curve.pub");
    // Created after the key file is gone, so the gateway cannot have read it earlier.
    Catalog_path path(machines(), machine);
    path.gateway->create_client(service_.control());
    path.start();
    EXPECT_TRUE(wait_until(
        [&] { return path.logs().find("neither encrypted nor authenticated") != std::string::npos; }));
    // Either text will do: the request may go out and run into the timeout, or fail to be sent at
    // all.
    EXPECT_TRUE(wait_until(
        [&]
        {
            return path.logs().find("No answer") != std::string::npos ||
                   path.logs().find("could not be sent") != std::string::npos;
        },
        std::chrono::seconds(15)))
        << path.logs();
    // Checked after the failure was logged, when the request has already ended, so a missing reply
    // is not merely a late one.
    EXPECT_EQ(path.messages.count(prs::msg::types::control), 0u);
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
}

// With CURVE the gateway's socket is watched: each monitor event is one
// numbered line in the log, from the first on.
TEST_F(Gateway_service, with_curve_each_socket_monitor_event_is_a_numbered_line)
{
    keldo::test::install_service_curve(folder_.path());
    auto service = start_service({"--v2-ser-net-curve", "on"});
    Catalog_path path(machines(), installed_machine());
    std::string printed;
    {
        // The capture starts before the client exists; otherwise the first event could be printed
        // unseen.
        keldo::test::Captured_log out;
        path.gateway->create_client(service_.control());
        path.start();
        // A reply can only come over a finished handshake, so once it is here the events checked
        // below have happened.
        EXPECT_TRUE(wait_until([&] { return path.replied_entries() >= 0; }, std::chrono::seconds(15)))
            << path.logs();
        printed = out.take("Prs::gateway:  ");
    }
    // rfind with position 0 matches only at the very start, so nothing may come before event 1.
    // The rest of the event's name is left open.
    EXPECT_EQ(printed.rfind("event[1] Connect", 0), 0u) << printed;
    // The leading line break pins the match to the start of a line. Which event comes second is
    // left open, while the third must be the whole line given below.
    EXPECT_NE(printed.find("\nevent[2] "), std::string::npos) << printed;
    EXPECT_NE(printed.find("\nevent[3] Handshake_succeeded\n"), std::string::npos) << printed;
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
}

} // namespace
