#include "keldo/ext/sdl2/event_pump.h"

#include "keldo/ext/sdl2/sdl_context.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace keldo::ext::sdl2
{

class Event_mailbox
{
  public:
    void put(const SDL_Event& event)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
        }
        ready_.notify_one();
    }
    void fail()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
        }
        ready_.notify_one();
    }
    bool take(SDL_Event& event)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return failed_ || !events_.empty(); });
        if (events_.empty())
        {
            failed_ = false;
            return false;
        }
        event = events_.front();
        events_.pop_front();
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<SDL_Event> events_;
    bool failed_ = false;
};

namespace
{

bool is_device_event(Uint32 type)
{
    return (type >= SDL_JOYAXISMOTION && type <= SDL_JOYBATTERYUPDATED) ||
           (type >= SDL_CONTROLLERAXISMOTION && type <= SDL_CONTROLLERSENSORUPDATE);
}

// The instance id the event is about; -1 for device indices (added events).
SDL_JoystickID instance_of(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_JOYDEVICEADDED:
    case SDL_CONTROLLERDEVICEADDED:
        return -1;
    case SDL_CONTROLLERAXISMOTION:
        return event.caxis.which;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        return event.cbutton.which;
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
        return event.cdevice.which;
    case SDL_JOYAXISMOTION:
        return event.jaxis.which;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        return event.jbutton.which;
    case SDL_JOYHATMOTION:
        return event.jhat.which;
    case SDL_JOYBALLMOTION:
        return event.jball.which;
    case SDL_JOYDEVICEREMOVED:
        return event.jdevice.which;
    default:
        return -1;
    }
}

class Event_pump
{
  public:
    static Event_pump& instance()
    {
        // Never destroyed: loops may still leave while the process ends.
        static auto* pump = new Event_pump();
        return *pump;
    }

    std::shared_ptr<Event_mailbox> join(std::int32_t tag, SDL_JoystickID instance_id)
    {
        const std::lock_guard<std::mutex> life(lifecycle_);
        auto mailbox = std::make_shared<Event_mailbox>();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            loops_[tag] = Loop{instance_id, mailbox};
            // Control events that came while this grabber had no loop.
            auto pending = pending_.find(tag);
            if (pending != pending_.end())
            {
                for (const auto& event : pending->second)
                    mailbox->put(event);
                pending_.erase(pending);
            }
        }
        if (!thread_.joinable())
        {
            stopping_ = false;
            thread_ = std::thread([this] { pump(); });
        }
        return mailbox;
    }

    void leave(std::int32_t tag)
    {
        const std::lock_guard<std::mutex> life(lifecycle_);
        bool last = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            loops_.erase(tag);
            last = loops_.empty();
        }
        if (last && thread_.joinable())
        {
            stopping_ = true;
            thread_.join();
        }
    }

    void pump()
    {
        release_thread_data_at_thread_exit();
        while (!stopping_)
        {
            if (!(SDL_WasInit(SDL_INIT_EVENTS) & SDL_INIT_EVENTS))
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                for (auto& [tag, loop] : loops_)
                    loop.mailbox->fail();
                SDL_Delay(20);
                continue;
            }
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 20) == 1)
                route(event);
        }
    }

    // From any thread, without SDL's queue in between: what the tag's loop
    // gets next, or what its next loop gets first.
    void post_control(const SDL_Event& event)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        deliver_control(event);
    }

    void forget_control(std::int32_t tag)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.erase(tag);
    }

  private:
    struct Loop
    {
        SDL_JoystickID instance_id;
        std::shared_ptr<Event_mailbox> mailbox;
    };

    // Under mutex_.
    void deliver_control(const SDL_Event& event)
    {
        const std::int32_t tag = event.user.code;
        auto loop = loops_.find(tag);
        if (loop != loops_.end())
            loop->second.mailbox->put(event);
        else if (tag != 0)
        {
            auto& pending = pending_[tag];
            if (pending.size() < 16)
                pending.push_back(event);
        }
    }

    void route(const SDL_Event& event)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (event.type == SDL_USEREVENT)
        {
            deliver_control(event);
            return;
        }
        if (is_device_event(event.type))
        {
            const SDL_JoystickID which = instance_of(event);
            for (auto& [tag, loop] : loops_)
                if (which >= 0 && loop.instance_id == which)
                    loop.mailbox->put(event);
            return;
        }
        // Anything else goes to the oldest loop, which reports it.
        if (!loops_.empty())
            loops_.begin()->second.mailbox->put(event);
    }

    std::mutex lifecycle_;
    std::mutex mutex_;
    std::map<std::int32_t, Loop> loops_;
    std::map<std::int32_t, std::deque<SDL_Event>> pending_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace

Event_subscription::Event_subscription(std::int32_t tag, SDL_JoystickID instance_id)
    : tag_(tag), mailbox_(Event_pump::instance().join(tag, instance_id))
{
}

Event_subscription::~Event_subscription()
{
    Event_pump::instance().leave(tag_);
}

bool Event_subscription::wait(SDL_Event& event)
{
    return mailbox_->take(event);
}

std::int32_t next_grabber_tag()
{
    static std::atomic<std::int32_t> last{0};
    return ++last;
}

namespace
{
SDL_Event control_event(std::int32_t tag, std::int32_t code)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_USEREVENT;
    event.user.code = tag;
    event.key.keysym.sym = code;
    return event;
}
} // namespace

bool push_control_event(std::int32_t tag, std::int32_t code)
{
    SDL_Event event = control_event(tag, code);
    return SDL_PushEvent(&event) == 1;
}

void post_control_event(std::int32_t tag, std::int32_t code)
{
    Event_pump::instance().post_control(control_event(tag, code));
}

void forget_control_events(std::int32_t tag)
{
    Event_pump::instance().forget_control(tag);
}

} // namespace keldo::ext::sdl2
