// The interface through which the GUI pushes container messages of its own
// into the presentation layer.
#pragma once

#include "keldo/tsf/data.h"

#include <boost/config.hpp>

#include <memory>

namespace keldo::lyr
{

class BOOST_SYMBOL_VISIBLE Sink
{
  public:
    virtual ~Sink();

    // One message in; it is shared and not changed.
    virtual void push(const std::shared_ptr<tsf::Data_container>& message) = 0;
};

} // namespace keldo::lyr
