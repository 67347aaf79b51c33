// A graph builder controller connected to a running keldo_system_service as
// the GUI connects it: local services with a presentation layer whose pipes
// meet the controller's, a client layer for the service, the component list
// fed into a description model, and the pipeline states seen so far.
#pragma once

#include "keldo/cmp/system_services.h"
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/util/program_options.h"
#include "services_controller_impl.h"

#include "../gbu_fixture.h"
#include "support/qt/event_wait.h"
#include "support/qt/qt_test.h"
#include "support/service/controlled_service.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_node_options.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test::gbu
{

class Connected_controller
{
  public:
    using Controller = mgr::Graph_builder_controller;
    using State = v1::events::NewPipelineStateEventMessage;

    explicit Connected_controller(Controlled_service& service)
        : options_(
              (register_options(), parse_options(util::process_wide_option_description(),
                                                 {"--v2-server", "off", "--discoverer-service", "off"}))),
          services_([] {}, options_)
    {
        services_.set_up_local_services("gui-guid", presentation_);
        controller.set_component_description_model(model);
        presentation_->connect_module_pipes(controller.pipe_container());
        QObject::connect(&controller, &Controller::message_data_received, &controller,
                         [this](const keldo::pb::Control_message& message) { take(message); });
        system = std::make_shared<keldo::msg::controlmessages::v1::Discovered_system_safe>(
            std::make_shared<v1::discovery::DiscoveredSystemMessage>(
                cmp::make_discovered_system(service.control(), 3, "remote")));
        services_.connect_service(system);
        emit controller.current_system_changed(system);
    }

    ~Connected_controller()
    {
        services_.stop_connection();
        presentation_->disconnect_module_pipes(controller.pipe_container());
    }

    // Runs the event loop until the condition holds or the time is up.
    static bool wait_until(const std::function<bool()>& condition, int timeout_ms)
    {
        return qt::wait_with_events(condition, timeout_ms);
    }

    // The component list is asked for again each second until the type is
    // known (the plugins load after the service starts).
    bool wait_for_description(const std::string& type, int timeout_ms = 30000)
    {
        QElapsedTimer since_request;
        since_request.start();
        return wait_until(
            [&]
            {
                if (model->find_description(type))
                    return true;
                if (since_request.elapsed() > 1000)
                {
                    controller.on_control_request(v1::LIST_PIPELINE_COMPONENTS);
                    since_request.restart();
                }
                return false;
            },
            timeout_ms);
    }

    bool seen(State::PipelineState state) const
    {
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    std::shared_ptr<keldo::gui::mdl::Component_description_model> model =
        std::make_shared<keldo::gui::mdl::Component_description_model>();
    Controller controller;
    std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system;
    // Every pipeline state event, and the errors of every answer.
    std::vector<State::PipelineState> states;
    std::vector<std::string> answer_errors;

  private:
    static void register_options() { (void)app::mwb::smg::register_services_options(); }

    void take(const keldo::pb::Control_message& message)
    {
        const auto reader = message->read();
        // As the main controller does with the component list.
        if (reader->has_response() && reader->response().type() == v1::LIST_PIPELINE_COMPONENTS)
            for (const auto& c :
                 reader->response()
                     .GetExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse)
                     .pipelinecomponentplugins())
                model->add_or_update_description(c);
        if (reader->has_response())
            for (const auto& e : reader->response().errors())
                answer_errors.push_back(e.description());
        for (const auto& event : reader->events())
            if (event.type() == v1::events::NEW_PIPELINE_STATE)
                states.push_back(event.newpipelinestateevent().state());
    }

    boost::program_options::variables_map options_;
    std::shared_ptr<lyr::prs::Prs_layer> presentation_ = std::make_shared<lyr::prs::Prs_layer>();
    app::mwb::smg::Services_controller_impl services_;
};

// The control client's files of the service tests of this folder.
inline const Python_client_files& service_client_files()
{
    static const Python_client_files files{KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC,
                                           KELDO_TEST_PROTO_ROOT};
    return files;
}

// A Qt test with a service of its own, the client's schema classes made.
class Qt_service_test : public qt::Qt_test
{
  protected:
    void SetUp() override
    {
        const auto& files = service_client_files();
        ASSERT_TRUE(shared_python_schema_classes(files.protoc, files.proto_root).ready());
    }

    Temporary_folder folder;
    Controlled_service service{folder.path()};
};

} // namespace keldo::test::gbu
