// The presentation layer's gateway against a control service of our own in
// Python (Debian's python3-zmq, REP socket, optionally a CURVE server) that
// answers every request with the next of the replies the test gives it.

#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/rpc_request.h"
#include "keldo/log/client_text.h"
#include "keldo/lyr/msg/sys/curve_client_settings.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/gateway_node.h"
#include "keldo/lyr/prs/playback_manager.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/lyr/scheduler_engine_access.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/captured_log.h"
#include "support/component/pool_hold.h"
#include "support/component/probe_component.h"
#include "support/component/prs_messages.h"
#include "support/data/hex_text.h"
#include "support/data/json_tree.h"
#include "support/file_text.h"
#include "support/peers/free_port.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace prs = keldo::lyr::prs;
namespace sys = keldo::lyr::msg::sys;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::test::wait_until;
using keldo::test::Pool_hold;
using keldo::test::release_parts;

// The id that the fixture announces and that names the default machine folder. Its letters are
// lower case, so upper-casing it gives a second spelling, which the two-folders test depends on.
constexpr char machine_id[] = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

// Writes two lower-case digits per byte, high half first, which is the form bytes.fromhex takes in
// the Python script. The byte 0x1f gives 0x1f >> 4 = 1 and 0x1f & 15 = 15, so "1f".
std::string hex_of(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Reading the bytes as unsigned char keeps 0x80 and above positive. As a negative char, c >> 4
    // would index in front of the digits table.
    for (const unsigned char c : bytes)
    {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// The inverse of hex_of, for the lines the Python side prints. "1f20" becomes the two bytes 0x1f
// and 0x20, and an empty text gives no bytes.
std::string bytes_of(const std::string& hex)
{
    std::string bytes;
    // The test on i + 1 makes the loop take whole pairs, so a single digit left at the end is
    // dropped instead of being read as a byte. std::stoi throws if a pair does not start with a
    // hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A CURVE key pair made by python3-zmq: {public, secret}.
std::pair<std::string, std::string> python_key_pair(const std::filesystem::path& folder)
{
    keldo::test::Service_process make(
        "/usr/bin/python3",
        {"-c", "import zmq\np, s = zmq.curve_keypair()\nprint('keys', p.decode(), s.decode(), flush=True)"},
        folder);
    EXPECT_EQ(make.wait_for_exit(), 0);
    std::istringstream in(make.output());
    std::string word, pub, sec;
    // Skips words until the marker "keys", so other output in front of it does no harm. The two
    // keys are read as plain words, which works because the Z85 alphabet they are written in has
    // no blanks. Without the marker both strings stay empty.
    while (in >> word)
        if (word == "keys" && in >> pub >> sec)
            break;
    return {pub, sec};
}

// A REP socket that answers request i with reply i (the request itself once
// the replies are used up) and prints "request <hex>" for each.
class Fake_system
{
  public:
    // Returns once the script has printed "ready", which it does after binding, so a client
    // created afterwards finds a bound socket. A secret of "-" stands for a plain socket, because
    // the script compares against exactly that text.
    Fake_system(const std::string& url, const std::vector<std::string>& replies,
                const std::string& secret = "-")
    {
        std::vector<std::string> arguments{"-c", script, url, secret};
        // Replies travel as hex because they are serialized protobuf: a command-line argument
        // cannot hold the zero bytes that may occur in them. They follow url and secret, where the
        // script reads them as sys.argv[3:].
        for (const auto& reply : replies)
            arguments.push_back(hex_of(reply));
        process_ =
            std::make_unique<keldo::test::Service_process>("/usr/bin/python3", arguments, folder_.path());
        EXPECT_TRUE(process_->wait_for_output("ready"));
    }

    // Parses the whole output again at each call, so the list grows as requests come in, and the
    // tests poll its size. The order is the order of arrival, which makes an index into the result
    // the request's number from zero.
    std::vector<v1::MessageBase> requests() const
    {
        std::vector<v1::MessageBase> found;
        std::istringstream in(process_->output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("request ", 0) == 0)
            {
                v1::MessageBase message;
                // A partial parse does not insist on required fields, so a message that lacks some
                // is still listed with the fields it has.
                message.ParsePartialFromString(bytes_of(line.substr(8)));
                found.push_back(message);
            }
        return found;
    }

  private:
    // The request is printed and flushed before the reply goes out, so a gateway that has its
    // reply can count on the request having been written. A REP socket must alternate recv and
    // send, hence the echo when the replies are used up: without it the next recv would fail. The
    // loop has no end of its own, so the process runs until it is stopped from outside.
    static constexpr const char* script = R"(import sys, zmq
url, secret, replies = sys.argv[1], sys.argv[2], [bytes.fromhex(r) for r in sys.argv[3:]]
context = zmq.Context()
rep = context.socket(zmq.REP)
rep.setsockopt(zmq.LINGER, 0)
if secret != '-':
    rep.curve_server = True
    rep.curve_secretkey = secret.encode()
rep.bind(url)
print('ready', flush=True)
count = 0
while True:
    request = rep.recv()
    print('request', request.hex(), flush=True)
    rep.send(replies[count] if count < len(replies) else request)
    count += 1
)";

    // Declared before process_, so it exists when the constructor hands its path to the process
    // and is destroyed after the process object, members being destroyed in reverse order.
    keldo::test::Temporary_folder folder_;
    std::unique_ptr<keldo::test::Service_process> process_;
};

// Builds a serialized response to the request with the given id. GET_SYSTEM_CATALOG gets a catalog
// that is present but empty, and a different type is answered as an output catalog with one entry
// named "camera".
std::string catalog_reply(v1::MessageType type, int id)
{
    v1::MessageBase message;
    message.mutable_response()->set_responseto(id);
    message.mutable_response()->set_type(type);
    if (type == v1::GET_SYSTEM_CATALOG)
        message.mutable_response()
            ->MutableExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse)
            ->mutable_catalog();
    else
    {
        auto* catalog = message.mutable_response()
                            ->MutableExtension(v1::GetOutputCatalogResponseMessage::GetOutputCatalogResponse)
                            ->mutable_catalog();
        auto* entry = catalog->add_entries();
        entry->set_url("tcp://127.0.0.1:1");
        entry->set_direction(v1::OutputCatalogEntry::OUTGOING);
        entry->set_name("camera");
    }
    // Serialized partially so that required fields left unset here do not make it fail.
    std::string bytes;
    message.SerializePartialToString(&bytes);
    return bytes;
}

// Joins the captured log messages into one text, a "from | header | content" line for each, which
// the tests then search. The separators let a search pin a whole column: "| from:internal |"
// matches a header that is exactly that text, not one that merely contains it.
std::string log_headers(const keldo::test::Prs_messages& messages)
{
    std::string text;
    for (const auto& message : messages.of_type(prs::msg::types::log))
    {
        const auto& log = prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*message);
        text += log->from + " | " + log->header + " | " + log->content + "\n";
    }
    return text;
}

