// The hand-over of a shared pipeline: the message and its address texts, the
// registry of live deliveries that a receiver checks before it takes one,
// the receivers' weak hold, and the delivery down the connections.
#include "keldo/ext/gst/core/hand_over.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/captured_log.h"
#include "support/component/connection_table.h"
#include "support/component/gst_test_support.h"
#include "support/component/probe_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace gst_core = keldo::ext::gst::core::pipeline;
namespace proto = keldo::pb::controlmessages::v1;
using keldo::test::Captured_log;

// The log lines are compared with this text as a whole, so it has to match the logged wording to
// the last character.
const std::string refusal =
    "Refused a GStreamer context hand-over that did not come from a live context of this process.";

// Each comparison yields 0 or 1 and is added up. Equality is needed, not containment: a line that
// carries the text behind a prefix counts as 0.
std::size_t count(const Captured_log& log, const std::string& text)
{
    std::size_t found = 0;
    for (const auto& message : log.messages())
        found += message == text;
    return found;
}

// Builds a request of one "set" call per pair, in the order given, with the key as argument 0 and
// the text as argument 1. The id 5 and the recipient "somebody" differ from the 0 and "gst_cmp" of
// the real message, so a test that still sees a hand-over here shows that neither field decides.
proto::MessageBase with_sets(const std::vector<std::pair<std::string, std::string>>& sets)
{
    proto::MessageBase message;
    message.mutable_request()->set_id(5);
    message.mutable_request()->set_type(proto::REMOTE_PROCEDURE_CALL);
    auto& body = *message.mutable_request()->MutableExtension(proto::RPCRequestMessage::RPCRequest);
    body.set_recipient("somebody");
    for (const auto& [key, text] : sets)
    {
        auto& request = *body.add_requests();
        request.set_method("set");
        request.add_args(key);
        request.add_args(text);
    }
    return message;
}

// A receiver as every GStreamer component is one: the shared handling, then
// its own set-up, which records what it saw and writes a node.
class Receiver : public keldo::test::Probe_component
{
  public:
    explicit Receiver(const std::string& name)
        : Probe_component(
              keldo::test::make_component_info("test::Receiver", "Receiver", {}, {{"src", {"any"}}}, 0),
              &values(name))
    {
    }

    // What the shared handling does not take, signalled by false, lands in `ordinary`. The first
    // callback only counts state notices. The second is the receiver's set-up, and its result
    // tells the delivery whether to go on to the next receiver.
    void process_control_message(proto::MessageBase& message) override
    {
        if (!gst_core::handle_gst_context_request(
                link, message, [this](gst_core::Pipeline*, auto, auto) { ++states; },
                [this]
                {
                    // The link holds the configuration weakly, so this local shared pointer keeps
                    // it alive until the set-up ends. The upstream name is read before forwarding,
                    // because a nested delivery puts this receiver's own id there: in the chain
                    // ctx, a, b the receiver b reads "a".
                    const auto config = link.config();
                    upstreams.push_back(config->upstream_name);
                    config->definition.add_node(instance_id());
                    if (forward)
                        gst_core::deliver_control_message(*config, instance_id(),
                                                          *link.stored_message()->read());
                    return succeed;
                }))
            ordinary.push_back(message);
    }

    gst_core::Gst_context_link link;
    std::vector<std::string> upstreams;
    std::vector<proto::MessageBase> ordinary;
    bool succeed = true;
    bool forward = false;
    int states = 0;

  private:
    static const keldo::cmp::Property_id_to_value_map& values(const std::string& name)
    {
        // The base constructor is handed the address of this map before any member of Receiver
        // exists, so the map cannot be a member. It is shared by all receivers made on one thread:
        // building "b" overwrites the values of "a", and the earlier pointer then shows the new
        // ones.
        static thread_local keldo::cmp::Property_id_to_value_map made;
        made = keldo::test::base_values(name);
        return made;
    }
};

// Sets up one context with its configuration, connection table and message. GStreamer is
// initialised by the base class, which runs before any member is built.
struct Live_context : keldo::test::Gst_initialised
{
    Live_context()
        : config(std::make_shared<gst_core::Gst_pipeline_config>(table.context())),
          context(std::make_shared<gst_core::Gst_cmp_context>(nullptr)),
          message(gst_core::make_gst_context_message(context.get(), config.get()))
    {
    }

