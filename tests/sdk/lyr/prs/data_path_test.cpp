// Data from a presentation source to a view, through the layer's managers
// on one router: the presentation manager's adapters, the request handler's
// chains, the linker's connections, the transformer manager over the test
// transformer extension and the real none extension, the dynamic linker's
// rules, the resource store and the access handler.
#include "keldo/lyr/base_type_safe_source.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/dynamic_linker.h"
#include "keldo/lyr/prs/linker.h"
#include "keldo/lyr/prs/presentation_access_handler.h"
#include "keldo/lyr/prs/presentation_manager.h"
#include "keldo/lyr/prs/presentation_request_handler.h"
#include "keldo/lyr/prs/resource_store.h"
#include "keldo/lyr/prs/transformer_manager.h"
#include "keldo/lyr/sink.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/xtn/man/extension_manager.h"

#include "support/component/extension_factory.h"
#include "support/component/prs_messages.h"
#include "support/component/transformer_harness.h"
#include "support/data/json_tree.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace prs = keldo::lyr::prs;
namespace fs = std::filesystem;
using boost::property_tree::ptree;

// The names under which the two transformers appear as ids.name in their registration documents.
// The layer waits for both, and the tests compare them with the transformers a chain has passed.
const std::string fixture_name = "keldo::test::fixture::image_to_rgba";
const std::string none_name = "keldo::xtn::tsf::none::none_transformer";

// An endpoint adapter that hands on what it receives, as a pipe source does.
class Relay : public prs::Adapter, public prs::Source_push<prs::Safe_message>, public prs::Sink_push<prs::Safe_message>
{
  public:
    // Adds the top-level entries of the JSON to the document the adapter already has, so a test
    // describes an endpoint by its outputs and weight alone.
    explicit Relay(const std::string& json)
    {
        auto tree = document()->write();
        for (const auto& child : from_json(json))
            tree->push_back(child);
        // Derived from the document's own id, so that each relay gets its own key in the endpoints
        // map: an id of 42 gives "relay-42". The get() throws if ids.id is missing, so it must be
        // set by now.
        tree->put("ids.adapter", "relay-" + tree->get<std::string>("ids.id"));
    }
    int type() const override { return 1; }
    void start() override {}
    void stop() override {}
    // Read from the document, so it is the same value that the linker's lookup finds under
    // ids.adapter.
    std::string id() const override { return document_handle()->read()->get<std::string>("ids.adapter"); }
    // The pushing source is ignored; a message goes on in the same way whichever link it came
    // through.
    void push(prs::Source_push<prs::Safe_message>*, const prs::Safe_message& message) override { emit(message); }
};

// A view's source object that keeps what reaches it.
class Counting_source : public keldo::lyr::Source
{
  public:
    using Source::Source;
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override
    {
        // Pushes can come in on one thread while the test polls received() on another, so both
        // take this mutex.
        const std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(data);
    }
    void report_transformation() const override { ++reports; }
    // Returns a copy made under the lock, so the caller can go through it while further pushes
    // arrive.
    std::vector<std::shared_ptr<keldo::tsf::Data>> received() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Mutable because report_transformation() is const, and atomic because it counts without
    // taking the mutex.
    mutable std::atomic<int> reports{0};

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<keldo::tsf::Data>> received_;
};

// Makes a container whose only content is the source id. Tests pass the id that their endpoint and
// view also name, such as "7".
std::shared_ptr<keldo::tsf::Data_container> container_message(const std::string& source_id)
{
    auto message = std::make_shared<keldo::tsf::Data_container>();
    message->write()->set_sourceid(source_id);
    return message;
}

// The managers of the data path on one router, with the extensions of a
// temporary extensions folder: the fixture transformer, and the none
// transformer at priority -10.
struct Data_layer
{
    // Declared first and so destroyed last: the folder with the copied libraries is still there
    // when the extension manager goes.
    Temporary_folder folder;
    std::shared_ptr<keldo::xtn::man::Extension_manager> extensions =
        std::make_shared<keldo::xtn::man::Extension_manager>();
    std::shared_ptr<prs::msg::Message_router> router;
    std::unique_ptr<Prs_messages> messages;
    std::shared_ptr<prs::Document_store> store;
    std::shared_ptr<prs::Resource_store> resources;
    std::shared_ptr<prs::Transformer_manager> transformers;
    std::shared_ptr<prs::Presentation_manager> presentations;
    std::shared_ptr<prs::Linker> linker;
    std::shared_ptr<prs::Dynamic_linker> dynamic_linker;
    std::shared_ptr<prs::Presentation_request_handler> handler;
    // Guards endpoints, which add_endpoint() fills on the test's thread while the linker's lookup
    // may read it on a pool thread.
    std::mutex endpoints_mutex;
    std::map<std::string, std::shared_ptr<prs::Adapter>> endpoints;

