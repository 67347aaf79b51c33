// Pipelines written as protobuf text, element by element.
#pragma once

#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace keldo::test
{

// "Version: 3" and a RecordingSettings of the given body, named as System V2 wants.
inline std::string v2_pipeline(const std::string& settings_body)
{
    // The body is pasted in as it stands, so it must be protobuf text itself, such as the results
    // of component() and connection() joined together.
    return "Version: 3 RecordingSettings { Name: \"System V2 Pipeline\" " + settings_body + " }";
}

inline std::string component(int id, const std::string& name, const std::string& type,
                             const std::string& properties = "")
{
    // The properties land inside the component's braces, so several property() results can simply
    // be joined.
    return "PipelineComponents { ComponentType: \"" + type + "\" Id: " + std::to_string(id) + " Name: \"" +
           name + "\" " + properties + " }";
}

inline std::string property(const std::string& key, const std::string& value)
{
    // The value is written as a string even for a number or a bool, and unescaped: a quote or
    // backslash in it must already be escaped.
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
    // For example, connection(1, "output", 2, "") gives FromId 1, ToId 2 and fromPipeId "output",
    // with no toPipeId.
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
    // A parse error fails the test but does not end it; the caller still gets a message, perhaps
    // partly filled.
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &pipeline)) << text;
    return pipeline;
}

// A pipeline file: its length (32 bits, little end first) and the message.
inline void write_pipeline_file(const std::filesystem::path& path, const std::string& text)
{
    std::string bytes;
    // The partial form does not insist on required fields, so incomplete pipelines can be written
    // too.
    parse_pipeline(text).SerializePartialToString(&bytes);
    const auto n = static_cast<std::uint32_t>(bytes.size());
    // The length counts the message alone, without these four bytes. A message of 300 bytes
    // (0x12C) gets the prefix 2C 01 00 00.
    const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                            static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    std::ofstream out(path, std::ios::binary);
    out.write(length, 4);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace keldo::test
