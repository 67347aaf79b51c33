// The push interfaces and the presentation and transformer adapters.
#include "keldo/exception.h"
#include "keldo/lyr/prs/runnable/presentation_adapters.h"
#include "keldo/lyr/prs/runnable/transformer_adapter.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/data/json_tree.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace prs = keldo::lyr::prs;
using prs::runnable::Presentation_sink_adapter;
using prs::runnable::Presentation_source_adapter;
using prs::runnable::Transformer_adapter;

class Recording_source : public keldo::lyr::Source
{
  public:
    using Source::Source;
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override { received.push_back(data); }
    void report_transformation() const override { ++reports; }
    std::vector<std::shared_ptr<keldo::tsf::Data>> received;
    mutable int reports = 0;
};

class Recording_sink : public prs::Sink_push<prs::Safe_message>
{
  public:
    void push(prs::Source_push<prs::Safe_message>*, const prs::Safe_message& message) override
    {
        received.push_back(message);
    }
    std::vector<prs::Safe_message> received;
};

class Pass_through : public keldo::tsf::Transformer
{
  public:
    Pass_through() : Transformer("pass") {}
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override
    {
        pushed.push_back(data);
        emit(data);
    }
    bool configure(const keldo::tsf::Description&, const keldo::tsf::Description&) override { return true; }
    keldo::tsf::Description input_description() const override { return from_json(R"({"transport": "0"})"); }
    keldo::tsf::Description output_description() const override { return from_json(R"({"transport": "2"})"); }
    void emit_now(const std::shared_ptr<keldo::tsf::Data>& data) { emit(data); }
    std::vector<std::shared_ptr<keldo::tsf::Data>> pushed;
};

std::shared_ptr<keldo::tsf::Data_container> message()
{
    return std::make_shared<keldo::tsf::Data_container>();
}

TEST(Adapters, sinks_connect_once_per_source_and_a_destroyed_sink_is_passed_over)
{
    auto first = std::make_shared<Presentation_source_adapter>("GUI", "cam1");
    auto second = std::make_shared<Presentation_source_adapter>("GUI", "cam2");
    auto sink = std::make_shared<Recording_sink>();
    auto other = std::make_shared<Recording_sink>();
    sink->connect(first);
    sink->connect(first);
    sink->connect(second);
    other->connect(first);
    EXPECT_EQ(sink->connection_ids(), (std::vector<std::string>{first->id(), second->id()}));
    first->push(message());
    second->push(message());
    EXPECT_EQ(sink->received.size(), 2u);

    sink.reset();
    first->push(message());
    EXPECT_EQ(other->received.size(), 2u);

    // Not owned by a shared pointer: reported, no record.
    Recording_sink loose;
    loose.connect(first);
    EXPECT_TRUE(loose.connection_ids().empty());
}

TEST(Adapters, the_presentation_source_adapter_emits_while_running)
{
    auto source = std::make_shared<Presentation_source_adapter>("GUI", "cam1");
    {
        const auto tree = source->document()->read();
        EXPECT_EQ(tree->get<std::string>("ids.presentation"), tree->get<std::string>("ids.id"));
        EXPECT_EQ(tree->get<std::string>("weight"), "1");
        EXPECT_EQ(to_json(tree->get_child("query")), to_json(from_json(R"([{"transport": "3"}])")));
        EXPECT_EQ(to_json(tree->get_child("out")),
                  to_json(from_json(R"([{"transport": "0", "endpoint": {"name": "cam1"}}])")));
    }
    auto sink = std::make_shared<Recording_sink>();
    sink->connect(source);
    source->push(message());
    source->stop();
    source->push(message());
    source->start();
    source->push(message());
    EXPECT_EQ(sink->received.size(), 2u);
}

