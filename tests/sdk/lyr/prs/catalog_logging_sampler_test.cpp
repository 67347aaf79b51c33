// The catalog manager, the logging manager and the message sampler of the
// presentation layer, each on a router of its own.

#include "keldo/log/client_text.h"
#include "keldo/lyr/prs/catalog_manager.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/logging_manager.h"
#include "keldo/lyr/prs/message_sampler.h"
#include "keldo/lyr/prs/pipe_manager.h"
#include "keldo/lyr/prs/resource.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/captured_log.h"
#include "support/component/pool_hold.h"
#include "support/component/prs_messages.h"
#include "support/data/raw_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace prs = keldo::lyr::prs;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::test::Prs_messages;
using keldo::test::Pool_hold;
using keldo::test::release_parts;

prs::msg::Message_ptr reply_message(v1::MessageType type, int entries, bool with_catalog = true,
                                    int control_type = 1)
{
    v1::MessageBase base;
    base.mutable_response()->set_type(type);
    if (with_catalog && type == v1::GET_OUTPUT_CATALOG)
    {
        auto* catalog = base.mutable_response()
                            ->MutableExtension(v1::GetOutputCatalogResponseMessage::GetOutputCatalogResponse)
                            ->mutable_catalog();
        for (int i = 0; i < entries; ++i)
            catalog->add_entries()->set_name("entry" + std::to_string(i));
    }
    if (with_catalog && type == v1::GET_SYSTEM_CATALOG)
        base.mutable_response()
            ->MutableExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse)
            ->mutable_catalog();
    auto message = prs::msg::make_message(prs::msg::types::control,
                                          keldo::lyr::msg::sys::make_message_handle(std::move(base)));
    message->control_type = control_type;
    return message;
}

std::vector<std::string> entry_names(const Prs_messages& messages)
{
    std::vector<std::string> names;
    for (const auto& message : messages.of_type(prs::msg::types::output_catalog_entry))
        names.push_back(prs::msg::payload<std::shared_ptr<const v1::OutputCatalogEntry>>(*message)->name());
    return names;
}

struct Catalog_fixture
{
    Pool_hold pool;
    std::shared_ptr<prs::msg::Message_router> router = std::make_shared<prs::msg::Message_router>();
    Prs_messages messages{*router, {prs::msg::types::output_catalog_entry, prs::msg::types::system_catalog}};
    std::shared_ptr<prs::Catalog_manager> catalogs = std::make_shared<prs::Catalog_manager>();
    Catalog_fixture() { catalogs->attach(router); }
    ~Catalog_fixture() { release_parts(catalogs, router); }
};

TEST(Catalog_manager, replies_and_folder_catalogs_become_one_message_per_entry_in_order)
{
    Catalog_fixture f;
    f.catalogs->on_message(reply_message(v1::GET_OUTPUT_CATALOG, 3));
    EXPECT_EQ(entry_names(f.messages), (std::vector<std::string>{"entry0", "entry1", "entry2"}));
    ASSERT_TRUE(f.catalogs->output_catalog());

    f.catalogs->on_message(reply_message(v1::GET_SYSTEM_CATALOG, 0));
    EXPECT_EQ(f.messages.count(prs::msg::types::system_catalog), 1u);
    EXPECT_EQ(prs::msg::payload<std::shared_ptr<const v1::SystemCatalog>>(
                  *f.messages.of_type(prs::msg::types::system_catalog).front()),
              f.catalogs->system_catalog());

    auto folder = std::make_shared<v1::OutputCatalog>();
    folder->add_entries()->set_name("disk");
    f.catalogs->on_message(prs::msg::make_message(prs::msg::types::folder_catalog,
                                                  std::shared_ptr<const v1::OutputCatalog>(folder)));
    f.catalogs->on_message(
        prs::msg::make_message(prs::msg::types::folder_catalog, std::make_shared<const v1::OutputCatalog>()));
    EXPECT_EQ(entry_names(f.messages).back(), "disk");
    EXPECT_EQ(entry_names(f.messages).size(), 4u);
}

