// Joining two pipe containers by the names of their pipes.
#include "keldo/lyr/pipe_container.h"

#include <gtest/gtest.h>

using keldo::lyr::Pipe_container;
using Text_pipe = keldo::contracts::Pipe_implementation<std::string>;
using Number_pipe = keldo::contracts::Pipe_implementation<int>;
using keldo::contracts::in_direction;
using keldo::contracts::out_direction;

namespace
{
struct Module
{
    explicit Module(const std::string& name, int tag = Pipe_container::both_directions) : pipes(name)
    {
        control = std::make_shared<Text_pipe>("control_pipe", in_direction);
        control->flow_model()->set_reader([this](const std::string& m) { received.push_back(m); });
        request = std::make_shared<Text_pipe>("control_request_pipe", out_direction);
        pipes.add_shared_pipe(control, tag);
        pipes.add_shared_pipe(request, tag);
    }
    Pipe_container pipes;
    std::shared_ptr<Text_pipe> control, request;
    std::vector<std::string> received;
};

struct Layer
{
    explicit Layer(const std::string& name, int tag = Pipe_container::both_directions) : pipes(name)
    {
        control = std::make_shared<Text_pipe>("control_pipe", out_direction);
        request = std::make_shared<Text_pipe>("control_request_pipe", in_direction);
        request->flow_model()->set_reader([this](const std::string& m) { received.push_back(m); });
        pipes.add_shared_pipe(control, tag);
        pipes.add_shared_pipe(request, tag);
        pipes.add_shared_pipe(std::make_shared<Text_pipe>("only_here", out_direction), tag);
    }
    Pipe_container pipes;
    std::shared_ptr<Text_pipe> control, request;
    std::vector<std::string> received;
};
} // namespace

TEST(Pipe_container, joins_pipes_of_equal_names_both_ways_and_takes_them_apart_by_label)
{
    Layer layer("layer");
    Module module("module");
    const Pipe_container::Names both{"control_pipe", "control_request_pipe"};
    EXPECT_EQ(layer.pipes.connect_common_pipes({"module"}, module.pipes), both);
    layer.control->flow_model()->write("answer");
    module.request->flow_model()->write("request");
    EXPECT_EQ(module.received, std::vector<std::string>{"answer"});
    EXPECT_EQ(layer.received, std::vector<std::string>{"request"});

    // Another label removes nothing; the one used removes exactly these.
    EXPECT_TRUE(layer.pipes.disconnect_common_pipes({"other"}, module.pipes).empty());
    EXPECT_EQ(layer.pipes.disconnect_common_pipes({"module"}, module.pipes), both);
    layer.control->flow_model()->write("late");
    EXPECT_EQ(module.received.size(), 1u);
}

TEST(Pipe_container, joins_every_pipe_of_the_name_and_only_in_the_direction_the_tags_ask)
{
    Layer layer("layer");
    Module first("first");
    // Two entries of one name in the other container are both joined.
    auto second = std::make_shared<Text_pipe>("control_pipe", in_direction);
    std::vector<std::string> second_received;
    second->flow_model()->set_reader([&](const std::string& m) { second_received.push_back(m); });
    first.pipes.add_shared_pipe(second, Pipe_container::both_directions);
    layer.pipes.connect_common_pipes({}, first.pipes);
    layer.control->flow_model()->write("answer");
    EXPECT_EQ(first.received.size(), 1u);
    EXPECT_EQ(second_received.size(), 1u);

    // Tags 0 and 1: the requested tag equal to this entry's tries only the
    // other's pipe taking this one as source, a different one only the reverse.
    Layer zero("zero", 0);
    Module taker("taker", 0);
    EXPECT_EQ(zero.pipes.connect_common_pipes({}, taker.pipes, 0), Pipe_container::Names{"control_pipe"});
    Layer one("one", 0);
    Module giver("giver", 0);
    EXPECT_EQ(one.pipes.connect_common_pipes({}, giver.pipes, 1),
              Pipe_container::Names{"control_request_pipe"});

    // Pipes of another message kind never join.
    Pipe_container numbers("numbers");
    numbers.add_shared_pipe(std::make_shared<Number_pipe>("control_pipe", in_direction),
                            Pipe_container::both_directions);
    EXPECT_TRUE(layer.pipes.connect_common_pipes({}, numbers).empty());
}
