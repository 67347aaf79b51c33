// The endpoint manager and its adapter factory, and the pipe, ZeroMQ and
// interpipe adapters it makes: which entry makes which adapter, the
// documents, numbering and announcements, and live data from Python ZeroMQ
// peers and a pipeline's pipes to a view through the layer.
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/pipe_manager.h"
#include "keldo/lyr/prs/presentation_access_handler.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/lyr/prs/runnable/gst_interpipe_adapter.h"
#include "keldo/lyr/prs/runnable/pipe_adapters.h"
#include "keldo/lyr/prs/runnable/zmq_adapters.h"
#include "keldo/lyr/prs/runnable_manager.h"
#include "keldo/lyr/scheduler_engine_access.h"
#include "keldo/lyr/source.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"
#include "keldo/sch/base/simple_scheduler_output.h"

#include "support/captured_stdout.h"
#include "support/component/pool_hold.h"
#include "support/component/prs_messages.h"
#include "support/data/json_tree.h"
#include "support/peers/free_port.h"
#include "support/peers/ip_addresses.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <zmq.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace keldo::test
{
namespace
{

namespace prs = keldo::lyr::prs;
namespace rn = keldo::lyr::prs::runnable;
namespace v1 = keldo::pb::controlmessages::v1;
using Entry = v1::OutputCatalogEntry;
using prs::msg::types::document;
using prs::msg::types::runnable;

// A short way to write a catalog entry in the test tables. An empty text or a missing direction
// means that make_entry() leaves the field unset, which is how the cases without a url or a
// direction are made; the name is "cam" unless a case gives its own.
struct Entry_text
{
    using Options = std::vector<std::pair<std::string, std::string>>;
    Entry_text(std::string url_text, std::optional<Entry::DirectionEnum> direction_value,
               Options option_list = {}, std::string name_text = "cam", std::string grabber = {})
        : url(std::move(url_text)), direction(direction_value), options(std::move(option_list)),
          name(std::move(name_text)), grabber_type(std::move(grabber))
    {
    }

    std::string url;
    std::optional<Entry::DirectionEnum> direction;
    std::vector<std::pair<std::string, std::string>> options;
    std::string name;
    std::string grabber_type;
};

std::shared_ptr<const Entry> make_entry(const Entry_text& text)
{
    auto entry = std::make_shared<Entry>();
    if (!text.url.empty())
        entry->set_url(text.url);
    if (!text.name.empty())
        entry->set_name(text.name);
    if (text.direction)
        entry->set_direction(*text.direction);
    // Options with the same key are added one by one and not merged. The case that asks for "pull"
    // and "Publish_subscribe_fast" at once depends on this.
    for (const auto& [key, value] : text.options)
    {
        auto* option = entry->add_options();
        option->set_key(key);
        option->set_value(value);
    }
    // The grabber's name and stream index are fixed. The "3" is the value that the interpipe case
    // later expects under "media.streamindex" in the adapter's document.
    if (!text.grabber_type.empty())
    {
        auto* grabber = entry->add_grabbers();
        grabber->set_name("share");
        grabber->set_type(text.grabber_type);
        grabber->add_streamindices("3");
    }
    return entry;
}

// The buffer starts out zeroed and gethostname() is told it is one byte shorter, so the text is
// terminated even if a long name had to be cut.
std::string own_host_name()
{
    char name[1024] = {};
    ::gethostname(name, sizeof(name) - 1);
    return name;
}

// The first IPv4 address of the name, as the C library resolves it (and a
// ZeroMQ connect to the name takes it), or "".
std::string first_ipv4_address(const std::string& name)
{
    // Restricting the lookup to AF_INET keeps IPv6 results out, so the cast to sockaddr_in further
    // down is valid for whatever comes first in the list.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::string();
    // Receives the address as text before the result list is freed; INET_ADDRSTRLEN has room for
    // the longest dotted IPv4 address and its terminator.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof(text));
    ::freeaddrinfo(found);
    return text;
}

// A local pipeline with an output pipe "video_out" and an input pipe
// "video_in" that keeps what enters it.
class Fake_pipe : public keldo::sch::Scheduler_pipe
{
  public:
    Fake_pipe(std::string name, bool output) : name_(std::move(name)), output_(output) {}
    const std::string& name() const override { return name_; }
    bool is_output() const override { return output_; }
    // An input pipe returns an empty connection, which reports itself as not connected; a caller
    // can tell from this that nothing will come.
    boost::signals2::connection subscribe(const Output_slot& slot) override
    {
        return output_ ? signal_.connect(slot) : boost::signals2::connection();
    }
    // Refuses an output pipe by returning false. For an input pipe the slot stores what the source
    // emits; it holds a plain pointer to this pipe, so the pipe must stay alive as long as the
    // source may emit. The tests meet this by keeping the pipes in Fake_pipeline.
    bool attach_source(Source_signal& source) override
    {
        if (output_)
            return false;
        source.connect(
            [this](const std::shared_ptr<const keldo::cmp::Message>& message)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                entered_.push_back(message);
            });
        return true;
    }
    // Calls the subscribed slots on the caller's thread, so a test can look at the result as soon
    // as publish() returns.
    void publish(const std::shared_ptr<const keldo::sch::Scheduler_output>& output) override
    {
        signal_(output);
    }
    std::vector<std::shared_ptr<const keldo::cmp::Message>> entered() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }

  private:
    std::string name_;
    bool output_;
    Output_signal signal_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const keldo::cmp::Message>> entered_;
};

class Fake_pipeline : public keldo::lyr::Scheduler_engine_access
{
  public:
    std::shared_ptr<keldo::cmp::Component> find_vertex(const std::string&) const override { return nullptr; }
    // Finds the input pipe by its name as well as the output pipe, so a result does not prove that
    // the pipe gives output. The case "pipe outgoing, no such output" asks for "video_in" this
    // way, and still no source may come of it.
    std::shared_ptr<keldo::sch::Scheduler_pipe> find_output(const std::string& id) const override
    {
        return id == output->name() ? output : id == input->name() ? input : nullptr;
    }
    // Publishes a container under the output pipe's name (or another name).
    void publish(const std::string& source_id, const std::string& pipe = "video_out") const
    {
        // The container travels through the output pipe's signal whatever name is passed; the name
        // is merely the key in the output map. With "other", subscribers of "video_out" are called
        // but find no container under their own pipe's name.
        auto container = std::make_shared<keldo::cmp::msg::Base_type_safe>();
        container->write()->set_sourceid(source_id);
        keldo::sch::Scheduler_output::Output_map map;
        map[pipe] = std::make_shared<keldo::cmp::msg::Base_type_safe_message>(container);
        output->publish(std::make_shared<keldo::sch::base::Simple_scheduler_output>(std::move(map)));
    }

    std::shared_ptr<Fake_pipe> output = std::make_shared<Fake_pipe>("video_out", true);
    std::shared_ptr<Fake_pipe> input = std::make_shared<Fake_pipe>("video_in", false);
};

// The sinks' end of a source: the source ids in arrival order.
class Collector : public prs::Sink_push<prs::Safe_message>
{
  public:
    void push(prs::Source_push<prs::Safe_message>*, const prs::Safe_message& value) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ids_.push_back(value->read()->sourceid());
    }
    std::vector<std::string> ids() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> ids_;
};

// A view's source object: the source ids of what reaches it, in order.
class View : public keldo::lyr::Source
{
  public:
    // The address given here is what identifies the view: link_to_view() uses identifier() to look
    // up the document that the layer keeps for it.
    View() : Source(keldo::lyr::Source_address{"view", {}}, {from_json(R"({"transport": "0"})")}) {}
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ids_.push_back(data->container->read()->sourceid());
    }
    void report_transformation() const override {}
    std::vector<std::string> ids() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> ids_;
};

// Numbers that follow each other without a gap or a repeat.
bool consecutive(const std::vector<std::string>& ids)
{
    for (std::size_t i = 1; i < ids.size(); ++i)
        if (std::stol(ids[i]) != std::stol(ids[i - 1]) + 1)
            return false;
    return true;
}

