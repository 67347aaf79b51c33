// PTZ commands written as protobuf text, and what a handler emits.
#pragma once

#include "ptz_handler.h"

#include "support/peers/pty_pair.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test
{

using cmp::plg::ptz::handler::Ptz_command;

// Fields that the schema requires may be left out, as senders sometimes do.
inline Ptz_command ptz(const std::string& text)
{
    Ptz_command command;
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    EXPECT_TRUE(parser.ParseFromString(text, &command)) << text;
    return command;
}

inline std::string text_of(const Ptz_command& command)
{
    return command.ShortDebugString();
}

// Every command that a handler emits, as text.
struct Emitted
{
    cmp::plg::ptz::handler::Ptz_handler::Emit_callback callback()
    {
        return [this](Ptz_command& command) { commands.push_back(text_of(command)); };
    }
    std::vector<std::string> commands;
};

inline std::vector<std::string> texts(const std::vector<std::string>& commands)
{
    std::vector<std::string> out;
    for (const auto& c : commands)
        out.push_back(text_of(ptz(c)));
    return out;
}

inline std::vector<char> chars(const std::string& hex)
{
    const auto bytes = hex_bytes(hex);
    return std::vector<char>(bytes.begin(), bytes.end());
}

inline std::vector<char> text_bytes(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

} // namespace keldo::test
