// A presentation source that hands every item pushed into it on to its own
// subscribers, for GUI consumers that take the transformer output directly.
#pragma once

#include "keldo/lyr/source.h"

#include <boost/signals2/signal.hpp>

namespace keldo::lyr
{

class BOOST_SYMBOL_VISIBLE Base_type_safe_source : public Source
{
  public:
    // A subscriber's exception passes out of push.
    using Output_signal = boost::signals2::signal<void(const std::shared_ptr<tsf::Data>&)>;

    using Source::Source;
    ~Base_type_safe_source() override;

    // Emits the item to the subscribers on the calling thread.
    void push(const std::shared_ptr<tsf::Data>& data) override;
    void report_transformation() const override;

    Output_signal& output() { return output_; }

  private:
    Output_signal output_;
};

} // namespace keldo::lyr
