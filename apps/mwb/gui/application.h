// The GUI program's start-up and teardown, as a function that the program's
// main calls (and the tests, in process).
#pragma once

#include <functional>
#include <map>
#include <string>

namespace keldo::lyr::prs
{
class Prs_layer;
}
namespace keldo::app::mwb::smg
{
class Services_controller;
}

namespace keldo::app::mwb::gui
{

class Main_connector;
class Main_controller;
class Main_window;

// The objects of a running program, for whoever watches it start.
struct Program_objects
{
    lyr::prs::Prs_layer& presentation;
    smg::Services_controller& services;
    Main_window& window;
    Main_controller& controller;
    Main_connector& connector;
};

struct Start_hooks
{
    // Called on the GUI thread just before the event loop runs; the objects
    // stay valid until the loop has ended.
    std::function<void(Program_objects&)> before_loop;
};

// "Keldo Meshwright (Dusty Delta x.y.z)".
std::string make_gui_banner();

// The systems one can connect to by hand: storage text -> "<display> [<family>]".
std::map<std::string, std::string> manual_system_names();
// "System_v2_dusty_delta".
std::string default_system_name();

// Forces the numeric locale "C" and makes the streams' global locale follow
// the process locale. Throws keldo::Invalid_pointer when a name cannot be read
// or the numeric category cannot be set.
void use_c_numeric_locale();

// The whole program: the process exit code. Exceptions during start-up are
// logged and give exit code 1.
int run_meshwright(int argc, char** argv, const Start_hooks& hooks = {});

} // namespace keldo::app::mwb::gui
