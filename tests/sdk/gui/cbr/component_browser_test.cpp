/*
 * Runs the controller, window and connector of the component browser together, with two pipes in
 * the place of the service. What the controller sends ends up in requests, and answer() writes a
 * directory listing into the pipe the controller reads from. One test follows a selection from the
 * list to the description cards; the other follows a folder listing and a confirmed set of
 * locations through the pipes. Both pump the event loop before they read results that depend on
 * queued work.
 */
#include "keldo/gui/cbr/component_browser_connector.h"
#include "keldo/gui/cbr/component_browser_controller.h"
#include "keldo/gui/cbr/component_browser_window.h"

#include "keldo/gui/cmp/component_description_widget.h"
#include "keldo/gui/cmp/component_location_widget.h"
#include "keldo/gui/cmp/filtered_component_list_widget.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/mdl/remote_file_system_model.h"
#include "support/qt/component_descriptions.h"
#include "support/qt/qt_test.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

namespace keldo::gui::cbr
{
namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
using Control_pipe = util::Module_controller::Control_pipe;
using Handle = util::Module_controller::Control_message_handle;

// A temporary working folder for the test's lifetime, made before the
// widgets that keep their locations file there.
struct Working_folder
{
    // Declared before previous and so destroyed after the destructor body has run: the old current
    // folder is back before QTemporaryDir removes its directory.
    QTemporaryDir folder;
    // Read while the members are initialised, before the constructor body changes the current
    // folder.
    QString previous = QDir::currentPath();
    Working_folder() { QDir::setCurrent(folder.path()); }
    ~Working_folder() { QDir::setCurrent(previous); }
};

class Component_browser_test : public test::qt::Qt_test
{
  protected:
    // Has to stay ahead of window: members are built in order and destroyed in reverse, so the
    // window only ever lives while the temporary folder is current.
    Working_folder working_folder;
    std::shared_ptr<mdl::Component_description_model> model =
        std::make_shared<mdl::Component_description_model>();
    Component_browser_controller controller;
    Component_browser_window window;
    // Comes after the two objects it joins, so it is destroyed before them.
    Component_browser_connector connector;
    // The service's ends of the two pipes: layer_in receives what the controller requests,
    // layer_out carries what is answered to it.
    Control_pipe layer_in{"control_request_pipe", contracts::in_direction};
    Control_pipe layer_out{"control_pipe", contracts::out_direction};
    // Copies of the requests in the order they arrived; the tests address them by index.
    std::vector<v1::MessageBase> requests;