std::shared_ptr<prs::msg::Message> settings_message(const std::string& log_traffic)
{
    // The dot in the property tree path makes a nested entry: "log-traffic" below "gateway_node".
    // The value is passed on as text, which lets the tests send texts that are not booleans.
    auto settings = std::make_shared<prs::msg::Settings>();
    settings->tree.put("gateway_node.log-traffic", log_traffic);
    return prs::msg::make_message(prs::msg::types::settings,
                                  std::shared_ptr<const prs::msg::Settings>(settings));
}

// Holds one gateway attached to a router of its own, a temporary machines folder and a recorder
// for control and log messages. The gateway has no client yet: a test first writes keys or starts
// a fake system, then calls create_client, then start.
class Gateway_node_test : public ::testing::Test
{
  protected:
    Gateway_node_test()
    {
        gateway_->attach(router_);
        gateway_->set_machines_folder(folder_.path() / "machines");
        gateway_->set_machine_identifier(machine_id);
        // Bounds how long a request without a reply is waited for. The wrong-key test sees its
        // failure logged only after such a wait, so a long timeout here would slow it down or push
        // it past its own limit.
        gateway_->set_reply_timeout(std::chrono::milliseconds(1500));
    }
    ~Gateway_node_test() override
    {
        // The gateway is closed while the router is still there, and the two are released together
        // afterwards.
        gateway_->close();
        release_parts(gateway_, router_);
    }

    std::filesystem::path machine_folder(const std::string& id = machine_id) const
    {
        return folder_.path() / "machines" / id;
    }
    // Puts the public key where the gateway looks for this machine's key:
    // <machines>/<id>/keys/curve.pub. The temporary stream is closed at the end of its statement,
    // so the file is complete before a following create_client.
    void write_server_key(const std::string& key) const
    {
        std::filesystem::create_directories(machine_folder() / "keys");
        std::ofstream(machine_folder() / "keys" / "curve.pub") << key;
    }
    // Sends the start command through the router, as other layer parts would, so its effect comes
    // later and has to be waited for.
    void start()
    {
        router_->dispatch(prs::msg::make_message(prs::msg::types::command, prs::msg::commands::start), 0);
    }
    // Hands the settings straight to the gateway instead of dispatching them, so the switch is in
    // force on return and no wait is needed.
    void set_log_traffic(const std::string& value) { gateway_->on_message(settings_message(value)); }

    Pool_hold pool_;
    keldo::test::Temporary_folder folder_;
    std::shared_ptr<prs::msg::Message_router> router_ = std::make_shared<prs::msg::Message_router>();
    // Built from *router_, so it must stay declared after router_. It records control and log
    // messages; settings and commands sent by the tests do not appear in its counts.
    keldo::test::Prs_messages messages_{*router_, {prs::msg::types::control, prs::msg::types::log}};
    std::shared_ptr<prs::Gateway_node> gateway_ = std::make_shared<prs::Gateway_node>();
    const std::string url_ = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
};