    // The delivery of the context "ctx" to what hangs off its "src".
    void deliver()
    {
        // The registration lasts as long as this object, so it needs a name: an unnamed temporary
        // would be gone before the next line and the receivers would refuse the message. On return
        // the same message is no longer accepted.
        const gst_core::Gst_context_delivery delivery(context, config);
        gst_core::deliver_control_message(*config, "ctx", message);
    }

    // The order of these members matters, since they are initialised as declared: the
    // configuration needs the table's context, and the message needs the addresses of both
    // objects. The message holds those addresses as text only and keeps neither object alive.
    keldo::test::Connection_table table;
    std::shared_ptr<gst_core::Gst_pipeline_config> config;
    std::shared_ptr<gst_core::Gst_cmp_context> context;
    proto::MessageBase message;
};

TEST(Hand_over, writes_and_reads_addresses_as_unsigned_hexadecimal)
{
    // The text is upper case, without a "0x" prefix and without leading zeros.
    EXPECT_EQ(gst_core::address_text(reinterpret_cast<const void*>(std::uintptr_t(0x7fab12))), "7FAB12");
    // Reading is more lenient than writing: either case and a "0x" prefix are taken, and parsing
    // stops at the first character that is no hexadecimal digit, so "12zz" gives 0x12. Sixteen F
    // digits are the largest value that fits in 64 bits.
    const std::vector<std::pair<std::string, std::uint64_t>> good = {{"7FAB12", 0x7fab12},
                                                                     {"7fab12", 0x7fab12},
                                                                     {"0x10", 16},
                                                                     {"12zz", 0x12},
                                                                     {"FFFFFFFFFFFFFFFF", ~0ull}};
    for (const auto& [text, value] : good)
        EXPECT_EQ(gst_core::parse_address(text), value) << text;
    // Without a single digit to read there is no value at all, which has to be an exception and
    // not a silent 0.
    for (const std::string text : {"", "zz", "-"})
    {
        try
        {
            gst_core::parse_address(text);
            ADD_FAILURE() << text;
        }
        catch (const std::invalid_argument& e)
        {
            // The wording is checked besides the type, so a parser that throws the same exception
            // with another text fails here.
            EXPECT_STREQ(e.what(), "invalid stoull argument");
        }
    }
    try
    {
        // A 1 and sixteen zeros is 2 to the power of 64, one more than the largest value accepted
        // above. It must throw, not wrap round to 0.
        gst_core::parse_address("10000000000000000");
        ADD_FAILURE();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "stoull argument out of range");
    }
}

TEST(Hand_over, the_message_names_both_objects_and_is_known_by_its_content_alone)
{
    Live_context live;
    const proto::MessageBase& message = live.message;
    EXPECT_EQ(message.request().id(), 0);
    EXPECT_EQ(message.request().type(), proto::REMOTE_PROCEDURE_CALL);
    const auto& body = message.request().GetExtension(proto::RPCRequestMessage::RPCRequest);
    EXPECT_EQ(body.recipient(), "gst_cmp");
    ASSERT_EQ(body.requests_size(), 2);
    EXPECT_EQ(body.requests(0).method(), "set");
    EXPECT_EQ(body.requests(0).args(0), "keldo::contracts::Context<Gst_cmp_context>");
    EXPECT_EQ(body.requests(0).args(1), gst_core::address_text(live.context.get()));
    EXPECT_EQ(body.requests(1).args(0), "Gst_pipeline_config");
    EXPECT_EQ(body.requests(1).args(1), gst_core::address_text(live.config.get()));
    // Reads both texts back into numbers, which closes the circle: address to text, text to
    // message, message to the same address.
    std::uint64_t context = 0;
    std::uint64_t config = 0;
    ASSERT_TRUE(gst_core::extract_gst_context(message, context, config));
    EXPECT_EQ(context, reinterpret_cast<std::uintptr_t>(live.context.get()));
    EXPECT_EQ(config, reinterpret_cast<std::uintptr_t>(live.config.get()));

    // Another recipient, either order: still a hand-over. One key, three
    // arguments or another method: not.
    EXPECT_TRUE(gst_core::names_gst_context(
        with_sets({{"Gst_pipeline_config", "1"}, {"keldo::contracts::Context<Gst_cmp_context>", "2"}})));
    // Both keys have to be present; the configuration alone does not make a hand-over.
    EXPECT_FALSE(gst_core::names_gst_context(with_sets({{"Gst_pipeline_config", "1"}})));
    // Each of the next three cases starts from a good copy and changes one thing, so the changed
    // part alone explains the false result.
    proto::MessageBase three = message;
    three.mutable_request()
        ->MutableExtension(proto::RPCRequestMessage::RPCRequest)
        ->mutable_requests(0)
        ->add_args("x");
    EXPECT_FALSE(gst_core::names_gst_context(three));
    proto::MessageBase get = message;
    get.mutable_request()
        ->MutableExtension(proto::RPCRequestMessage::RPCRequest)
        ->mutable_requests(1)
        ->set_method("get");
    EXPECT_FALSE(gst_core::names_gst_context(get));
    proto::MessageBase other = message;
    // The two "set" calls are still in the body; the request type by itself is enough to rule the
    // message out.
    other.mutable_request()->set_type(proto::PING);
    EXPECT_FALSE(gst_core::names_gst_context(other));
}

