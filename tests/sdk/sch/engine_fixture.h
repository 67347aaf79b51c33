// Engines built from pipelines of the test component types.
#pragma once

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"

#include "support/component/pipeline_components.h"
#include "support/component/pipeline_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace keldo::test
{

// What a test may vary. The absent configuration manager and the output cache capacity of 10 are
// fixed in build_engine; a test that needs others calls make_scheduler_engine itself.
struct Engine_options
{
    bool synchronous = true;
    keldo::po::Enable_option statistics = keldo::po::Enable_option::off;
    // Has to be positive even with statistics off, or the builder returns no engine.
    boost::posix_time::time_duration interval = boost::posix_time::seconds(5);
    std::set<std::string> reinitialize;
};

inline std::shared_ptr<keldo::sch::Scheduler_engine>
build_engine(const std::string& text, const Engine_options& options = Engine_options())
{
    // Runs on each build, so that the component types are known before the builder has to create
    // one.
    register_pipeline_components();
    return keldo::sch::make_scheduler_engine(parse_pipeline(text), options.synchronous, nullptr,
                                             options.statistics, options.interval, 10, options.reinitialize);
}

// The test component of that name in the engine.
inline std::shared_ptr<Pipeline_test_component> component_of(keldo::sch::Scheduler_engine& engine,
                                                             const std::string& name)
{
    const auto index = engine.data().component_index(name);
    if (!index)
        return nullptr;
    // Null also for a component of another class, so a null result does not prove that the name is
    // unknown.
    return std::dynamic_pointer_cast<Pipeline_test_component>(engine.data().component(*index));
}

inline std::shared_ptr<keldo::sch::Scheduler_pipe> pipe_of(keldo::sch::Scheduler_engine& engine,
                                                           const std::string& name)
{
    const auto index = engine.data().pipe_index(name);
    return index ? engine.data().pipe(*index) : nullptr;
}

// Every engine needs the shared pool, and the pool must outlive it.
class Engine_test : public ::testing::Test
{
  protected:
    // The fixture is destroyed after the locals of the test body, hence after an engine held
    // there.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
};

} // namespace keldo::test
