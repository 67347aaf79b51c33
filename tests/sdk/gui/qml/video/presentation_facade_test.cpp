// The presentation facade that QML scripts reach as "keldo.presentation",
// over a real presentation layer: sources that hand a route's messages to
// QML, sources that forward a route into a sink, and messages sent from QML.
// The layer's adapters name members as Qt's keywords: before Qt's headers.
#include "keldo/lyr/prs/presentation_manager.h"

#include "keldo/gui/qml/base_type_safe_wrapper.h"
#include "keldo/gui/qml/base_type_wrapper.h"
#include "keldo/gui/qml/presentation_layer.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/tsf/data.h"

#include "support/qt/qt_test.h"

#include <QThread>

#include <chrono>
#include <future>
#include <thread>

namespace keldo::gui::qml
{
namespace
{

namespace prs = keldo::lyr::prs;

// Gives a test a facade over a layer of its own. The layer does not join sinks to sources by
// itself here, so a test that expects messages to travel calls link() first.
class Presentation_facade_test : public keldo::test::qt::Qt_test
{
  protected:
    Presentation_facade_test() { facade.set_presentation_access(access); }

    // Joins the GUI's sink of the endpoint name to the source's sink adapter
    // in the layer, as its linker joins a producer to a view.
    bool link(const std::string& endpoint_name, const keldo::lyr::Source& source)
    {
        prs::Document from;
        prs::Document to;
        // Both documents are looked up again in each round until they are in the store. A match
        // for the producer is kept in `from` across rounds, while `to` is asked for anew.
        const bool stored = wait_until(
            [&]
            {
                for (const auto& [id, document] : layer.document_store()->documents())
                {
                    // The double dot steps through a child with an empty name, which is how a
                    // property tree holds array elements, so the name is read from an element of
                    // "out". A document without that path yields "" and does not match.
                    const auto tree = document->read();
                    if (tree->get_optional<std::string>("ids.presentation") &&
                        tree->get<std::string>("out..endpoint.name", "") == endpoint_name)
                        from = document;
                }
                to = layer.document_store()->find(source.identifier());
                return from && to;
            });
        if (!stored)
            return false;
        // The roles are swapped as seen from the layer: what the GUI writes into is a source to
        // the layer, and the created source that receives messages is a sink to it.
        const auto input = layer.presentation_manager()->find_source(from);
        const auto view = layer.presentation_manager()->find_sink(to);
        if (!input || !view)
            return false;
        // The view gets the producer's description before it is connected. The cast on the next
        // line is not checked at run time, so link() is fit just for views that are push sinks of
        // whole messages.
        view->describe_from_source(from);
        std::static_pointer_cast<prs::Sink_push<prs::Safe_message>>(view)->connect(input);
        return true;
    }

