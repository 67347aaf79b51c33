// The desktop GUI program Keldo Meshwright.
#include "application.h"

#include "keldo/util/app/broken_pipes.h"

int main(int argc, char* argv[])
{
    keldo::util::app::ignore_broken_pipes();
    return keldo::app::mwb::gui::run_meshwright(argc, argv);
}
