// Loads the board stand-ins (and the interpipe stand-in) into this test
// process's GStreamer registry, from the folders that
// KELDO_TEST_BOARD_PLUGIN_DIR and KELDO_TEST_GST_PLUGIN_DIR name.
#pragma once

#include "support/component/gst_test_support.h"

#include <gst/gst.h>

#include <mutex>

namespace keldo::test
{

inline void load_board_stand_in()
{
    gst_init_once();
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       gst_registry_scan_path(gst_registry_get(), KELDO_TEST_GST_PLUGIN_DIR);
                       gst_registry_scan_path(gst_registry_get(), KELDO_TEST_BOARD_PLUGIN_DIR);
                   });
}

} // namespace keldo::test