TEST(Catalog_manager, replies_without_catalog_or_of_another_control_type_send_nothing)
{
    Catalog_fixture f;
    f.catalogs->on_message(reply_message(v1::GET_OUTPUT_CATALOG, 2));
    f.messages.clear();
    // Without the extension the stored output catalog is cleared.
    f.catalogs->on_message(reply_message(v1::GET_OUTPUT_CATALOG, 0, false));
    EXPECT_FALSE(f.catalogs->output_catalog());
    f.catalogs->on_message(reply_message(v1::GET_SYSTEM_CATALOG, 0, false));
    f.catalogs->on_message(reply_message(v1::GET_OUTPUT_CATALOG, 2, true, 88));
    auto request =
        prs::msg::make_message(prs::msg::types::control, keldo::lyr::msg::sys::make_message_handle());
    request->control_type = 1;
    f.catalogs->on_message(request);
    EXPECT_EQ(f.messages.count(prs::msg::types::output_catalog_entry), 0u);
    EXPECT_EQ(f.messages.count(prs::msg::types::system_catalog), 0u);
    EXPECT_FALSE(f.catalogs->system_catalog());
}

std::shared_ptr<prs::msg::Message>
settings_message(const std::vector<std::pair<std::string, std::string>>& values)
{
    auto settings = std::make_shared<prs::msg::Settings>();
    for (const auto& [key, value] : values)
        settings->tree.put(key, value);
    return prs::msg::make_message(prs::msg::types::settings,
                                  std::shared_ptr<const prs::msg::Settings>(settings));
}

prs::Document document_with(bool traced_document)
{
    auto document = prs::new_document();
    if (traced_document)
        prs::trace(document, "test");
    return document;
}

// The framed entry is one record: its line breaks stay inside the one line.
TEST(Logging_manager, print_writes_one_framed_entry)
{
    keldo::test::Captured_log out;
    prs::Logging_manager::print("keldo::prs::gateway", "to: nobody", "line 1\nline 2");
    EXPECT_EQ(out.take(""),
              "***** keldo::prs::logging *****\\nFrom: keldo::prs::gateway\\nHeader: to: nobody\\n\\n"
              "line 1\\nline 2\\n**************************\n");
}