TEST_F(Gateway_node_test,
       start_asks_for_both_catalogs_in_order_and_dispatches_the_replies_plain_and_with_curve)
{
    // Both turns use the same gateway, so what the first one leaves behind has to be cleared: the
    // machines folder, the recorded messages and the address, for which a new port is taken.
    for (const bool curve : {false, true})
    {
        SCOPED_TRACE(curve ? "curve" : "plain");
        std::string secret = "-";
        std::filesystem::remove_all(folder_.path() / "machines");
        if (curve)
        {
            const auto keys = python_key_pair(folder_.path());
            // The two halves go to opposite sides: the gateway finds the public key in the machine
            // folder, and the fake system gets the secret one.
            write_server_key(keys.first);
            secret = keys.second;
        }
        messages_.clear();
        const std::string url = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
        Fake_system fake(url,
                         {catalog_reply(v1::GET_SYSTEM_CATALOG, 1), catalog_reply(v1::GET_OUTPUT_CATALOG, 2)},
                         secret);
        // Must exist before create_client, since the banner and the curve_client line checked
        // below are printed from there on.
        keldo::test::Captured_log out;
        gateway_->create_client(url);
        ASSERT_TRUE(gateway_->has_client());
        start();
        ASSERT_TRUE(messages_.wait_for(prs::msg::types::control, 2)) << log_headers(messages_);
        const std::string printed = out.take("");
        const std::string stars(52, '*');
        // Each of them one record, its line breaks escaped.
        EXPECT_NE(
            printed.find(keldo::log::one_line(stars + "\n                keldo::prs  \n" + stars) + "\n"),
            std::string::npos)
            << printed;
        // The escaped line break is part of the text searched for. In the plain turn it must
        // follow the colon and blank directly, so a line saying "on" would not match.
        EXPECT_NE(
            printed.find(keldo::log::one_line(" curve_client : " + std::string(curve ? "on" : "") + "\n")),
            std::string::npos)
            << printed;

        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].request().type(), v1::GET_SYSTEM_CATALOG);
        EXPECT_EQ(requests[1].request().type(), v1::GET_OUTPUT_CATALOG);
        // Compares the two ids with each other and not with 1 and 2, because the gateway has
        // already sent requests when the second turn begins.
        EXPECT_EQ(requests[1].request().id(), requests[0].request().id() + 1);

        const auto replies = messages_.of_type(prs::msg::types::control);
        std::vector<int> types;
        for (const auto& reply : replies)
        {
            EXPECT_EQ(reply->control_type, 1);
            types.push_back(prs::msg::payload<prs::msg::Control_message>(*reply)->read()->response().type());
        }
        // Comparing the whole list checks the order of dispatch as well as the number of replies.
        EXPECT_EQ(types, (std::vector<int>{v1::GET_SYSTEM_CATALOG, v1::GET_OUTPUT_CATALOG}));
        // Plain: the clear-text link is told; with CURVE nothing is.
        EXPECT_EQ(log_headers(messages_).find("neither encrypted nor authenticated") != std::string::npos,
                  !curve);
    }
}

// Needs the fresh gateway of the fixture: the absolute ids 1 and 2 hold only while nothing has
// been requested before.
TEST_F(Gateway_node_test, the_first_requests_count_from_one)
{
    Fake_system fake(url_,
                     {catalog_reply(v1::GET_SYSTEM_CATALOG, 1), catalog_reply(v1::GET_OUTPUT_CATALOG, 2)});
    gateway_->create_client(url_);
    start();
    ASSERT_TRUE(wait_until([&] { return fake.requests().size() == 2; }));
    EXPECT_EQ(fake.requests()[0].request().id(), 1);
    EXPECT_EQ(fake.requests()[1].request().id(), 2);
}