// Names the concrete type for comparison with the case tables. An adapter of none of the listed
// types is taken to come from one of the makers that Factory supplies.
std::string kind_of(const std::shared_ptr<prs::Adapter>& adapter)
{
    if (!adapter)
        return "none";
    if (std::dynamic_pointer_cast<rn::Zmq_source_adapter>(adapter))
        return "zmq source";
    if (std::dynamic_pointer_cast<rn::Zmq_sink_adapter>(adapter))
        return "zmq sink";
    if (std::dynamic_pointer_cast<rn::Pipe_source_adapter>(adapter))
        return "pipe source";
    if (std::dynamic_pointer_cast<rn::Pipe_sink_adapter>(adapter))
        return "pipe sink";
    if (std::dynamic_pointer_cast<rn::Gst_interpipe_adapter>(adapter))
        return "interpipe";
    return "made by a maker";
}

// An adapter that the makers of the test give for the encrypted and disk kinds.
class Made_adapter : public prs::Adapter
{
  public:
    int type() const override { return keldo::run::Runnable::non_blocking; }
    void start() override {}
    void stop() override {}
};

// An endpoint manager with its router, pipes and stub makers, and no layer around it. The makers
// note the entries they are given in `made`. Their lambdas hold a pointer to this object, so a
// Factory must stay where it was built and not be copied or moved.
struct Factory
{
    Factory()
    {
        pipes->set_pipe_provider(pipeline);
        prs::Endpoint_manager::Adapter_makers makers;
        makers.disk_source = [this](const prs::Endpoint_manager::Entry_ptr& entry)
        {
            made.push_back(entry);
            return std::make_shared<Made_adapter>();
        };
        // The check on the manager can compare with the `endpoints` member because the lambda runs
        // later, when an entry arrives, and by then the member is set.
        makers.encrypted_source = [this](const prs::Endpoint_manager::Entry_ptr& entry,
                                         const std::shared_ptr<prs::Endpoint_manager>& manager,
                                         const std::shared_ptr<prs::msg::Message_router>&)
        {
            EXPECT_EQ(manager, endpoints);
            made.push_back(entry);
            return std::make_shared<Made_adapter>();
        };
        endpoints = std::make_shared<prs::Endpoint_manager>(pipes, makers);
        // Attaching is a separate step because the manager must already be owned by a shared_ptr;
        // on a plain object attach() throws std::bad_weak_ptr, as a test below shows.
        endpoints->attach(router);
    }
    // Sends as an outsider would: the last argument is 0, where a party connected to the router
    // passes its own connection id, as Fake_interpipe does. Handling may happen on a pool thread,
    // so tests wait for the effect instead of checking it right after the call.
    void send(int type, prs::msg::Payload payload)
    {
        router->dispatch(prs::msg::make_message(type, std::move(payload)), 0);
    }

    // Members are destroyed in reverse order, so the pool hold, declared first, goes last and the
    // manager goes first. `made` likewise outlives the manager whose makers write to it.
    Pool_hold pool;
    std::shared_ptr<prs::msg::Message_router> router = std::make_shared<prs::msg::Message_router>();
    // Subscribed before the constructor attaches the manager, so it sees the announcements from
    // the first adapter on.
    Prs_messages messages{*router, {runnable, document}};
    std::shared_ptr<Fake_pipeline> pipeline = std::make_shared<Fake_pipeline>();
    std::shared_ptr<prs::Pipe_manager> pipes = std::make_shared<prs::Pipe_manager>();
    std::vector<prs::Endpoint_manager::Entry_ptr> made;
    std::shared_ptr<prs::Endpoint_manager> endpoints;
};

TEST(Endpoint_kinds, each_entry_makes_its_adapter_with_its_document)
{
    const auto in = Entry::INCOMING;
    const auto out = Entry::OUTGOING;
    const auto both = Entry::BIDIRECTIONAL;
    // Uses the machine's own name and not a literal address, so that the "endpoint.resolved"
    // values below show how sources and sinks resolve the same name differently.
    const std::string tcp = "tcp://" + own_host_name() + ":5601";
    const std::string behavior = "network_behavior";
    struct Case
    {
        const char* name;
        Entry_text entry;
        bool accepted;
        std::string kind;
        // Expected document values by key; "-" for absent.
        std::map<std::string, std::string> values;
        // The value -1 means that a case does not check the runnable type.
        int type = -1;
    };
    // A double dot in a key, as in "query..no", steps through a child with an empty name, which is
    // how a property tree holds the elements of a JSON list. `accepted` is what can_make_adapter()
    // has to answer and `kind` is what make_adapter() has to return. They differ for the interpipe
    // entry, which is not accepted and yet gives an adapter.
    const std::vector<Case> cases = {
        {"pull and publish/subscribe",
         {tcp, out, {{behavior, "pull"}, {behavior, "Publish_subscribe_fast"}}},
         false,
         "none",
         {}},
        {"pull alone",
         {tcp, out, {{behavior, "pull"}}},
         true,
         "zmq source",
         {{"category.entry", "networksource"},
          {"weight", "15"},
          {"endpoint.resolved", "tcp://127.0.0.1:5601"},
          {"query..no", "input"},
          {"endpoint.url", tcp},
          {"endpoint.name", "cam"}},
         keldo::run::Runnable::non_blocking},
        {"publish/subscribe slow",
         {tcp, in, {{behavior, "Publish_subscribe_slow"}}},
         true,
         "zmq source",
         {{"category.entry", "networksource"}},
         keldo::run::Runnable::blocking},
        {"source without a direction",
         {tcp, std::nullopt, {{behavior, "Publish_subscribe_fast"}}},
         false,
         "none",
         {}},
        {"subscribe outgoing", {tcp, out, {{behavior, "subscribe"}}}, false, "none", {}},
        {"subscribe incoming",
         {tcp, in, {{behavior, "subscribe"}}},
         true,
         "zmq sink",
         {{"category.entry", "networksink"},
          {"weight", "15"},
          {"endpoint.resolved", "tcp://" + first_ipv4_address(own_host_name()) + ":5601"},
          {"query..endpoint.name", "cam"},
          {"in..endpoint.name", "cam"},
          {"out..no", "output"}},
         keldo::run::Runnable::blocking},
        {"subscribe bidirectional", {tcp, both, {{behavior, "subscribe"}}}, true, "zmq sink", {}},
        {"pipe bidirectional", {"keldo:/pipe", both, {}, "video_out"}, false, "none", {}},
        {"pipe outgoing",
         {"keldo:/pipe", out, {}, "video_out"},
         true,
         "pipe source",
         {{"category.entry", "pipesource"},
          {"weight", "10"},
          {"query..no", "input"},
          {"endpoint.url", "keldo:/pipe"},
          {"endpoint.resolved", "-"}},
         keldo::run::Runnable::non_blocking},
        {"pipe outgoing, no such output", {"keldo:/pipe", out, {}, "video_in"}, false, "none", {}},
        {"pipe incoming",
         {"keldo:/pipe", in, {}, "video_in"},
         true,
         "pipe sink",
         {{"category.entry", "pipesink"},
          {"weight", "10"},
          {"in..endpoint.name", "video_in"},
          {"out..no", "output"}}},
        {"pipe incoming, unknown pipe",
         {"keldo:/pipe", in, {}, "nowhere"},
         true,
         "pipe sink",
         {{"category.entry", "pipesink"}, {"weight", "10"}}},
        {"recording location",
         {"keldo:/location//data/rec", both, {{"filename_stem", "drive"}}},
         true,
         "made by a maker",
         {}},
        {"location twice in the url",
         {"keldo:/location/keldo:/location/", out, {{"filename_stem", "drive"}}},
         false,
         "none",
         {}},
        {"location without a stem", {"keldo:/location//data/rec", out, {}}, false, "none", {}},
        {"encrypted, unknown adapter", {"keldo:/encrypted/EVP", out, {}, "99"}, false, "none", {}},
        // Interpipe entries are made only when asked for directly.
        {"interpipe",
         {"interpipe://share", out, {}, "share", rn::Gst_interpipe_adapter::component_type},
         false,
         "interpipe",
         {{"shared_memory.type", "gst-interpipe"},
          {"ids.shared_memory_adapter", "Gst_interpipe_adapter"},
          {"media.streamindex", "3"}}},
        {"no url", {"", out, {{behavior, "subscribe"}}}, false, "none", {}},
    };
    Factory factory;
    for (const auto& c : cases)
    {
        const auto entry = make_entry(c.entry);
        EXPECT_EQ(factory.endpoints->can_make_adapter(factory.router, *factory.pipes, entry), c.accepted)
            << c.name;
        // Called for refused entries as well, so the table also proves that make_adapter() itself
        // returns null for them and does not rely on an earlier can_make_adapter().
        const auto adapter = factory.endpoints->make_adapter(factory.router, factory.pipes, entry);
        EXPECT_EQ(kind_of(adapter), c.kind) << c.name;
        if (!adapter)
            continue;
        if (c.type >= 0)
        {
            EXPECT_EQ(adapter->type(), c.type) << c.name;
        }
        const auto tree = adapter->document()->read();
        // A key that is missing reads as "-", so a case can demand absence: a pipe source must
        // have no "endpoint.resolved", having no host to resolve.
        for (const auto& [key, value] : c.values)
            EXPECT_EQ(tree->get_optional<std::string>(key).value_or("-"), value) << c.name << " " << key;
    }
    // One entry in the table reaches a maker, the recording location. The encrypted entry names
    // adapter "99", which is not kept, so it has to be turned down before its maker is called.
    EXPECT_EQ(factory.made.size(), 1u);
}