// A service that sends the same entries again and again fills no log: a few
// whole entries of a kind, then the count.
TEST(Logging_manager, a_flood_of_one_kind_of_entry_is_counted)
{
    keldo::test::Captured_log out;
    for (int i = 0; i < 500; ++i)
        prs::Logging_manager::print("keldo::prs::gateway", "to: flood", "entry " + std::to_string(i));
    const auto printed = out.take("");
    const auto lines = std::count(printed.begin(), printed.end(), '\n');
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 20) << printed;
    EXPECT_NE(printed.find("entry 0\\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("entry 499\\n"), std::string::npos) << printed;
}

TEST(Logging_manager, the_settings_switch_what_is_printed)
{
    struct Case
    {
        const char* name;
        // Settings before the message; none: no settings message at all.
        std::optional<std::vector<std::pair<std::string, std::string>>> settings;
        std::function<prs::msg::Message_ptr()> message;
        const char* printed; // a text the output holds, or "" for no output
    };
    const auto unregister = []
    {
        return prs::msg::make_message(prs::msg::types::unregister,
                                      std::make_shared<const prs::msg::Unregister>(
                                          prs::msg::Unregister{"keldo::prs::presentation", "id-1", "id-0"}));
    };
    const auto document = [](bool traced)
    { return [traced] { return prs::msg::make_message(prs::msg::types::document, document_with(traced)); }; };
    const auto resource = [](bool traced)
    {
        return [traced]
        { return prs::msg::make_message(prs::msg::types::resources_changed, document_with(traced)); };
    };
    const auto entry = []
    {
        auto e = std::make_shared<v1::OutputCatalogEntry>();
        e->set_name("cam");
        return prs::msg::make_message(prs::msg::types::output_catalog_entry,
                                      std::shared_ptr<const v1::OutputCatalogEntry>(e));
    };
    const std::vector<std::pair<std::string, std::string>> defaults = {
        {"logging_manager.document.traceonly", "1"},
        {"logging_manager.resource.traceonly", "1"},
        {"logging_manager.output-catalog", "0"},
        {"logging_manager.trace_unregister", "0"},
        {"logging_manager.settings", "0"}};
    const std::vector<Case> cases = {
        {"untraced document before settings", std::nullopt, document(false), ""},
        {"untraced resource before settings", std::nullopt, resource(false), "** Logging_manager Resource**"},
        {"untraced document, defaults", defaults, document(false), ""},
        {"traced document, defaults", defaults, document(true), "\"logging_manager\""},
        {"untraced resource, defaults", defaults, resource(false), ""},
        {"traced resource, defaults", defaults, resource(true), "** Logging_manager Resource**"},
        {"untraced document, no traceonly key", std::vector<std::pair<std::string, std::string>>{},
         document(false), "** Logging_manager Document**"},
        {"unregister, tracing unset", std::nullopt, unregister, ""},
        {"unregister, tracing off", defaults, unregister, ""},
        {"unregister, tracing on",
         std::vector<std::pair<std::string, std::string>>{{"logging_manager.trace_unregister", "true"}},
         unregister, "From: keldo::prs::presentation\nHeader: UNREGISTER\n\nid-1 -> id-0\n"},
        {"entry, printing off", defaults, entry, ""},
        {"entry, printing on",
         std::vector<std::pair<std::string, std::string>>{{"logging_manager.output-catalog", "1"}}, entry,
         "***** OutputCatalogEntry *****"},
        {"entry, unreadable value keeps it off",
         std::vector<std::pair<std::string, std::string>>{{"logging_manager.output-catalog", "yes"}}, entry,
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pool_hold pool;
        auto router = std::make_shared<prs::msg::Message_router>();
        auto logging = std::make_shared<prs::Logging_manager>();
        logging->attach(router);
        if (c.settings)
            logging->on_message(settings_message(*c.settings));
        keldo::test::Captured_log out;
        logging->on_message(c.message());
        const auto printed = out.take("");
        if (std::string(c.printed).empty())
            EXPECT_EQ(printed, "");
        else
            EXPECT_NE(printed.find(keldo::log::one_line(c.printed)), std::string::npos) << printed;
        release_parts(logging, router);
    }
}

TEST(Logging_manager, output_catalog_printing_survives_settings_without_its_key_and_settings_can_be_logged)
{
    Pool_hold pool;
    auto router = std::make_shared<prs::msg::Message_router>();
    Prs_messages logs(*router, {prs::msg::types::log});
    auto logging = std::make_shared<prs::Logging_manager>();
    logging->attach(router);
    logging->on_message(settings_message({{"logging_manager.output-catalog", "1"}}));
    logging->on_message(settings_message({{"logging_manager.settings", "1"}}));
    keldo::test::Captured_log out;
    auto e = std::make_shared<const v1::OutputCatalogEntry>();
    logging->on_message(prs::msg::make_message(prs::msg::types::output_catalog_entry, e));
    EXPECT_NE(out.take("").find("***** OutputCatalogEntry *****"), std::string::npos);
    ASSERT_EQ(logs.count(prs::msg::types::log), 1u);
    const auto& log =
        prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*logs.of_type(prs::msg::types::log)[0]);
    EXPECT_EQ(log->from, "keldo::prs::logging");
    EXPECT_EQ(log->header, "settings");
    EXPECT_EQ(log->content.rfind("\n** Logging_manager Document**\n", 0), 0u);
    release_parts(logging, router);
}

// Settings and the messages they govern come on different pool threads: a
// settings message applied while another thread reads the flags is no data
// race (ThreadSanitizer reported one before the flags had a lock).
TEST(Logging_manager, settings_applied_while_messages_are_read_on_another_thread)
{
    Pool_hold pool;
    auto router = std::make_shared<prs::msg::Message_router>();
    auto logging = std::make_shared<prs::Logging_manager>();
    logging->attach(router);
    const auto settings = settings_message({{"logging_manager.trace_unregister", "false"},
                                            {"logging_manager.output-catalog", "0"},
                                            {"logging_manager.document.traceonly", "true"}});
    const auto unregister = prs::msg::make_message(
        prs::msg::types::unregister,
        std::make_shared<const prs::msg::Unregister>(prs::msg::Unregister{"keldo::prs::presentation", "a", "b"}));
    const auto entry = prs::msg::make_message(prs::msg::types::output_catalog_entry,
                                              std::make_shared<const v1::OutputCatalogEntry>());
    const auto document = prs::msg::make_message(prs::msg::types::document, document_with(false));
    keldo::test::Captured_log out;
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                logging->on_message(settings);
        });
    for (int i = 0; i < 2000; ++i)
    {
        logging->on_message(unregister);
        logging->on_message(entry);
        logging->on_message(document);
    }
    writer.join();
    EXPECT_EQ(out.take(""), "");
    release_parts(logging, router);
}