TEST(Adapters, the_presentation_sink_adapter_wraps_messages_and_is_described_once)
{
    auto view = std::make_shared<Recording_source>(keldo::lyr::Source_address{"view", {}},
                                                   std::vector<keldo::tsf::Description>{});
    keldo::lyr::Source_settings settings;
    settings.live = {"cam1", "7", "2"};
    settings.playback = keldo::lyr::Source_query_form{"cam1", "7", ""};
    view->set_settings(settings);
    auto sink = std::make_shared<Presentation_sink_adapter>("Video", view);
    const std::string id = sink->document()->read()->get<std::string>("ids.id");
    EXPECT_EQ(view->identifier(), id);
    EXPECT_FALSE(sink->document()->read()->get_child_optional("in"));
    EXPECT_EQ(to_json(sink->document()->read()->get_child("query")),
              to_json(from_json(R"([{"endpoint": {"name": "cam1"}, "sourceid": "7", "data": [{"streams": "2"}]}])")));

    const auto container = message();
    sink->push(nullptr, container);
    ASSERT_EQ(view->received.size(), 1u);
    EXPECT_EQ(view->received[0]->type, keldo::tsf::Data::Type::Message);
    EXPECT_EQ(view->received[0]->index, -1);
    EXPECT_EQ(view->received[0]->container, container);
    EXPECT_THROW(sink->push(nullptr, prs::Safe_message()), keldo::Invalid_pointer);

    const auto source_document = prs::document_from_tree(from_json(
        R"({"out": [{"sourceid": "9", "data": [{"streams": "1"}], "weight": "4", "category": "x"}]})"));
    sink->describe_from_source(source_document);
    EXPECT_TRUE(sink->is_described());
    EXPECT_EQ(view->settings().streams, "1");
    EXPECT_EQ(to_json(view->source_description()),
              to_json(from_json(R"({"sourceid": "9", "data": [{"streams": "1"}]})")));
    EXPECT_EQ(to_json(sink->document()->read()->get_child("query")),
              to_json(from_json(R"([{"sourceid": "9", "data": [{"streams": "1"}]}])")));
    EXPECT_EQ(view->reports, 1);
    sink->describe_from_source(prs::document_from_tree(from_json(R"({"out": [{"sourceid": "1"}]})")));
    EXPECT_EQ(view->reports, 1);
    EXPECT_EQ(view->settings().streams, "1");
}

TEST(Adapters, the_transformer_adapter_forwards_while_running_and_is_named_by_its_key)
{
    auto transformer = std::make_shared<Pass_through>();
    auto adapter = std::make_shared<Transformer_adapter>(transformer, 18446744073709551615ull);
    EXPECT_EQ(adapter->id(), "18446744073709551615");
    {
        const auto tree = adapter->document()->read();
        EXPECT_EQ(tree->get<std::string>("ids.name"), "pass");
        EXPECT_EQ(to_json(tree->get_child("in")), to_json(from_json(R"([{"transport": "0"}])")));
        EXPECT_EQ(to_json(tree->get_child("out")), to_json(from_json(R"([{"transport": "2"}])")));
    }
    struct Data_sink : prs::Sink_push<prs::Transformer_data>
    {
        void push(prs::Source_push<prs::Transformer_data>*, const prs::Transformer_data& data) override
        {
            received.push_back(data);
        }
        std::vector<prs::Transformer_data> received;
    };
    auto sink = std::make_shared<Data_sink>();
    sink->connect(std::static_pointer_cast<prs::Source_push<prs::Transformer_data>>(adapter));
    EXPECT_EQ(adapter->consumer_count(), 1u);

    const auto container = message();
    std::static_pointer_cast<prs::Sink_push<prs::Safe_message>>(adapter)->push(nullptr, container);
    ASSERT_EQ(transformer->pushed.size(), 1u);
    EXPECT_EQ(transformer->pushed[0]->type, keldo::tsf::Data::Type::Message);
    EXPECT_EQ(transformer->pushed[0]->index, -1);
    EXPECT_EQ(sink->received.size(), 1u);
    adapter->stop();
    transformer->emit_now(keldo::tsf::make_message_item(container));
    EXPECT_EQ(sink->received.size(), 1u);
    adapter->start();
    transformer->emit_now(keldo::tsf::make_message_item(container));
    EXPECT_EQ(sink->received.size(), 2u);
    EXPECT_THROW(std::static_pointer_cast<prs::Sink_push<prs::Safe_message>>(adapter)->push(nullptr, prs::Safe_message()),
                 keldo::Invalid_pointer);
}

} // namespace
} // namespace keldo::test
