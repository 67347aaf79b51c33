// The Xbox controller polling a scripted controller state: dead zones,
// triggers, newly pressed buttons, the one stop on release and a missing
// controller; and through SDL's back end with a virtual controller.
#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/ext/xinput/xinput.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/Command.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/peers/virtual_controller.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using Orientation = pbc::commands::Orientation;
using Lens = pbc::commands::Lens;
namespace xinput = keldo::ext::xinput;

// Hands out the scripted state of index 0 and counts the reads.
class Scripted_reader final : public xinput::State_reader
{
  public:
    // Runs on the polling thread while the test thread calls set and reads, hence the lock. The
    // callback is called with the lock held, so it must not call back into the reader: the mutex
    // is not recursive.
    std::uint32_t get_state(std::uint32_t index, xinput::State& state) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Counted for every index, also one without a controller, so that polls can wait on the
        // count in that case too.
        ++reads_;
        // The first read of a new state: the poll before it, which read the
        // old one, has sent what it sends, and this one has sent nothing yet.
        if (read_set_ != set_ && on_first_read_)
            on_first_read_(reads_);
        // Marks the state as read, so the callback runs once per set. If set is called twice
        // before a read, only the later callback runs.
        read_set_ = set_;
        if (index != 0)
            return xinput::device_not_connected;
        // The number changes with each read even when the pad does not, so a held stick still
        // looks like fresh input.
        state.packet_number = reads_;
        state.gamepad = pad_;
        return xinput::success;
    }
    // Reads give the pad from now on; the first of them calls first_read
    // with its number first, on the polling thread.
    void set(const xinput::Gamepad& pad, std::function<void(std::uint32_t read)> first_read = {})
    {
        // Because of the lock, a callback of the previous state is finished once set returns, and
        // it will not be called again. polls relies on this.
        const std::lock_guard<std::mutex> lock(mutex_);
        pad_ = pad;
        // Counts up even if the pad is equal to the old one, so setting the same state again is
        // also noticed as new.
        ++set_;
        on_first_read_ = std::move(first_read);
    }
    std::uint32_t reads() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

  private:
    mutable std::mutex mutex_;
    xinput::Gamepad pad_;
    std::uint32_t reads_ = 0;
    std::uint32_t set_ = 0;
    // Starts equal to set_, so reads before the first call of set trigger nothing.
    std::uint32_t read_set_ = 0;
    std::function<void(std::uint32_t)> on_first_read_;
};

// The parts of a pan, tilt and zoom command that the tests compare, copied out of the message. The
// pairs hold the direction or action and its quantity.
struct Sent
{
    std::vector<std::pair<int, double>> orientations;
    std::vector<std::pair<int, double>> lenses;
    std::vector<std::string> buttons;
    bool stop = false;
};

Sent sent_of(const cmp::Component::Input_message& message)
{
    // Keeps the read access for the whole function, since ptz below refers into this container.
    const auto container =
        cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
    Sent sent;
    // Only the first command is looked at; the message must have at least one.
    const auto& ptz = container->commands(0).GetExtension(pbc::commands::PTZ::ptzCommand);
    for (const auto& o : ptz.orientation())
        sent.orientations.emplace_back(o.myorientation(), o.quantity());
    for (const auto& l : ptz.lens())
        sent.lenses.emplace_back(l.action(), l.quantity());
    sent.buttons.assign(ptz.buttonidpressed().begin(), ptz.buttonidpressed().end());
    sent.stop = ptz.stop();
    return sent;
}

// Starts the real plugin on a scripted reader. A test sets a pad through polls and gets back what
// the component sent for it.
class Xboxctrl_test : public ::testing::Test
{
  protected:
    // The reader is installed before any component exists, so even the first read gets the
    // scripted state.
    Xboxctrl_test() { xinput::set_state_reader(reader_); }
    ~Xboxctrl_test() override
    {
        // The component is stopped before the reader is taken away, so its polling does not run on
        // into another source. It is null when a test has not called start.
        if (controller_)
            controller_->stop_component();
        xinput::set_state_reader(nullptr);
    }

    void start(std::uint32_t index = 0)
    {
        controller_ = create_plugin("xboxctrl", "xbox");
        set_value(*controller_, "gamepad_index", index);
        // Made before the start, so that nothing sent by the first polls is missed.
        outputs_ = std::make_unique<Component_outputs>(*controller_);
        ASSERT_TRUE(controller_->initialize_component({}));
        ASSERT_TRUE(controller_->start_component());
    }