TEST(Logging_manager, link_edges_print_only_when_a_side_is_traced)
{
    Pool_hold pool;
    auto router = std::make_shared<prs::msg::Message_router>();
    auto logging = std::make_shared<prs::Logging_manager>();
    logging->attach(router);
    const auto edge = [](prs::Document from, prs::Document to)
    {
        return prs::msg::make_message(
            prs::msg::types::link_edge,
            std::make_shared<const prs::msg::Link_edge>(prs::msg::Link_edge{"keldo::prs::linker", from, to}));
    };
    keldo::test::Captured_log out;
    logging->on_message(edge(document_with(false), document_with(false)));
    EXPECT_EQ(out.take(""), "");
    const auto from = document_with(true);
    const auto to = document_with(false);
    logging->on_message(edge(from, to));
    const auto printed = out.take("");
    EXPECT_NE(printed.find("Header: LINK EDGE"), std::string::npos);
    EXPECT_NE(printed.find(keldo::log::one_line(prs::get(*from->read(), prs::Document_key::ids_id) + " -> " +
                                                prs::get(*to->read(), prs::Document_key::ids_id) +
                                                "\nnameless -> nameless\n")),
              std::string::npos)
        << printed;
    release_parts(logging, router);
}

// A source of container messages that the test drives.
class Test_source : public prs::Adapter, public prs::Source_push<prs::Safe_message>
{
  public:
    explicit Test_source(std::string id) : id_(std::move(id)) {}
    int type() const override { return 1; }
    void start() override {}
    void stop() override {}
    std::string id() const override { return id_; }
    void send(const prs::Safe_message& message) { emit(message); }

  private:
    std::string id_;
};

prs::Safe_message container_message(const std::string& source_id)
{
    auto message = std::make_shared<keldo::tsf::Data_container>();
    message->write()->set_sourceid(source_id);
    return message;
}

struct Sampler_fixture
{
    Pool_hold pool;
    std::shared_ptr<prs::msg::Message_router> router = std::make_shared<prs::msg::Message_router>();
    Prs_messages documents{*router, {prs::msg::types::document, prs::msg::types::log}};
    std::shared_ptr<prs::Endpoint_manager> endpoints =
        std::make_shared<prs::Endpoint_manager>(std::make_shared<prs::Pipe_manager>());
    std::shared_ptr<prs::Message_sampler> sampler = std::make_shared<prs::Message_sampler>(endpoints);
    Sampler_fixture() { sampler->connect(router); }
    ~Sampler_fixture() { release_parts(sampler, endpoints, router); }

    // A registered source document and the source, connected to the sampler.
    std::pair<prs::Document, std::shared_ptr<Test_source>> source(bool named)
    {
        auto document = prs::new_document();
        const std::string id = prs::get(*document->read(), prs::Document_key::ids_id);
        if (named)
            prs::put(*document->write(), prs::Document_key::endpoint_name, "camera");
        auto source = std::make_shared<Test_source>(id);
        sampler->register_document(document);
        sampler->prs::Sink_push<prs::Safe_message>::connect(source);
        return {document, source};
    }
    bool registered(const prs::Document& document) const
    {
        const auto ids = sampler->registered();
        return std::find(ids.begin(), ids.end(), prs::get(*document->read(), prs::Document_key::ids_id)) !=
               ids.end();
    }
    std::vector<prs::Document> derived() const
    {
        std::vector<prs::Document> found;
        for (const auto& message : documents.of_type(prs::msg::types::document))
            found.push_back(prs::msg::payload<prs::Document>(*message));
        return found;
    }
};

