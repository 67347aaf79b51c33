// The SDL layer with virtual game controllers: the GUID text, the context's
// use counts, probing, the event loop (stop, latched presses, a second
// start, a button beyond the table) and two grabbers in one process.
#include "keldo/ext/sdl2/joystick_list.h"
#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/ext/sdl2/sdl_joystick_grabber.h"

#include "support/peers/virtual_controller.h"
#include "support/wait.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <thread>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;
using ext::sdl2::SDL_context;
using ext::sdl2::SDL_joystick_grabber;

// A byte below 0x10 gives one digit, not two, so the text runs from 16 characters (sixteen zero
// bytes) to 32. Bytes 03 00 0a ff and twelve zeros give "3", "0", "a", "ff" and twelve "0", 17
// characters. Padding each byte to two digits would change the text of nearly every pad, and with
// it any comparison against text made this way.
TEST(Sdl_guid_text, writes_each_byte_in_lowercase_hexadecimal_without_leading_zero)
{
    struct Case
    {
        std::array<std::uint8_t, 16> bytes;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{
             {{0x03, 0x00, 0x0a, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "30aff000000000000"},
             {{0x03, 0x00, 0x5e, 0x04, 0x8e, 0x02, 0, 0, 0x14, 0x01, 0, 0, 0, 0, 0, 0},
              "305e48e200141000000"},
             {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
               0xff},
              std::string(32, 'f')},
         })
        EXPECT_EQ(ext::sdl2::guid_text(c.bytes), c.text);
}

TEST(Sdl_context, quits_only_what_it_started_when_its_last_user_goes)
{
    // SDL_WasInit returns the bits of the asked subsystems that are up, so the mask turns its
    // answer into a plain yes or no for one flag.
    const auto up = [](std::uint32_t flag) { return (SDL_WasInit(flag) & flag) != 0; };
    // The later checks mean something only from a cold start: a context still alive elsewhere in
    // the process would keep the subsystem up and stop the test here.
    ASSERT_FALSE(up(SDL_INIT_GAMECONTROLLER));
    {
        SDL_context first(ext::sdl2::joystick_subsystems);
        ASSERT_TRUE(first.initialized());
        {
            SDL_context second(ext::sdl2::joystick_subsystems);
            EXPECT_TRUE(second.initialized());
        }
        // The inner context has just been destroyed. Had its destructor quit the subsystems
        // without regard to the other user, this flag would be down although first is still in
        // scope.
        EXPECT_TRUE(up(SDL_INIT_GAMECONTROLLER)) << "the first context still uses the subsystems";
        EXPECT_TRUE(up(SDL_INIT_JOYSTICK));
    }
    EXPECT_FALSE(up(SDL_INIT_GAMECONTROLLER));
    EXPECT_FALSE(up(SDL_INIT_HAPTIC));

    // Started outside the layer: used, never quit.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    {
        SDL_context timer(SDL_INIT_TIMER);
        EXPECT_TRUE(timer.initialized());
    }
    // SDL counts the starts of a subsystem, and the test's own SDL_InitSubSystem holds one. A quit
    // by the context without a start of its own would use up that count and bring the timer down
    // here. The quit below then gives the test's count back.
    EXPECT_TRUE(up(SDL_INIT_TIMER));
    SDL_QuitSubSystem(SDL_INIT_TIMER);
}

class Sdl_joystick_grabber_test : public ::testing::Test
{
  protected:
    // Built before the test body and released after the body's locals, so the subsystems are up
    // before a virtual pad is created and still up when it goes. Each grabber shares this one
    // context.
    std::shared_ptr<SDL_context> context_ = std::make_shared<SDL_context>(ext::sdl2::joystick_subsystems);
    Fake_haptics haptics_;
};

// Runs the grabber's loop on a thread of its own, as the host does.
class Running_loop
{
  public:
    // Returns once the loop is active, so a test may send pad input straight away. The check is an
    // EXPECT because a fatal gtest assertion cannot be used in a constructor; a loop that never
    // gets active marks the test failed and the body goes on.
    explicit Running_loop(std::shared_ptr<SDL_joystick_grabber> grabber) : grabber_(std::move(grabber))
    {
        // The thread reaches grabber_ through this, so the object has to stay at its address until
        // the join. The std::thread member and the declared destructor leave the class with
        // neither copy nor move.
        thread_ = std::thread([this] { grabber_->start(); });
        EXPECT_TRUE(wait_until([&] { return grabber_->active(); }));
    }
    ~Running_loop() { stop(); }
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call following an explicit stop does nothing. The grabber is told to stop
    // before the join, since start() returns only when its loop ends and a join first would wait
    // without end.
    void stop()
    {
        if (!thread_.joinable())
            return;
        grabber_->stop();
        thread_.join();
    }

  private:
    std::shared_ptr<SDL_joystick_grabber> grabber_;
    std::thread thread_;
};

