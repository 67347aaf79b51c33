// The two adapters that join the presentation layer to the GUI's views: the
// source adapter, into which the GUI pushes messages of its own, and the
// sink adapter, which hands what reaches it to one presentation source
// object of a view.
#pragma once

#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/sink.h"
#include "keldo/lyr/source.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::lyr::prs::runnable
{

class BOOST_SYMBOL_VISIBLE Presentation_source_adapter : public lyr::Sink,
                                                         public Adapter,
                                                         public Source_push<Safe_message>
{
  public:
    // Its document: "ids.presentation" its own id, "ids.name", "weight" 1, a
    // query and an input of transport 3, an output of transport 0 with the
    // endpoint name.
    Presentation_source_adapter(const std::string& name, const std::string& endpoint_name);
    ~Presentation_source_adapter() override;

    int type() const override { return run::Runnable::non_blocking; }
    void start() override { running_ = true; }
    void stop() override { running_ = false; }

    // Emitted to the connected sinks while running, dropped otherwise.
    void push(const std::shared_ptr<tsf::Data_container>& message) override;
    // "ids.presentation".
    std::string id() const override;

  private:
    std::atomic<bool> running_{true};
};

class BOOST_SYMBOL_VISIBLE Presentation_sink_adapter : public Transformer_data_adapter,
                                                       public Sink_push<Transformer_data>,
                                                       public Sink_push<Safe_message>
{
  public:
    // Its document: "ids.presentation" its own id, "ids.name", "weight" 1, a
    // query from the source object's live query form, the object's input
    // descriptions, an output of transport 4. The object takes the
    // adapter's id as its identifier. An empty object throws
    // keldo::Invalid_pointer.
    Presentation_sink_adapter(const std::string& name, std::shared_ptr<lyr::Source> source);
    ~Presentation_sink_adapter() override;

    int type() const override { return run::Runnable::non_blocking; }
    void start() override {}
    void stop() override {}

    // Hands the item to the source object unchanged.
    void push(Source_push<Transformer_data>* source, const Transformer_data& data) override;
    // Wraps the message as an item of type 0, index -1 (an empty message
    // throws keldo::Invalid_pointer) and hands it to the source object.
    void push(Source_push<Safe_message>* source, const Safe_message& message) override;

    // Once: takes the first "out" element of the source document as the
    // view's source description and rewrites this adapter's query and input
    // for it.
    void describe_from_source(const Document& source_document);
    bool is_described() const;

    const std::shared_ptr<lyr::Source>& source() const { return source_; }

  private:
    mutable std::mutex describe_mutex_;
    std::shared_ptr<lyr::Source> source_;
    bool described_ = false;
};

} // namespace keldo::lyr::prs::runnable