    // The messages of the next polls after the state is set.
    // Only what the polls of the new state sent counts: a poll that read the
    // old one just before may send after the state is set.
    std::vector<Sent> polls(const xinput::Gamepad& pad, std::uint32_t count = 1)
    {
        // Atomic because the callback writes them on the polling thread. The message count is
        // stored before the read number, so once first is not 0, before is valid as well.
        std::atomic<std::size_t> before{0};
        std::atomic<std::uint32_t> first{0};
        reader_->set(pad,
                     [&](std::uint32_t read)
                     {
                         before = outputs_->on("output").size();
                         first = read;
                     });
        // Waits for one read more than asked for. With first = 10 and count = 2, reads 10 and 11
        // saw the new pad, and read 12 shows that both polls have finished sending. Read 12 may
        // send something too, so a caller can get more than count messages.
        EXPECT_TRUE(wait_until([&] { return first != 0 && reader_->reads() >= first + count; }));
        // Replaces the callback with an empty one before this function returns, since the old one
        // refers to local variables. This is needed even if the wait ran out without a read.
        reader_->set(pad);
        std::vector<Sent> sent;
        const auto all = outputs_->on("output");
        // Starts at the count noted by the first read, which leaves out whatever the polls of the
        // old state sent.
        for (std::size_t i = before; i < all.size(); ++i)
            sent.push_back(sent_of(all[i]));
        return sent;
    }

    std::shared_ptr<Scripted_reader> reader_ = std::make_shared<Scripted_reader>();
    std::shared_ptr<cmp::Component> controller_;
    // Declared after the component it listens to, and therefore destroyed before it.
    std::unique_ptr<Component_outputs> outputs_;
};

TEST_F(Xboxctrl_test, a_stick_gives_orientations_each_poll_and_one_stop_on_release)
{
    start();
    EXPECT_TRUE(polls({}, 2).empty()) << "at rest nothing";
    xinput::Gamepad left;
    // Full deflection: 32768 / 32768 gives 1.0. The vertical axis is sent along although it is at
    // rest, as UP with 0.0.
    left.thumb_lx = -32768;
    const auto held = polls(left, 2);
    // At least two, since the extra read that polls waits for may have sent a third.
    ASSERT_GE(held.size(), 2u);
    for (const auto& sent : held)
    {
        EXPECT_EQ(sent.orientations,
                  (std::vector<std::pair<int, double>>{{Orientation::LEFT, 1.0}, {Orientation::UP, 0.0}}));
        EXPECT_FALSE(sent.stop);
    }
    const auto released = polls({}, 3);
    // Three polls at rest but a single message: the stop goes out once, and then nothing until the
    // stick moves again.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_TRUE(released[0].stop);
    EXPECT_TRUE(released[0].orientations.empty());
}

TEST_F(Xboxctrl_test, dead_zones_and_the_trigger_threshold)
{
    start();
    struct Case
    {
        const char* what;
        xinput::Gamepad pad;
        std::vector<std::pair<int, double>> orientations;
        std::vector<std::pair<int, double>> lenses;
    };
    const auto pad = [](std::int16_t lx, std::int16_t rx, std::uint8_t lt, std::uint8_t rt)
    {
        xinput::Gamepad p;
        p.thumb_lx = lx;
        p.thumb_rx = rx;
        p.left_trigger = lt;
        p.right_trigger = rt;
        return p;
    };
    // 7850 is the first value that counts on the left stick and 8690 on the right. The quantity is
    // the share of the full range, about 0.240 and 0.265, and does not start from 0 at the edge of
    // the dead zone. The division is done in float and then widened, as the values are compared
    // exactly.
    const double q7850 = static_cast<double>(7850.0f / 32768.0f);
    const double q8690 = static_cast<double>(8690.0f / 32768.0f);
    // Each limit is tested with the last value that gives nothing and the first that gives
    // something. The 8690 case is negative, which shows that the limit applies to the size of the
    // deflection in both directions. Both triggers together give two lens entries that do not
    // cancel out.
    for (const auto& c : std::vector<Case>{
             {"left 7849", pad(7849, 0, 0, 0), {}, {}},
             {"left 7850", pad(7850, 0, 0, 0), {{Orientation::RIGHT, q7850}, {Orientation::UP, 0.0}}, {}},
             {"right 8689", pad(0, 8689, 0, 0), {}, {}},
             {"right 8690", pad(0, -8690, 0, 0), {{Orientation::LEFT, q8690}, {Orientation::UP, 0.0}}, {}},
             {"trigger 30", pad(0, 0, 30, 0), {}, {}},
             {"trigger 31", pad(0, 0, 31, 0), {}, {{Lens::ZOOM_TELE, static_cast<double>(31 / 255.0f)}}},
             {"both 255", pad(0, 0, 255, 255), {}, {{Lens::ZOOM_TELE, 1.0}, {Lens::ZOOM_WIDE, 1.0}}},
         })
    {
        SCOPED_TRACE(c.what);
        // From rest, with the stop of an earlier stick case taken.
        polls({}, 2);
        const auto sent = polls(c.pad, 1);
        if (c.orientations.empty() && c.lenses.empty())
        {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_FALSE(sent.empty());
        // Later polls may have repeated the same values, so only the first message is compared.
        EXPECT_EQ(sent[0].orientations, c.orientations);
        EXPECT_EQ(sent[0].lenses, c.lenses);
    }
}

TEST_F(Xboxctrl_test, buttons_pressed_together_are_reported_once_in_table_order)
{
    start();
    xinput::Gamepad pressed;
    // START is named first here, but the expected list has A first: the order is that of the
    // component's table.
    pressed.buttons = xinput::button::start | xinput::button::a;
    const auto first = polls(pressed, 3);
    ASSERT_EQ(first.size(), 1u) << "held buttons are not reported again";
    EXPECT_EQ(first[0].buttons, (std::vector<std::string>{"A", "START"}));
    // No stop follows a button either; that belongs to the sticks.
    EXPECT_TRUE(polls({}, 2).empty()) << "a release is never reported";
    // After a release has been polled, the same button counts as newly pressed.
    xinput::Gamepad again;
    again.buttons = xinput::button::a;
    const auto second = polls(again, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].buttons, std::vector<std::string>{"A"});
}

