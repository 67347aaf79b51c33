// Early interoperability: a throw-away device service on the generated
// DeviceBindingService answers GetSystemDateAndTime to the npm onvif client,
// an ONVIF implementation that shares none of our code.
#include "keldo/ext/gsoap/util/soap.h"

#include "support/command_output.h"
#include "support/peers/free_port.h"

#include "soapDeviceBindingService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace
{

class Date_and_time_device : public DeviceBindingService
{
  public:
    using DeviceBindingService::DeviceBindingService;

    int GetSystemDateAndTime(_tds__GetSystemDateAndTime*,
                             _tds__GetSystemDateAndTimeResponse& response) override
    {
        auto* answer = soap_new_tt__SystemDateTime(soap);
        answer->DateTimeType = tt__SetDateTimeType__NTP;
        answer->DaylightSavings = false;
        answer->UTCDateTime = soap_new_tt__DateTime(soap);
        answer->UTCDateTime->Date = soap_new_tt__Date(soap);
        answer->UTCDateTime->Date->Year = 2024;
        answer->UTCDateTime->Date->Month = 2;
        answer->UTCDateTime->Date->Day = 29;
        answer->UTCDateTime->Time = soap_new_tt__Time(soap);
        answer->UTCDateTime->Time->Hour = 13;
        answer->UTCDateTime->Time->Minute = 14;
        answer->UTCDateTime->Time->Second = 15;
        response.SystemDateAndTime = answer;
        return SOAP_OK;
    }
};

TEST(Npm_onvif_interop, the_npm_client_reads_the_date_and_time_of_a_generated_device_service)
{
    const std::filesystem::path modules = std::filesystem::path(KELDO_NPM_PEERS_DIR) / "node_modules";
    ASSERT_TRUE(std::filesystem::exists(modules / "onvif" / "package.json"))
        << "npm onvif is missing in " << modules << " (scripts/install-deps installs it)";

    keldo::ext::gsoap::util::Soap soap;
    soap.start();
    soap.set_accept_timeout(0.2);
    soap.set_timeout(5);
    soap.set_send_timeout(5);
    soap.set_reuse_address();
    const int port = keldo::test::free_loopback_port();
    ASSERT_TRUE(soap.bind(std::string("127.0.0.1"), port));

    std::atomic<bool> running{true};
    std::thread server(
        [&]
        {
            Date_and_time_device device(soap.context());
            while (running)
            {
                if (!soap.accept())
                    continue;
                if (device.serve() != SOAP_OK)
                    soap_send_fault(soap.context());
                soap.end_request();
            }
            device.soap = nullptr;
        });

    const std::string script = "const {Cam} = require('onvif');"
                               "const cam = new Cam({hostname: '127.0.0.1', port: " +
                               std::to_string(port) +
                               ", path: '/onvif/Device', autoconnect: false, timeout: 5000});"
                               "cam.getSystemDateAndTime((err, date) => { console.log(err ? 'error ' + "
                               "err.message : date.toISOString()); });";
    const auto lines = keldo::test::command_output_lines("NODE_PATH='" + modules.string() +
                                                         "' timeout 20 node -e \"" + script + "\" 2>&1");
    running = false;
    server.join();
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? std::string() : lines[0]);
    EXPECT_EQ(lines[0], "2024-02-29T13:14:15.000Z");
}

} // namespace