TEST(Endpoint_kinds, hosts_resolve_to_the_last_address_or_the_all_zero_address)
{
    EXPECT_EQ(rn::resolve_endpoint_host(own_host_name()), "127.0.0.1");
    EXPECT_EQ(rn::resolve_endpoint_host("127.0.0.1"), "127.0.0.1");
    // The dot-stripping fallback ends at a name that does not resolve either.
    EXPECT_EQ(rn::resolve_endpoint_host("no-such-host.invalid"), "0.0.0.0");
    // The port survives when the host cannot be resolved; the host alone is replaced by the
    // all-zero address.
    EXPECT_EQ(rn::resolved_endpoint_address("tcp://no-such-host.invalid:7000"), "tcp://0.0.0.0:7000");
    // A sink binds where a reader's connect to the name arrives: the own
    // name's first IPv4 address, not "127.0.0.1" (Debian names 127.0.1.1).
    EXPECT_EQ(rn::resolved_bind_address("tcp://" + own_host_name() + ":7000"),
              "tcp://" + first_ipv4_address(own_host_name()) + ":7000");
    // A numeric address needs no lookup and comes back unchanged, both here for binding and above
    // for resolve_endpoint_host().
    EXPECT_EQ(rn::resolved_bind_address("tcp://127.0.0.1:7000"), "tcp://127.0.0.1:7000");
    EXPECT_EQ(rn::resolved_bind_address("tcp://no-such-host.invalid:7000"), "tcp://0.0.0.0:7000");
}

TEST(Endpoint_manager, numbers_announces_and_keeps_each_entry_once)
{
    Factory factory;
    EXPECT_THROW(prs::Endpoint_manager(nullptr), keldo::Invalid_pointer);
    EXPECT_THROW(factory.endpoints->attach(nullptr), keldo::Invalid_pointer);
    // The temporary manager is not owned by a shared_ptr, so it cannot obtain a shared pointer to
    // itself, and attach() fails before anything is connected.
    EXPECT_THROW(prs::Endpoint_manager(factory.pipes).attach(factory.router), std::bad_weak_ptr);
    // The manager has to be reachable by this name: the encrypted endpoint test sends a document
    // straight to it, using the id that the router gives for the name.
    EXPECT_EQ(factory.router->find_name(factory.router->id_of("keldo::prs::endpoint")),
              "keldo::prs::endpoint");

    // Registered by a direct call, so adapter "0" exists before the system catalog is sent. This
    // is why its document has no "ids.hardware" while the second adapter's has one.
    const auto first = make_entry({"keldo:/pipe", Entry::INCOMING, {}, "video_in"});
    factory.endpoints->register_entry(first);
    // Equal in every field: the same endpoint.
    factory.send(prs::msg::types::output_catalog_entry,
                 make_entry({"keldo:/pipe", Entry::INCOMING, {}, "video_in"}));
    // An entry of no known kind makes nothing; the interpipe kind is not
    // registered either.
    factory.send(prs::msg::types::output_catalog_entry, make_entry({"udp://x", Entry::OUTGOING, {}}));
    factory.send(
        prs::msg::types::output_catalog_entry,
        make_entry(
            {"interpipe://share", Entry::OUTGOING, {}, "share", rn::Gst_interpipe_adapter::component_type}));
    v1::SystemCatalog catalog;
    catalog.set_hardware_id("hw-17");
    factory.send(prs::msg::types::system_catalog, std::make_shared<const v1::SystemCatalog>(catalog));
    // Messages on the router may be handled on different pool threads in any order. Without this
    // wait the next entry could be taken before the hardware id is known, and the second document
    // would lack it.
    ASSERT_TRUE(
        wait_until([&] { return factory.endpoints->hardware_id() == std::optional<std::string>("hw-17"); }));
    // Another field differs: a second endpoint.
    factory.send(prs::msg::types::output_catalog_entry,
                 make_entry({"keldo:/pipe", Entry::INCOMING, {{"a", "b"}}, "video_in"}));
    ASSERT_TRUE(factory.messages.wait_for(document, 2));
    // wait_for() returns as soon as two documents are in. The pause gives a wrongly made third
    // adapter, from the duplicate or the unknown entries, time to appear before the counts are
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto adapters = factory.endpoints->adapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0]->document()->read()->get<std::string>("ids.adapter"), "0");
    EXPECT_FALSE(adapters[0]->document()->read()->get_optional<std::string>("ids.hardware"));
    EXPECT_EQ(adapters[1]->document()->read()->get<std::string>("ids.adapter"), "1");
    EXPECT_EQ(adapters[1]->document()->read()->get<std::string>("ids.hardware"), "hw-17");
    // One runnable and one document message per adapter, runnable first.
    const auto runnables = factory.messages.of_type(runnable);
    const auto documents = factory.messages.of_type(document);
    ASSERT_EQ(runnables.size(), 2u);
    ASSERT_EQ(documents.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(prs::msg::payload<std::shared_ptr<prs::Adapter>>(*runnables[i]), adapters[i]);
        EXPECT_EQ(prs::msg::payload<prs::Document>(*documents[i]), adapters[i]->document());
        // which() gives the zero-based position of the held type in the payload variant, so this
        // check depends on the order in which the variant lists its types.
        EXPECT_EQ(documents[i]->data.which(), 11);
    }
    // Adapters are found by number or by document. A number not given out and a document that
    // belongs to no adapter both give null.
    EXPECT_EQ(factory.endpoints->find_adapter("1"), adapters[1]);
    EXPECT_EQ(factory.endpoints->find_adapter(adapters[0]->document()), adapters[0]);
    EXPECT_FALSE(factory.endpoints->find_adapter("2"));
    EXPECT_FALSE(factory.endpoints->find_adapter(prs::new_document()));

    // Command 1: everything goes, numbering restarts, the hardware id is forgotten.
    const std::weak_ptr<prs::Adapter> released = adapters[0];
    // The entry sent afterwards is the very one registered first. If the manager still remembered
    // it as a duplicate, no adapter would be made; getting one numbered "0" again shows that
    // entries and numbering were both cleared.
    factory.send(prs::msg::types::command, prs::msg::commands::stop);
    ASSERT_TRUE(wait_until([&] { return factory.endpoints->adapters().empty(); }));
    EXPECT_FALSE(factory.endpoints->hardware_id());
    factory.send(prs::msg::types::output_catalog_entry, first);
    ASSERT_TRUE(wait_until([&] { return factory.endpoints->adapters().size() == 1; }));
    EXPECT_EQ(factory.endpoints->adapters()[0]->document()->read()->get<std::string>("ids.adapter"), "0");
    EXPECT_FALSE(
        factory.endpoints->adapters()[0]->document()->read()->get_optional<std::string>("ids.hardware"));
}