TEST_F(Gateway_node_test, a_playback_mode_selects_inputs_on_the_connected_system)
{
    Fake_system fake(url_, {catalog_reply(v1::GET_SYSTEM_CATALOG, 1), catalog_reply(v1::GET_OUTPUT_CATALOG, 2)});
    gateway_->create_client(url_);
    start();
    // Both catalog requests must be in before the mode is set, so that the requests from index 2
    // on can be taken as selections.
    ASSERT_TRUE(wait_until([&] { return fake.requests().size() == 2; }));

    auto playback = std::make_shared<prs::Playback_manager>(std::make_shared<prs::Clock>());
    playback->connect(router_);
    auto settings = std::make_shared<prs::msg::Settings>();
    // The mode "m" selects value "3" on the component "switcher". On the wire this becomes an RPC
    // request with recipient "switcher", method "set" and the arguments "input_index" and "3", as
    // checked below.
    settings->tree = keldo::test::from_json(
        R"({"playback_manager": {"modes": {"m": {"mute": {"select": [{"name": "switcher", "value": "3"}]}}}}})");
    router_->dispatch(prs::msg::make_message(prs::msg::types::settings,
                                             std::shared_ptr<const prs::msg::Settings>(settings)),
                      0);
    // The settings reach the manager on a pool thread: the mode is applied
    // until its selection arrives.
    ASSERT_TRUE(wait_until(
        [&]
        {
            // The mode is set again only while nothing but the two catalog requests has arrived.
            // Once a third request shows, the condition is met and the loop ends.
            if (fake.requests().size() == 2)
                playback->set_mode("m");
            return fake.requests().size() > 2;
        }));
    ASSERT_TRUE(wait_until([&] { return messages_.count(prs::msg::types::control) >= 1; }));
    // The loop above may set the mode again before the fake has taken the
    // first selection: every request after the catalogs is that selection.
    const auto requests = fake.requests();
    ASSERT_GE(requests.size(), 3u);
    for (std::size_t i = 2; i < requests.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& request = requests[i].request();
        EXPECT_EQ(request.type(), v1::REMOTE_PROCEDURE_CALL);
        const auto& rpc = request.GetExtension(v1::RPCRequestMessage::RPCRequest);
        EXPECT_EQ(rpc.recipient(), "switcher");
        ASSERT_EQ(rpc.requests_size(), 1);
        EXPECT_EQ(rpc.requests(0).method(), "set");
        EXPECT_EQ(std::vector<std::string>(rpc.requests(0).args().begin(), rpc.requests(0).args().end()),
                  (std::vector<std::string>{"input_index", "3"}));
    }
    release_parts(playback);
}

TEST_F(Gateway_node_test, a_wrong_server_key_gets_no_reply_and_the_failure_is_logged)
{
    const auto server = python_key_pair(folder_.path());
    const auto other = python_key_pair(folder_.path());
    // The gateway is given the public key of one pair while the server holds the secret of
    // another, so the CURVE handshake cannot complete. The client is created all the same, since
    // creating it does not wait for the handshake.
    write_server_key(other.first);
    Fake_system fake(url_, {catalog_reply(v1::GET_SYSTEM_CATALOG, 1)}, server.second);
    gateway_->create_client(url_);
    ASSERT_TRUE(gateway_->has_client());
    start();
    // The line appears once the gateway gives up on its request, which takes at least the reply
    // timeout of 1.5 seconds, hence the longer limit.
    ASSERT_TRUE(wait_until(
        [&]
        { return log_headers(messages_).find("| default gateway (ctrl REQ/REP) |") != std::string::npos; },
        std::chrono::seconds(20)))
        << log_headers(messages_);
    // ZeroMQ passes messages to the server's socket only after the handshake, so the script has
    // nothing to print.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(messages_.count(prs::msg::types::control), 0u);
}

TEST_F(Gateway_node_test, a_missing_machine_folder_links_in_the_clear_and_two_folders_link_not_at_all)
{
    // No machine folder has been made at this point, so there is no key for the announced id and
    // the link is made without CURVE.
    gateway_->create_client(url_);
    EXPECT_TRUE(gateway_->has_client());
    ASSERT_TRUE(wait_until(
        [&] {
            return log_headers(messages_).find("is neither encrypted nor authenticated") != std::string::npos;
        }));

    // The same id in two spellings: which key is right cannot be told.
    std::string upper = machine_id;
    // Changes the letters a to f and leaves digits and hyphens alone. The cast to unsigned char
    // keeps the argument in the range std::toupper is defined for.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::filesystem::create_directories(machine_folder());
    std::filesystem::create_directories(machine_folder(upper));
    // Clears the lines of the first link, so that the waits below can be met only by what the next
    // create_client logs.
    messages_.clear();
    gateway_->create_client(url_);
    // The earlier call had left a client, so this also shows that a refused link does not keep the
    // previous one.
    EXPECT_FALSE(gateway_->has_client());
    ASSERT_TRUE(wait_until([&] { return log_headers(messages_).find(upper) != std::string::npos; }));
    EXPECT_NE(log_headers(messages_).find(machine_folder().string()), std::string::npos);

    // An announced id that is not of hardware-id form finds no folder.
    gateway_->set_machine_identifier("../machines/" + std::string(machine_id));
    messages_.clear();
    gateway_->create_client(url_);
    EXPECT_TRUE(gateway_->has_client());
    EXPECT_TRUE(
        wait_until([&] { return log_headers(messages_).find("neither encrypted") != std::string::npos; }));
}

TEST_F(Gateway_node_test, log_traffic_is_switched_by_bool_texts_only)
{
    // One settings change: the state set beforehand, the text sent, and the state expected
    // afterwards. "2" and "on" appear with both starting states, because a text that is not a
    // boolean must leave the switch as it was and not turn it off.
    struct Case
    {
        bool before;
        const char* value;
        bool after;
    };
    for (const Case& c : {Case{false, "true", true}, Case{false, "1", true}, Case{false, "1  ", true},
                          Case{true, "0", false}, Case{true, "false", false}, Case{false, "2", false},
                          Case{false, "on", false}, Case{true, "2", true}, Case{true, "on", true}})
    {
        SCOPED_TRACE(c.value);
        // The cases share one gateway, so the starting state is set explicitly with "1" or "0" and
        // does not depend on the case before.
        gateway_->on_message(settings_message(c.before ? "1" : "0"));
        gateway_->on_message(settings_message(c.value));
        EXPECT_EQ(gateway_->log_traffic(), c.after);
    }
}

