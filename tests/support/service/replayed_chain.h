// Processing components that the service runs over a recorded take, into a
// second recording location: a chain driven by a clock, or one stage fed by
// the File Reader's own pace; and the recorded take itself, written as a
// grabber's recording holds it.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/recording_service_test.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

// One processing component of a chain and the pipes it is joined by.
struct Chain_stage
{
    std::string name;
    std::string type;
    std::string properties;
    std::string input = "input";
    std::string output = "output";
};

// The settings of the chain: the clock (of the frequency) drives the reader
// of in_root's take "take"; the last stage's output is recorded into out_root.
inline std::string replayed_chain_settings(const std::filesystem::path& in_root,
                                           const std::filesystem::path& out_root, const std::string& frequency,
                                           const std::vector<Chain_stage>& stages)
{
    const std::string location = "keldo::cmp::plg::diskio::recording_location::Recording_location";
    std::string components =
        component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", frequency)) +
        component(2, "in_location", location, property("recording_location_directory", in_root.string())) +
        component(3, "reader", "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader",
                  property("filename_stem", "cam") + property("recording_directory", "take") +
                      property("loop", "0"));
    std::string connections =
        connection(2, "file_reader_output", 3, "recording_location_input") + connection(1, "output", 3, "clock_input");
    int id = 4;
    std::string from_pipe = "output";
    for (const auto& stage : stages)
    {
        components += component(id, stage.name, stage.type, stage.properties);
        connections += connection(id - 1, from_pipe, id, stage.input);
        from_pipe = stage.output;
        ++id;
    }
    const auto recorded = recorded_pipe(id - 1, from_pipe, id, "out", "out_location", out_root);
    return components + recorded.components + connections + recorded.connections;
}

// Writes a take into the directory as the source of the stem records it:
// message i of `count` as `make` gives it, each write `pause` after the one
// before.
inline void write_take(const std::filesystem::path& directory, const std::string& stem, int count,
                       const std::function<std::shared_ptr<pb::container::v1::BaseType>(int)>& make,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(0))
{
    std::filesystem::create_directories(directory);
    auto node =
        std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>>(stem);
    using keldo::util::rec::Recording_message;
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    for (int i = 0; i < count; ++i)
    {
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(make(i)));
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
}

// Records `count` messages of the source "cam" into the directory, one every
// 40 ms from 1000 us on; `fill` gives message i its data.
inline void record_take(const std::filesystem::path& directory, int count,
                        const std::function<void(pb::container::v1::BaseType&, int)>& fill)
{
    write_take(directory, "cam", count,
               [&](int i)
               {
                   auto message = stamped_message("cam", 1000 + std::uint64_t(i) * 40000);
                   fill(*message, i);
                   return message;
               });
}

// The settings of one stage (id 3) between a replayed take and a recording:
// Recording Location "source" of in_root -> File Reader of its take "take"
// (the stem, further reader properties) -> the stage -> File Writer (the
// output stem) -> Recording Location "target" of out_root.
inline std::string replayed_stage_settings(const std::filesystem::path& in_root, const std::string& stem,
                                           const std::string& reader_properties, const Chain_stage& stage,
                                           const std::string& out_stem, const std::filesystem::path& out_root)
{
    const auto recorded = recorded_pipe(3, stage.output, 4, out_stem, "target", out_root);
    return component(1, "source", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                     property("recording_location_directory", in_root.string())) +
           component(2, "reader", "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader",
                     property("filename_stem", stem) + property("recording_directory", "take") + reader_properties) +
           component(3, stage.name, stage.type, stage.properties) + recorded.components +
           connection(1, "file_reader_output", 2, "recording_location_input") +
           connection(2, "output", 3, stage.input) + recorded.connections;
}

} // namespace keldo::test