TEST(Endpoint_manager, the_same_entry_arriving_on_many_threads_at_once_makes_one_adapter)
{
    Factory factory;
    // The router may handle these fifty equal entries on several pool threads at once, so looking
    // for a duplicate and adding the new entry have to be one step in the manager; otherwise two
    // threads could both find nothing and add it twice.
    for (int i = 0; i < 50; ++i)
        factory.send(prs::msg::types::output_catalog_entry,
                     make_entry({"keldo:/pipe", Entry::INCOMING, {}, "video_in"}));
    factory.send(prs::msg::types::output_catalog_entry,
                 make_entry({"keldo:/pipe", Entry::INCOMING, {}, "other"}));
    ASSERT_TRUE(factory.messages.wait_for(document, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto adapters = factory.endpoints->adapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(factory.messages.count(document), 2u);
    // Which of the two entries comes first is open, so the numbers are compared as a set. Getting
    // exactly "0" and "1" also shows that the refused duplicates used up no numbers.
    std::set<std::string> numbers;
    for (const auto& adapter : adapters)
        numbers.insert(adapter->document()->read()->get<std::string>("ids.adapter"));
    EXPECT_EQ(numbers, (std::set<std::string>{"0", "1"}));
}

TEST(Endpoint_manager, an_encrypted_endpoint_derived_from_a_document_reaches_the_encrypted_maker)
{
    Factory factory;
    factory.send(prs::msg::types::settings,
                 std::make_shared<const prs::msg::Settings>(prs::msg::Settings{from_json(
                     R"({"endpoint_manager": {"trace": [{"name": ""}], "encryption-keys": ""}})")}));
    factory.endpoints->register_entry(make_entry({"keldo:/pipe", Entry::INCOMING, {}, "video_in"}));
    ASSERT_EQ(factory.endpoints->adapters().size(), 1u);

    // Settings arrive on a pool thread: wait until the trace shows they are in.
    ASSERT_TRUE(wait_until(
        [&]
        {
            // A new document for every try: trace() marks the one it is given, and the test needs
            // to see the moment at which the settings begin to take effect.
            auto probe = prs::new_document();
            probe->write()->put("endpoint.name", "");
            factory.endpoints->trace(probe);
            return prs::traced(probe);
        }));

    const auto derived = prs::new_document();
    {
        // "ids.source_adapter" refers to the pipe sink registered above, which has the number "0".
        // The write handle ends with the block, before the document is sent to a manager that must
        // read it.
        auto tree = derived->write();
        tree->put("encryption.type", "EVP");
        tree->put("ids.source_adapter", "0");
    }
    // Without "ids.id" nothing is made; with it, the entry of the endpoint.
    auto without_id = prs::new_document();
    without_id->write()->put("encryption.type", "EVP");
    // A new document comes with an id, so it has to be taken out to make this case.
    // add_encrypted_endpoint() is called directly, and the check that nothing was made can follow
    // at once.
    prs::erase(*without_id->write(), prs::Document_key::ids_id);
    without_id->write()->put("ids.source_adapter", "0");
    factory.endpoints->add_encrypted_endpoint(without_id);
    EXPECT_TRUE(factory.made.empty());
    // Sent straight to the manager's name, as the message sampler does.
    factory.router->send_to(factory.router->id_of("keldo::prs::endpoint"),
                            prs::msg::make_message(document, derived), 0);
    ASSERT_TRUE(wait_until([&] { return factory.endpoints->adapters().size() == 2; }));
    ASSERT_EQ(factory.made.size(), 1u);
    // Traces the derived entry: the encryption type "EVP" ends up at the end of the url, source
    // adapter "0" becomes the entry's name, and the direction is OUTGOING. The adapter made from
    // it still gets its own number, "1".
    const auto& entry = *factory.made.front();
    EXPECT_EQ(entry.url(), "keldo:/encrypted/EVP");
    EXPECT_EQ(entry.name(), "0");
    EXPECT_EQ(entry.direction(), Entry::OUTGOING);
    ASSERT_EQ(entry.options_size(), 1);
    EXPECT_EQ(entry.options(0).key(), "encryption-keys");
    EXPECT_EQ(entry.options(0).value(), "");
    EXPECT_EQ(factory.endpoints->adapters()[1]->document()->read()->get<std::string>("ids.adapter"), "1");

    // An INCOMING one, or one for an adapter that is not kept, makes nothing.
    EXPECT_FALSE(factory.endpoints->is_encrypted_source_entry(
        *make_entry({"keldo:/encrypted/EVP", Entry::INCOMING, {}, "0"})));
    EXPECT_FALSE(factory.endpoints->is_encrypted_source_entry(
        *make_entry({"keldo:/encrypted/EVP", Entry::OUTGOING, {}, "5"})));
    EXPECT_FALSE(factory.endpoints->is_encrypted_source_entry(
        *make_entry({"keldo:/encrypted/EV", Entry::OUTGOING, {}, "0"})));
}

TEST(Endpoint_manager, traces_the_documents_whose_endpoint_name_the_settings_list)
{
    Factory factory;
    // Before any settings have arrived there is no list of names, and trace() has to leave the
    // document unmarked.
    const auto untraced_without_settings = prs::new_document();
    untraced_without_settings->write()->put("endpoint.name", "");
    factory.endpoints->trace(untraced_without_settings);
    EXPECT_FALSE(prs::traced(untraced_without_settings));
    factory.send(prs::msg::types::settings,
                 std::make_shared<const prs::msg::Settings>(prs::msg::Settings{
                     from_json(R"({"endpoint_manager": {"trace": [{"name": ""}, {"name": "cam"}]}})")}));
    struct Case
    {
        std::optional<std::string> name;
        bool traced;
    };
    // Polls with a name from the new settings until it is traced. Without this the cases below
    // could run against the old state, where nothing is traced yet.
    ASSERT_TRUE(wait_until(
        [&]
        {
            auto probe = prs::new_document();
            probe->write()->put("endpoint.name", "cam");
            factory.endpoints->trace(probe);
            return prs::traced(probe);
        }));
    // The last case leaves "endpoint.name" out of the document altogether; a document without a
    // name must not match any listed one.
    for (const auto& c : {Case{"", true}, Case{"cam", true}, Case{"lidar", false}, Case{std::nullopt, false}})
    {
        auto probe = prs::new_document();
        if (c.name)
            probe->write()->put("endpoint.name", *c.name);
        factory.endpoints->trace(probe);
        EXPECT_EQ(prs::traced(probe), c.traced) << c.name.value_or("(none)");
        if (c.traced)
        {
            EXPECT_EQ(probe->read()->get<std::string>("trace.entry"), "endpoint_manager");
        }
    }
}

TEST(Pipe_adapters, push_through_the_pipes_while_running_and_unmuted)
{
    Factory factory;
    const auto source = std::make_shared<rn::Pipe_source_adapter>(
        make_entry({"keldo:/pipe", Entry::OUTGOING, {}, "video_out"}), *factory.pipes);
    ASSERT_TRUE(source->attached());
    const auto collector = std::make_shared<Collector>();
    // The qualified call picks the interface of the Source_push base, because the adapter inherits
    // from more than one class.
    collector->connect(source->prs::Source_push<prs::Safe_message>::shared_interface());

    factory.pipeline->publish("1"); // not started: dropped
    source->start();
    factory.pipeline->publish("2");
    factory.pipeline->publish("3", "other"); // another pipe's name: the callback ends, nothing passes
    source->mute();
    factory.pipeline->publish("4");
    source->unmute();
    factory.pipeline->publish("5");
    source->stop();
    factory.pipeline->publish("6");
    // Follows the six containers: "1" came before start(), "3" was under another pipe's name, "4"
    // while muted and "6" after stop(). That leaves "2" and "5". No wait is needed, since the pipe
    // calls its subscribers within publish().
    EXPECT_EQ(collector->ids(), (std::vector<std::string>{"2", "5"}));

    // "video_in" is an input pipe, so a source made for it attaches to nothing, and its id stays
    // empty.
    const std::string bare_id =
        prs::runnable::Pipe_source_adapter(make_entry({"keldo:/pipe", Entry::OUTGOING, {}, "video_in"}),
                                           *factory.pipes)
            .id();
    EXPECT_EQ(bare_id, "");

    // The sink hands what it is pushed to the input pipe, with the source's id.
    const auto sink = std::make_shared<rn::Pipe_sink_adapter>(
        make_entry({"keldo:/pipe", Entry::INCOMING, {}, "video_in"}), *factory.pipes);
    ASSERT_TRUE(sink->attached());
    // The sink is fed by the pipe source made above, so a container goes from the output pipe
    // through both adapters into the input pipe. The source was stopped earlier and is started
    // again for this part.
    sink->connect(source->prs::Source_push<prs::Safe_message>::shared_interface());
    source->start();
    factory.pipeline->publish("7");
    // Muting the sink leaves the source running. Container "8" still passes the source and is
    // dropped at the sink, so "7" and "9" remain.
    sink->mute();
    factory.pipeline->publish("8");
    sink->unmute();
    factory.pipeline->publish("9");
    const auto entered = factory.pipeline->input->entered();
    ASSERT_EQ(entered.size(), 2u);
    for (std::size_t i = 0; i < entered.size(); ++i)
    {
        const auto message = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(entered[i]);
        EXPECT_EQ(message->get_base_type_safe()->read()->sourceid(), i == 0 ? "7" : "9");
        // The message entering the pipe carries the id of the adapter it came from, not the source
        // id inside the container, which is checked one line above.
        EXPECT_EQ(message->get_source_id(), source->id());
    }
}

// The publisher of BaseType frames: SourceId 1, 2, 3, ... every 10 ms, with
// a frame that is no BaseType after every 50th.
constexpr const char* publisher_script = R"(import sys, time, zmq
sys.path.insert(0, sys.argv[2])
from keldo.pb.container.v1 import BaseType_pb2
context = zmq.Context()
pub = context.socket(zmq.PUB)
pub.setsockopt(zmq.LINGER, 0)
pub.bind(sys.argv[1])
print('ready', flush=True)
for i in range(1, 100000):
    message = BaseType_pb2.BaseType()
    message.SourceId = str(i)
    pub.send(message.SerializeToString())
    if i % 50 == 0:
        pub.send(b'garbage')
    time.sleep(0.01)
)";

// Prints one flushed line per message, which numbers_after() picks out by its "got " prefix.
// "ready" means that connect() was called, not that the publisher already knows of the
// subscription; a ZeroMQ publisher drops what it sends until then. Tests therefore go on pushing
// until something arrives.
constexpr const char* subscriber_script = R"(import sys, zmq
sys.path.insert(0, sys.argv[2])
from keldo.pb.container.v1 import BaseType_pb2
context = zmq.Context()
sub = context.socket(zmq.SUB)
sub.setsockopt(zmq.LINGER, 0)
sub.setsockopt(zmq.SUBSCRIBE, b'')
sub.connect(sys.argv[1])
print('ready', flush=True)
while True:
    message = BaseType_pb2.BaseType()
    message.ParseFromString(sub.recv())
    print('got', message.SourceId, flush=True)
)";

