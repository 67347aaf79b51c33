// The adapters that join the layer to the local module's named pipes
// ("keldo:/pipe", the entry's name is the pipe's): the source listens to an
// output pipe and pushes every BaseType that arrives on it, the sink emits
// what is pushed to it into an input pipe.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/cmp/message.h"
#include "keldo/lyr/prs/adapter.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"
#include "keldo/sch/scheduler_pipe.h"

#include <boost/config.hpp>
#include <boost/signals2/connection.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace keldo::lyr::prs
{
class Pipe_manager;
}

namespace keldo::lyr::prs::runnable
{

using Output_catalog_entry = pb::controlmessages::v1::OutputCatalogEntry;

// "keldo:/pipe", OUTGOING, and an output pipe of that name in the local module.
bool is_pipe_source_entry(const Output_catalog_entry& entry, const Pipe_manager& pipes);
// "keldo:/pipe", INCOMING.
bool is_pipe_sink_entry(const Output_catalog_entry& entry, const Pipe_manager& pipes);

class BOOST_SYMBOL_VISIBLE Pipe_sink_adapter : public Adapter, public Valve, public Sink_push<Safe_message>
{
  public:
    // Attaches to the input pipe of the entry's name when the local module
    // has one; the document ("pipesink", weight 10) is written either way.
    // An entry of another kind leaves a bare adapter.
    Pipe_sink_adapter(const std::shared_ptr<const Output_catalog_entry>& entry, const Pipe_manager& pipes);
    ~Pipe_sink_adapter() override;

    int type() const override { return run::Runnable::non_blocking; }
    void start() override { running_ = true; }
    void stop() override { running_ = false; }

    void unmute() override { unmuted_ = true; }
    void mute() override { unmuted_ = false; }
    bool is_unmuted() override { return unmuted_; }

    // Emits the datum as a component message (its source id the source's
    // id) while the valve is open.
    void push(Source_push<Safe_message>* source, const Safe_message& value) override;

    const std::string& pipe_name() const { return pipe_name_; }
    // Whether an input pipe took the output signal.
    bool attached() const { return attached_; }

  private:
    sch::Scheduler_pipe::Source_signal output_;
    Output_catalog_entry entry_;
    std::string pipe_name_;
    std::atomic<bool> running_{false};
    std::atomic<bool> unmuted_{true};
    bool attached_ = false;
};

class BOOST_SYMBOL_VISIBLE Pipe_source_adapter : public Adapter,
                                                 public Valve,
                                                 public Source_push<Safe_message>
{
  public:
    // Listens to the output pipe of the entry's name and writes its document
    // ("pipesource", weight 10) when the local module has that pipe; else a
    // bare adapter with an empty id.
    Pipe_source_adapter(const std::shared_ptr<const Output_catalog_entry>& entry, const Pipe_manager& pipes);
    ~Pipe_source_adapter() override;

    int type() const override { return run::Runnable::non_blocking; }
    void start() override { running_ = true; }
    void stop() override { running_ = false; }

    void unmute() override { unmuted_ = true; }
    void mute() override { unmuted_ = false; }
    bool is_unmuted() override { return unmuted_; }

    std::string id() const override { return id_; }

    const std::string& pipe_name() const { return pipe_name_; }
    bool attached() const { return connection_.connected(); }

  private:
    void on_output(const std::shared_ptr<const sch::Scheduler_output>& output);

    Output_catalog_entry entry_;
    std::shared_ptr<sch::Scheduler_pipe::Output_slot> callback_;
    std::string pipe_name_;
    boost::signals2::scoped_connection connection_;
    std::atomic<bool> running_{false};
    std::atomic<bool> unmuted_{true};
    std::string id_;
};

} // namespace keldo::lyr::prs::runnable
