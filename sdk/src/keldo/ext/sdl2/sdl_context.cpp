#include "keldo/ext/sdl2/sdl_context.h"

#include <SDL.h>

#include <array>
#include <mutex>

namespace keldo::ext::sdl2
{
namespace
{

// One entry per subsystem bit: how many contexts use it and whether a
// context of this layer started it (only those are quit again).
struct Subsystem_use
{
    int users = 0;
    bool started_here = false;
};

struct Subsystem_table
{
    std::mutex mutex;
    std::array<Subsystem_use, 32> uses{};
};

Subsystem_table& subsystem_table()
{
    static Subsystem_table table;
    return table;
}

} // namespace

void release_thread_data_at_thread_exit()
{
    struct Release
    {
        ~Release() { SDL_TLSCleanup(); }
    };
    thread_local Release release;
    static_cast<void>(release);
}

SDL_context::SDL_context(std::uint32_t subsystems) : subsystems_(subsystems)
{
    release_thread_data_at_thread_exit();
    auto& table = subsystem_table();
    const std::lock_guard<std::mutex> lock(table.mutex);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool ok = true;
    for (std::uint32_t bit = 0; bit < 32; ++bit)
    {
        const std::uint32_t flag = 1u << bit;
        if (!(subsystems & flag))
            continue;
        auto& use = table.uses[bit];
        if (use.users == 0)
        {
            if (SDL_WasInit(flag) & flag)
                use.started_here = false;
            else if (SDL_InitSubSystem(flag) != 0)
            {
                errors_.emplace_back(SDL_GetError());
                ok = false;
                continue;
            }
            else
                use.started_here = true;
        }
        ++use.users;
        used_ |= flag;
    }
    initialized_ = ok && used_ == subsystems;
}

SDL_context::~SDL_context()
{
    auto& table = subsystem_table();
    const std::lock_guard<std::mutex> lock(table.mutex);
    for (int bit = 31; bit >= 0; --bit)
    {
        const std::uint32_t flag = 1u << bit;
        if (!(used_ & flag))
            continue;
        auto& use = table.uses[static_cast<std::size_t>(bit)];
        if (--use.users > 0 || !use.started_here)
            continue;
        if (flag == SDL_INIT_AUDIO)
            SDL_CloseAudio();
        SDL_QuitSubSystem(flag);
        use.started_here = false;
    }
    // Quitting every subsystem still leaves SDL's hints, its controller
    // mappings and its error and event tables allocated; once nothing in the
    // process uses SDL any more, they are let go as well.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

std::vector<std::string> SDL_context::list_audio_devices(bool capture)
{
    release_thread_data_at_thread_exit();
    std::vector<std::string> names;
    if (!initialized_)
        return names;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    if (count < 0)
    {
        errors_.emplace_back(SDL_GetError());
        return names;
    }
    for (int i = 0; i < count; ++i)
    {
        const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
        names.emplace_back(name ? name : "");
    }
    return names;
}

} // namespace keldo::ext::sdl2
