// SDL has one event queue per process. The pump is the only reader of that
// queue while any grabber loop runs: on a thread of its own it takes every
// event and hands it to the loop it belongs to (controller and joystick
// events by the device's instance id, control events by the grabber's tag
// in user.code), so that several grabbers in one process each get their own
// device's events and stop requests.
#pragma once

#include <SDL_events.h>

#include <cstdint>
#include <memory>

namespace keldo::ext::sdl2
{

class Event_mailbox;

// One loop's place at the pump while it runs; leaving is the destructor.
class Event_subscription
{
  public:
    Event_subscription(std::int32_t tag, SDL_JoystickID instance_id);
    ~Event_subscription();
    Event_subscription(const Event_subscription&) = delete;
    Event_subscription& operator=(const Event_subscription&) = delete;

    // Waits for the next event of this loop; false when SDL's event queue
    // cannot be read (the event subsystem is down).
    bool wait(SDL_Event& event);

  private:
    std::int32_t tag_;
    std::shared_ptr<Event_mailbox> mailbox_;
};

// A new tag for a grabber, never 0.
std::int32_t next_grabber_tag();

// Pushes a control event for the grabber's loop: SDL_USEREVENT with the code
// in key.keysym.sym and the tag in user.code. False when SDL refuses it.
bool push_control_event(std::int32_t tag, std::int32_t code);

// Hands a control event for the grabber's loop to the pump at once, not
// through SDL's queue: the loop that runs gets it next; while none runs, the
// next loop gets it first (at most 16 are kept) unless they are forgotten.
void post_control_event(std::int32_t tag, std::int32_t code);
// Forgets the control events kept for the grabber's next loop.
void forget_control_events(std::int32_t tag);

} // namespace keldo::ext::sdl2