    // Builds from the bottom up: extensions are loaded before the transformer manager takes them,
    // the router exists before anything connects to it, and the linker comes after the two
    // managers it is given. It then waits until the registration documents of both transformers
    // are stored.
    Data_layer()
    {
        const fs::path root = folder.path() / "extensions";
        // Gives each extension a folder with its library and its settings. The folder names must
        // differ, and copy_file throws if the built library is missing, so the layer is not built
        // without one of its transformers.
        const auto install = [&](const std::string& folder_name, const fs::path& built, const std::string& library,
                                 const std::string& settings)
        {
            fs::create_directories(root / folder_name);
            fs::copy_file(built / library, root / folder_name / library);
            // The temporary stream closes at the end of this statement, so the settings are
            // written out before the extensions are loaded.
            std::ofstream(root / folder_name / "extension_settings.json") << settings;
        };
        // No priority is set here, unlike for the none transformer below. The registration test
        // expects the weight "999" for this one and "-10" for the other.
        install("a_fixture", KELDO_TSF_FIXTURE_DIR, "keldo_xtn_tsf_fixture.so", R"({"enabled": true})");
        install("b_none", built_extension_folder("tsf_none"), "keldo_xtn_tsf_none.so",
                R"({"enabled": true, "priority": "-10"})");
        load_extensions_from(*extensions, root);

        router = std::make_shared<prs::msg::Message_router>();
        // Lists the message types to record. The tests later ask for the runnables, link edges,
        // unregisters and resource changes among them.
        messages = std::make_unique<Prs_messages>(
            *router, std::initializer_list<int>{prs::msg::types::document, prs::msg::types::link_edge,
                                                prs::msg::types::unregister, prs::msg::types::resources_changed,
                                                prs::msg::types::runnable, prs::msg::types::log});
        // The store is connected before the transformer manager, because the wait at the end of
        // this constructor needs the registration documents to reach it.
        store = std::make_shared<prs::Document_store>();
        store->connect(router);
        resources = std::make_shared<prs::Resource_store>();
        resources->connect(router);
        transformers = std::make_shared<prs::Transformer_manager>(extensions);
        transformers->connect(router);
        presentations = std::make_shared<prs::Presentation_manager>();
        presentations->attach(router);
        // The linker turns documents into adapters through this lookup. An endpoint is found by
        // its ids.adapter; a document without that entry, or with an id that is not in the map,
        // gives null.
        linker = std::make_shared<prs::Linker>(
            [this](const prs::Document& document) -> std::shared_ptr<prs::Adapter>
            {
                const auto id = document->read()->get_optional<std::string>("ids.adapter");
                const std::lock_guard<std::mutex> lock(endpoints_mutex);
                if (!id || !endpoints.count(*id))
                    return nullptr;
                // The shared pointer is copied while the lock is held, so the relay stays alive
                // for the caller even if the map is cleared afterwards.
                return endpoints.at(*id);
            },
            transformers, presentations);
        linker->connect(router);
        dynamic_linker = std::make_shared<prs::Dynamic_linker>(store);
        dynamic_linker->connect(router);
        handler = std::make_shared<prs::Presentation_request_handler>(store);
        handler->connect(router);
        // The store and the request handler take each document at the same
        // time: a search sees only what the store held before. The tests
        // publish in an order that waits for the store.
        wait_until(
            [&]
            {
                // Collected anew on each poll. Documents without an ids.name are passed over, as
                // not every document has one.
                std::set<std::string> names;
                for (const auto& [id, document] : store->documents())
                    if (const auto name = document->read()->get_optional<std::string>("ids.name"))
                        names.insert(*name);
                return names.count(fixture_name) && names.count(none_name);
            });
    }
    // Waits until the store can find the document. Tests call this between making a view's sink
    // and adding the endpoint, since the search made for the endpoint sees only what was stored
    // earlier.
    bool stored(const std::string& id) { return wait_until([&] { return static_cast<bool>(store->find(id)); }); }
    ~Data_layer()
    {
        // A delivery still running on the shared pool holds the part it runs
        // in (and the router); it ends before the test does, so that nothing
        // of it is left to a pool thread at the program's exit.
        const std::vector<std::weak_ptr<const void>> parts{handler, dynamic_linker, linker, presentations,
                                                            transformers, store, resources, router};
        // The adapters run the extensions' code: gone before the extensions.
        handler.reset();
        dynamic_linker.reset();
        linker.reset();
        presentations.reset();
        transformers.reset();
        // The map owns the relays too, so it is emptied along with the managers that may refer to
        // them.
        endpoints.clear();
        router.reset();
        store.reset();
        resources.reset();
        // One deadline shared by all the parts: if the first takes four seconds to go, six are
        // left for the rest. Once it has passed, the destructor goes on rather than hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (const auto& part : parts)
            while (!part.expired() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Makes a relay known to the linker's lookup and then publishes its document. The caller gets
    // the relay to link it or to read its id.
    std::shared_ptr<Relay> add_endpoint(const std::string& json)
    {
        auto relay = std::make_shared<Relay>(json);
        {
            // The inner block frees the mutex before the dispatch. The lookup takes the same
            // mutex, which is not recursive, so a delivery on this thread would otherwise
            // deadlock.
            const std::lock_guard<std::mutex> lock(endpoints_mutex);
            endpoints[relay->id()] = relay;
        }
        // Comes after the map entry, because the document may set off linking that looks the relay
        // up at once.
        router->dispatch(prs::msg::make_message(prs::msg::types::document, relay->document()), 0);
        return relay;
    }
    // Asks for a link by message instead of connecting the two directly. The link may stand only
    // some time later, which is why the tests keep pushing until something arrives.
    void link(const prs::Document& from, const prs::Document& to)
    {
        router->dispatch(prs::msg::make_message(prs::msg::types::link_edge,
                                                std::make_shared<const prs::msg::Link_edge>(
                                                    prs::msg::Link_edge{"test", from, to})),
                         0);
    }
};

// Makes a view's source that accepts the one description in in_json. Where that description has a
// sourceid, the tests pass the same value as source_id.
std::shared_ptr<Counting_source> view(const std::string& in_json, const std::string& source_id)
{
    auto source = std::make_shared<Counting_source>(keldo::lyr::Source_address{"view", {}},
                                                    std::vector<keldo::tsf::Description>{from_json(in_json)});
    keldo::lyr::Source_settings settings;
    settings.live.source_id = source_id;
    source->set_settings(settings);
    return source;
}

// Pushes into the sink until the view has something (links are made on
// pool threads).
bool push_until_received(keldo::lyr::Sink& sink, const std::shared_ptr<keldo::tsf::Data_container>& message,
                         const std::function<bool()>& received)
{
    // A push made before the links stand may reach nobody, so it is repeated on each poll. The
    // view can therefore get the same message several times, and tests should check the first item
    // or a lower bound, not an exact count. Gives false if nothing arrives within twenty seconds.
    return wait_until(
        [&]
        {
            sink.push(message);
            return received();
        },
        std::chrono::seconds(20));
}

// Runs one path three times with different descriptions. Equal rgba descriptions are linked
// directly, an image output reaches an rgba view through the fixture transformer, and the
// transport case passes the none transformer although both ends give the same values.
TEST(Data_path, a_view_receives_what_a_presentation_source_is_pushed_directly_and_through_transformers)
{
    struct Case
    {
        const char* name;
        const char* endpoint;
        const char* view_in;
        // The transformer the chain passes, or empty.
        std::string transformer;
    };
    const std::vector<Case> cases = {
        {"direct", R"({"out": [{"data": {"type": "rgba"}, "sourceid": "7"}], "weight": "10"})",
         R"({"data": {"type": "rgba"}, "sourceid": "7"})", ""},
        {"fixture", R"({"out": [{"data": {"type": "image"}, "sourceid": "7"}], "weight": "10"})",
         R"({"data": {"type": "rgba"}, "sourceid": "7"})", fixture_name},
        {"none", R"({"out": [{"transport": "0", "sourceid": "7"}], "weight": "10"})",
         R"({"transport": "0", "sourceid": "7"})", none_name},
    };
    for (const auto& c : cases)
    {
        // A new layer for each case, so that the recorded runnables and stored documents of one
        // case do not show up in the next.
        Data_layer layer;
        prs::Presentation_access_handler access("Video", layer.presentations, layer.resources);
        const auto source = view(c.view_in, "7");
        ASSERT_TRUE(access.create_presentation_sink(source));
        // The view must be in the store before the endpoint's document is published below;
        // otherwise the search for the endpoint could miss it.
        ASSERT_TRUE(layer.stored(source->identifier()));
        const auto input = access.create_presentation_source("cam1");
        ASSERT_TRUE(input);
        const auto relay = layer.add_endpoint(c.endpoint);
        // The GUI's input feeds the endpoint, as a link of the control part would.
        const auto input_adapter = std::dynamic_pointer_cast<prs::Adapter>(input);
        layer.link(input_adapter->document(), relay->document());

        const auto message = container_message("7");
        ASSERT_TRUE(push_until_received(*input, message, [&] { return !source->received().empty(); })) << c.name;
        const auto item = source->received().front();
        EXPECT_EQ(item->type, keldo::tsf::Data::Type::Message) << c.name;
        EXPECT_EQ(item->index, -1) << c.name;
        // Compares pointers: the view gets the very container that was pushed, in the cases with a
        // transformer as well.
        EXPECT_EQ(item->container, message) << c.name;
        // One report is expected however many times the message had to be pushed before it
        // arrived.
        EXPECT_EQ(source->reports.load(), 1) << c.name;
        EXPECT_EQ(source->source_description().get<std::string>("sourceid"), "7") << c.name;

        // Gathers the names of the transformers that were started. Runnables without an
        // ids.transformer entry are other adapters and are left out.
        std::vector<std::string> names;
        for (const auto& runnable : layer.messages->of_type(prs::msg::types::runnable))
            if (const auto adapter =
                    prs::msg::payload<std::shared_ptr<prs::Adapter>>(*runnable)->document()->read()->get_optional<std::string>("ids.transformer"))
                names.push_back(prs::msg::payload<std::shared_ptr<prs::Adapter>>(*runnable)
                                    ->document()->read()->get<std::string>("ids.name"));
        if (c.transformer.empty())
            EXPECT_TRUE(names.empty()) << c.name;
        else
            EXPECT_EQ(names, std::vector<std::string>{c.transformer}) << c.name;
    }
}

TEST(Data_path, the_extensions_registration_documents_reach_the_store)
{
    Data_layer layer;
    ASSERT_TRUE(wait_until(
        [&]
        {
            std::set<std::string> names;
            for (const auto& [id, document] : layer.store->documents())
                if (const auto name = document->read()->get_optional<std::string>("ids.name"))
                    names.insert(*name);
            return names.count(fixture_name) && names.count(none_name);
        }));
    // The weights are text in these documents. The none transformer's "-10" is the priority from
    // its settings file, while the fixture, whose settings give no priority, has "999".
    const auto documents = layer.transformers->registration_documents();
    EXPECT_EQ(documents.at(none_name)->read()->get<std::string>("weight"), "-10");
    EXPECT_EQ(documents.at(fixture_name)->read()->get<std::string>("weight"), "999");
}

// The same path as for a view, but the data is seen through the source's output signal. The
// endpoint and the source both describe transport "0" and source id "9".
TEST(Data_path, a_base_type_safe_source_receives_what_its_presentation_source_is_pushed)
{
    Data_layer layer;
    prs::Presentation_access_handler access("Sensors", layer.presentations, layer.resources);
    auto source = std::make_shared<keldo::lyr::Base_type_safe_source>(
        keldo::lyr::Source_address{"gauges", {}},
        std::vector<keldo::tsf::Description>{from_json(R"({"transport": "0", "sourceid": "9"})")});
    keldo::lyr::Source_settings settings;
    settings.live.source_id = "9";
    source->set_settings(settings);
    // Atomic, since the signal may fire on another thread than the one that polls the count.
    std::atomic<int> received{0};
    source->output().connect([&](const std::shared_ptr<keldo::tsf::Data>&) { ++received; });
    ASSERT_TRUE(access.create_presentation_sink(source));
    ASSERT_TRUE(layer.stored(source->identifier()));
    const auto input = access.create_presentation_source("imu");
    const auto relay = layer.add_endpoint(R"({"out": [{"transport": "0", "sourceid": "9"}], "weight": "10"})");
    layer.link(std::dynamic_pointer_cast<prs::Adapter>(input)->document(), relay->document());
    EXPECT_TRUE(push_until_received(*input, container_message("9"), [&] { return received > 0; }));
}

// No link is asked for by the test. The rule names a source by its output's endpoint name, "cam1",
// and a sink by its ids.name, "display relay", and the dynamic linker has to join the two once
// both documents are stored.
TEST(Data_path, a_dynamic_rule_links_cam1_to_a_view)
{
    Data_layer layer;
    prs::Presentation_access_handler access("Video", layer.presentations, layer.resources);
    const auto source = view(R"({"transport": "0", "sourceid": "5"})", "5");
    ASSERT_TRUE(access.create_presentation_sink(source));
    ASSERT_TRUE(layer.stored(source->identifier()));
    // The rule is given before either of its documents exists, so it has to wait; the check below
    // sees it as the one open entry.
    layer.dynamic_linker->on_settings(from_json(R"({"linker": {"dynamic": {"rules": {"cam1 to display": {
        "source": {"out": [{"endpoint": {"name": "cam1"}}]}, "sink": {"ids": {"name": "display relay"}}}}}}})"));
    ASSERT_EQ(layer.dynamic_linker->entries().size(), 1u);
    // The ids.name here is what the rule's sink part looks for.
    const auto relay = layer.add_endpoint(
        R"({"ids": {"name": "display relay"}, "out": [{"transport": "0", "sourceid": "5"}], "weight": "10"})");
    // Supplies the other half of the rule: a source whose endpoint name is "cam1".
    const auto input = access.create_presentation_source("cam1");
    // A rule whose documents were not yet stored when the last of them
    // passed waits for the next document.
    const auto nudge = prs::new_document();
    ASSERT_TRUE(push_until_received(*input, container_message("5"),
                                    [&]
                                    {
                                        // Sent again on every poll, so that the rule is tried once
                                        // more after the store has taken both documents.
                                        layer.router->dispatch(
                                            prs::msg::make_message(prs::msg::types::document, nudge), 0);
                                        return !source->received().empty();
                                    }));
    // A rule that has been carried out leaves the list of open entries.
    EXPECT_TRUE(layer.dynamic_linker->entries().empty());
    bool by_rule = false;
    // The sender's name in the edge shows that the link came from the rule; edges sent by link()
    // carry "test".
    for (const auto& edge : layer.messages->of_type(prs::msg::types::link_edge))
        by_rule = by_rule ||
                  prs::msg::payload<std::shared_ptr<const prs::msg::Link_edge>>(*edge)->name == "keldo::prs::dynamic_linker";
    EXPECT_TRUE(by_rule);
}

