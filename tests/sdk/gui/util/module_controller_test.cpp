/*
 * Sends control messages through pipes from both ends: each test builds the layer's pipe with the
 * opposite direction, connects it to the module's pipe and writes or reads through the flow model.
 * The first test stays on one thread and uses a controller subclass that records the ids it gets.
 * The second works on Control_pipes directly, holding a reader on one thread while another calls
 * stop(). Both expect delivery to be a direct call, with the reader running inside write(), so a
 * connection must exist before anything is written.
 */
#include "keldo/gui/util/component_key.h"
#include "keldo/gui/util/module_controller.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace keldo::gui::util
{
namespace
{

class Recording_controller : public Module_controller
{
  public:
    Recording_controller() : Module_controller(-1, "Graph_builder_controller") {}
    // Stops delivery while `received` and this class's on_control_message still exist; by the time
    // the base destructor runs, both are gone.
    ~Recording_controller() override { stop_control_messages(); }

    bool connects_on_visibility() const override { return false; }
    void on_new_presentation_access(std::shared_ptr<lyr::Presentation_access>) override {}
    void on_presentation_layer_notification(lyr::prs::Prs_layer_notifications) override {}
    void on_control_message(const Control_message_handle& message) override
    {
        // Recorded before the throw below, so id 2 is in the list although its handling fails. The
        // size is 2 only once, so id 3 is handled normally.
        received.push_back(message->read()->request().id());
        if (received.size() == 2)
            throw std::runtime_error("a module's fault");
    }

    std::vector<int> received;
};

TEST(Module_controller, its_pipes_carry_control_messages_in_and_requests_out)
{
    Recording_controller controller;
    EXPECT_EQ(controller.module_id(), -1);
    EXPECT_EQ(controller.pipe_container().name(), "Graph_builder_controller");
    // The result is a pair of iterators, and equal ones mean that no pipe has the name. ASSERT
    // stops the test then, as the next check dereferences the first.
    const auto in = controller.pipe_container().find("control_pipe");
    ASSERT_NE(in.first, in.second);
    EXPECT_EQ(in.first->second.pipe->direction(), contracts::in_direction);
    const auto out = controller.pipe_container().find("control_request_pipe");
    ASSERT_NE(out.first, out.second);
    EXPECT_EQ(out.first->second.pipe->direction(), contracts::out_direction);

    // What a layer sends on its side reaches the module; a module's fault stays with it.
    Module_controller::Control_pipe layer("control_pipe", contracts::out_direction);
    ASSERT_TRUE(controller.control_pipe()->connect_to_source(layer, {}));
    for (int id = 1; id <= 3; ++id)
    {
        auto message = std::make_shared<Module_controller::Control_message_handle::element_type>();
        message->write()->mutable_request()->set_id(id);
        layer.flow_model()->write(message);
    }
    // Id 3 arrives only if the exception thrown for id 2 neither left write() nor broke the
    // connection.
    EXPECT_EQ(controller.received, (std::vector<int>{1, 2, 3}));

    // Requests written by the module leave on its request pipe.
    Module_controller::Control_pipe layer_in("control_request_pipe", contracts::in_direction);
    std::vector<int> requests;
    layer_in.flow_model()->set_reader([&](const Module_controller::Control_message_handle& m)
                                      { requests.push_back(m->read()->request().id()); });
    // The receiving side is the one that connects: here that is the layer, while for control
    // messages it was the module.
    ASSERT_TRUE(layer_in.connect_to_source(*controller.control_request_pipe(), {}));
    auto request = std::make_shared<Module_controller::Control_message_handle::element_type>();
    request->write()->mutable_request()->set_id(controller.next_request_id());
    controller.control_request_pipe()->flow_model()->write(request);
    EXPECT_EQ(requests, (std::vector<int>{1}));
    // The request above took id 1, so the counter has moved on by one.
    EXPECT_EQ(controller.next_request_id(), 2);
    EXPECT_EQ(component_key_separator(), "@");
}

// A controller goes (its destructor stops its pipes first) while a message
// is being read on the layer's thread: stop() returns only once that reader
// has left, and no message reaches the reader afterwards.
TEST(Control_pipes, stop_waits_for_a_reader_under_way_and_none_comes_after_it)
{
    std::promise<void> entered;
    std::promise<void> latch;
    const std::shared_future<void> released = latch.get_future().share();
    std::atomic<int> reads{0};
    std::atomic<bool> reading{false};
    Control_pipes pipes("Scene_viewer_controller",
                        [&](const Control_pipes::Control_message_handle&)
                        {
                            reading = true;
                            // Only the first read signals and blocks. A later one would just raise
                            // the count, where a second set_value() would throw.
                            if (++reads == 1)
                            {
                                entered.set_value();
                                released.wait();
                            }
                            reading = false;
                        });
    Control_pipes::Control_pipe layer("control_pipe", contracts::out_direction);
    ASSERT_TRUE(pipes.control_pipe()->connect_to_source(layer, {}));
    const auto message = std::make_shared<Control_pipes::Control_message_handle::element_type>();
    // Needs a thread of its own, because write() does not return while the reader waits for the
    // latch.
    std::thread delivery([&] { layer.flow_model()->write(message); });
    // Without this wait, stop() could finish before the message had reached the reader, and the
    // test would prove nothing.
    entered.get_future().wait();

    std::atomic<bool> stopped{false};
    // Starts as true, so the final check passes only if the stopping thread has stored false.
    std::atomic<bool> reading_at_return{true};
    std::thread stopping(
        [&]
        {
            pipes.stop();
            reading_at_return = reading.load();
            stopped = true;
        });
    // Held by the latch, the reader is still inside: stop() has not returned.
    EXPECT_FALSE(test::wait_until([&] { return stopped.load(); }, std::chrono::milliseconds(500)));
    // Reached even if the check above fails, because EXPECT does not leave the test; destroying
    // the threads unjoined would end the program.
    latch.set_value();
    stopping.join();
    delivery.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(reading_at_return) << "stop() returned while the reader ran";
    layer.flow_model()->write(message);
    EXPECT_EQ(reads, 1);
}

} // namespace
} // namespace keldo::gui::util