// A function-local static, so the Python classes are generated on first use and then shared by the
// tests that start a Python peer. Those tests check ready() first, since the scripts cannot import
// the classes without it.
const Python_schema_classes& container_classes()
{
    static const Python_schema_classes classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT,
                                               "keldo/pb/container/v1");
    return classes;
}

std::vector<std::string> numbers_after(const std::string& output, const std::string& prefix)
{
    // Only whole lines: the peer may be writing the last one.
    std::vector<std::string> found;
    // Cuts the text after its last newline: from "got 11", newline, "got 1" it returns just "11",
    // where the unfinished line might be on its way to "got 12". Without any newline, rfind()
    // returns npos, adding 1 wraps it to 0, and the result is empty.
    std::istringstream in(output.substr(0, output.rfind('\n') + 1));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

// The Python subscriber of subscriber_script, connected to the address, in a
// folder of its own.
struct Python_subscriber
{
    explicit Python_subscriber(const std::string& address)
        : process(KELDO_TEST_PYTHON, {"-c", subscriber_script, address, container_classes().path().string()},
                  folder.path())
    {
    }

    bool wait_for_output(const std::string& text) const { return process.wait_for_output(text); }
    std::string output() const { return process.output(); }

    // Declared before the process because the constructor passes its path on, and destroyed after
    // it, so the folder is still there while the process is being ended.
    Temporary_folder folder;
    Service_process process;
};

prs::Presentation_options layer_options(const Temporary_folder& folder)
{
    prs::Presentation_options options;
    // Places the settings file in the test's own folder, so one layer does not pick up what
    // another test's layer has stored.
    options.settings_path = folder.path() / "presentation.json";
    return options;
}

// A catalog entry sent on the layer's router becomes a running adapter, and
// a link from its document to a view's brings the view what reaches it.
struct Live_layer
{
    // Must come before the layer, which is built with a path inside this folder and is gone again
    // before the folder is removed.
    Temporary_folder folder;
    prs::Prs_layer layer{layer_options(folder)};
    std::shared_ptr<View> view = std::make_shared<View>();

    Live_layer() { EXPECT_TRUE(layer.presentation_access("Video")->create_presentation_sink(view)); }

    // Returns the newest adapter once the number of adapters has grown, or null if that does not
    // happen in time, so callers have to check the result. It assumes that no other entry is being
    // added meanwhile; otherwise back() could be a different adapter.
    std::shared_ptr<prs::Adapter> add_endpoint(const std::shared_ptr<const Entry>& entry)
    {
        const auto before = layer.endpoint_manager()->adapters().size();
        layer.router()->dispatch(prs::msg::make_message(prs::msg::types::output_catalog_entry, entry), 0);
        if (!wait_until([&] { return layer.endpoint_manager()->adapters().size() > before; }))
            return nullptr;
        return layer.endpoint_manager()->adapters().back();
    }
    void link_to_view(const std::shared_ptr<prs::Adapter>& adapter)
    {
        // The view's document gets into the store some time after the sink is created, and a link
        // needs it as its target. A failed ASSERT here leaves just this method: the caller
        // continues, then fails at its own wait for data.
        ASSERT_TRUE(
            wait_until([&] { return static_cast<bool>(layer.document_store()->find(view->identifier())); }));
        layer.router()->dispatch(
            prs::msg::make_message(
                prs::msg::types::link_edge,
                std::make_shared<const prs::msg::Link_edge>(prs::msg::Link_edge{
                    "test", adapter->document(), layer.document_store()->find(view->identifier())})),
            0);
    }
};

TEST(Zmq_adapters, a_python_publisher_reaches_a_view_through_the_layer_in_order)
{
    ASSERT_TRUE(container_classes().ready());
    const int port = free_loopback_port();
    const std::string address = "tcp://127.0.0.1:" + std::to_string(port);
    Temporary_folder peer_folder;
    Service_process publisher(KELDO_TEST_PYTHON,
                              {"-c", publisher_script, address, container_classes().path().string()},
                              peer_folder.path());
    // The publisher has to be bound and sending before the layer connects, so the time limits
    // below are not spent on starting Python.
    ASSERT_TRUE(publisher.wait_for_output("ready"));

    Live_layer live;
    auto adapter = live.add_endpoint(
        make_entry({address, Entry::OUTGOING, {{"network_behavior", "Publish_subscribe_fast"}}}));
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter->document()->read()->get<std::string>("ids.adapter"), "0");
    // The runnable manager started it: the clock, the view's sink adapter
    // and the ZeroMQ source run.
    ASSERT_TRUE(wait_until(
        [&]
        {
            // Each poll takes a new snapshot of the states. Both conditions are needed: a count of
            // three started ones alone would not notice a fourth runnable in some other state.
            const auto states = live.layer.runnable_manager()->states();
            return states.size() == 3 &&
                   std::count(states.begin(), states.end(), prs::Runnable_manager::started) == 3;
        }));
    live.link_to_view(adapter);
    // Any 120 ids in a row include at least two multiples of 50, after each of which the script
    // sends a frame that does not parse. An unbroken run of numbers therefore shows that such
    // frames are skipped without ending the source or costing a neighbouring message.
    ASSERT_TRUE(wait_until([&] { return live.view->ids().size() >= 120; }, std::chrono::seconds(60)));
    const auto ids = live.view->ids();
    EXPECT_TRUE(consecutive(ids)) << ids.front() << " .. " << ids.back();

    // Command 1 stops and drops the adapter; nothing more arrives.
    std::weak_ptr<prs::Adapter> gone = adapter;
    // Lets go of the test's own reference. Otherwise the weak pointer could not expire, however
    // completely the layer dropped the adapter.
    adapter.reset();
    live.layer.notify(prs::msg::commands::stop);
    ASSERT_TRUE(wait_until([&] { return gone.expired(); }, std::chrono::seconds(20)));
    const auto received = live.view->ids().size();
    // The Python publisher is still sending about every 10 ms, so a connection left open would
    // bring roughly thirty more ids during this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(live.view->ids().size(), received);
}

