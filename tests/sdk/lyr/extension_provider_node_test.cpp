#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/msg/system_v2/extension_provider_node.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension.h"
#include "keldo/xtn/man/extension_components.h"

#include "support/captured_log.h"
#include "support/wait.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
namespace names = keldo::xtn::cap::names;
using Pipeline_state = v1::events::NewPipelineStateEventMessage;

namespace
{
// An extension runnable that answers RPC under its identifier and counts its starts.
class Test_runnable : public keldo::xtn::cap::run::Extension_runnable,
                      public keldo::xtn::cap::run::cap::Extension_runnable_with_rpc
{
  public:
    Test_runnable(std::string id, const std::string& category) : id_(std::move(id))
    {
        add_capability(category);
        add_capability(names::rpc());
    }
    int type() const override { return non_blocking; }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    std::string rpc_id() const override { return id_; }
    void process_rpc(v1::MessageBase& message) override
    {
        auto* responses = keldo::pb::controlmessages::make_response(message).MutableExtension(
            v1::RPCResponseMessage::RPCResponse);
        responses->add_response()->add_errors("answered by " + id_);
    }

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};

  private:
    std::string id_;
};

class Test_factory : public keldo::xtn::cap::run::Extension_runnable_factory
{
  public:
    explicit Test_factory(std::vector<std::shared_ptr<Test_runnable>> runnables)
        : runnables_(std::move(runnables))
    {
    }
    std::shared_ptr<keldo::xtn::cap::run::Extension_runnable> create(std::uint32_t index) override
    {
        return runnables_.at(index);
    }
    std::uint32_t count() const override { return static_cast<std::uint32_t>(runnables_.size()); }

  private:
    std::vector<std::shared_ptr<Test_runnable>> runnables_;
};

class Test_extension : public keldo::xtn::Extension,
                       public keldo::xtn::cap::run::Extension_with_runnable_factory
{
  public:
    explicit Test_extension(std::vector<std::shared_ptr<Test_runnable>> runnables)
        : factory_(std::make_shared<Test_factory>(std::move(runnables)))
    {
        add_capability(names::runnable_factory());
    }
    void set_singletons(const keldo::xtn::Extension_singletons&) override {}
    std::string name() const override { return "keldo::test::Test_extension"; }
    void set_settings(const boost::property_tree::ptree&) override {}
    std::shared_ptr<keldo::xtn::cap::run::Extension_runnable_factory> runnable_factory() override
    {
        return factory_;
    }

  private:
    std::shared_ptr<Test_factory> factory_;
};

class Extension_provider_test : public ::testing::Test
{
  protected:
    Extension_provider_test()
        : service_a_(std::make_shared<Test_runnable>("a", names::system_v2_service())),
          service_a_again_(std::make_shared<Test_runnable>("a", names::system_v2_service())),
          service_b_(std::make_shared<Test_runnable>("b", names::system_v2_service())),
          pipeline_p_(std::make_shared<Test_runnable>("p", names::pipeline_service())),
          bus_(std::make_shared<sys::Service_bus>()),
          requester_("requester", bus_, {}, [this](const sys::Message_ptr& m) { answer(m); })
    {
        extensions_.push_back(std::make_shared<Test_extension>(std::vector<std::shared_ptr<Test_runnable>>{
            service_b_, service_a_, service_a_again_, pipeline_p_}));
    }
    ~Extension_provider_test() override { requester_.detach(); }

