// The mocks of the QML tests: a component description model with three
// types and a device ("descriptionModel", its icons on "image_provider"), a
// control message ("controlMessage") and a discovered system
// ("discoveredSystem"), each as the GUI hands them to QML, a main window's
// notifications ("notificationController") and the icon-font images
// ("icon_provider").
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/gui/util/font_icon_provider.h"
#include "notification_controller.h"
#include "support/qt/component_descriptions.h"
#include "support/qt/quick_test_setup.h"

#include <QQmlContext>

namespace keldo::test::qt
{

void add_mock_context(QQmlEngine& engine)
{
    namespace v1 = keldo::pb::controlmessages::v1;
    auto* model = new keldo::gui::mdl::Component_description_model(&engine);
    for (const auto& d : sample_descriptions())
        model->add_description(d);
    model->add_discovered_device(device("test::Camera", "c1", "Alpha camera"));
    engine.addImageProvider("image_provider",
                            new keldo::gui::util::Shared_image_provider(model->image_provider()));
    engine.rootContext()->setContextProperty("descriptionModel", model);
    engine.addImageProvider("icon_provider", new keldo::gui::util::Font_icon_provider);

    auto message = std::make_shared<keldo::gui::pb::Control_message_safe>();
    {
        auto m = message->write();
        m->mutable_request()->set_id(3);
        m->mutable_request()->set_type(v1::LIST_PIPELINE_COMPONENTS);
    }
    engine.rootContext()->setContextProperty(
        "controlMessage", new keldo::gui::pb::Control_message_safe_wrapper(message, &engine));

    auto* system = new keldo::gui::pb::Discovered_system_wrapper(&engine);
    auto& s = *system->owned();
    s.set_name("Lab");
    s.set_hostname("lab-host");
    for (const auto& [urn, url] :
         {std::pair<const char*, const char*>{"keldo:service/control", "tcp://lab:12345"},
          {"keldo:service/events", "tcp://lab:12346"},
          {"keldo:service/webbuilder", "http://lab:8080"}})
    {
        auto* service = s.add_services();
        service->set_urn(urn);
        service->set_url(url);
    }
    s.mutable_services(2)->add_services()->set_urn("keldo:service/webbuilder/edit");
    engine.rootContext()->setContextProperty("discoveredSystem", system);
    engine.rootContext()->setContextProperty("notificationController", new Notification_controller(&engine));
}

} // namespace keldo::test::qt
