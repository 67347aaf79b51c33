// The presentation manager's announcements and traces, the linker's
// classes of document pairs, the dynamic linker's rules and the resource
// store's descriptions, each on a router of its own.
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/dynamic_linker.h"
#include "keldo/lyr/prs/linker.h"
#include "keldo/lyr/prs/presentation_manager.h"
#include "keldo/lyr/prs/resource_store.h"
#include "keldo/lyr/prs/transformer_manager.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/xtn/man/extension_manager.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/component/prs_messages.h"
#include "support/data/json_tree.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace keldo::test
{
namespace
{

namespace prs = keldo::lyr::prs;
using prs::msg::types::document;
using prs::msg::types::link_edge;
using prs::msg::types::log;
using prs::msg::types::resources_changed;
using prs::msg::types::runnable;

// A sink for the tests that drops the data and only counts the pushes. The counter is atomic so
// that it can be read while another thread pushes.
class Quiet_source : public keldo::lyr::Source
{
  public:
    Quiet_source() : Source(keldo::lyr::Source_address{"view", {}}, {}) {}
    void push(const std::shared_ptr<keldo::tsf::Data>&) override { ++received; }
    void report_transformation() const override {}
    std::atomic<int> received{0};
};

// Wraps the parsed JSON as the shared, constant payload that a settings message carries.
std::shared_ptr<const prs::msg::Settings> settings(const std::string& json)
{
    return std::make_shared<const prs::msg::Settings>(prs::msg::Settings{from_json(json)});
}

TEST(Presentation_manager, announces_runnable_then_document_and_traces_by_the_settings)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    Prs_messages messages(*router, {runnable, document});
    auto manager = std::make_shared<prs::Presentation_manager>();
    manager->attach(router);
    // Asking twice for the same name must give the same id, not a new one for each call.
    EXPECT_EQ(router->id_of("keldo::prs::presentation"), router->id_of("keldo::prs::presentation"));
    // A temporary has no shared_ptr owner, so taking a shared pointer to itself fails with
    // bad_weak_ptr. The manager above can attach because make_shared created it.
    EXPECT_THROW(prs::Presentation_manager().attach(router), std::bad_weak_ptr);
    EXPECT_THROW(manager->attach(nullptr), keldo::Invalid_pointer);

    router->dispatch(prs::msg::make_message(prs::msg::types::settings,
                                            settings(R"({"keldo::prs::presentation": {"trace": [{"name": "Video"}]}})")),
                     0);
    const auto view = std::make_shared<Quiet_source>();
    // Nothing announces that the settings have taken effect, so each round registers a new sink
    // under the traced name and looks whether its document is traced. The probe is unregistered
    // again, so none is left behind when view is added.
    ASSERT_TRUE(wait_until(
        [&]
        {
            // The settings arrive on a pool thread.
            auto probe = std::make_shared<Quiet_source>();
            manager->add_sink("Video", probe);
            const bool traced = prs::traced(manager->find_sink(prs::document_from_tree(from_json(
                "{\"ids\": {\"presentation\": \"" + probe->identifier() + "\"}}")))->document());
            manager->unregister(probe->identifier());
            return traced;
        }));
    // Drops what the probes have announced; the counts of 2 below are meant for view and cam1
    // alone.
    messages.clear();
    EXPECT_TRUE(manager->add_sink("Video", view));
    // The lookup goes by ids.presentation, so a document holding just that id is enough to find
    // the sink.
    const auto sink_document = manager->find_sink(prs::document_from_tree(
        from_json("{\"ids\": {\"presentation\": \"" + view->identifier() + "\"}}")))->document();
    EXPECT_EQ(sink_document->read()->get_child("trace").count("entry"), 2u);
    const auto source = manager->add_source("Video", "cam1");
    EXPECT_EQ(source->document()->read()->get_child("trace").count("entry"), 1u);
    // One sink and one source give two messages of each type. The documents come in the order of
    // the calls, the sink's first, and are compared as pointers: the message carries the very
    // document the manager keeps.
    const auto runnables = messages.of_type(runnable);
    const auto documents = messages.of_type(document);
    ASSERT_EQ(runnables.size(), 2u);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(prs::msg::payload<prs::Document>(*documents[0]), sink_document);
    EXPECT_EQ(prs::msg::payload<prs::Document>(*documents[1]), source->document());
    // The lookups keep the kinds apart: a source's document finds no sink, and a document without
    // ids finds nothing.
    EXPECT_EQ(manager->find_source(source->document()), source);
    EXPECT_FALSE(manager->find_sink(source->document()));
    EXPECT_FALSE(manager->find_source(prs::new_document()));
}

// An endpoint adapter with an id of its own that emits and takes messages.
class Endpoint : public prs::Adapter, public prs::Source_push<prs::Safe_message>, public prs::Sink_push<prs::Safe_message>
{
  public:
    // The id is also written to ids.adapter in the document, where the lookup given to the linker
    // reads it. The body uses id_ because the parameter has already been moved from.
    explicit Endpoint(std::string id) : id_(std::move(id)) { document()->write()->put("ids.adapter", id_); }
    int type() const override { return 1; }
    void start() override {}
    void stop() override {}
    std::string id() const override { return id_; }
    void push(prs::Source_push<prs::Safe_message>*, const prs::Safe_message&) override { ++received; }
    // Passes the message to whatever has been connected to this endpoint, which lets a test see
    // whether a link was made.
    void send(const prs::Safe_message& message) { emit(message); }
    std::atomic<int> received{0};

  private:
    std::string id_;
};

// Each edge is judged by its effect: a message is sent at one end and the counter at the other end
// is read.
TEST(Linker, connects_by_the_class_of_the_pair_once)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    auto presentations = std::make_shared<prs::Presentation_manager>();
    presentations->attach(router);
    auto transformers = std::make_shared<prs::Transformer_manager>(std::make_shared<keldo::xtn::man::Extension_manager>());
    auto a = std::make_shared<Endpoint>("a");
    auto b = std::make_shared<Endpoint>("b");
    // The linker finds adapters through this function and gets null for an unknown id. It captures
    // a and b by reference, so both must outlive the linker, as their order of declaration
    // ensures.
    prs::Linker linker(
        [&](const prs::Document& d) -> std::shared_ptr<prs::Adapter>
        {
            const auto id = d->read()->get<std::string>("ids.adapter", "");
            return id == "a" ? a : id == "b" ? b : nullptr;
        },
        transformers, presentations);
    EXPECT_THROW(prs::Linker(nullptr, nullptr, presentations), keldo::Invalid_pointer);

    // An empty container will do, since only arrivals are counted; the same one is sent each time.
    const auto message = std::make_shared<keldo::tsf::Data_container>();
    // Class 1, twice: one connection.
    linker.on_link_edge({"test", a->document(), b->document()});
    linker.on_link_edge({"test", a->document(), b->document()});
    // A second connection from the repeated edge would deliver the message twice and give 2 here.
    a->send(message);
    EXPECT_EQ(b->received.load(), 1);

    // Class 6: the GUI's input to an endpoint.
    const auto input = presentations->add_source("GUI", "cam1");
    linker.on_link_edge({"test", input->document(), a->document()});
    // The counter of a was still 0, as the first edge runs from a to b and not back.
    input->push(message);
    EXPECT_EQ(a->received.load(), 1);

    // Class 5, and two presentation documents: nothing.
    const auto view = std::make_shared<Quiet_source>();
    presentations->add_sink("GUI", view);
    const auto sink = presentations->find_sink(
        prs::document_from_tree(from_json("{\"ids\": {\"presentation\": \"" + view->identifier() + "\"}}")));
    // Both ends are presentation documents, so no connection is made and the push does not reach
    // the view.
    linker.on_link_edge({"test", input->document(), sink->document()});
    input->push(message);
    EXPECT_EQ(view->received.load(), 0);
    // With an endpoint as its origin the same sink is linked. The count of 1 below is b's message
    // alone, so the earlier push from input has not arrived late either.
    linker.on_link_edge({"test", b->document(), sink->document()});
    EXPECT_TRUE(sink->is_described());
    b->send(message);
    EXPECT_EQ(view->received.load(), 1);

    // A document naming an adapter that does not exist: nothing.
    const auto unknown = prs::document_from_tree(from_json(R"({"ids": {"adapter": "c"}})"));
    // The lookup returns null for "c". The new document on the next line has no ids.adapter, so it
    // reads the default "" and also gets null. Both calls must return without throwing.
    linker.on_link_edge({"test", unknown, b->document()});
    linker.on_link_edge({"test", prs::new_document(), b->document()});
}