// An RPC request as it reaches the layer's System V2 node.
sys::Message_ptr rpc_holder(const std::optional<std::string>& recipient, const std::string& method,
                            const std::vector<std::string>& args, std::uint64_t ttl)
{
    // The request has the fixed id 5, which a prepared answer must name in responseto, and holds a
    // single call with id 1. Tests that send through the router take just the message from the
    // holder.
    v1::MessageBase base;
    base.mutable_request()->set_id(5);
    base.mutable_request()->set_type(v1::REMOTE_PROCEDURE_CALL);
    auto* calls = base.mutable_request()->MutableExtension(v1::RPCRequestMessage::RPCRequest);
    // Without a recipient the field stays unset, which is what sends the request to the gateway's
    // own RPC manager.
    if (recipient)
        calls->set_recipient(*recipient);
    auto* call = calls->add_requests();
    call->set_id(1);
    call->set_method(method);
    for (const auto& arg : args)
        call->add_args(arg);
    auto holder = sys::make_bus_message(sys::make_message_handle(std::move(base)));
    // The countdown of answers: the holder is delivered as a reply when it reaches zero. With 2
    // the first answer leaves 1 and the second replies; with 0 the first answer replies at once.
    holder->expected_answers = ttl;
    return holder;
}

TEST_F(Gateway_node_test, rpc_requests_are_routed_by_recipient_and_replied_when_their_countdown_ends)
{
    std::mutex mutex;
    std::vector<sys::Message_ptr> replies;
    // Replies may arrive on another thread than the test's, so the list is guarded by the mutex
    // here and in reply_count.
    gateway_->set_reply_delivery(
        [&](const sys::Message_ptr& holder)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            replies.push_back(holder);
        });
    const auto reply_count = [&]
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return replies.size();
    };
    // A stand-in for the control node: it answers in the same message and dispatches it again.
    auto control_id = std::make_shared<prs::msg::Message_router::Receiver_id>(0);
    prs::msg::Message_router::Slot slot(
        [this, control_id](const prs::msg::Message_ptr& message)
        {
            // Lets through control messages that carry a request, so log lines and the like
            // passing the router are not answered.
            if (message->type != prs::msg::types::control || !message->request)
                return;
            prs::msg::payload<prs::msg::Control_message>(*message)->write()->mutable_response()->set_type(
                v1::REMOTE_PROCEDURE_CALL);
            // The response is written before the envelope is copied, so the copy that is
            // dispatched carries it.
            auto answer = std::make_shared<prs::msg::Message>(*message);
            router_->dispatch(answer, *control_id);
        });
    const auto control = router_->connect(slot);
    *control_id = control.id;
    router_->register_name(control.id, "keldo::prs::control");
    // Tracing must be on, because the steps that deliver no reply can be seen only by their trace
    // lines.
    set_log_traffic("1");

    // ttl 2: the first answer only counts down, the second replies.
    const auto holder = rpc_holder(std::string("keldo::prs::control"), "play", {}, 2);
    gateway_->handle_rpc_request(holder);
    ASSERT_TRUE(wait_until(
        [&] { return log_headers(messages_).find("to: nobody, ttl not met.") != std::string::npos; }));
    EXPECT_EQ(reply_count(), 0u);
    EXPECT_EQ(holder->expected_answers.load(), 1u);
    // The same holder goes in again with its count at 1. This answer brings it to 0, and the reply
    // is delivered.
    gateway_->handle_rpc_request(holder);
    ASSERT_TRUE(wait_until([&] { return reply_count() == 1; }));
    EXPECT_EQ(holder->expected_answers.load(), 0u);

    // Without recipient the gateway's own RPC manager answers at once.
    const auto local = rpc_holder(std::nullopt, "no-such-method", {}, 0);
    // The outcome is read from the same holder that was sent in: the RPC manager writes its
    // response into that message.
    gateway_->handle_rpc_request(local);
    ASSERT_TRUE(wait_until([&] { return reply_count() == 2; }));
    const auto response =
        local->message->read()->response().GetExtension(v1::RPCResponseMessage::RPCResponse);
    ASSERT_EQ(response.response_size(), 1);
    ASSERT_GE(response.response(0).errors_size(), 1);
    EXPECT_NE(response.response(0).errors(0).find("Unhandled RPC method."), std::string::npos);
    const auto capabilities = rpc_holder(std::nullopt, "get_capabilities", {}, 0);
    gateway_->handle_rpc_request(capabilities);
    ASSERT_TRUE(wait_until([&] { return reply_count() == 3; }));
    const std::string answered = capabilities->message->read()->DebugString();
    EXPECT_NE(answered.find("rpc-clients"), std::string::npos);
    EXPECT_NE(answered.find("Presentation control"), std::string::npos);

    // No request: only the trace says so; an unknown recipient: no answer.
    gateway_->handle_rpc_request(sys::make_bus_message(sys::make_message_handle()));
    auto no_request = sys::make_bus_message(sys::make_message_handle());
    no_request->message->write()->mutable_response()->set_type(v1::REMOTE_PROCEDURE_CALL);
    gateway_->handle_rpc_request(no_request);
    ASSERT_TRUE(wait_until(
        [&] { return log_headers(messages_).find("to: Error no route found") != std::string::npos; }));
    gateway_->handle_rpc_request(rpc_holder(std::string("keldo::prs::nobody"), "play", {}, 0));
    EXPECT_EQ(reply_count(), 3u);
}