    // Sends an RPC request to the node and waits for its answer; null when none came.
    std::shared_ptr<v1::MessageBase> rpc(const system_v2::Extension_provider_node& node,
                                         const char* recipient, std::uint64_t answerers = 1)
    {
        v1::MessageBase message;
        message.mutable_request()->set_id(1);
        message.mutable_request()->set_type(v1::REMOTE_PROCEDURE_CALL);
        auto* body = message.mutable_request()->MutableExtension(v1::RPCRequestMessage::RPCRequest);
        auto* call = body->add_requests();
        call->set_id(4);
        call->set_method("get_capabilities");
        if (recipient)
            body->set_recipient(recipient);
        auto bus_message = sys::make_bus_message(sys::make_message_handle(message));
        bus_message->broadcast = false;
        bus_message->receiver = requester_.id();
        bus_message->expected_answers = answerers;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            answer_.reset();
        }
        bus_->send_to(node.node().id(), bus_message, requester_.id());
        keldo::test::wait_until(
            [&]
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                return answer_ != nullptr;
            },
            std::chrono::milliseconds(answerers == 1 ? 5000 : 300));
        const std::lock_guard<std::mutex> lock(mutex_);
        return answer_;
    }

    // One message with an event for each state, in that order. The bus runs
    // each delivery as a task of the shared pool, so two messages sent one
    // after the other may be handled the other way round.
    void pipeline_state(const system_v2::Extension_provider_node& node,
                        std::initializer_list<Pipeline_state::PipelineState> states, std::uint64_t order = 0)
    {
        v1::MessageBase message;
        for (const auto state : states)
        {
            auto* event = message.add_events();
            event->set_type(v1::events::NEW_PIPELINE_STATE);
            event->mutable_newpipelinestateevent()->set_state(state);
            event->mutable_newpipelinestateevent()->set_recordingstate(
                Pipeline_state::RECORDINGSTATE_NO_PIPELINE);
        }
        auto bus_message = sys::make_bus_message(sys::make_message_handle(message));
        bus_message->event = true;
        bus_message->event_order = order;
        bus_->send_to(node.node().id(), bus_message, 0);
    }

    static std::string answered_by(const std::shared_ptr<v1::MessageBase>& answer)
    {
        if (!answer || !answer->response().HasExtension(v1::RPCResponseMessage::RPCResponse))
            return "";
        const auto& responses = answer->response().GetExtension(v1::RPCResponseMessage::RPCResponse);
        return responses.response_size() == 1 && responses.response(0).errors_size() == 1
                   ? responses.response(0).errors(0)
                   : "";
    }

    std::shared_ptr<Test_runnable> service_a_, service_a_again_, service_b_, pipeline_p_;
    keldo::xtn::man::Extension_list extensions_;
    std::shared_ptr<sys::Service_bus> bus_;
    std::mutex mutex_;
    std::shared_ptr<v1::MessageBase> answer_;
    sys::Node requester_;

  private:
    void answer(const sys::Message_ptr& message)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::make_shared<v1::MessageBase>(*message->message->read());
    }
};
} // namespace