TEST(Zmq_adapters, frames_of_a_sink_arrive_at_a_python_subscriber)
{
    ASSERT_TRUE(container_classes().ready());
    const int port = free_loopback_port();
    const std::string address = "tcp://127.0.0.1:" + std::to_string(port);
    auto sink = std::make_shared<rn::Zmq_sink_adapter>(
        make_entry({address, Entry::INCOMING, {{"network_behavior", "subscribe"}}}));
    // Calls push() directly with no source, so the test controls exactly which numbers reach the
    // sink and in which state it is at the time.
    const auto push = [&](int i)
    {
        auto message = std::make_shared<prs::Safe_message::element_type>();
        message->write()->set_sourceid(std::to_string(i));
        sink->push(nullptr, message);
    };
    push(0); // never started: dropped
    sink->start();
    Python_subscriber subscriber(address);
    ASSERT_TRUE(subscriber.wait_for_output("ready"));
    int next = 1;
    // Pushes one more number on every poll because the first ones may go out before the
    // subscription is in place and be lost. The test therefore asks for twenty arrivals and not
    // for particular numbers.
    ASSERT_TRUE(wait_until(
        [&]
        {
            push(next++);
            return numbers_after(subscriber.output(), "got ").size() >= 20;
        },
        std::chrono::seconds(30)));
    sink->mute();
    // The first number pushed while muted. If it is 40, then 40 to 59 are dropped, 60 is the first
    // after unmute(), and the wait below ends when a number of at least 65 has arrived.
    const int muted = next;
    for (int i = 0; i < 20; ++i)
        push(next++);
    sink->unmute();
    ASSERT_TRUE(wait_until(
        [&]
        {
            push(next++);
            const auto got = numbers_after(subscriber.output(), "got ");
            return !got.empty() && std::stoi(got.back()) >= muted + 25;
        },
        std::chrono::seconds(30)));
    std::vector<int> got;
    for (const auto& text : numbers_after(subscriber.output(), "got "))
        got.push_back(std::stoi(text));
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    // Allows gaps, since a publisher may lose messages, but nothing from the muted range and not
    // the 0 pushed before start(). With muted at 40, a 39 or a 60 is fine and a 45 fails.
    for (const int value : got)
        EXPECT_TRUE(value != 0 && (value < muted || value >= muted + 20)) << value;
}

// STOP then START (as the layer's stop and start commands do) makes the
// sink's socket anew at the same address: what is pushed afterwards still
// reaches the subscriber, and the new start reports no error.
TEST(Zmq_adapters, a_sink_stopped_and_started_again_goes_on_publishing)
{
    ASSERT_TRUE(container_classes().ready());
    Pool_hold pool;
    const std::string address = "tcp://127.0.0.1:" + std::to_string(free_loopback_port());
    auto router = std::make_shared<prs::msg::Message_router>();
    keldo::test::Prs_messages messages(*router, {prs::msg::types::log});
    auto sink = std::make_shared<rn::Zmq_sink_adapter>(
        make_entry({address, Entry::INCOMING, {{"network_behavior", "subscribe"}}}), router);
    int next = 0;
    const auto push = [&]
    {
        auto message = std::make_shared<prs::Safe_message::element_type>();
        message->write()->set_sourceid(std::to_string(next++));
        sink->push(nullptr, message);
    };
    sink->start();
    Python_subscriber subscriber(address);
    ASSERT_TRUE(subscriber.wait_for_output("ready"));
    ASSERT_TRUE(wait_until(
        [&]
        {
            push();
            return !numbers_after(subscriber.output(), "got ").empty();
        },
        std::chrono::seconds(30)));
    // Two rounds, so that a socket made by a restart is itself stopped and replaced once more. The
    // subscriber is left alone throughout: ZeroMQ reconnects by itself when the address is bound
    // again.
    for (int round = 0; round < 2; ++round)
    {
        sink->stop();
        sink->start();
        // The first number pushed after the restart. Waiting for this or a later one rules out
        // that the check passes on lines printed before the stop.
        const int restarted = next;
        EXPECT_TRUE(wait_until(
            [&]
            {
                push();
                const auto got = numbers_after(subscriber.output(), "got ");
                return !got.empty() && std::stoi(got.back()) >= restarted;
            },
            std::chrono::seconds(30)))
            << "round " << round << ": " << subscriber.output();
    }
    // Gives a late error message time to come through the router before the log is required to be
    // empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(messages.of_type(prs::msg::types::log).empty());
}

// A layer rebuilt makes a new sink while the one it replaces may still be
// held (and bound) for a moment: the new one binds once the address is free,
// publishes, and reports no error.
TEST(Zmq_adapters, a_sink_made_while_the_one_it_replaces_still_holds_the_address_publishes)
{
    ASSERT_TRUE(container_classes().ready());
    Pool_hold pool;
    const std::string address = "tcp://127.0.0.1:" + std::to_string(free_loopback_port());
    auto router = std::make_shared<prs::msg::Message_router>();
    keldo::test::Prs_messages messages(*router, {prs::msg::types::log});
    const auto entry = make_entry({address, Entry::INCOMING, {{"network_behavior", "subscribe"}}});
    // Starting this sink binds the address, so the second sink's start() below meets an address in
    // use.
    auto old_sink = std::make_shared<rn::Zmq_sink_adapter>(entry, router);
    old_sink->start();
    auto sink = std::make_shared<rn::Zmq_sink_adapter>(entry, router);
    // Releases the old sink from another thread, because this one is inside the new sink's start()
    // meanwhile. The 500 ms make sure that the new sink first finds the address taken and has to
    // wait for it.
    std::thread release(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            old_sink.reset();
        });
    sink->start();
    // Joined before the subscriber starts, so the old sink is gone by then and whatever arrives
    // must come from the new one.
    release.join();
    Python_subscriber subscriber(address);
    ASSERT_TRUE(subscriber.wait_for_output("ready"));
    EXPECT_TRUE(wait_until(
        [&]
        {
            auto message = std::make_shared<prs::Safe_message::element_type>();
            message->write()->set_sourceid("1");
            sink->push(nullptr, message);
            return !numbers_after(subscriber.output(), "got ").empty();
        },
        std::chrono::seconds(30)))
        << subscriber.output();
    EXPECT_TRUE(messages.of_type(prs::msg::types::log).empty());
}

// A sink whose socket cannot be set up (its address taken) says so on the
// layer's log at its start, and drops what is pushed.
TEST(Zmq_adapters, a_sink_that_cannot_bind_reports_an_error_on_the_layer_s_log)
{
    Pool_hold pool;
    const std::string address = "tcp://127.0.0.1:" + std::to_string(free_loopback_port());
    ::zmq::context_t context(1);
    ::zmq::socket_t taken(context, ZMQ_PUB);
    // With no linger time, closing the socket and its context at the end of the test does not wait
    // for unsent messages.
    taken.set(::zmq::sockopt::linger, 0);
    // Held until the end of the test. Unlike in the test before, the address does not become free,
    // so start() has to give up and report it, naming the address in the text.
    taken.bind(address);
    auto router = std::make_shared<prs::msg::Message_router>();
    keldo::test::Prs_messages messages(*router, {prs::msg::types::log});
    auto sink = std::make_shared<rn::Zmq_sink_adapter>(
        make_entry({address, Entry::INCOMING, {{"network_behavior", "subscribe"}}}), router);
    sink->start();
    ASSERT_TRUE(messages.wait_for(prs::msg::types::log, 1));
    const auto& log =
        prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*messages.of_type(prs::msg::types::log)[0]);
    EXPECT_EQ(log->header, "Error");
    EXPECT_NE(log->content.find(address), std::string::npos) << log->content;
}

