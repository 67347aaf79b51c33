// Pipelines of the test component types written as protobuf text, and the
// engines built from them.
#pragma once

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"

#include "support/pipeline_components.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace keldo::test
{

// "Version: 3" and a RecordingSettings of the given body, named as System V2 wants.
inline std::string v2_pipeline(const std::string& settings_body)
{
    return "Version: 3 RecordingSettings { Name: \"System V2 Pipeline\" " + settings_body + " }";
}

inline std::string component(int id, const std::string& name, const std::string& type,
                             const std::string& properties = "")
{
    return "PipelineComponents { ComponentType: \"" + type + "\" Id: " + std::to_string(id) + " Name: \"" + name +
           "\" " + properties + " }";
}

inline std::string property(const std::string& key, const std::string& value)
{
    return "Properties { Key: \"" + key + "\" Values { StringValue: \"" + value + "\" } }";
}

inline std::string input_pipe(int id, const std::string& name)
{
    return "PipelineInputPipes { Id: " + std::to_string(id) + " Name: \"" + name + "\" }";
}

inline std::string output_pipe(int id, const std::string& name)
{
    return "PipelineOutputPipes { Id: " + std::to_string(id) + " Name: \"" + name + "\" }";
}

// Empty pipe ids are left out of the connection.
inline std::string connection(int from, const std::string& from_pipe, int to, const std::string& to_pipe)
{
    std::string text = "PipelineComponentConnections { FromId: " + std::to_string(from) +
                       " ToId: " + std::to_string(to) + " Order: 0 ThreadMode: UNKNOWN";
    if (!from_pipe.empty())
        text += " fromPipeId: \"" + from_pipe + "\"";
    if (!to_pipe.empty())
        text += " toPipeId: \"" + to_pipe + "\"";
    return text + " }";
}

inline keldo::pb::controlmessages::v1::Pipeline parse_pipeline(const std::string& text)
{
    keldo::pb::controlmessages::v1::Pipeline pipeline;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &pipeline)) << text;
    return pipeline;
}

struct Engine_options
{
    bool synchronous = true;
    keldo::po::Enable_option statistics = keldo::po::Enable_option::off;
    boost::posix_time::time_duration interval = boost::posix_time::seconds(5);
    std::set<std::string> reinitialize;
};

inline std::shared_ptr<keldo::sch::Scheduler_engine> build_engine(const std::string& text,
                                                                  const Engine_options& options = Engine_options())
{
    register_pipeline_components();
    return keldo::sch::make_scheduler_engine(parse_pipeline(text), options.synchronous, nullptr, options.statistics,
                                             options.interval, 10, options.reinitialize);
}

// The test component of that name in the engine.
inline std::shared_ptr<Pipeline_test_component> component_of(keldo::sch::Scheduler_engine& engine,
                                                             const std::string& name)
{
    const auto index = engine.data().component_index(name);
    if (!index)
        return nullptr;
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
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
};

} // namespace keldo::test