TEST_F(Gateway_node_test, a_nodes_rpc_request_goes_to_the_system_and_its_reply_to_the_node_named_as_recipient)
{
    // With no replies given, the fake system sends the request back. The echo still names
    // "grabber-1" as recipient, and that name brings it to the node registered below.
    Fake_system fake(url_, {});
    gateway_->create_client(url_);
    // The node named as the request's recipient gets the reply.
    std::mutex mutex;
    std::vector<prs::msg::Message_ptr> received;
    prs::msg::Message_router::Slot slot(
        [&](const prs::msg::Message_ptr& message)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            received.push_back(message);
        });
    const auto node = router_->connect(slot);
    router_->register_name(node.id, "grabber-1");

    auto request =
        prs::msg::make_message(prs::msg::types::control,
                               rpc_holder(std::string("grabber-1"), "set", {"input_index", "2"}, 0)->message);
    // The control type is set by hand to tell the gateway what kind of request the message holds.
    request->control_type = v1::REMOTE_PROCEDURE_CALL;
    router_->dispatch(request, 0);
    ASSERT_TRUE(wait_until([&] { return fake.requests().size() == 1; }));
    const auto requests = fake.requests();
    const auto& call = requests[0].request().GetExtension(v1::RPCRequestMessage::RPCRequest);
    EXPECT_EQ(call.recipient(), "grabber-1");
    ASSERT_EQ(call.requests_size(), 1);
    EXPECT_EQ(call.requests(0).method(), "set");
    EXPECT_EQ(std::vector<std::string>(call.requests(0).args().begin(), call.requests(0).args().end()),
              (std::vector<std::string>{"input_index", "2"}));
    ASSERT_TRUE(wait_until(
        [&]
        {
            const std::lock_guard<std::mutex> lock(mutex);
            return received.size() == 1;
        }));
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(received[0]->control_type, v1::REMOTE_PROCEDURE_CALL);
}

TEST_F(Gateway_node_test, traced_set_calls_show_the_mask_for_secret_properties)
{
    // Stands in for the knowledge of which properties are secret: "password" is, for whatever
    // recipient, and other keys are not.
    gateway_->set_secret_check([](const std::string&, const std::string& key) { return key == "password"; });
    set_log_traffic("true");
    gateway_->set_reply_delivery([](const sys::Message_ptr&) {});
    // No node has the name "keldo::prs::absent", so the two calls serve only to produce trace
    // lines.
    gateway_->handle_rpc_request(
        rpc_holder(std::string("keldo::prs::absent"), "set", {"password", "hunter2"}, 0));
    gateway_->handle_rpc_request(rpc_holder(std::string("keldo::prs::absent"), "set", {"speed", "2/1"}, 0));
    // Both traces are awaited before the value is searched for. Otherwise its absence would also
    // hold when nothing had been logged yet.
    ASSERT_TRUE(wait_until([&] { return log_headers(messages_).find("2/1") != std::string::npos; }));
    ASSERT_TRUE(wait_until([&] { return log_headers(messages_).find("********") != std::string::npos; }));
    EXPECT_EQ(log_headers(messages_).find("hunter2"), std::string::npos);
}

