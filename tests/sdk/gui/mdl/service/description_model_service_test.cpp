// The component description model filled from the real keldo_system_service,
// with a QML list over it, and a properties model made from the definitions
// the service sends.
#include "keldo/cmp/pb/property_definition.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/mdl/component_properties_model.h"
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/gui/util/svg_render.h"

#include "support/qt/model_tester.h"
#include "support/qt/qt_test.h"
#include "support/qt/quick_test_setup.h"
#include "support/service/controlled_service.h"
#include "support/service/received_control_message.h"
#include "support/temporary_folder.h"

#include <QQmlContext>
#include <QSignalSpy>

#include <zmq.hpp>

#include <chrono>
#include <csignal>
#include <thread>

namespace keldo::gui::mdl
{
namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
using Listing = v1::ListPipelineComponentsResponseMessage;

// The service's component list; its first answer is empty while it loads
// the descriptions, so the test asks again until they are there.
std::vector<v1::PipelineComponentPlugin> list_components(const std::string& control)
{
    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::req);
    // Without lingering, a request that was not delivered is dropped on close; otherwise
    // destroying the context could block on it.
    socket.set(zmq::sockopt::linger, 0);
    socket.connect(control);
    // At most 50 rounds with a pause of 100 ms after an empty answer, which adds up to about five
    // seconds of pauses if the list stays empty.
    for (int id = 1; id <= 50; ++id)
    {
        v1::MessageBase request;
        request.mutable_request()->set_id(id);
        request.mutable_request()->set_type(v1::LIST_PIPELINE_COMPONENTS);
        // The partial variant skips the check for required fields, so the request can be sent with
        // just its id and type filled in.
        const std::string frame = request.SerializePartialAsString();
        socket.send(zmq::buffer(frame), zmq::send_flags::none);
        // A request socket must receive an answer before it may send again, so a missing answer
        // ends the loop instead of leading to another try.
        const auto answer = test::receive_control_message(socket, 10000);
        if (!answer)
            break;
        // The listing is an extension of the response. If it is absent, protobuf returns the
        // default instance, whose plugin count is 0, and that is handled like an empty list.
        const auto& listing = answer->response().GetExtension(Listing::ListPipelineComponentsResponse);
        if (listing.pipelinecomponentplugins_size() > 0)
            return {listing.pipelinecomponentplugins().begin(), listing.pipelinecomponentplugins().end()};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Callers get an empty list on failure, not an exception, so the tests have to check for it
    // before they use the components.
    return {};
}

// Runs the service once for the whole suite. The tests work on a copy of its component list, so
// the process has already ended when the first of them starts.
class Description_model_with_service : public test::qt::Qt_test
{
  protected:
    static void SetUpTestSuite()
    {
        folder = new test::Temporary_folder;
        test::Controlled_service service(folder->path());
        auto process = service.start();
        // The messages are copied out before the service is told to stop, and the wait after
        // SIGTERM keeps it from running on beside the tests.
        components = new std::vector<v1::PipelineComponentPlugin>(list_components(service.control()));
        process->send(SIGTERM);
        process->wait_for_exit();
    }
    static void TearDownTestSuite()
    {
        delete components;
        delete folder;
    }

    static test::Temporary_folder* folder;
    static std::vector<v1::PipelineComponentPlugin>* components;
};

test::Temporary_folder* Description_model_with_service::folder = nullptr;
std::vector<v1::PipelineComponentPlugin>* Description_model_with_service::components = nullptr;

TEST_F(Description_model_with_service, one_row_per_builtin_type_shown_by_a_qml_list)
{
    // Guards against an empty list, with which the row count comparison below would hold
    // trivially.
    ASSERT_GT(components->size(), 10u);
    Component_description_model model;
    // Attached before the reset and the filling, so that it sees those changes too.
    test::qt::Model_tester tester(&model);
    // As the main controller does with the answer.
    model.reset_model();
    for (const auto& c : *components)
        model.add_description(c);
    ASSERT_EQ(model.rowCount(), static_cast<int>(components->size()));
    // Rows are found by the full name of the component's message type, not by the display name.
    EXPECT_TRUE(model.indexFromId("keldo::cmp::msg::Clock_component").isValid());
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();

    // The display names in the order the service sent them, handed to the QML test as the expected
    // value.
    QStringList names;
    for (const auto& c : *components)
        names << QString::fromStdString(c.displayname());
    // The callback prepares the engine for the QML file. It captures the model and the names by
    // reference, so both must live until the run returns with its number of failures.
    const int failures = test::qt::run_quick_tests(
        "service_components", QStringLiteral(KELDO_TEST_QML_DIR "/tst_service_components.qml"),
        [&](QQmlEngine& engine)
        {
            // The engine takes ownership of the provider it is given, so it gets a new wrapper
            // rather than the model's own provider.
            engine.addImageProvider("image_provider",
                                    new util::Shared_image_provider(model.image_provider()));
            engine.rootContext()->setContextProperty("serviceModel", &model);
            engine.rootContext()->setContextProperty("expectedNames", names);
        });
    EXPECT_EQ(failures, 0);
}

// Every built-in type's icon, as the service sends it, is a picture the GUI
// draws: well-formed XML within the icon bounds.
TEST_F(Description_model_with_service, every_builtin_types_icon_is_drawn)
{
    ASSERT_GT(components->size(), 10u);
    // Collecting the names first makes one failure report list every refused icon, instead of
    // stopping at the first.
    std::vector<std::string> refused;
    for (const auto& c : *components)
        if (!util::svg_icon_within_bounds(c.image()))
            refused.push_back(c.displayname());
    EXPECT_EQ(refused, std::vector<std::string>{})
        << components->size() - refused.size() << " of " << components->size() << " drawn";
}

TEST_F(Description_model_with_service, the_clock_definitions_make_an_editable_property)
{
    const auto clock =
        std::find_if(components->begin(), components->end(),
                     [](const auto& c) { return c.name() == "keldo::cmp::msg::Clock_component"; });
    // The iterator is dereferenced below, so the test must end here if the clock is not in the
    // list.
    ASSERT_NE(clock, components->end());
    // The definitions are turned into properties and moved into the shared list before the model
    // is built over it.
    auto entries = std::make_shared<Property_entries>();
    keldo::cmp::pb::visit_property_definitions(
        clock->supportedproperties(), [&](const std::string& id, std::unique_ptr<keldo::cmp::Property> p)
        { entries->emplace_back(id, std::move(p)); });
    Component_properties_model model(entries);
    test::qt::Model_tester tester(&model);
    const QModelIndex frequency = model.index(model.row_of("frequency"), 0);
    ASSERT_TRUE(frequency.isValid());
    // The spy is in place before the valid edit, so the single error counted below also shows that
    // "2.5" raised none.
    QSignalSpy errors(&model, &Component_properties_model::error);
    // Text as an editor would deliver it: "2.5" is converted, and the model then returns the
    // double 2.5.
    EXPECT_TRUE(model.setData(frequency, QStringLiteral("2.5"), property_role::value));
    EXPECT_EQ(frequency.data(property_role::value), QVariant(2.5));
    EXPECT_FALSE(model.setData(frequency, QStringLiteral("abc"), property_role::value));
    ASSERT_EQ(errors.count(), 1);
    // The third argument of the signal is the text for the user. The refused "abc" leaves the
    // earlier 2.5 in place.
    EXPECT_EQ(errors[0][2], QVariant("Not a double."));
    EXPECT_EQ(frequency.data(property_role::value), QVariant(2.5));
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();
}

} // namespace
} // namespace keldo::gui::mdl