    // The order of these members matters: the access is taken from the layer, so the layer comes
    // first, and since members are destroyed in reverse, the facade and the access go before it.
    prs::Prs_layer layer{prs::Presentation_options{}};
    std::shared_ptr<keldo::lyr::Presentation_access> access = layer.presentation_access("Video");
    Presentation_layer facade;
};

std::shared_ptr<keldo::tsf::Data_container> message_from(const std::string& source_id)
{
    // The id is set while the message is still a plain object; once it is in the container,
    // changes go through write(), which takes a lock.
    auto message = std::make_shared<keldo::cmp::msg::Base_type>();
    message->set_sourceid(source_id);
    return std::make_shared<keldo::tsf::Data_container>(std::move(message));
}

TEST_F(Presentation_facade_test, every_method_fails_quietly_without_access)
{
    Presentation_layer bare;
    // The two factories fail differently: create_source() returns a valid QVariant that holds
    // false, connect_source_to_sink() an invalid one. A script that tests the result sees a false
    // value in both cases.
    const QVariant created = bare.create_source("?sink=cam1", QVariantMap{});
    EXPECT_EQ(created.userType(), QMetaType::Bool);
    EXPECT_FALSE(created.toBool());
    EXPECT_FALSE(bare.connect_source_to_sink("?sink=cam1", "out").isValid());
    EXPECT_FALSE(bare.send_to_sink(QVariantMap{{"SourceId", "1"}}, "out"));
    bare.unregister_sources();
}

TEST_F(Presentation_facade_test, a_created_source_takes_transport_0_unless_its_configuration_names_one)
{
    struct Case
    {
        QVariant conf;
        std::string transport;
    };
    // The first configuration names no transport and gets "0". The second gives the integer 1,
    // which the description holds as the text "1".
    for (const Case& c : {Case{QVariantMap{{"sourceid", "7"}}, "0"}, Case{QVariantMap{{"transport", 1}}, "1"}})
    {
        const QVariant created = facade.create_source("?name=view&sink=cam1", c.conf);
        auto* source = created.value<Base_type_source*>();
        ASSERT_TRUE(source) << c.transport;
        ASSERT_EQ(source->descriptions().size(), 1u);
        EXPECT_EQ(source->descriptions()[0].get<std::string>("transport"), c.transport);
        EXPECT_FALSE(source->identifier().empty());
        EXPECT_EQ(source->name(), "view");
    }
    // Neither an object nor a list, and an address that does not parse: nothing.
    EXPECT_FALSE(facade.create_source("?sink=cam1", QVariant(5)).isValid());
    // The bracket of the IPv6 host is never closed, so the URL is invalid. Unlike the case without
    // access, the result is an invalid QVariant and not false.
    EXPECT_FALSE(facade.create_source("http://[::1", QVariantMap{}).isValid());
}

TEST_F(Presentation_facade_test, notify_arrives_in_the_gui_thread_with_a_wrapper_of_its_own)
{
    auto* source = facade.create_source("?sink=cam1", QVariantMap{}).value<Base_type_source*>();
    ASSERT_TRUE(source);
    std::vector<Base_type_safe_wrapper*> wrappers;
    std::vector<QThread*> threads;
    QObject::connect(source, &Base_type_source::notify, [&](const QVariant& message)
                     {
                         wrappers.push_back(message.value<Base_type_safe_wrapper*>());
                         threads.push_back(QThread::currentThread());
                     });
    const auto first = message_from("1");
    // The messages come from a thread other than the GUI's, as a layer's delivery thread would
    // bring them.
    std::thread pusher(
        [&]
        {
            source->receive_data(keldo::tsf::make_message_item(first));
            source->receive_data(keldo::tsf::make_message_item(message_from("2")));
        });
    pusher.join();
    // The pusher has finished, yet no event loop has run in this thread. A notification delivered
    // directly from the pusher would already have filled the vector, which also has no lock of its
    // own.
    EXPECT_TRUE(wrappers.empty());
    ASSERT_TRUE(wait_until([&] { return wrappers.size() == 2; }));
    EXPECT_NE(wrappers[0], wrappers[1]);
    EXPECT_EQ(threads[0], QThread::currentThread());
    EXPECT_EQ(threads[1], QThread::currentThread());
    // The wrapper refers to the very container that was pushed, not to a copy. The writer below
    // can be held up just because of that.
    EXPECT_EQ(wrappers[0]->holder(), first);
    EXPECT_EQ(wrappers[1]->get("SourceId").toString(), "2");
    // The wrapper holds the message's read lock while it lives: a writer waits.
    auto writing = std::async(std::launch::async, [&] { first->write()->set_sourceid("written"); });
    // The first wait must run out, and the second must succeed after the delete. The other wrapper
    // still lives then, but it holds a different message. The delete must come before `writing`
    // goes out of scope, because the destructor of a future from std::async waits for its task.
    EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    delete wrappers[0];
    EXPECT_EQ(writing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    delete wrappers[1];
}

TEST_F(Presentation_facade_test, a_message_sent_from_qml_reaches_a_created_source_through_the_layer)
{
    auto* source = facade.create_source("?sink=qml_in", QVariantMap{}).value<Base_type_source*>();
    ASSERT_TRUE(source);
    std::vector<std::string> ids;
    QObject::connect(source, &Base_type_source::notify, [&](const QVariant& message)
                     {
                         // The receiver owns the wrapper it is handed, so it is deleted here,
                         // which also gives back the read lock.
                         std::unique_ptr<Base_type_safe_wrapper> wrapper(message.value<Base_type_safe_wrapper*>());
                         ids.push_back(wrapper->get("SourceId").toString().toStdString());
                     });
    // link() looks for the document of a sink named "qml_in", so something has to be sent to that
    // name beforehand. This message has no receiver yet and must not turn up later: the first id
    // seen has to be "from qml".
    EXPECT_TRUE(facade.send_to_sink(QVariantMap{{"SourceId", "first"}}, "qml_in"));
    ASSERT_TRUE(link("qml_in", *source));
    // The link is made on the layer's threads: send until a message arrives.
    ASSERT_TRUE(wait_until(
        [&]
        {
            EXPECT_TRUE(facade.send_to_sink(QVariantMap{{"SourceId", "from qml"}}, "qml_in"));
            return !ids.empty();
        },
        20000));
    EXPECT_EQ(ids.front(), "from qml");
}

TEST_F(Presentation_facade_test, send_to_sink_takes_a_base_type_once_and_refuses_what_is_no_base_type)
{
    Base_type_wrapper wrapper;
    wrapper.set("SourceId", "built in qml");
    EXPECT_TRUE(facade.send_to_sink(QVariant::fromValue(static_cast<QObject*>(&wrapper)), "out"));
    // Sending takes the message out of the wrapper, so the same wrapper is refused the second
    // time.
    EXPECT_FALSE(wrapper.hasMessage());
    EXPECT_FALSE(facade.send_to_sink(QVariant::fromValue(static_cast<QObject*>(&wrapper)), "out"));

    QObject other;
    EXPECT_FALSE(facade.send_to_sink(QVariant::fromValue(&other), "out"));
    EXPECT_TRUE(facade.send_to_sink(QVariantMap{{"SourceId", "as json"}}, "out"));
    // A map is converted by its field names, and one unknown name refuses the whole message.
    EXPECT_FALSE(facade.send_to_sink(QVariantMap{{"NoSuchField", 1}}, "out"));
    EXPECT_FALSE(facade.send_to_sink(QVariant(3), "out"));
}

TEST_F(Presentation_facade_test, a_forwarding_source_pushes_into_its_sink_while_enabled)
{
    // The forwarding source's sink feeds a created source through the layer.
    auto* view = facade.create_source("?sink=forwarded", QVariantMap{}).value<Base_type_source*>();
    ASSERT_TRUE(view);
    int received = 0;
    QObject::connect(view, &Base_type_source::notify, [&](const QVariant& message)
                     {
                         delete message.value<Base_type_safe_wrapper*>();
                         ++received;
                     });
    auto* forwarding =
        facade.connect_source_to_sink("?sink=cam1", "forwarded").value<Base_type_forwarding_source*>();
    ASSERT_TRUE(forwarding);
    EXPECT_EQ(forwarding->descriptions().size(), 1u);
    EXPECT_EQ(forwarding->descriptions()[0].get<std::string>("transport"), "0");
    ASSERT_TRUE(link("forwarded", *view));
    ASSERT_TRUE(wait_until(
        [&]
        {
            // Messages pushed before the link is in place are lost, so each round pushes a new one
            // until one comes through.
            forwarding->receive_data(keldo::tsf::make_message_item(message_from("f")));
            return received > 0;
        },
        20000));

    int changes = 0;
    QObject::connect(forwarding, &Base_type_forwarding_source::enabledChanged, [&] { ++changes; });
    // A forwarding source starts enabled, so setting true again is no change and emits nothing.
    forwarding->set_enabled(true);
    EXPECT_EQ(changes, 0);
    forwarding->set_enabled(false);
    EXPECT_EQ(changes, 1);
    // Several messages may have been pushed while the loop above waited for the first. Their
    // queued notifications are delivered here, so that they count in `before` and not as messages
    // that slipped past the switch.
    process_events();
    const int before = received;
    for (int i = 0; i < 20; ++i)
        forwarding->receive_data(keldo::tsf::make_message_item(message_from("off")));
    // The pause gives the layer's threads time to deliver, and process_events() then runs what
    // they queued. Without both, the count would stay the same even if messages were still
    // forwarded.
    QThread::msleep(200);
    process_events();
    EXPECT_EQ(received, before);
}

TEST_F(Presentation_facade_test, unregister_sources_withdraws_the_sources_and_forgets_the_sinks)
{
    auto* source = facade.create_source("?sink=again", QVariantMap{}).value<Base_type_source*>();
    ASSERT_TRUE(source);
    int received = 0;
    QObject::connect(source, &Base_type_source::notify, [&](const QVariant& message)
                     {
                         delete message.value<Base_type_safe_wrapper*>();
                         ++received;
                     });
    facade.send_to_sink(QVariantMap{{"SourceId", "1"}}, "again");
    ASSERT_TRUE(link("again", *source));
    ASSERT_TRUE(wait_until(
        [&]
        {
            facade.send_to_sink(QVariantMap{{"SourceId", "1"}}, "again");
            return received > 0;
        },
        20000));
    facade.unregister_sources();
    // The connections of the QML side are gone with the registration.
    EXPECT_FALSE(QObject::disconnect(source, &Base_type_source::notify, nullptr, nullptr));
    const int before = received;
    for (int i = 0; i < 20; ++i)
        facade.send_to_sink(QVariantMap{{"SourceId", "2"}}, "again");
    QThread::msleep(200);
    process_events();
    EXPECT_EQ(received, before);
}

} // namespace
} // namespace keldo::gui::qml