// A sink bound at a loopback address feeds only a reader on this machine:
// while the layer's system runs elsewhere (its control endpoint names another
// machine), that is an Error on the layer's log, not a silent nothing.
TEST(Zmq_adapters, a_loopback_sink_for_a_system_on_another_machine_reports_an_error)
{
    Pool_hold pool;
    // Empty if the machine has no address besides loopback; the case that needs one is then left
    // out.
    const std::string own = keldo::test::non_loopback_ipv4_address();
    struct Case
    {
        // The control endpoint passed to the sink; without a value the sink does not know where
        // the system runs, and nothing may be reported.
        std::optional<std::string> system;
        bool error;
    };
    // The first endpoint lies in a range reserved for documentation, so it can stand for another
    // machine wherever the test runs. The others are local by address or by name.
    std::vector<Case> cases = {{std::string("tcp://198.51.100.7:5555"), true},
                               {std::string("tcp://127.0.0.1:5555"), false},
                               {std::string("tcp://localhost:5555"), false},
                               {std::nullopt, false}};
    // A system reached through this machine's own network address is still on this machine. The
    // sink has to compare with the machine's addresses and not merely look for a loopback one.
    if (!own.empty())
        cases.push_back({"tcp://" + own + ":5555", false});
    for (const auto& c : cases)
    {
        const std::string address = "tcp://127.0.0.1:" + std::to_string(free_loopback_port());
        auto router = std::make_shared<prs::msg::Message_router>();
        keldo::test::Prs_messages messages(*router, {prs::msg::types::log});
        auto sink = std::make_shared<rn::Zmq_sink_adapter>(
            make_entry({address, Entry::INCOMING, {{"network_behavior", "subscribe"}}}), router, c.system);
        sink->start();
        if (c.error)
        {
            ASSERT_TRUE(messages.wait_for(prs::msg::types::log, 1)) << *c.system;
            const auto& log = prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(
                *messages.of_type(prs::msg::types::log)[0]);
            EXPECT_EQ(log->header, "Error");
            EXPECT_NE(log->content.find("loopback address"), std::string::npos) << log->content;
        }
        else
        {
            // An absence cannot be waited for, so the test allows a short time for a wrong message
            // to arrive before it looks at the log.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(messages.of_type(prs::msg::types::log).empty()) << c.system.value_or("none");
        }
    }
}

TEST(Zmq_adapters, stop_ends_the_subscriber_within_a_poll)
{
    const int port = free_loopback_port();
    auto source = std::make_shared<rn::Zmq_source_adapter>(
        make_entry({"tcp://127.0.0.1:" + std::to_string(port),
                    Entry::OUTGOING,
                    {{"network_behavior", "Publish_subscribe_fast"}}}));
    std::atomic<bool> returned{false};
    // A subscribing source blocks in start() until it is stopped, so it runs on its own thread,
    // and the flag tells the test when the call has returned.
    std::thread loop(
        [&]
        {
            source->start();
            returned = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // No publisher exists at this address. The source must keep polling all the same and not
    // return for lack of a peer.
    EXPECT_FALSE(returned);
    const auto stopped = std::chrono::steady_clock::now();
    source->stop();
    EXPECT_TRUE(wait_until([&] { return returned.load(); }, std::chrono::seconds(20)));
    loop.join();
    // One poll time-out and a close; generous for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));

    auto pull = std::make_shared<rn::Zmq_source_adapter>(make_entry(
        {"tcp://127.0.0.1:" + std::to_string(port), Entry::OUTGOING, {{"network_behavior", "pull"}}}));
    // Called on the test's own thread, which works because a pull source is non-blocking, as its
    // runnable type in the table above says; a start() that blocked would hang the test here.
    pull->start(); // returns at once
    pull->stop();
}

TEST(Zmq_adapters, a_frame_beyond_the_maximum_size_is_refused_and_the_subscriber_goes_on)
{
    Factory factory;
    EXPECT_EQ(factory.endpoints->max_message_size(), rn::Zmq_source_adapter::default_max_message_size);
    factory.send(prs::msg::types::settings,
                 std::make_shared<const prs::msg::Settings>(
                     prs::msg::Settings{from_json(R"({"endpoint_manager": {"max-message-size": "4096"}})")}));
    // The limit has to be in place before the adapter is made below, because the manager hands it
    // over at that point. The setting is written as a text and has to be read as the number 4096.
    ASSERT_TRUE(wait_until([&] { return factory.endpoints->max_message_size() == 4096; }));
    const int port = free_loopback_port();
    const std::string address = "tcp://127.0.0.1:" + std::to_string(port);
    const auto adapter = std::dynamic_pointer_cast<rn::Zmq_source_adapter>(factory.endpoints->make_adapter(
        factory.router, factory.pipes,
        make_entry({address, Entry::OUTGOING, {{"network_behavior", "Publish_subscribe_fast"}}})));
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter->max_message_size(), 4096);
    const auto collector = std::make_shared<Collector>();
    collector->connect(adapter->prs::Source_push<prs::Safe_message>::shared_interface());

    zmq::context_t context(1);
    zmq::socket_t publisher(context, ZMQ_PUB);
    publisher.set(zmq::sockopt::linger, 0);
    publisher.bind(address);
    // start() blocks for this kind of source, so the subscriber runs here until stop() is called
    // near the end of the test.
    std::thread loop([&] { adapter->start(); });
    // The size is that of the buffer alone; the id and the field headers add a few bytes. Ten
    // bytes stay far below the limit of 4096 and 10000 go well beyond it, so the exact overhead
    // does not matter.
    const auto frame = [](const std::string& id, std::size_t size)
    {
        keldo::pb::container::v1::BaseType message;
        message.set_sourceid(id);
        message.add_data()->set_buffer(std::string(size, 'b'));
        return message.SerializeAsString();
    };
    // Sends the same small frame again on every poll until it shows up. This covers the time
    // before the subscription takes effect as well as the gap while the subscriber is
    // reconnecting, when a publisher drops its messages.
    const auto send_until = [&](const std::string& id)
    {
        return wait_until(
            [&]
            {
                publisher.send(zmq::buffer(frame(id, 10)), zmq::send_flags::none);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const auto ids = collector->ids();
                return std::find(ids.begin(), ids.end(), id) != ids.end();
            },
            std::chrono::seconds(30));
    };
    EXPECT_TRUE(send_until("before"));
    // Sent once, and only after "before" has arrived, so the subscription is known to work; its
    // absence at the end is then due to its size.
    publisher.send(zmq::buffer(frame("big", 10000)), zmq::send_flags::none);
    // The subscriber connects again and takes the frames after it.
    EXPECT_TRUE(send_until("after"));
    adapter->stop();
    loop.join();
    const auto ids = collector->ids();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "big"), ids.end());
}