TEST(Message_sampler, ten_messages_of_one_description_give_one_document_and_the_source_stays_watched)
{
    Sampler_fixture f;
    auto [document, source] = f.source(true);
    for (int i = 0; i < 12; ++i)
        source->send(container_message("a"));
    const auto derived = f.derived();
    ASSERT_EQ(derived.size(), 1u);
    const auto tree = *derived[0]->read();
    EXPECT_EQ(prs::get_optional(tree, prs::Document_key::ids_parent),
              prs::get_optional(*document->read(), prs::Document_key::ids_id));
    EXPECT_EQ(prs::get_optional(tree, prs::Document_key::ids_name), "keldo::prs::msgsampler");
    const auto& out = tree.get_child("out");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().second.get<std::string>("weight"), "999");
    EXPECT_EQ(out.back().second.get<std::string>("endpoint.name"), "camera");
    // Watched for streams that begin later: one connection, one registration.
    EXPECT_EQ(source->connection_count(), 1u);
    EXPECT_TRUE(f.registered(document));
}

TEST(Message_sampler, alternating_descriptions_give_two_documents)
{
    Sampler_fixture f;
    auto [document, source] = f.source(true);
    for (int i = 0; i < 4; ++i)
        source->send(container_message(i % 2 ? "a" : "b"));
    ASSERT_EQ(f.derived().size(), 2u);
    // A derived document coming back while its source is sampled is not registered.
    f.sampler->register_document(f.derived()[0]);
    EXPECT_EQ(f.sampler->registered().size(), 1u);
    for (int i = 4; i < 14; ++i)
        source->send(container_message(i % 2 ? "a" : "b"));
    EXPECT_EQ(f.derived().size(), 2u);
    EXPECT_EQ(f.sampler->registered().size(), 1u);
}

TEST(Message_sampler, a_source_without_endpoint_name_publishes_nothing_and_warns_once_without_throwing)
{
    Sampler_fixture f;
    keldo::test::Captured_log log;
    auto [document, source] = f.source(false);
    EXPECT_NO_THROW(for (int i = 0; i < 5; ++i) source->send(container_message(i % 2 ? "a" : "b")));
    EXPECT_TRUE(f.derived().empty());
    std::vector<std::string> warnings;
    for (const auto& line : log.lines())
        if (line.find("has no endpoint.name") != std::string::npos)
            warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(prs::get(*document->read(), prs::Document_key::ids_id)), std::string::npos);
}

TEST(Message_sampler, a_stop_command_empties_the_registrations_and_later_documents_register_again)
{
    Sampler_fixture f;
    auto first = f.source(true);
    auto second = f.source(true);
    EXPECT_EQ(f.sampler->registered().size(), 2u);
    f.sampler->on_message(prs::msg::make_message(prs::msg::types::command, prs::msg::commands::stop));
    EXPECT_TRUE(f.sampler->registered().empty());
    EXPECT_EQ(first.second->connection_count(), 0u);
    EXPECT_EQ(second.second->connection_count(), 0u);
    f.sampler->register_document(first.first);
    EXPECT_EQ(f.sampler->registered().size(), 1u);
}

// A message of the source id with one raw video item of two pixels on each stream.
prs::Safe_message frame_message(const std::string& source_id, const std::vector<std::string>& streams)
{
    auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
    message->set_sourceid(source_id);
    for (const auto& stream : streams)
    {
        auto& item = *message->add_data();
        item.add_streamindices(stream);
        item.set_buffer(std::string(6, '\x7f'));
        keldo::test::set_raw_video(item, keldo::pb::container::v1::data::VideoCodecProperties::PIX_FMT_BGR24,
                                   2, 1);
    }
    return std::make_shared<keldo::tsf::Data_container>(message);
}

// The source id and the streams of the first data entry of each derived
// document, "signal" or "frames/1".
std::vector<std::string> described(const Sampler_fixture& f)
{
    std::vector<std::string> found;
    for (const auto& document : f.derived())
    {
        const auto tree = *document->read();
        for (const auto& [key, out] : tree.get_child("out"))
        {
            std::string text = out.get<std::string>("sourceid", "");
            if (const auto data = out.get_child_optional("data"); data && !data->empty())
                text += "/" + data->front().second.get<std::string>("streams", "");
            found.push_back(text);
        }
    }
    return found;
}