// Each slot is tied to an object by a weak pointer and is called only while that object lives.
TEST(Push_signal, a_gone_receiver_is_passed_over_and_a_throwing_one_does_not_stop_the_others)
{
    prs::Push_signal<int> signal;
    std::vector<int> seen;
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    auto third = std::make_shared<int>(3);
    // The recorded numbers tell emission and slot: 13 is the value 1 seen by the third slot.
    auto c1 = signal.connect([&](int v) { seen.push_back(v * 10 + 1); }, std::weak_ptr<int>(first));
    auto c2 = signal.connect([&](int) { throw std::runtime_error("slot failed"); }, std::weak_ptr<int>(second));
    auto c3 = signal.connect([&](int v) { seen.push_back(v * 10 + 3); }, std::weak_ptr<int>(third));
    EXPECT_EQ(signal.num_slots(), 3u);
    // Gives 11 and 13: the exception of the second slot stays inside the signal and the third is
    // still called.
    signal(1);
    // The slot stops counting as soon as its object is gone, without an emission in between.
    first.reset();
    EXPECT_EQ(signal.num_slots(), 2u);
    signal(2);
    // With the first gone and the third disconnected, only the throwing slot is left, so signal(3)
    // records nothing and the list ends with 23.
    c3.disconnect();
    signal(3);
    EXPECT_EQ(seen, (std::vector<int>{11, 13, 23}));
    // A slot that disconnects another during the emission.
    auto fourth = std::make_shared<int>(4);
    // Declared ahead of its connect() because the slot of c4 captures it by reference; it is
    // filled in before the first emission that uses it.
    prs::Push_signal<int>::Connection c5;
    auto c4 = signal.connect([&](int) { c5.disconnect(); }, std::weak_ptr<int>(fourth));
    c5 = signal.connect([&](int v) { seen.push_back(v); }, std::weak_ptr<int>(fourth));
    // The emission under way still reaches it; the next does not.
    signal(5);
    // The slot of c5 recorded the 5 although c4 had just disconnected it; the 6 finds it gone and
    // the list stays as it was.
    signal(6);
    EXPECT_EQ(seen, (std::vector<int>{11, 13, 23, 5}));
}