TEST_F(Extension_provider_test, the_service_category_starts_with_the_context_and_the_first_rpc_id_wins)
{
    keldo::test::Captured_log log;
    system_v2::Extension_provider_node node(bus_, extensions_);
    EXPECT_THROW(node.set_context(nullptr), keldo::Invalid_pointer);
    node.set_context(keldo::xtn::man::make_property_container_configuration_manager({}));
    EXPECT_TRUE(keldo::test::wait_until([&] { return service_a_->starts == 1 && service_b_->starts == 1; }));
    EXPECT_EQ(pipeline_p_->starts, 0);
    EXPECT_EQ(node.rpc_ids(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(log.contains("Extension Provider: Extension runnable with RPC ID 'a' already added."));

    EXPECT_EQ(answered_by(rpc(node, "a")), "answered by a");
    // An unknown recipient gets the header alone.
    const auto unknown = rpc(node, "nobody");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->response().responseto(), 1);
    EXPECT_FALSE(unknown->response().HasExtension(v1::RPCResponseMessage::RPCResponse));
}

TEST_F(Extension_provider_test, a_request_without_recipient_describes_the_rpc_ids_and_counts_its_answerers)
{
    system_v2::Extension_provider_node node(bus_, extensions_);
    node.set_context(keldo::xtn::man::make_property_container_configuration_manager({}));
    const auto description = rpc(node, nullptr);
    ASSERT_TRUE(description);
    const auto& responses = description->response().GetExtension(v1::RPCResponseMessage::RPCResponse);
    ASSERT_EQ(responses.response_size(), 1);
    ASSERT_EQ(responses.response(0).properties_size(), 1);
    const auto& clients = responses.response(0).properties(0);
    EXPECT_EQ(clients.id(), "rpc-clients");
    EXPECT_EQ(clients.name(), "RPC");
    EXPECT_EQ(clients.description(), "Extensions supporting RPC.");
    EXPECT_EQ(clients.defaultvalue(), "a");
    EXPECT_EQ(clients.validvalues_size(), 2);
    // With another answerer still to come, this node sends nothing.
    EXPECT_FALSE(rpc(node, nullptr, 2));
}

TEST_F(Extension_provider_test, the_pipeline_category_lives_from_running_to_stopped)
{
    system_v2::Extension_provider_node node(bus_, extensions_);
    node.set_context(keldo::xtn::man::make_property_container_configuration_manager({}));
    pipeline_state(node, {Pipeline_state::RUNNINGSTATE_RUNNING, Pipeline_state::RUNNINGSTATE_RUNNING});
    EXPECT_TRUE(keldo::test::wait_until([&] { return node.has_category(names::pipeline_service()); }));
    EXPECT_TRUE(keldo::test::wait_until([&] { return pipeline_p_->starts == 1; }));
    EXPECT_EQ(answered_by(rpc(node, "p")), "answered by p");

    pipeline_state(node, {Pipeline_state::RUNNINGSTATE_STOPPED});
    EXPECT_TRUE(keldo::test::wait_until([&] { return !node.has_category(names::pipeline_service()); }));
    EXPECT_GE(pipeline_p_->stops, 1);
    EXPECT_EQ(answered_by(rpc(node, "p")), "");
    EXPECT_EQ(pipeline_p_->starts, 1);
}

// The running state published before the stopped one, handed over after it
// (as the pool may do), starts nothing again.
TEST_F(Extension_provider_test, a_running_state_overtaken_by_the_stopped_one_is_dropped)
{
    system_v2::Extension_provider_node node(bus_, extensions_);
    node.set_context(keldo::xtn::man::make_property_container_configuration_manager({}));
    pipeline_state(node, {Pipeline_state::RUNNINGSTATE_RUNNING}, 1);
    ASSERT_TRUE(keldo::test::wait_until([&] { return pipeline_p_->starts == 1; }));
    pipeline_state(node, {Pipeline_state::RUNNINGSTATE_STOPPED}, 3);
    ASSERT_TRUE(keldo::test::wait_until([&] { return !node.has_category(names::pipeline_service()); }));

    pipeline_state(node, {Pipeline_state::RUNNINGSTATE_RUNNING}, 2);
    // Handled at once if it were taken: a second is plenty.
    EXPECT_FALSE(keldo::test::wait_until([&] { return node.has_category(names::pipeline_service()); },
                                         std::chrono::seconds(1)));
    EXPECT_EQ(pipeline_p_->starts, 1);

    // The next state published is taken.
    pipeline_state(node, {Pipeline_state::RUNNINGSTATE_RUNNING}, 4);
    EXPECT_TRUE(keldo::test::wait_until([&] { return pipeline_p_->starts == 2; }));
    EXPECT_TRUE(node.has_category(names::pipeline_service()));

    // Another kind of event published later, and handed over first, does not
    // make a pipeline state stale. (Given the time to be handled first; were
    // it not, the check below would prove less, not fail.)
    v1::MessageBase other;
    other.add_events()->set_type(v1::events::SYSTEM_STARTED);
    auto other_message = sys::make_bus_message(sys::make_message_handle(other));
    other_message->event = true;
    other_message->event_order = 6;
    bus_->send_to(node.node().id(), other_message, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pipeline_state(node, {Pipeline_state::RUNNINGSTATE_STOPPED}, 5);
    EXPECT_TRUE(keldo::test::wait_until([&] { return !node.has_category(names::pipeline_service()); }));
}

TEST_F(Extension_provider_test, ending_every_category_before_the_pool_ran_their_starts_cancels_them)
{
    // A stop signal during start-up: the pool stops before it has run the
    // starts that the category queued, and is run once more afterwards only
    // to let go of what the queued jobs hold.
    const auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    pool->io_service()->stop();
    system_v2::Extension_provider_node node(bus_, extensions_);
    node.set_context(keldo::xtn::man::make_property_container_configuration_manager({}));
    node.add_category(names::pipeline_service());

    node.remove_all_categories();
    EXPECT_FALSE(node.has_category(names::system_v2_service()));
    EXPECT_FALSE(node.has_category(names::pipeline_service()));
    EXPECT_TRUE(node.rpc_ids().empty());
    pool->io_service()->restart();
    pool->io_service()->poll();
    for (const auto& runnable : {service_a_, service_b_, pipeline_p_})
        EXPECT_EQ(runnable->starts, 0);

    // The category comes back with the next start of the service.
    // A worker that has not ended yet may run the start instead of the poll.
    node.add_category(names::system_v2_service());
    pool->io_service()->poll();
    EXPECT_TRUE(keldo::test::wait_until([&] { return service_a_->starts == 1 && service_b_->starts == 1; }));
}