// A remote recipient's definitions, as its capabilities answer brought them:
// what they call secret is masked, what they call plain is shown, and a
// property they do not name stays masked.
TEST_F(Gateway_node_test, traced_set_calls_follow_the_definitions_of_a_relayed_capabilities_answer)
{
    // Starts from a copy of the request, so the answer holds request and response together and
    // still names "cam-7" as recipient, the component its definitions belong to.
    v1::MessageBase answer = rpc_holder(std::string("cam-7"), "get_capabilities", {}, 0)->message->read().get();
    auto* response = answer.mutable_response();
    // Matches the id 5 that rpc_holder gives its requests.
    response->set_responseto(5);
    response->set_type(v1::REMOTE_PROCEDURE_CALL);
    auto* capabilities = response->MutableExtension(v1::RPCResponseMessage::RPCResponse)->add_response();
    // Adds a definition whose id and name are the same text. A secret one differs only by an
    // attribute with the key "secret".
    const auto define = [&](const std::string& id, bool secret)
    {
        auto* definition = capabilities->add_properties();
        definition->set_id(id);
        definition->set_name(id);
        definition->set_valuetype(v1::PipelineComponentPropertyDefinition::STRING);
        definition->set_required(true);
        if (secret)
            definition->add_attributes()->set_key("secret");
    };
    define("password", true);
    define("speed", false);
    Fake_system fake(url_, {answer.SerializePartialAsString()});
    gateway_->create_client(url_);
    // Comes before the "set" calls because the gateway learns the definitions from this answer.
    // Tracing is switched on afterwards, so the exchange itself adds no text to the log searched
    // below.
    gateway_->request_default_gateway(rpc_holder(std::string("cam-7"), "get_capabilities", {}, 0)->message);
    set_log_traffic("true");
    // One call for each way a property can stand to the definitions: secret, plain, and not named
    // at all.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"password", "hunter2"}, {"speed", "4/1"}, {"colour", "red-77"}})
    {
        auto request = prs::msg::make_message(prs::msg::types::control,
                                              rpc_holder(std::string("cam-7"), "set", {key, value}, 0)->message);
        request->control_type = v1::REMOTE_PROCEDURE_CALL;
        router_->dispatch(request, 0);
    }
    // Four requests: the capabilities request and the three "set" calls. The fake system has one
    // prepared reply, so the "set" calls are echoed.
    ASSERT_TRUE(wait_until([&] { return fake.requests().size() == 4; }));
    ASSERT_TRUE(wait_until([&] { return log_headers(messages_).find("4/1") != std::string::npos; }));
    const auto text = log_headers(messages_);
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("red-77"), std::string::npos) << text;
}

// The presented pipeline as the layer sees it: one component "cam-1" with a
// secret "password" and a plain "speed".
class Presented_pipeline : public keldo::lyr::Scheduler_engine_access
{
  public:
    Presented_pipeline()
    {
        const auto values = keldo::test::base_values("cam-1");
        camera_ = std::make_shared<keldo::test::Probe_component>(
            keldo::test::make_component_info("camera", "Camera", {}, {}, 0), &values);
        // Both properties are built alike except for the secret attribute, so a difference in the
        // trace can come only from that.
        const auto text_property = [](bool secret)
        {
            auto attributes = keldo::cmp::default_property_attributes();
            if (secret)
                keldo::cmp::add_secret_attribute(attributes);
            return std::make_unique<keldo::cmp::Property>(
                keldo::Message_text("p", false), keldo::Message_text("", false),
                keldo::cmp::Property_value("x"), keldo::cmp::Property_value_range(),
                keldo::cmp::Property_dependencies(), attributes, keldo::cmp::Property_attributes(),
                keldo::cmp::Property::single);
        };
        camera_->add_property("password", text_property(true));
        camera_->add_property("speed", text_property(false));
    }
    // Gives null for an id other than "cam-1", which is how the "cam-9" case below meets a
    // component the pipeline does not have.
    std::shared_ptr<keldo::cmp::Component> find_vertex(const std::string& id) const override
    {
        return id == "cam-1" ? camera_ : nullptr;
    }
    std::shared_ptr<keldo::sch::Scheduler_pipe> find_output(const std::string&) const override
    {
        return nullptr;
    }

  private:
    std::shared_ptr<keldo::test::Probe_component> camera_;
};

