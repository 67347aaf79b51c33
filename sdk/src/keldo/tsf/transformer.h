// Transformers turn the data items pushed into them into other data items,
// described for the presentation layer by property trees of what they take
// and what they give. Sinks receive items; sources are the presentation
// layer's producers of items.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/tsf/data.h"

#include <boost/config.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>
#include <memory>
#include <string>

// Qt defines "emit" as an empty macro; Transformer::emit must stay a name
// also where Qt's headers came first.
#pragma push_macro("emit")
#undef emit

namespace keldo::tsf
{

// A data description: keys joined by '.'.
using Description = boost::property_tree::ptree;

class BOOST_SYMBOL_VISIBLE Sink
{
  public:
    explicit Sink(std::string name) : name_(std::move(name)) {}
    virtual ~Sink();

    // One data item in; the item is shared and not changed.
    virtual void push(const std::shared_ptr<Data>& data) = 0;

    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

// The base of the presentation layer's data sources.
class BOOST_SYMBOL_VISIBLE Source : public Sink
{
  public:
    using Sink::Sink;
    ~Source() override;
};

// The caller configures a transformer once before it pushes, and never runs
// configure and push, or two pushes, of one transformer at the same time.
class BOOST_SYMBOL_VISIBLE Transformer : public Sink
{
  public:
    // A receiver that throws a standard exception is passed over.
    using Output_signal =
        boost::signals2::signal<void(const std::shared_ptr<Data>&), keldo::detail::Catching_combiner<void>>;

    explicit Transformer(std::string name) : Sink(name), transformer_name_(std::move(name)) {}
    ~Transformer() override;

    // Results go out on the output signal before push returns.
    void push(const std::shared_ptr<Data>& data) override = 0;
    // Prepares the conversion between exactly these two descriptions; true
    // on success. A refused call leaves the transformer as it was unless the
    // transformer says otherwise.
    virtual bool configure(const Description& input, const Description& output) = 0;
    // As stored by the last successful configure; empty before.
    virtual Description input_description() const = 0;
    virtual Description output_description() const = 0;

    // Receivers connect here directly.
    Output_signal& output() { return output_; }
    const std::string& transformer_name() const { return transformer_name_; }
    bool configured() const { return configured_; }

  protected:
    void set_configured(bool configured) { configured_ = configured; }
    void emit(const std::shared_ptr<Data>& data) { output_(data); }

  private:
    Output_signal output_;
    std::string transformer_name_;
    bool configured_ = false;
};

// The frame around a configure's own preparation: a std::exception thrown by
// it is logged at Info ("Exception: <text>") and gives false.
bool prepare_configuration(const std::function<bool()>& prepare);

// "class.<name>": where a transformer's own settings sit in the extension's
// settings. Transformers build it once per kind (a function-local static).
std::string transformer_settings_path(const std::string& name);

// Logs "Settings for '<path>' available but not used." at Warning when the
// settings hold a subtree at the path ('.' between its keys).
void warn_unused_settings(const boost::property_tree::ptree& settings, const std::string& path);

} // namespace keldo::tsf

#pragma pop_macro("emit")