TEST_F(Sdl_joystick_grabber_test, lists_and_probes_a_virtual_game_controller)
{
    Virtual_controller pad("Keldo Probe Pad");
    const auto devices = ext::sdl2::list_joysticks(*context_);
    // Exactly one device is expected, so a real controller plugged into the machine fails the test
    // here.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Keldo Probe Pad");
    EXPECT_EQ(devices[0].guid, pad.guid());
    EXPECT_EQ(ext::sdl2::list_joysticks(*context_)[0].guid, devices[0].guid) << "the same text every time";

    SDL_joystick_grabber grabber(context_);
    ASSERT_TRUE(grabber.open(devices[0]));
    EXPECT_TRUE(grabber.is_game_controller());
    EXPECT_TRUE(grabber.rumble_supported());
    EXPECT_EQ(grabber.axis_count(), 6);
    EXPECT_EQ(grabber.button_count(), 15);
    std::vector<std::string> buttons;
    for (const auto& button : grabber.buttons())
        buttons.push_back(button.name);
    // Compares the whole list in order, because the tests use a position in this table as the
    // button number: set_button(0) on the pad is read back from buttons()[0].
    EXPECT_EQ(buttons, sdl_button_names());
    std::vector<std::string> axes;
    for (const auto& axis : grabber.axes())
        axes.push_back(axis.name);
    EXPECT_EQ(axes, sdl_axis_names());

    // Index 7 lies past the single device at hand. The failed open also has to empty the tables
    // that the successful open above filled, or a caller would go on reading the old device's
    // buttons.
    ext::sdl2::Joystick_info missing = devices[0];
    missing.index = 7;
    EXPECT_FALSE(grabber.open(missing));
    EXPECT_TRUE(grabber.buttons().empty());
}

TEST_F(Sdl_joystick_grabber_test, the_loop_records_axes_and_latched_presses_until_stopped)
{
    Virtual_controller pad;
    auto grabber = std::make_shared<SDL_joystick_grabber>(context_);
    ASSERT_TRUE(grabber->open(pad.info()));
    keldo::test::Captured_log stdout_log_1;
    {
        Running_loop loop(grabber);
        // A second start returns at once while the loop runs.
        std::thread second([&] { grabber->start(); });
        // This join would hang if the second start() entered a loop of its own. The check after it
        // shows that the early return did not end the first loop either.
        second.join();
        EXPECT_TRUE(grabber->running());

        pad.set_axis(2, 16384);
        // The wait is on changed and the value is read right after it, so the grabber has to store
        // the value before it sets the flag.
        ASSERT_TRUE(wait_until([&] { return grabber->axes()[2].changed.load(); }));
        EXPECT_EQ(grabber->axes()[2].value.load(), 16384);

        pad.set_button(0, true);
        ASSERT_TRUE(wait_until([&] { return grabber->buttons()[0].pressed.load(); }));
        pad.set_button(0, false);
        // The button is already up when this move is sent. Waiting for the move gives the loop
        // work beyond the press before the flag is read, and pressed must still be set.
        pad.set_axis(0, -100);
        ASSERT_TRUE(wait_until([&] { return grabber->axes()[0].changed.load(); }));
        EXPECT_TRUE(grabber->buttons()[0].pressed) << "a press stays until the reader takes it";
    }
    // The block's end has stopped and joined the loop, so its closing line is in the captured text
    // and the two flags below are settled without a wait.
    EXPECT_NE(stdout_log_1.take("").find("Recieved interrupt, exiting\n"),
              std::string::npos);
    EXPECT_FALSE(grabber->running());
    EXPECT_FALSE(grabber->active());

    // The loop runs again after a stop.
    Running_loop again(grabber);
    // The grabber was started again without another open(), so a stop has to leave the opened
    // device usable.
    pad.set_axis(1, 1000);
    EXPECT_TRUE(wait_until([&] { return grabber->axes()[1].value.load() == 1000; }));
}

TEST_F(Sdl_joystick_grabber_test, a_button_beyond_the_table_is_recorded_and_the_loop_runs_on)
{
    // SDL names 21 buttons of this pad; the table holds the first 15.
    Virtual_controller pad("Keldo Paddle Pad", 21);
    auto grabber = std::make_shared<SDL_joystick_grabber>(context_);
    ASSERT_TRUE(grabber->open(pad.info()));
    EXPECT_EQ(grabber->buttons().size(), 15u);
    Running_loop loop(grabber);
    // The table's positions run from 0 to 14, so 16 must become an error entry and not a write
    // past the end.
    pad.set_button(16, true); // "paddle1"
    ASSERT_TRUE(wait_until([&] { return !grabber->errors().empty(); }));
    EXPECT_EQ(grabber->errors(), std::vector<std::string>{"Invalid button pressed."});
    // Gives a loop that would end on the bad button time to do so, since running() could still be
    // true right after the error appears. Button 1 then shows that input is still handled.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(grabber->running());
    pad.set_button(1, true);
    EXPECT_TRUE(wait_until([&] { return grabber->buttons()[1].pressed.load(); }));
}

