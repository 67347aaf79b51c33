// Transformers turn the data items pushed into them into other data items,
// described for the presentation layer by property trees of what they take
// and what they give.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/tsf/data.h"

#include <boost/config.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace keldo::tsf
{

// A data description: keys joined by '.'.
using Description = boost::property_tree::ptree;

class BOOST_SYMBOL_VISIBLE Sink
{
  public:
    explicit Sink(std::string name) : name_(std::move(name)) {}
    virtual ~Sink();

    // One data item in.
    virtual void push(std::shared_ptr<Data> data) = 0;

    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

class BOOST_SYMBOL_VISIBLE Transformer : public Sink
{
  public:
    // A receiver that throws a standard exception is passed over.
    using Output_signal =
        boost::signals2::signal<void(std::shared_ptr<Data>), keldo::detail::Catching_combiner<void>>;

    explicit Transformer(std::string name) : Sink(std::move(name)) {}
    ~Transformer() override;

    // Results go out on the output signal.
    void push(std::shared_ptr<Data> data) override = 0;
    // Whether the transformer takes data of the offered description.
    virtual bool configure(std::shared_ptr<const Description> offered) = 0;
    virtual Description input_description() const = 0;
    virtual Description output_description() const = 0;

    Output_signal& output() { return output_; }
    bool configured() const { return configured_; }

  protected:
    void set_configured(bool configured) { configured_ = configured; }
    void emit(std::shared_ptr<Data> data) { output_(std::move(data)); }

  private:
    Output_signal output_;
    bool configured_ = false;
};

} // namespace keldo::tsf