// Connects relays straight to a view's sink, without the linker, and checks that releasing the
// sink tells each connected source once and lets go of it.
TEST(Data_path, unregistering_a_sink_with_two_sources_sends_two_unregisters)
{
    Data_layer layer;
    prs::Presentation_access_handler access("Video", layer.presentations, layer.resources);
    const auto source = view(R"({"transport": "0"})", "");
    ASSERT_TRUE(access.create_presentation_sink(source));
    // Finds the sink by the identifier of the source it was made for. The identifier is pasted
    // into the JSON unescaped, so it must not contain quotes or backslashes.
    const auto sink = layer.presentations->find_sink(prs::document_from_tree(from_json(
        "{\"ids\": {\"presentation\": \"" + source->identifier() + "\"}}")));
    ASSERT_TRUE(sink);
    const auto first = layer.add_endpoint(R"({"out": [{"x": "1"}]})");
    const auto second = layer.add_endpoint(R"({"out": [{"x": "2"}]})");
    std::static_pointer_cast<prs::Sink_push<prs::Safe_message>>(sink)->connect(first);
    std::static_pointer_cast<prs::Sink_push<prs::Safe_message>>(sink)->connect(second);
    // The same relay a second time. The count of two unregisters below, not three, shows that a
    // repeated connection is kept once.
    std::static_pointer_cast<prs::Sink_push<prs::Safe_message>>(sink)->connect(second);

    access.release_presentation_sink(source->identifier());
    const auto unregisters = layer.messages->of_type(prs::msg::types::unregister);
    ASSERT_EQ(unregisters.size(), 2u);
    std::vector<std::string> ids;
    for (const auto& message : unregisters)
    {
        const auto& unregister = *prs::msg::payload<std::shared_ptr<const prs::msg::Unregister>>(*message);
        EXPECT_EQ(unregister.from, "keldo::prs::presentation");
        EXPECT_EQ(unregister.by, source->identifier());
        ids.push_back(unregister.id);
    }
    // The unregisters follow the order in which the relays were connected.
    EXPECT_EQ(ids, (std::vector<std::string>{first->id(), second->id()}));
    EXPECT_EQ(first->connection_count(), 0u);
    // The sink is already gone, so a second release must send nothing and the count stays at two.
    access.release_presentation_sink(source->identifier());
    EXPECT_EQ(layer.messages->count(prs::msg::types::unregister), 2u);
}