// A rule is a pair of queries. Documents are offered one by one, and the rule becomes a link edge
// once both sides are filled and both documents are in the store.
TEST(Dynamic_linker, rules_fill_source_then_sink_and_wait_for_stored_documents)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    Prs_messages messages(*router, {link_edge, log});
    auto store = std::make_shared<prs::Document_store>();
    auto linker = std::make_shared<prs::Dynamic_linker>(store);
    linker->connect(router);
    EXPECT_THROW(prs::Dynamic_linker(nullptr), keldo::Invalid_pointer);
    Captured_stdout out;
    keldo::test::Captured_log out_log;
    // "broken" has no sink. It is named in the log but gets no "got the nodes", and two of the
    // three rules remain.
    linker->on_settings(from_json(R"({"linker": {"dynamic": {"g": {
        "first": {"source": {"endpoint": {"name": "cam1"}}, "sink": {"out": [{"data": {"type": "image"}}]}},
        "broken": {"source": {"x": "1"}},
        "second": {"source": {"endpoint": {"name": "cam1"}}, "sink": {"ids": {"name": "view"}}}}}}})"));
    EXPECT_EQ(out_log.take(""), "we found linker.dynamic\nLink entry: first\ngot the nodes\nLink entry: broken\n"
                          "Link entry: second\ngot the nodes\n");
    ASSERT_EQ(linker->entries().size(), 2u);

    // Has the queried key but another value, so it must not fill the source.
    const auto cam2 = prs::document_from_tree(from_json(R"({"endpoint": {"name": "cam2"}})"));
    linker->on_document(cam2);
    EXPECT_TRUE(linker->entries()[0].source_id.empty());
    // One document matching both queries fills only the source.
    const auto both = prs::document_from_tree(
        from_json(R"({"endpoint": {"name": "cam1"}, "out": [{"x": "1"}, {"data": {"type": "image"}}]})"));
    // Stored before it is offered, so from here on only the sinks hold the rules back.
    store->store(both);
    linker->on_document(both);
    EXPECT_FALSE(linker->entries()[0].source_id.empty());
    EXPECT_TRUE(linker->entries()[0].sink_id.empty());

    const auto image = prs::document_from_tree(from_json(R"({"out": [{"data": {"type": "image"}}]})"));
    // Seen before it is stored: the rule waits.
    linker->on_document(image);
    EXPECT_EQ(messages.count(link_edge), 0u);
    // Storing alone sends nothing the test could wait for; the first rule is looked at again when
    // the next document is offered.
    store->store(image);
    const auto view = prs::document_from_tree(from_json(R"({"ids": {"name": "view"}})"));
    store->store(view);
    // Completes both rules in one call: the second gets its sink, and the first finds its image
    // stored by now. Hence two edges, in the order of the rules, both starting from the cam1
    // document.
    linker->on_document(view);
    const auto edges = messages.of_type(link_edge);
    ASSERT_EQ(edges.size(), 2u);
    // A rule that has become an edge is removed, so it cannot link a second time.
    EXPECT_TRUE(linker->entries().empty());
    const auto& first = *prs::msg::payload<std::shared_ptr<const prs::msg::Link_edge>>(*edges[0]);
    EXPECT_EQ(first.name, "keldo::prs::dynamic_linker");
    EXPECT_EQ(first.from, both);
    EXPECT_EQ(first.to, image);
    EXPECT_EQ(prs::msg::payload<std::shared_ptr<const prs::msg::Link_edge>>(*edges[1])->to, view);
    const auto logs = messages.of_type(log);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*logs[0])->header, "Found the documents");
}

