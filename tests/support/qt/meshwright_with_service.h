// The GUI program in process beside the real keldo_system_service: the
// service on a free loopback port with the built plugins, running a pipeline
// that the test gives as text, and keldo_app_mwb_exe's program (run_meshwright)
// connected to it. The test's check runs on the GUI thread once the program
// shows its modules; the program quits when the check returns.
// Header only: its users link keldo_mwb_gui, keldo_qt_test_support and
// keldo_test_support.
#pragma once

#include "application.h"
#include "main_window.h"

#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/qt/event_wait.h"
#include "support/qt/meshwright_in_process.h"
#include "support/qt/qt_test_environment.h"
#include "support/service/controlled_service.h"
#include "support/service/controlled_service_test.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QQmlApplicationEngine>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test::qt
{

class Meshwright_with_service
{
  public:
    // The program's path comes first in its argument list (its own name).
    Meshwright_with_service(Python_client_files files, std::string program)
        : files_(std::move(files)), program_(std::move(program))
    {
    }

    ~Meshwright_with_service() { stop_service(); }

    const std::filesystem::path& folder() const { return folder_.path(); }
    const Controlled_service& service() const { return service_; }
    // The service's output so far; empty before it started.
    std::string service_output() const { return process_ ? process_->output() : std::string(); }

    // Starts the service with the plugins of the build and sets the pipeline
    // of the settings body (pipeline_text.h), not started. "" when it is
    // set, else what went wrong.
    std::string set_pipeline(const std::string& settings)
    {
        return set_pipeline(parse_pipeline(v2_pipeline(settings)));
    }
    // The same with a pipeline the test made (an example changed, for instance).
    std::string set_pipeline(const pb::controlmessages::v1::Pipeline& settings)
    {
        if (!classes().ready())
            return "the schemas' Python classes could not be made";
        const auto pipeline = folder() / "pipeline.kdp";
        if (!pb::controlmessages::write_pipeline_file(settings, pipeline))
            return "cannot write " + pipeline.string();
        process_ = service_.start(service_arguments());
        return send_pipeline();
    }

    // set_pipeline, then the pipeline started. "" when it runs, else what
    // went wrong.
    template <typename Settings> std::string run_pipeline(const Settings& settings)
    {
        if (const auto error = set_pipeline(settings); !error.empty())
            return error;
        return start_pipeline();
    }

    // Kills the service (SIGKILL) and starts it again after the pause (at
    // once by default) on the same endpoints, as a supervisor does, with the
    // same pipeline set and started at its start-up. "" once it runs, else
    // what went wrong.
    std::string kill_and_restart_service(std::chrono::milliseconds pause = std::chrono::milliseconds(0))
    {
        if (!process_)
            return "no service runs";
        process_->send(SIGKILL);
        process_->wait_for_exit();
        std::this_thread::sleep_for(pause);
        auto arguments = service_arguments();
        arguments.insert(arguments.end(),
                         {"--v2-pipeline", (folder() / "pipeline.kdp").string(), "--v2-start-pipeline"});
        process_ = service_.restart(arguments);
        const bool running =
            wait_until([&] { return contains(client({"request:57:3"})[0], "RUNNINGSTATE_RUNNING"); },
                       std::chrono::seconds(30));
        return running ? std::string() : "the pipeline does not run again\n" + service_output();
    }

    // Ends the service (SIGTERM) and expects exit code 0; nothing when it is not running.
    void stop_service()
    {
        if (!process_)
            return;
        process_->send(SIGTERM);
        EXPECT_EQ(process_->wait_for_exit(), 0) << process_->output();
        process_.reset();
    }

    // Runs the program in process (its own servers off), connects it to the
    // service as System V2 and, once its modules show, runs the check on
    // the GUI thread. Gives the program's exit code.
    int run_connected(const std::function<void(app::mwb::gui::Program_objects&)>& check)
    {
        return run_meshwright_in_process({program_, "--v2-server", "off", "--discoverer-service", "off"},
                                         [&](app::mwb::gui::Program_objects& objects)
                                         {
                                             environment_.application_available();
                                             connect(objects);
                                             if (!::testing::Test::HasFatalFailure())
                                                 check(objects);
                                         });
    }

  private:
    std::vector<std::string> service_arguments() const
    {
        return {"--v2-cmp-search-path", built_program("keldo_plugins").string()};
    }

    // SET_PIPELINE of the pipeline file; "" when the service took it.
    std::string send_pipeline()
    {
        const auto set = client({"set_pipeline:1:" + (folder() / "pipeline.kdp").string()});
        if (!contains(set[0], R"("errors": [])"))
            return set[0] + "\n" + service_output();
        return std::string();
    }

    // START_PIPELINE, then the running state awaited.
    std::string start_pipeline()
    {
        std::string started;
        const bool answered = wait_until(
            [&]
            {
                started = client({"request:50:2"})[0];
                return !contains(started, "the engine is already changing state");
            },
            std::chrono::seconds(30));
        if (!answered || !contains(started, R"("errors": [])"))
            return started + "\n" + service_output();
        const bool running =
            wait_until([&] { return contains(client({"request:57:3"})[0], "RUNNINGSTATE_RUNNING"); },
                       std::chrono::seconds(30));
        return running ? std::string() : "the pipeline does not run\n" + service_output();
    }

    const Python_schema_classes& classes() const
    {
        return shared_python_schema_classes(files_.protoc, files_.proto_root);
    }

    std::vector<std::string> client(const std::vector<std::string>& commands) const
    {
        return service_.client(files_.python, files_.script, classes().path(), commands);
    }

    void connect(app::mwb::gui::Program_objects& objects)
    {
        auto& window = objects.window;
        QObject* root = window.engine()->rootObjects().value(0);
        ASSERT_NE(root, nullptr);
        window.do_connection(QString::fromStdString(service_.control()),
                             QString::fromStdString(app::mwb::gui::default_system_name()), QString(),
                             QString());
        QObject* modules = root->property("modulesPanel").value<QObject*>();
        ASSERT_NE(modules, nullptr);
        ASSERT_TRUE(wait_with_events([&] { return modules->property("visible").toBool(); }))
            << "not connected\n"
            << service_output();
    }

    Qt_test_environment environment_{[](const QString& dialog)
                                     { ADD_FAILURE() << "unexpected dialog " << dialog.toStdString(); }};
    Temporary_folder folder_;
    Python_client_files files_;
    std::string program_;
    Controlled_service service_{folder_.path()};
    std::unique_ptr<Service_process> process_;
};

} // namespace keldo::test::qt