// The text in a message is only a claim. It is accepted when a delivery registered on this thread
// has the same pair of addresses, and what comes back is that delivery, not an object made from
// the numbers.
TEST(Hand_over, is_taken_only_from_the_live_delivery_of_the_calling_thread)
{
    Live_context live;
    Captured_log log;
    // No delivery on this thread: the very message is refused.
    EXPECT_EQ(gst_core::accept_gst_context(live.message), nullptr);
    {
        const gst_core::Gst_context_delivery delivery(live.context, live.config);
        EXPECT_EQ(gst_core::accept_gst_context(live.message), &delivery);
        // Another pair, a plausible number or nothing usable: refused or thrown.
        const auto forged = with_sets(
            {{"keldo::contracts::Context<Gst_cmp_context>", gst_core::address_text(live.context.get())},
             {"Gst_pipeline_config", gst_core::address_text(live.context.get())}});
        EXPECT_EQ(gst_core::accept_gst_context(forged), nullptr);
        // Text without a hexadecimal digit is not turned into a null result: the exception of the
        // parser passes through to the caller.
        EXPECT_THROW(
            gst_core::accept_gst_context(with_sets(
                {{"keldo::contracts::Context<Gst_cmp_context>", "zz"}, {"Gst_pipeline_config", "1"}})),
            std::invalid_argument);
        // A delivery on another thread is not this thread's.
        const gst_core::Gst_context_delivery* seen = &delivery;
        // `seen` starts out non-null, so the null checked below must have been written by the
        // thread. The join comes first, as the delivery has to be alive during the call and the
        // result complete before it is read.
        std::thread([&] { seen = gst_core::accept_gst_context(live.message); }).join();
        EXPECT_EQ(seen, nullptr);
    }
    EXPECT_EQ(gst_core::accept_gst_context(live.message), nullptr);
    // Refusals within 10 s make one line; messages without both keys none.
    EXPECT_EQ(gst_core::accept_gst_context(with_sets({{"Gst_pipeline_config", "1"}})), nullptr);
    // Four calls above were refused: before the delivery, for the wrong pair, on the other thread
    // and after the delivery. They share one line.
    EXPECT_EQ(count(log, refusal), 1u);
}

TEST(Hand_over, reaches_the_receivers_in_the_order_of_the_connection_information_while_propagate_holds)
{
    Live_context live;
    auto root = std::make_shared<Receiver>("ctx");
    std::vector<std::shared_ptr<Receiver>> receivers;
    for (const char* name : {"a", "b", "c"})
    {
        receivers.push_back(std::make_shared<Receiver>(name));
        live.table.connect(root, "src", receivers.back(), "sink");
    }
    // Sorting shared pointers compares the addresses they hold, which vary from run to run. The
    // expected order is therefore worked out here and not assumed to be a, b, c.
    std::vector<std::shared_ptr<Receiver>> ordered = receivers;
    std::sort(ordered.begin(), ordered.end());
    // The middle one fails, which separates three cases: the first is served, the second is served
    // but stops the round, the third hears nothing.
    ordered[1]->succeed = false;

    live.deliver();
    EXPECT_EQ(ordered[0]->upstreams, (std::vector<std::string>{"ctx"}));
    EXPECT_EQ(ordered[1]->upstreams, (std::vector<std::string>{"ctx"}));
    EXPECT_TRUE(ordered[2]->upstreams.empty());
    // The flag stays false after the round, so the failure can still be seen by whoever holds the
    // configuration.
    EXPECT_FALSE(live.config->propagate);
    EXPECT_EQ(live.config->upstream_name, "ctx");
    EXPECT_EQ(ordered[0]->link.config(), live.config);
    EXPECT_EQ(ordered[0]->link.context(), live.context);
    // Each keeps its own copy of the message.
    EXPECT_EQ(ordered[0]->link.stored_message()->read()->SerializePartialAsString(),
              live.message.SerializePartialAsString());

    // Once the context and its configuration are gone, the receiver holds nothing.
    live.context.reset();
    // The fixture held the last owning references. The receiver's stored message still spells out
    // both addresses, but the link gives null and not a dangling pointer.
    live.config.reset();
    EXPECT_EQ(ordered[0]->link.config(), nullptr);
    EXPECT_EQ(ordered[0]->link.context(), nullptr);
}

