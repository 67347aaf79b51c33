// The desktop GUI program Keldo Meshwright.
#include "application.h"

int main(int argc, char* argv[])
{
    return keldo::app::mwb::gui::run_meshwright(argc, argv);
}