    void SetUp() override
    {
        ASSERT_TRUE(working_folder.folder.isValid());
        for (const auto& d : test::qt::sample_descriptions())
            model->add_description(d);
        controller.set_component_description_model(model);
        // The message is copied out, so a test can still look at it after the handle is gone.
        layer_in.flow_model()->set_reader([this](const Handle& m) { requests.push_back(*m->read()); });
        // The receiving pipe connects to the sending one in both calls, so the roles swap: here
        // the controller is the source, in the next line layer_out is.
        ASSERT_TRUE(layer_in.connect_to_source(*controller.control_request_pipe(), {}));
        ASSERT_TRUE(controller.control_pipe()->connect_to_source(layer_out, {}));
        connector.join(&controller, &window);
    }
    // Sends a listing to the controller as a response of the type LIST_DIRECTORY_CONTENTS, with
    // the listing itself stored as a protobuf extension.
    void answer(const v1::ListDirectoryContentsResponseMessage& listing)
    {
        auto message = std::make_shared<Handle::element_type>();
        {
            // Write access ends with this inner block, before the message goes into the pipe and
            // to its readers.
            auto m = message->write();
            m->mutable_response()->set_responseto(1);
            m->mutable_response()->set_type(v1::LIST_DIRECTORY_CONTENTS);
            *m->mutable_response()->MutableExtension(
                v1::ListDirectoryContentsResponseMessage::ListDirectoryContentsResponse) = listing;
        }
        layer_out.flow_model()->write(message);
    }
};

TEST_F(Component_browser_test, the_window_and_its_wiring)
{
    EXPECT_EQ(controller.module_id(), 0);
    EXPECT_EQ(controller.pipe_container().name(), "Component_browser_controller");
    EXPECT_EQ(window.windowTitle(), "Component Browser");
    EXPECT_EQ(window.minimumSize(), QSize(1500, 700));
    EXPECT_TRUE(connector.selection_connected());
    EXPECT_TRUE(connector.current_system_connected());
    EXPECT_TRUE(connector.location_list_connected());
    EXPECT_TRUE(connector.descriptions_connected());
    // Joining again connects nothing twice.
    connector.join(&controller, &window);

    // A selection in the list becomes cards in the panel.
    auto* list = window.component_list();
    list->search_field()->setText("cam");
    // QLineEdit sends textEdited for typing only, not for setText, so the test emits it to make
    // the filter run.
    emit list->search_field()->textEdited("cam");
    // Asserted because the selection below takes row 0 and needs exactly the one match to be
    // there.
    ASSERT_EQ(list->proxy()->rowCount(), 1);
    list->list()->selectionModel()->select(list->proxy()->index(0, 0), QItemSelectionModel::Select);
    process_events();
    EXPECT_EQ(window.description_panel()->cards_layout()->count(), 1);
    // Three ids give two cards: the model has no description for test::Unknown, and the id is
    // passed over.
    controller.on_selection_component_id_changed({"test::Camera", "test::Clock", "test::Unknown"});
    process_events();
    EXPECT_EQ(window.description_panel()->cards_layout()->count(), 2);

    // A reset of the model empties the panel.
    model->reset_model();
    process_events();
    EXPECT_EQ(window.description_panel()->cards_layout()->count(), 0);
}

TEST_F(Component_browser_test, folders_are_listed_through_the_service_and_locations_loaded)
{
    auto* files = controller.remote_file_system_model();
    // A row is there before any listing has arrived.
    ASSERT_EQ(files->rowCount(), 1);
    // The invalid index stands for the root, which is why the request carries an empty path.
    files->fetchMore(QModelIndex());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request().type(), v1::LIST_DIRECTORY_CONTENTS);
    EXPECT_EQ(requests[0]
                  .request()
                  .GetExtension(v1::ListDirectoryContentsRequestMessage::ListDirectoryContentsRequest)
                  .path(),
              "");

    v1::ListDirectoryContentsResponseMessage listing;
    listing.set_path("");
    auto* disk = listing.add_contents();
    disk->set_type(v1::FileSystemEntry::DISK);
    disk->set_name("/");
    answer(listing);
    // The listing replaces the first row only once events have been handled, so the test waits for
    // the name.
    ASSERT_TRUE(wait_until([&] { return files->index(0, 0).data().toString() == "/"; }));

    // Other answers are not the browser's.
    auto other = std::make_shared<Handle::element_type>();
    other->write()->mutable_response()->set_type(v1::PING);
    layer_out.flow_model()->write(other);

    auto* locations = window.location_widget();
    locations->add_location("/opt/keldo/plugins");
    locations->add_location("/srv/keldo_cmp_plg_clock.so");
    locations->ok_button()->click();
    process_events();
    // The listing request and one load request: adding two locations sent nothing by itself, and
    // the click sent both in one message, in the order they were added.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].request().type(), v1::LOAD_COMPONENTS);
    const auto& load =
        requests[1].request().GetExtension(v1::LoadComponentsRequestMessage::LoadComponentsRequest);
    ASSERT_EQ(load.paths_size(), 2);
    EXPECT_EQ(load.paths(0), "/opt/keldo/plugins");
    EXPECT_EQ(load.paths(1), "/srv/keldo_cmp_plg_clock.so");
    EXPECT_GT(requests[1].request().id(), requests[0].request().id());

    // A reset drops the tree.
    emit controller.reset();
    process_events();
    // Row 0 held "/" before the reset and is a placeholder again now.
    EXPECT_EQ(files->index(0, 0).data().toString(), "loading...");
}

} // namespace
} // namespace keldo::gui::cbr