TEST(Resource_store, descriptions_make_resources_once_and_only_with_sourceid_first)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    Prs_messages messages(*router, {resources_changed});
    auto store = std::make_shared<prs::Resource_store>();
    store->connect(router);
    // One sourceid with two data elements describes two resources, urn:kldres:7?streams=0 and
    // urn:kldres:7?streams=1, and each sends its own change message.
    const auto source = prs::document_from_tree(
        from_json(R"({"out": [{"sourceid": "7", "data": [{"streams": "0"}, {"streams": "1"}]}]})"));
    store->on_document(source);
    EXPECT_EQ(messages.count(resources_changed), 2u);
    // The same document again adds nothing, so the count stays at 2.
    store->on_document(source);
    EXPECT_EQ(messages.count(resources_changed), 2u);
    // Another document describing streams=0 makes no new resource but joins the existing one,
    // which counts as a change: 3 messages. The extra key after data does no harm.
    store->on_document(prs::document_from_tree(
        from_json(R"({"out": [{"sourceid": "7", "data": [{"streams": "0"}], "weight": "2"}]})")));
    EXPECT_EQ(messages.count(resources_changed), 3u);
    // Neither of these two counts: here data comes before sourceid, so the order of the keys
    // matters, and the next has its description under "in" instead of "out".
    store->on_document(prs::document_from_tree(from_json(R"({"out": [{"data": [{"streams": "5"}], "sourceid": "8"}]})")));
    store->on_document(prs::document_from_tree(from_json(R"({"in": [{"sourceid": "9", "data": [{"streams": "5"}]}]})")));
    EXPECT_EQ(messages.count(resources_changed), 3u);
    const auto resources = store->resources();
    ASSERT_EQ(resources.size(), 2u);
    // The two documents are the first one and the one with the weight; offering the first twice
    // did not list it twice.
    EXPECT_EQ(resources.at("urn:kldres:7?streams=0")->read()->get_child("resource.documents").size(), 2u);
    EXPECT_EQ(resources.at("urn:kldres:7?streams=1")->read()->get<std::string>("resource.fqn"),
              "urn:kldres:7?streams=1");
}

} // namespace
} // namespace keldo::test
