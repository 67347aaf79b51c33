// The control extension as the real service loads it, driven by the
// independent Python RPC client: both runnables answer, and the pipeline
// control runnable sets, starts and stops a pipeline from a pipeline file of
// the user-data folder, also when the service runs its control socket with
// CURVE.
#include "support/file_text.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>

#include <csignal>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

// Keeps the steps that both tests share: placing the pipeline file and running the same
// conversation with the service, with or without CURVE.
class Control_extension : public Controlled_service_test
{
  protected:
    Control_extension()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_RPC_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // Lies below the "appdata" folder that the CURVE test passes as APPDATA to its install run;
    // the two paths have to agree.
    fs::path user_data() const
    {
        return folder_.path() / "appdata" / "Keldo Works" / "keldo_system_service" / "user_data";
    }

    // The example pipeline in the user-data folder, where the runnable finds it.
    fs::path install_pipeline() const
    {
        const fs::path target = user_data() / "pipelines" / "clock_to_gate.kdp";
        // The service has not run yet, so the folder may not exist, and copy_file does not create
        // it. copy_file also fails on an existing target, so this works once per test folder.
        fs::create_directories(target.parent_path());
        fs::copy_file(built_program("pipelines") / "clock_to_gate.kdp", target);
        return target;
    }

    // Sets, starts and stops the pipeline, checking its state after each.
    void drive(const fs::path& pipeline, const std::string& curve_command)
    {
        // The client answers with one line per command, so a command's position here is its index
        // in lines. Sleeps count as well: adding or removing any command shifts the indexes
        // checked below.
        const auto lines = client({
            curve_command,
            R"({"recipient": "keldo::xtn::control::rpc", "method": "get_capabilities"})",
            R"({"recipient": "keldo::xtn::control::rpc::io", "method": "get_capabilities"})",
            R"({"recipient": "keldo::xtn::control::rpc", "method": "set", "args": ["get_pipeline", ")" +
                pipeline.string() + R"("]})",
            R"({"method": "set", "args": ["set_pipeline", ")" + pipeline.string() + R"("]})",
            R"({"sleep": 1.5})",
            R"({"method": "set", "args": ["pipeline_action", "start"]})",
            R"({"sleep": 0})",
            R"({"request": 57, "until": "RUNNINGSTATE_RUNNING", "seconds": 20})",
            R"({"method": "set", "args": ["pipeline_action", "stop"]})",
            R"({"sleep": 0})",
            R"({"request": 57, "until": "RUNNINGSTATE_STOPPED", "seconds": 20})",
        });
        // A failure leaves drive but not the calling test, which still goes on to stop the
        // service.
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_TRUE(
            contains(lines[1], R"("properties": ["pipeline_action", "set_pipeline", "get_pipeline"])"))
            << lines[1];
        EXPECT_FALSE(contains(lines[1], "instance_id")) << lines[1];
        // An error reply rather than silence shows that the second runnable is there and answers,
        // although it does not know the method.
        EXPECT_TRUE(contains(lines[2], "Unhandled RPC method.")) << lines[2];
        // The pipeline comes back as a string that starts with a brace, so the content of the file
        // is returned and not its path.
        EXPECT_TRUE(contains(lines[3], R"("pipeline": ["{)")) << lines[3];
        EXPECT_TRUE(contains(lines[4], R"("set_pipeline": [")" + pipeline.string())) << lines[4];
        EXPECT_TRUE(contains(lines[8], "RUNNINGSTATE_RUNNING")) << lines[8];
        EXPECT_TRUE(contains(lines[11], "RUNNINGSTATE_STOPPED")) << lines[11];
    }
};

TEST_F(Control_extension, sets_starts_and_stops_a_pipeline_of_the_user_data_folder)
{
    const fs::path pipeline = install_pipeline();
    auto service = start();
    // The sleep of 0 fills the first command's place, which the CURVE test uses for the server
    // key, so the indexes in drive fit both.
    drive(pipeline, R"({"sleep": 0})");
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Control_extension, reaches_its_own_service_when_the_control_socket_runs_curve)
{
    const fs::path pipeline = install_pipeline();
    // A separate run that installs the keys and exits by itself. It uses the same folder as the
    // service started later, which is how that one finds them.
    Service_process install(built_program("keldo_system_service"),
                            {"--v2-discovery", "off", "--install-curve"}, folder_.path(),
                            {{"APPDATA", (folder_.path() / "appdata").string()}});
    ASSERT_EQ(install.wait_for_exit(), 0) << install.output();
    fs::path public_key;
    // The folder that holds the key below "machines" is not known here, so the whole tree is
    // searched.
    for (const auto& entry : fs::recursive_directory_iterator(user_data() / "machines"))
        if (entry.path().filename() == "curve.pub")
            public_key = entry.path();
    // Without this check a missing key would show up later as a failed conversation, far from its
    // cause.
    ASSERT_FALSE(public_key.empty()) << install.output();

    auto service = start({"--v2-ser-net-curve", "on"});
    drive(pipeline, R"({"server_key": ")" + file_text(public_key) + R"("})");
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test
