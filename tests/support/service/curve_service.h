// The CURVE keys of a service run in a test's folder (controlled_service.h):
// "--install-curve" makes them in the folder's per-user data, from where a
// later start with "--v2-ser-net-curve on" reads them; a client of that
// service needs the public key's text.
#pragma once

#include "support/file_text.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace keldo::test
{

// The public key (Z85 text) of the keys installed for the service of the
// folder; empty, with a test failure, when none was made.
inline std::string install_service_curve(const std::filesystem::path& folder)
{
    const auto appdata = folder / "appdata";
    Service_process install(built_program("keldo_system_service"),
                            {"--v2-discovery", "off", "--install-curve"}, folder,
                            {{"APPDATA", appdata.string()}});
    EXPECT_EQ(install.wait_for_exit(), 0) << install.output();
    const auto machines = appdata / "Keldo Works" / "keldo_system_service" / "user_data" / "machines";
    if (std::filesystem::exists(machines))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(machines))
            if (entry.path().filename() == "curve.pub")
                return file_text(entry.path());
    ADD_FAILURE() << "no curve.pub: " << install.output();
    return std::string();
}

} // namespace keldo::test
