/*
 * Ties the running Vimba system to the lifetime of a shared object: the constructor starts it and
 * the destructor shuts it down. Users take the object from instance() and hold it for as long as
 * they touch cameras or frames. The observer passes each delivered frame on to whatever is
 * connected to its signal, and the error texts turn result codes into log lines.
 */
#include "vimba_context.h"

#include "keldo/singleton_registry.h"

#include <map>

namespace keldo::ext::vimba
{

Vimba_context::Vimba_context()
{
    api::Vimba_system::get_instance().startup();
}

Vimba_context::~Vimba_context()
{
    api::Vimba_system::get_instance().shutdown();
}

std::shared_ptr<Vimba_context> Vimba_context::instance()
{
    // The slot is a function-local static, so it is set up once, on the first call, even when
    // several threads arrive together.
    static Singleton_slot<Vimba_context> slot;
    return slot.instance([] { return std::make_unique<Vimba_context>(); });
}

Vimba_frame_observer::Vimba_frame_observer(api::Camera_ptr camera) : api::Frame_observer(std::move(camera)) {}

Vimba_frame_observer::~Vimba_frame_observer() = default;

void Vimba_frame_observer::frame_received(const api::Frame_ptr& frame)
{
    // Connected slots run inside this call, so a slow one holds up the thread that delivers
    // frames.
    frame_signal(frame);
}

std::string vimba_error_text(api::Error code)
{
    static const std::map<api::Error, std::string> texts{
        {0, "No error"},
        {-1, "Unexpected fault in Vimba or driver"},
        {-2, "Startup was not called before the current command"},
        {-3, "The designated instance(camera, feature, etc.) cannot be found"},
        {-4, "The given handle is not valid"},
        {-5, "Device was not opened for usage"},
        {-6, "Operation is invalid with the current access mode"},
        {-7, "One of the parameters is invalid(usually an illegal pointer)"},
        {-8, "The given struct size is not valid for this version of the API"},
        {-9, "More data available in a string / list than space is provided"},
        {-10, "Wrong feature type for this access function"},
        {-11, "The value is not valid; either out of bounds or not an increment of the minimum"},
        {-12, "Timeout during wait"},
        {-13, "Other error"},
        {-14, "Resources not available(e.g., memory)"},
        {-15, "Call is invalid in the current context(e.g.callback)"},
        {-16, "No transport layers are found"},
        {-17, "API feature is not implemented"},
        {-18, "API feature is not supported"},
        {-19, "The current operation was not completed(e.g.a multiple registers read or write)"},
        {-20, "There was an error during read or write with devices(camera or disk)"},
    };
    const auto found = texts.find(code);
    // Codes from 0 down to -20 have a text; -21 or a positive code gives "Unknown error".
    return found == texts.end() ? "Unknown error" : found->second;
}

} // namespace keldo::ext::vimba
