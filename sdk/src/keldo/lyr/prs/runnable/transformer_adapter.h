// One transformer in the presentation layer's graph: a sink of container
// messages and of transformer data, which it hands to the transformer, and a
// source of the transformer's output. The transformer manager makes and
// files it; the linker connects it between a source and a presentation.
#pragma once

#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/transformer_manager.h"
#include "keldo/tsf/transformer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::lyr::prs::runnable
{

class BOOST_SYMBOL_VISIBLE Transformer_adapter : public Transformer_data_adapter,
                                                 public Source_push<Transformer_data>,
                                                 public Sink_push<Transformer_data>,
                                                 public Sink_push<Safe_message>,
                                                 public Managed_transformer_adapter
{
  public:
    // Takes the configured transformer; its document: "ids.transformer" the
    // key, "weight" 1, "ids.name" the transformer's name, a query of
    // transport 3, the transformer's descriptions under "in" and "out". An
    // empty transformer throws keldo::Invalid_pointer.
    Transformer_adapter(std::shared_ptr<tsf::Transformer> transformer, std::uint64_t key);
    ~Transformer_adapter() override;

    int type() const override { return run::Runnable::non_blocking; }
    void start() override { running_ = true; }
    void stop() override { running_ = false; }

    // Into the transformer, on the caller's thread.
    void push(Source_push<Transformer_data>* source, const Transformer_data& data) override;
    // As an item of type 0, index -1; an empty message throws keldo::Invalid_pointer.
    void push(Source_push<Safe_message>* source, const Safe_message& message) override;

    // "ids.transformer".
    std::string id() const override;
    Document& document() override { return Adapter::document(); }
    Document document() const override { return document_handle(); }
    std::size_t consumer_count() const override { return connection_count(); }
    std::vector<std::string> release_sources() override;

  private:
    // Released first: its output signal goes with it.
    std::shared_ptr<tsf::Transformer> transformer_;
    std::atomic<bool> running_{true};
};

} // namespace keldo::lyr::prs::runnable