// A publisher whose streams begin at different times (sensors at once, a
// camera's frames seconds later, as after a restart of the service): each
// stream is described when its first message comes, also after the first
// ten messages, so that the resource store learns it; the watch of a source
// ends after its first watched_streams streams.
TEST(Message_sampler, a_stream_that_begins_after_the_first_ten_messages_is_described_when_it_comes)
{
    using Messages = std::vector<prs::Safe_message>;
    const auto repeated = [](int count, const std::function<prs::Safe_message(int)>& make)
    {
        Messages list;
        for (int i = 0; i < count; ++i)
            list.push_back(make(i));
        return list;
    };
    const auto sensors = repeated(10, [](int i) { return container_message(i % 2 ? "heading" : "signal"); });
    const auto joined = [](std::initializer_list<Messages> parts)
    {
        Messages list;
        for (const auto& part : parts)
            list.insert(list.end(), part.begin(), part.end());
        return list;
    };
    const struct
    {
        const char* name;
        Messages messages;
        std::vector<std::string> described;
        bool watched;
    } cases[] = {
        {"a camera's frames after ten sensor messages",
         joined({sensors, repeated(3, [](int) { return frame_message("frames", {"1"}); })}),
         {"signal", "heading", "frames/1"},
         true},
        {"a second stream of the camera after its first",
         joined({repeated(10, [](int) { return frame_message("frames", {"1"}); }),
                 {frame_message("frames", {"2"}), frame_message("frames", {"1"})}}),
         {"frames/1", "frames/2"},
         true},
        {"a stream met in the ten, again after them",
         joined({sensors, sensors}),
         {"signal", "heading"},
         true},
        {"streams beyond the watch's bound",
         joined({repeated(10, [](int) { return container_message("signal"); }),
                 repeated(80, [](int i) { return container_message("s" + std::to_string(i)); })}),
         {},
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sampler_fixture f;
        auto [document, source] = f.source(true);
        for (const auto& message : c.messages)
            source->send(message);
        const auto got = described(f);
        if (c.watched)
            EXPECT_EQ(got, c.described);
        else
        {
            // The bound's streams, the first one included; none after it.
            ASSERT_EQ(got.size(), prs::Message_sampler::watched_streams);
            EXPECT_EQ(got.front(), "signal");
            EXPECT_EQ(got.back(), "s" + std::to_string(prs::Message_sampler::watched_streams - 2));
        }
        EXPECT_EQ(source->connection_count(), c.watched ? 1u : 0u);
        EXPECT_EQ(f.registered(document), c.watched);
    }
}

// An endpoint adapter as the endpoint manager announces it: numbered, with
// its own document's id as source id.
class Announced_source : public prs::Adapter, public prs::Source_push<prs::Safe_message>
{
  public:
    Announced_source()
    {
        prs::put(*document()->write(), prs::Document_key::ids_adapter, "0");
        prs::put(*document()->write(), prs::Document_key::endpoint_name, "camera");
    }
    int type() const override { return 1; }
    void start() override {}
    void stop() override {}
    std::string id() const override { return prs::get(*document_handle()->read(), prs::Document_key::ids_id); }
    void send(const prs::Safe_message& message) { emit(message); }
};

// A source registered when it is announced is sampled from its first
// message; its document message, coming afterwards or published again once
// the ten messages are through, neither connects again nor starts a second
// sampling.
TEST(Message_sampler, a_source_registered_at_its_announcement_is_sampled_once_from_its_first_message)
{
    Sampler_fixture f;
    const auto source = std::make_shared<Announced_source>();
    f.sampler->register_source(source);
    EXPECT_EQ(source->connection_count(), 1u);
    source->send(container_message("a"));
    EXPECT_EQ(f.derived().size(), 1u);
    for (int i = 1; i < 10; ++i)
        source->send(container_message("a"));
    EXPECT_EQ(source->connection_count(), 1u);

    const auto document_message = prs::msg::make_message(prs::msg::types::document, source->document());
    f.sampler->on_message(document_message);
    EXPECT_TRUE(f.registered(source->document()));
    EXPECT_EQ(source->connection_count(), 1u);
    f.sampler->on_message(document_message);
    EXPECT_EQ(source->connection_count(), 1u);
    source->send(container_message("a"));
    EXPECT_EQ(f.derived().size(), 1u);

    // Announced again while it is sampled: one registration, one connection.
    const auto other = std::make_shared<Announced_source>();
    f.sampler->register_source(other);
    f.sampler->register_source(other);
    f.sampler->on_message(prs::msg::make_message(prs::msg::types::document, other->document()));
    EXPECT_TRUE(f.registered(other->document()));
    EXPECT_EQ(other->connection_count(), 1u);
}

} // namespace