TEST(Data_path, the_resources_list_holds_each_stream_of_a_source)
{
    Data_layer layer;
    prs::Presentation_access_handler access("Video", layer.presentations, layer.resources);
    // One output with two data entries gives two resources that share the source id, the endpoint
    // name and the weight.
    layer.add_endpoint(R"({"out": [{"sourceid": "7", "endpoint": {"name": "cam7"},
                                     "data": [{"streams": "0"}, {"streams": "1"}], "weight": "10"}]})");
    // Waits for two change messages, one for each stream, before it reads the list.
    ASSERT_TRUE(layer.messages->wait_for(prs::msg::types::resources_changed, 2));
    const auto resources = layer.resources->resources();
    std::vector<std::string> names;
    for (const auto& [urn, resource] : resources)
        names.push_back(urn);
    EXPECT_EQ(names, (std::vector<std::string>{"urn:kldres:7?streams=0", "urn:kldres:7?streams=1"}));
    // A second description of stream 0, lighter: the list takes it.
    layer.add_endpoint(R"({"out": [{"sourceid": "7", "endpoint": {"name": "light"}, "data": [{"streams": "0"}],
                                     "weight": "3"}]})");
    // The count runs from the start of the test, so the second endpoint's single change is the
    // third.
    ASSERT_TRUE(layer.messages->wait_for(prs::msg::types::resources_changed, 3));
    const auto entries = access.resources();
    // Still two entries: the new description of stream 0 has replaced the old one. Its weight of 3
    // wins over 10, so the name becomes "light", while stream 1 keeps "cam7".
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "light");
    EXPECT_EQ(entries[0].source_id, "7");
    EXPECT_EQ(entries[0].stream, "0");
    EXPECT_EQ(entries[1].name, "cam7");
    EXPECT_EQ(entries[1].stream, "1");
    // The source id is not part of the query; the stream is escaped.
    EXPECT_EQ(layer.resources->urn("7", "a&b"), "urn:kldres:7?streams=a%26b");
    EXPECT_EQ(layer.resources->urn("a&b", "0"), "urn:kldres:a&b?streams=0");
}

// The access must not keep its managers alive. If it did, it would stay valid after the reset, and
// the layer's destructor would poll until its ten seconds had run out.
TEST(Data_path, an_access_whose_managers_are_gone_is_invalid_and_does_nothing)
{
    // Held by pointer so that the layer can be destroyed while the access handler lives on.
    auto layer = std::make_unique<Data_layer>();
    prs::Presentation_access_handler access("Video", layer->presentations, layer->resources);
    EXPECT_TRUE(access.is_valid());
    layer.reset();
    EXPECT_FALSE(access.is_valid());
    EXPECT_FALSE(access.create_presentation_sink(view(R"({"transport": "0"})", "")));
    EXPECT_FALSE(access.create_presentation_source("cam1"));
    EXPECT_TRUE(access.resources().empty());
    // Nothing to compare here; the call only has to return quietly when there are no managers
    // left.
    access.release_presentation_sink("anything");
}

} // namespace
} // namespace keldo::test