// What the layer's gateway traced of one "set" that a layer node sent to the
// fake system (which answers with the request itself).
TEST(Gateway_in_the_layer, traced_set_calls_mask_what_the_presented_pipeline_does_not_know_as_plain)
{
    Pool_hold pool;
    keldo::test::Temporary_folder folder;
    const std::string url = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    Fake_system fake(url, {});
    std::mutex mutex;
    std::vector<std::unique_ptr<keldo::test::Prs_messages>> captured;
    prs::Prs_layer::Hooks hooks;
    // Called with the router the layer creates. A recorder is attached at that moment, so log
    // lines are caught from the start, and should the layer create another router, its recorder
    // becomes captured.back().
    hooks.router_created = [&](const std::shared_ptr<prs::msg::Message_router>& router)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        captured.push_back(std::make_unique<keldo::test::Prs_messages>(
            *router, std::initializer_list<int>{prs::msg::types::log}));
    };
    prs::Presentation_options options;
    options.settings_path = folder.path() / "presentation.json";
    const auto pipeline = std::make_shared<Presented_pipeline>();
    auto layer = std::make_unique<prs::Prs_layer>(options, hooks);
    // The pipeline and the address are set before rebuild, which brings up the gateway that sends
    // the catalog requests awaited next.
    layer->set_pipe_provider(pipeline);
    layer->set_connected_endpoint(url);
    layer->rebuild();
    // The two catalog requests of the start come first, untraced.
    ASSERT_TRUE(wait_until([&] { return fake.requests().size() == 2; }));
    boost::property_tree::ptree settings;
    settings.put("gateway_node.log-traffic", "true");
    layer->apply_settings(settings);
    // The settings take effect some time after apply_settings returns. The gateway pointer is
    // tested first, as it may be null.
    ASSERT_TRUE(wait_until([&] { return layer->gateway() && layer->gateway()->log_traffic(); }));
    // The traced round trips of the recipient's calls of the key.
    const auto traced = [&](const std::string& recipient, const std::string& key)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (const auto& message : captured.back()->of_type(prs::msg::types::log))
        {
            const auto& log = prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*message);
            if (log->header == "to: default gateway (ctrl REQ/REP)" &&
                log->content.find("\"" + recipient + "\"") != std::string::npos &&
                log->content.find("\"" + key + "\"") != std::string::npos)
                text += log->content + "\n";
        }
        return text;
    };

    // One "set" call and whether its value may appear in the trace. The values differ from case to
    // case, so one found in the text belongs to the call under test.
    struct Case
    {
        std::string recipient, key, value;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"cam-1", "password", "hunter2", false}, // secret
        {"cam-1", "colour", "red-77", false},    // a property the component does not have
        {"cam-9", "speed", "blue-42", false},    // a component the pipeline does not have
        {"cam-1", "speed", "3/1", true},         // known as not secret
        // The layer's own control node, whose definitions the pipeline does not hold.
        {"keldo::prs::control", "playback_speed", "5/1", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.recipient + " " + c.key);
        auto request = prs::msg::make_message(prs::msg::types::control,
                                              rpc_holder(c.recipient, "set", {c.key, c.value}, 0)->message);
        request->control_type = v1::REMOTE_PROCEDURE_CALL;
        // Two catalog requests and i earlier calls precede this one. For i = 0 the third request
        // is awaited and read at index 2; for i = 4 it is the seventh, at index 6.
        layer->router()->dispatch(request, 0);
        // The system itself gets the value as it was sent.
        ASSERT_TRUE(wait_until([&] { return fake.requests().size() == i + 3; }));
        const auto requests = fake.requests();
        const auto& call = requests[i + 2].request().GetExtension(v1::RPCRequestMessage::RPCRequest);
        ASSERT_EQ(call.requests_size(), 1);
        EXPECT_EQ(call.requests(0).args(1), c.value);
        ASSERT_TRUE(wait_until([&] { return !traced(c.recipient, c.key).empty(); }));
        const auto text = traced(c.recipient, c.key);
        // The value and the mask exclude each other: a shown call has its value and no stars, a
        // masked one has stars and no value.
        EXPECT_EQ(text.find(c.value) != std::string::npos, c.shown) << text;
        EXPECT_EQ(text.find("********") != std::string::npos, !c.shown) << text;
    }
    // The layer goes first, while the recorders, the mutex and the fake system that it or its hook
    // may still use are alive.
    layer.reset();
}

TEST_F(Gateway_node_test, a_flagged_control_message_is_logged_even_without_traffic_tracing)
{
    // Tracing is left off and the message handle is empty, so the flag alone accounts for the log
    // line.
    auto message = prs::msg::make_message(prs::msg::types::control, sys::make_message_handle());
    message->flag = true;
    router_->dispatch(message, 0);
    EXPECT_TRUE(
        wait_until([&] { return log_headers(messages_).find("| from:internal |") != std::string::npos; }));
}

TEST(Curve_client_settings, keys_are_taken_only_for_an_enabled_client_and_whole)
{
    keldo::test::Temporary_folder folder;
    std::filesystem::create_directories(folder.path() / "keys");
    // The file ends with a line break on purpose: the key is expected below with that line break,
    // so the text is taken over as it stands in the file.
    std::ofstream(folder.path() / "keys" / "curve.pub") << "rq:rM>}U?@Lns47E1%kR.o@n%FcmmsL/@{H8]yf7\n";

    sys::Curve_client_settings none;
    sys::prepare_curve_client_keys(none, folder.path().wstring());
    EXPECT_TRUE(none.empty());

    // "debug" does not count as enabled: the key file is there, but the settings keep their single
    // entry.
    sys::Curve_client_settings debug{{"curve_client", "debug"}};
    sys::prepare_curve_client_keys(debug, folder.path().wstring());
    EXPECT_EQ(debug.size(), 1u);

    // An enabled client gains two entries from the call, the request to generate its own key pair
    // and the server's public key. The monitor entry set beforehand is kept.
    sys::Curve_client_settings on;
    sys::enable_curve_client(on);
    sys::enable_socket_monitor(on);
    sys::prepare_curve_client_keys(on, folder.path().wstring());
    EXPECT_EQ(on, (sys::Curve_client_settings{
                      {"curve_client", "on"},
                      {"monitor", "on"},
                      {"client_generate_client_keys", "on"},
                      {"server_public_key", "rq:rM>}U?@Lns47E1%kR.o@n%FcmmsL/@{H8]yf7\n"}}));

    // With no folder to read from, a server key that was already set is kept and not replaced by
    // an empty one.
    sys::Curve_client_settings missing{{"curve_client", "on"}, {"server_public_key", "kept"}};
    sys::prepare_curve_client_keys(missing, (folder.path() / "absent").wstring());
    EXPECT_EQ(missing.at("server_public_key"), "kept");
}

} // namespace