// The connections run ctx, a, b and back to a. Had the set-up of a run again on the way back, its
// list would read "ctx", "b"; the single entry shows that the second arrival does no work.
TEST(Hand_over, runs_depth_first_and_ends_at_a_cycle)
{
    Live_context live;
    auto root = std::make_shared<Receiver>("ctx");
    auto a = std::make_shared<Receiver>("a");
    auto b = std::make_shared<Receiver>("b");
    a->forward = true;
    b->forward = true;
    live.table.connect(root, "src", a, "sink");
    live.table.connect(a, "src", b, "sink");
    live.table.connect(b, "src", a, "sink");
    live.deliver();
    EXPECT_EQ(a->upstreams, (std::vector<std::string>{"ctx"}));
    EXPECT_EQ(b->upstreams, (std::vector<std::string>{"a"}));
    // While b was being served the name was "a", so the nested delivery has to leave it as the
    // outer one had it.
    EXPECT_EQ(live.config->upstream_name, "ctx");
    EXPECT_NE(live.config->definition.find_node("b"), nullptr);
}

// True here means that nothing failed, not that somebody was reached. The upstream name stays
// untouched because no receiver is ever addressed.
TEST(Hand_over, without_connection_information_nothing_is_delivered)
{
    keldo::test::gst_init_once();
    auto config = std::make_shared<gst_core::Gst_pipeline_config>();
    auto context = std::make_shared<gst_core::Gst_cmp_context>(nullptr);
    const gst_core::Gst_context_delivery delivery(context, config);
    EXPECT_TRUE(gst_core::deliver_control_message(
        *config, "ctx", gst_core::make_gst_context_message(context.get(), config.get())));
    EXPECT_EQ(config->upstream_name, "");
}

TEST(Hand_over, a_forged_message_gets_the_ordinary_handling_and_a_second_delivery_replaces_the_first)
{
    Live_context live;
    auto root = std::make_shared<Receiver>("ctx");
    auto receiver = std::make_shared<Receiver>("a");
    live.table.connect(root, "src", receiver, "sink");

    // The handler takes a mutable reference, so it gets a copy and the message for the later
    // delivery stays as built.
    proto::MessageBase copy = live.message;
    receiver->process_control_message(copy);
    EXPECT_EQ(receiver->ordinary.size(), 1u);
    EXPECT_EQ(receiver->link.config(), nullptr);

    live.deliver();
    EXPECT_EQ(receiver->link.config(), live.config);
    const std::int32_t first_id = receiver->link.connection_id();

    // The second context has its own table, with the same two components connected in it, so the
    // receiver's one link is offered another context.
    Live_context second;
    second.table.connect(root, "src", receiver, "sink");
    second.deliver();
    EXPECT_EQ(receiver->link.config(), second.config);
    // Both contexts give the receiver the id 0, so an id means something only together with its
    // context.
    EXPECT_EQ(receiver->link.connection_id(), 0);
    EXPECT_EQ(first_id, 0);
    // Only the second context's state reaches the receiver (both fail at
    // once: they have no factory).
    live.context->start();
    // Had the first connection survived the replacement, this would be 1, and 2 after the second
    // start.
    EXPECT_EQ(receiver->states, 0);
    second.context->start();
    EXPECT_EQ(receiver->states, 1);
}

} // namespace
