// The RPC client against the real keldo_system_service running a Clock:
// the service's targets, the Clock's RPC properties, and a set of
// "frequency" that reaches the component or is refused by it.
#include "keldo/gui/gbu/qml/graph_builder_types.h"
#include "keldo/gui/gbu/qml/rpc_client.h"
#include "keldo/gui/mdl/component_properties_model.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "support/component/pipeline_text.h"
#include "support/qt/qt_test.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace v1 = pb::controlmessages::v1;
using keldo::gui::gbu::qml::QRPCClient;
namespace role = keldo::gui::mdl::property_role;

// The service is reached two ways: a QRPCClient is the object under test, while requests_ prepares
// the pipeline and reads the component back past that client. A value is thus checked at its
// source, not in the client's own rows.
class Rpc_client_with_service : public qt::Qt_test
{
  protected:
    void SetUp() override
    {
        // The order matters: service, pipeline, start, and only then the client's endpoint. The
        // start value 20 is what the first test reads.
        process_ = service_.start();
        requests_ = std::make_unique<Checked_control_requests>(service_.control(), 10000);
        requests_->set_pipeline(parse_pipeline(v2_pipeline(
            component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "20")))));
        requests_->request(v1::START_PIPELINE);
        client_.setProperty("endpoint", QString::fromStdString(service_.control()));
    }

    // Runs after a failed ASSERT in the test body too, so the pipeline is stopped either way.
    void TearDown() override { requests_->request(v1::STOP_PIPELINE); }

    std::string component_frequency()
    {
        const auto answer = requests_->rpc("clock", "get", {"frequency"});
        // Only an entry of that key with exactly one value counts. Otherwise the whole answer is
        // returned as text, so a failed comparison prints what the service said.
        for (const auto& property : answer.propertyvalues())
            if (property.key() == "frequency" && property.values_size() == 1)
                return property.values(0).stringvalue();
        return answer.ShortDebugString();
    }

    // Members are destroyed from the last to the first, so both clients go before the process and
    // the folder goes last.
    Temporary_folder folder_;
    Controlled_service service_{folder_.path()};
    std::unique_ptr<Service_process> process_;
    std::unique_ptr<Checked_control_requests> requests_;
    QRPCClient client_;
};

TEST_F(Rpc_client_with_service, lists_the_clock_and_sets_its_frequency)
{
    client_.getTargets();
    QStringList targets;
    // Each target is a property map wrapped in a variant; its entry "value" holds the name.
    for (const auto& entry : client_.property("targets").toList())
        targets << qobject_cast<QQmlPropertyMap*>(entry.value<QObject*>())->value("value").toString();
    EXPECT_TRUE(targets.contains("clock")) << targets.join(",").toStdString() << process_->output();

    client_.setProperty("target", "clock");
    // The rows belong to the target set just above; a negative row means that the property is not
    // there.
    const int row = client_.row_of("frequency");
    ASSERT_GE(row, 0) << process_->output();
    EXPECT_EQ(client_.data(client_.index(row, 0), role::value).toDouble(), 20.0);

    EXPECT_TRUE(client_.set("frequency", 5));
    EXPECT_EQ(component_frequency(), "5");

    // The Clock refuses a negative frequency: its error, and the value it kept.
    QSignalSpy errors(&client_, &QRPCClient::error);
    // The component is what refuses here: the message arrives as the third signal argument, and
    // the row still shows the 5 set before.
    client_.set("frequency", -3);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), "frequency");
    EXPECT_NE(errors[0][2].toString().indexOf("The value of property 'frequency' is not valid."), -1)
        << errors[0][2].toString().toStdString();
    EXPECT_EQ(client_.data(client_.index(row, 0), role::value).toDouble(), 5.0);
    // A text is no frequency: the row refuses it before anything is sent.
    EXPECT_FALSE(client_.set("frequency", "abc"));
    // The spy is not cleared, so the count of 2 is the refusal of -3 plus this one.
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(client_.data(client_.index(row, 0), role::value).toDouble(), 5.0);
    EXPECT_EQ(component_frequency(), "5");
}

// The editor of "frequency" in the RPC property menu of the Clock's node.
TEST_F(Rpc_client_with_service, the_rpc_property_menu_sets_the_frequency_and_shows_a_refusal)
{
    QQmlEngine engine;
    keldo::gui::gbu::qml::register_graph_builder_types(&engine);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick 2.15\nimport QtQuick.Window 2.15\nimport \"qrc:/widgets\"\n"
        "Window { width: 500; height: 800; visible: true\n"
        "  property alias menu: menu\n  GbRpcPropertyMenu { id: menu; componentName: \"clock\" } }",
        QUrl("qrc:/rpc_menu_test.qml"));
    std::unique_ptr<QObject> window(component.create());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* menu = window->property("menu").value<QObject*>();
    menu->setProperty("url", QString::fromStdString(service_.control()));
    QMetaObject::invokeMethod(menu, "open");
    auto* list = menu->property("list").value<QObject*>();
    // The list fills through the event loop after the menu is opened, so its rows are waited for
    // before the client is used.
    ASSERT_TRUE(wait_until([&] { return list->property("count").toInt() > 0; }, 15000)) << process_->output();
    auto* client = qobject_cast<QRPCClient*>(menu->property("client").value<QObject*>());
    ASSERT_NE(client, nullptr);
    const int row = client->row_of("frequency");
    ASSERT_GE(row, 0);
    QQuickItem* chooser = nullptr;
    ASSERT_TRUE(wait_until(
        [&]
        {
            // A list view has an item only for rows whose delegate has been made, and gives null
            // for others. The call is repeated until the item and its editor are both there.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, chooser),
                                      Q_ARG(int, row));
            return chooser != nullptr && chooser->property("editor").value<QObject*>() != nullptr;
        },
        5000));
    auto* editor = chooser->property("editor").value<QObject*>();

    QMetaObject::invokeMethod(editor, "write", Q_ARG(QVariant, QVariant("7")));
    EXPECT_EQ(component_frequency(), "7");

    QMetaObject::invokeMethod(editor, "write", Q_ARG(QVariant, QVariant("-3")));
    auto* label = editor->property("errorLabel").value<QObject*>();
    ASSERT_NE(label, nullptr);
    const QString shown = label->property("text").toString();
    EXPECT_TRUE(shown.startsWith("Invalid value \"")) << shown.toStdString();
    EXPECT_NE(shown.indexOf("The value of property 'frequency' is not valid."), -1) << shown.toStdString();
    // After the refusal the field returns to the last accepted value, while the label keeps the
    // message of the refused attempt.
    EXPECT_EQ(editor->property("field").value<QObject*>()->property("text").toString(), "7");
    EXPECT_EQ(component_frequency(), "7");
}

} // namespace
} // namespace keldo::test