TEST_F(Xboxctrl_test, an_index_without_a_controller_warns_and_sends_nothing)
{
    // Captures from before the start. The warning is checked without waiting, so it has to be
    // logged by the time start returns.
    Captured_log log;
    start(3);
    EXPECT_TRUE(log.contains("Xbox controller not found at index: 3"));
    xinput::Gamepad pushed;
    // Far outside the dead zone, so a component that ignored the failed read and used this pad
    // would send something.
    pushed.thumb_lx = 30000;
    EXPECT_TRUE(polls(pushed, 2).empty());
}

TEST(Xboxctrl_sdl_test, a_virtual_controller_through_the_sdl_back_end)
{
    // Without a scripted reader, the states come from SDL.
    xinput::set_state_reader(nullptr);
    // Must exist before the virtual controller is made and outlive it, hence the order of these
    // two declarations.
    ext::sdl2::SDL_context context(ext::sdl2::joystick_subsystems);
    Virtual_controller pad;
    xinput::State state;
    // The virtual controller has to be the one at index 0, which is the one the component polls
    // when no index is set.
    ASSERT_EQ(xinput::get_state(0, state), xinput::success);
    EXPECT_EQ(xinput::get_state(1, state), xinput::device_not_connected);

    auto controller = create_plugin("xboxctrl", "xbox");
    Component_outputs outputs(*controller);
    ASSERT_TRUE(controller->initialize_component({}));
    ASSERT_TRUE(controller->start_component());
    pad.set_axis(1, -32768); // SDL's left stick pushed up
    pad.set_axis(4, 32767);  // left trigger pulled
    pad.set_button(0, true);
    ASSERT_TRUE(wait_until([&] { return !outputs.on("output").empty(); }));
    controller->stop_component();
    const auto sent = sent_of(outputs.on("output").front());
    // SDL counts up as negative, so -32768 is turned round and capped at 32767. The quantity is
    // therefore just below 1.0. The axis at rest comes as RIGHT with 0.0.
    EXPECT_EQ(sent.orientations,
              (std::vector<std::pair<int, double>>{
                  {Orientation::RIGHT, 0.0}, {Orientation::UP, static_cast<double>(32767.0f / 32768.0f)}}));
    EXPECT_EQ(sent.lenses, (std::vector<std::pair<int, double>>{{Lens::ZOOM_TELE, 1.0}}));
    EXPECT_EQ(sent.buttons, std::vector<std::string>{"A"});
}

TEST(Xinput_from_sdl, triggers_scale_to_a_byte_and_y_axes_turn_upwards)
{
    EXPECT_EQ(xinput::trigger_from_sdl(0), 0);
    EXPECT_EQ(xinput::trigger_from_sdl(32767), 255);
    // A trigger has no negative side, so values below 0 are raised to 0.
    EXPECT_EQ(xinput::trigger_from_sdl(-5), 0);
    // Plain negation would give 32768, one more than 16 signed bits can hold, so it is limited to
    // 32767. The opposite end needs no limit and gives -32767.
    EXPECT_EQ(xinput::y_axis_from_sdl(-32768), 32767);
    EXPECT_EQ(xinput::y_axis_from_sdl(32767), -32767);
    EXPECT_EQ(xinput::y_axis_from_sdl(100), -100);
}

} // namespace
} // namespace keldo::test