TEST_F(Sdl_joystick_grabber_test, two_grabbers_each_get_their_own_events_and_stop_alone)
{
    Virtual_controller first("Keldo First Pad");
    Virtual_controller second("Keldo Second Pad");
    auto one = std::make_shared<SDL_joystick_grabber>(context_);
    auto two = std::make_shared<SDL_joystick_grabber>(context_);
    ASSERT_TRUE(one->open(first.info()));
    ASSERT_TRUE(two->open(second.info()));
    auto loop_one = std::make_unique<Running_loop>(one);
    Running_loop loop_two(two);

    // The same axis gets a different value on each pad, so an event delivered to the wrong grabber
    // shows up as a wrong number.
    first.set_axis(3, 111);
    second.set_axis(3, 222);
    ASSERT_TRUE(wait_until([&] { return one->axes()[3].changed && two->axes()[3].changed; }));
    EXPECT_EQ(one->axes()[3].value.load(), 111);
    EXPECT_EQ(two->axes()[3].value.load(), 222);

    loop_one->stop();
    // stop() has joined the first thread, so no wait is needed. The stop must reach its own
    // grabber alone, though both loops run in one process.
    EXPECT_FALSE(one->running());
    EXPECT_TRUE(two->running());
    second.set_button(2, true);
    EXPECT_TRUE(wait_until([&] { return two->buttons()[2].pressed.load(); }));
    EXPECT_FALSE(one->buttons()[2].pressed);
}

// The host runs the grabber as its runnable and stops that runnable again
// until the runnable's job has ended: stops that reach it before a start (a
// job that never began) or after its loop has returned leave the next start
// of the same runnable (STOP, then START without initialize) running.
TEST_F(Sdl_joystick_grabber_test, stops_outside_a_run_leave_the_next_start_of_its_runnable_running)
{
    struct Case
    {
        const char* name;
        bool run_first;
        int stops;
    };
    const Case cases[] = {
        {"two stops before its first start", false, 2},
        {"a run stopped, then two stops after it returned", true, 2},
    };
    Virtual_controller pad;
    // Raised before each use (101 in the first case, 102 and 103 in the second) because the pad
    // outlives the cases: setting an axis to the position it already has would be no change to
    // record.
    std::int16_t value = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto grabber = std::make_shared<SDL_joystick_grabber>(context_);
        ASSERT_TRUE(grabber->open(pad.info()));
        ext::sdl2::Joystick_grabber_runnable runnable(grabber);
        const auto run_until_stopped = [&]
        {
            std::thread started([&] { runnable.start(); });
            // Both results are kept until the thread has been joined. Leaving early on a failure
            // would destroy a joinable std::thread, which terminates the program.
            const bool active = wait_until([&] { return grabber->active(); }, 5s);
            pad.set_axis(3, ++value);
            const bool recorded = wait_until([&] { return grabber->axes()[3].value.load() == value; }, 5s);
            runnable.stop();
            started.join();
            EXPECT_TRUE(active && recorded) << "the loop ended at once (active " << active << ")";
        };
        if (c.run_first)
            run_until_stopped();
        for (int stop = 0; stop < c.stops; ++stop)
            runnable.stop();
        // Stops that were under way in SDL's queue have reached the pump.
        std::this_thread::sleep_for(100ms);
        run_until_stopped();
    }
}

TEST_F(Sdl_joystick_grabber_test, rumble_is_clamped_and_played_only_while_the_loop_has_the_device)
{
    Virtual_controller pad;
    auto grabber = std::make_shared<SDL_joystick_grabber>(context_);
    ASSERT_TRUE(grabber->open(pad.info()));
    grabber->rumble(0.5f, std::uint32_t{200});
    EXPECT_TRUE(haptics_.plays().empty()) << "no loop, no haptic device";
    Running_loop loop(grabber);
    // The three strengths come out as 1.0, 0.0 and 0.5. The one clamped to zero still counts as a
    // play, and the plays are read without a wait, so rumble() has to pass each on before it
    // returns.
    for (const float strength : {1.7f, -0.2f, 0.5f})
        grabber->rumble(strength, std::uint32_t{200});
    const auto plays = haptics_.plays();
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].strength, 1.0f);
    EXPECT_EQ(plays[1].strength, 0.0f);
    EXPECT_EQ(plays[2].strength, 0.5f);
    EXPECT_EQ(plays[0].length_ms, 200u);
    // 2^32 is one more than a 32-bit length can hold. It has to throw, since a silent narrowing
    // would turn it into a length of 0 ms.
    EXPECT_THROW(grabber->rumble(0.5f, std::uint64_t{1} << 32), Bad_cast_to);
}

} // namespace
} // namespace keldo::test