TEST(Pipe_adapters, a_pipe_source_fed_from_the_local_pipeline_reaches_a_view)
{
    Live_layer live;
    const auto pipeline = std::make_shared<Fake_pipeline>();
    // The pipes must be known before the entry is sent: an outgoing pipe entry whose output is not
    // found makes no adapter.
    live.layer.set_pipe_provider(pipeline);
    const auto adapter = live.add_endpoint(make_entry({"keldo:/pipe", Entry::OUTGOING, {}, "video_out"}));
    ASSERT_TRUE(adapter);
    live.link_to_view(adapter);
    int next = 1;
    ASSERT_TRUE(wait_until(
        [&]
        {
            // Publishes a new number on each poll. Those sent before the adapter runs and the link
            // is in place are lost, so the view may start at any number, but from there on no gap
            // is allowed.
            pipeline->publish(std::to_string(next++));
            return live.view->ids().size() >= 10;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(consecutive(live.view->ids()));
}

// Answers the interpipe adapter's requests on the router as the interpipe
// component would, and keeps them.
class Fake_interpipe
{
  public:
    // Takes the two answers it will give: the values offered for the "Sample" property, and the
    // texts returned when that property is read. Both go into a state object shared with the slot.
    Fake_interpipe(prs::msg::Message_router& router, std::vector<std::string> capabilities,
                   std::vector<std::string> samples)
        : router_(router), state_(std::make_shared<State>())
    {
        state_->capabilities = std::move(capabilities);
        state_->samples = std::move(samples);
        prs::msg::Message_router::Slot slot([this, state = state_](const prs::msg::Message_ptr& message)
                                            { on_message(*state, message); });
        slot.track_foreign(state_);
        connection_ = router.connect(slot);
        // Asks for control messages alone, since on_message() reads the payload as one without
        // checking the type first.
        router.subscribe(connection_.id, prs::msg::types::control);
    }
    std::vector<v1::RPCRequest> requests() const
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->requests;
    }

  private:
    struct State
    {
        std::mutex mutex;
        std::vector<std::string> capabilities;
        std::vector<std::string> samples;
        std::vector<v1::RPCRequest> requests;
    };

    void on_message(State& state, const prs::msg::Message_ptr& message)
    {
        const auto& control = prs::msg::payload<prs::msg::Control_message>(*message);
        // Declared outside the block so that it survives it: the block ends the read access to the
        // request and releases the mutex, and the reply goes out after that with neither held.
        v1::MessageBase answer;
        {
            const auto read = control->read();
            // Leaves out control messages that are not remote procedure calls, such as responses,
            // which carry no request.
            if (!read->has_request() || !read->request().HasExtension(v1::RPCRequestMessage::RPCRequest))
                return;
            const auto& rpc = read->request().GetExtension(v1::RPCRequestMessage::RPCRequest);
            EXPECT_EQ(rpc.recipient(), "share");
            EXPECT_EQ(message->control_type, std::optional<int>(88));
            auto* response = answer.mutable_response();
            // Refers to the id of the whole request, while each single response inside repeats the
            // id of the call it answers. The adapter can match on both levels.
            response->set_responseto(read->request().id());
            response->set_type(v1::REMOTE_PROCEDURE_CALL);
            auto* responses = response->MutableExtension(v1::RPCResponseMessage::RPCResponse);
            const std::lock_guard<std::mutex> lock(state.mutex);
            // A request may hold several calls. Each is recorded and gets one response, in the
            // same order.
            for (const auto& request : rpc.requests())
            {
                state.requests.push_back(request);
                auto* one = responses->add_response();
                one->set_id(request.id());
                if (request.method() == "get_capabilities")
                {
                    auto* definition = one->add_properties();
                    definition->set_name("Sample");
                    definition->set_valuetype(v1::PipelineComponentPropertyDefinition::STRING);
                    definition->set_required(false);
                    // The capabilities are offered as the valid values of the "Sample" property.
                    // The adapter looks among them for "document" before it asks for the sample.
                    for (const auto& value : state.capabilities)
                        definition->add_validvalues(value);
                }
                else
                {
                    auto* property = one->add_propertyvalues();
                    property->set_key("Sample");
                    for (const auto& text : state.samples)
                        property->add_values()->set_stringvalue(text);
                }
            }
        }
        auto reply = prs::msg::make_message(prs::msg::types::control,
                                            keldo::lyr::msg::sys::make_message_handle(std::move(answer)));
        reply->control_type = 88;
        // Addressed to the name "share" and not broadcast, with this component's own connection id
        // as the sender.
        router_.send_to(router_.id_of("share"), reply, connection_.id);
    }

    prs::msg::Message_router& router_;
    std::shared_ptr<State> state_;
    prs::msg::Message_router::Connection connection_;
};

TEST(Gst_interpipe_adapter, asks_for_capabilities_then_the_sample_and_publishes_its_document)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    Prs_messages messages(*router, {document});
    Fake_interpipe component(
        *router, {"sample", "document"},
        {R"({"media": {"caps": "video/x-raw"}, "endpoint": {"name": "share"}})", R"({"second": "1"})"});
    const auto entry = make_entry(
        {"interpipe://share", Entry::OUTGOING, {}, "share", rn::Gst_interpipe_adapter::component_type});
    auto adapter = std::make_shared<rn::Gst_interpipe_adapter>(entry, router);
    // Shortens the time between repeated requests, so that the pauses below cover several
    // intervals without making the test slow.
    adapter->set_resend_interval(std::chrono::milliseconds(50));
    // Keeps the document from before the exchange. The published one is a different document that
    // names this one as its parent.
    const auto own = adapter->document();
    std::thread loop([&] { adapter->start(); });
    ASSERT_TRUE(messages.wait_for(document, 1));
    EXPECT_EQ(adapter->state(), rn::Gst_interpipe_adapter::done);
    // Done: no request goes out any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Counted after a pause, so that a request already under way when the document came is
    // included. The next 300 ms span six resend intervals, in which the number must not grow.
    const auto sent_when_done = component.requests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(component.requests().size(), sent_when_done);
    EXPECT_EQ(adapter->capabilities(), (std::set<std::string>{"sample", "document"}));
    const auto published = prs::msg::payload<prs::Document>(*messages.of_type(document).front());
    EXPECT_EQ(published, adapter->document());
    {
        const auto tree = published->read();
        EXPECT_EQ(tree->get<std::string>("media.caps"), "video/x-raw");
        EXPECT_EQ(tree->get<std::string>("shared_memory.type"), "gst-interpipe");
        EXPECT_EQ(tree->get<std::string>("ids.parent"), own->read()->get<std::string>("ids.id"));
        // The component returns two sample texts, and this key is found in the second alone. Its
        // absence shows that the document is built from the first one.
        EXPECT_FALSE(tree->get_optional<std::string>("second"));
    }
    adapter->stop();
    loop.join();
    // Capabilities first, then the sample (each repeated only when its
    // answer came after the next pass), the ids counting 1, 2, 3, ...
    const auto requests = component.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front().method(), "get_capabilities");
    EXPECT_EQ(requests.back().method(), "get");
    bool asked_sample = false;
    for (std::size_t i = 0; i < requests.size(); ++i)
    {
        // The ids count up over both methods and over repeats: if get_capabilities went out twice,
        // as 1 and 2, the first get has the id 3.
        EXPECT_EQ(requests[i].id(), static_cast<int>(i + 1));
        if (requests[i].method() == "get")
        {
            asked_sample = true;
            EXPECT_EQ(std::vector<std::string>(requests[i].args().begin(), requests[i].args().end()),
                      (std::vector<std::string>{"Sample", "document"}));
        }
        else
        {
            // Once the sample has been asked for, the adapter must not fall back to asking for
            // capabilities.
            EXPECT_FALSE(asked_sample) << i;
        }
    }
}

TEST(Gst_interpipe_adapter, repeats_its_request_until_the_capabilities_offer_a_document)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    // Offers "sample" but not "document", so every answer leaves the adapter where it was. It has
    // to ask again after each interval, with a new id, and stay in its first state until it is
    // stopped.
    Fake_interpipe component(*router, {"sample"}, {});
    auto adapter = std::make_shared<rn::Gst_interpipe_adapter>(
        make_entry(
            {"interpipe://share", Entry::OUTGOING, {}, "share", rn::Gst_interpipe_adapter::component_type}),
        router);
    adapter->set_resend_interval(std::chrono::milliseconds(50));
    std::thread loop([&] { adapter->start(); });
    ASSERT_TRUE(wait_until([&] { return component.requests().size() >= 3; }));
    adapter->stop();
    loop.join();
    EXPECT_EQ(adapter->state(), rn::Gst_interpipe_adapter::asking_capabilities);
    const auto requests = component.requests();
    for (std::size_t i = 0; i < requests.size(); ++i)
    {
        EXPECT_EQ(requests[i].method(), "get_capabilities");
        EXPECT_EQ(requests[i].id(), static_cast<int>(i + 1));
    }
}

} // namespace
} // namespace keldo::test

namespace keldo::test
{
namespace
{

TEST(Prs_layer_endpoints, each_rebuild_makes_a_new_clock_endpoint_manager_and_runnable_manager)
{
    Temporary_folder folder;
    prs::Prs_layer layer(layer_options(folder));
    // Weak pointers, because the test must not keep the old objects alive itself: their expiry
    // after reset() is what proves that the layer let go of them.
    const std::weak_ptr<prs::Clock> clock = layer.clock();
    const std::weak_ptr<prs::Endpoint_manager> endpoints = layer.endpoint_manager();
    const std::weak_ptr<prs::Runnable_manager> runnables = layer.runnable_manager();
    ASSERT_FALSE(clock.expired());
    ASSERT_FALSE(endpoints.expired());
    ASSERT_FALSE(runnables.expired());
    // The clock is the runnable manager's first entry, running.
    EXPECT_EQ(layer.runnable_manager()->states(), std::vector<int>{prs::Runnable_manager::started});
    EXPECT_TRUE(layer.router()->find_id("keldo::prs::endpoint"));

    layer.reset();
    // Worker threads may still hold the old objects for a moment after reset(), so their end is
    // waited for. The check after it makes sure that new ones have taken their place.
    EXPECT_TRUE(wait_until([&] { return clock.expired() && endpoints.expired() && runnables.expired(); },
                           std::chrono::seconds(20)));
    ASSERT_TRUE(layer.clock() && layer.endpoint_manager() && layer.runnable_manager());
    EXPECT_EQ(layer.runnable_manager()->states(), std::vector<int>{prs::Runnable_manager::started});
}

} // namespace
} // namespace keldo::test
