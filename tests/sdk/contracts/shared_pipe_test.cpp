#include "keldo/contracts/shared_pipe.h"
#include "keldo/lyr/pipe_container.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace keldo::contracts;

namespace
{
using Text_pipe = Pipe_implementation<std::string>;

std::shared_ptr<Shared_pipe<std::string>> make_pipe(const std::string& name, int direction)
{
    return std::make_shared<Shared_pipe<std::string>>(std::make_shared<Text_pipe>(name, direction));
}

class Foreign_pipe : public Pipe
{
  public:
    std::string name() const override { return "foreign"; }
    int direction() const override { return out_direction; }
    bool connect(const std::shared_ptr<Pipe>&, const Tag_set&) override { return false; }
    bool connect(Pipe&, const Tag_set&) override { return false; }
    std::size_t disconnect(const Tag_set&) override { return 0; }
};
} // namespace

TEST(Shared_pipe, messages_flow_from_out_to_in_and_through_forward_pipes)
{
    auto out = make_pipe("out", out_direction);
    auto forward = make_pipe("forward", forward_direction);
    auto in = make_pipe("in", in_direction);
    std::vector<std::string> received;
    in->implementation()->flow_model()->set_reader([&](const std::string& m) { received.push_back(m); });

    EXPECT_TRUE(forward->connect(std::static_pointer_cast<Pipe>(out), {}));
    EXPECT_TRUE(in->connect(*forward, {}));
    out->implementation()->flow_model()->write("a");
    forward->implementation()->flow_model()->write("b");
    EXPECT_EQ(received, (std::vector<std::string>{"a", "b"}));

    // An in pipe sends nothing, so it is no source.
    auto other_in = make_pipe("other", in_direction);
    EXPECT_FALSE(other_in->connect(*in, {}));
    EXPECT_FALSE(in->connect(std::shared_ptr<Pipe>(), {}));
}

TEST(Shared_pipe, readers_that_throw_do_not_reach_the_writer)
{
    auto out = make_pipe("out", out_direction);
    int calls = 0;
    out->implementation()->flow_model()->connect_reader([](const std::string&)
                                                        { throw std::runtime_error("x"); });
    out->implementation()->flow_model()->connect_reader([&](const std::string&) { ++calls; });
    EXPECT_NO_THROW(out->implementation()->flow_model()->write("m"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(out->implementation()->flow_model()->set_reader([](const std::string&) {}));
}

TEST(Shared_pipe, disconnect_by_tags)
{
    auto in = make_pipe("in", in_direction);
    in->implementation()->flow_model()->set_reader([](const std::string&) {});
    auto a = make_pipe("a", out_direction);
    auto ab = make_pipe("ab", out_direction);
    auto b = make_pipe("b", out_direction);
    ASSERT_TRUE(in->connect(*a, {"a"}));
    ASSERT_TRUE(in->connect(*ab, {"a", "b"}));
    ASSERT_TRUE(in->connect(*b, {"b"}));
    EXPECT_EQ(in->disconnect({"a"}), 2u);
    EXPECT_EQ(in->disconnect({}), 1u);
    EXPECT_EQ(in->disconnect({}), 0u);
}

TEST(Shared_pipe, pipes_of_another_kind)
{
    auto in = make_pipe("in", in_direction);
    Foreign_pipe foreign;
    EXPECT_FALSE(in->connect(foreign, {}));
    Shared_pipe<int> numbers(std::make_shared<Pipe_implementation<int>>("numbers", out_direction));
    EXPECT_THROW(in->connect(numbers, {}), keldo::Bad_down_cast);

    Shared_pipe<std::string> empty(nullptr);
    EXPECT_EQ(empty.name(), "");
    EXPECT_EQ(empty.direction(), 0);
    EXPECT_FALSE(empty.connect(*in, {}));
    EXPECT_EQ(Text_pipe("odd", 1).direction(), 0);
}

TEST(Pipe_container, keeps_pipes_of_equal_names_and_shares_them)
{
    std::shared_ptr<Pipe> kept;
    std::weak_ptr<Text_pipe> implementation;
    {
        keldo::lyr::Pipe_container container("System_v2_layer");
        auto first = std::make_shared<Text_pipe>("control_pipe", out_direction);
        implementation = first;
        kept = container.add_shared_pipe(first);
        container.add_shared_pipe(std::make_shared<Text_pipe>("control_pipe", in_direction));
        const auto found = container.find("control_pipe");
        EXPECT_EQ(std::distance(found.first, found.second), 2);
    }
    EXPECT_EQ(kept->name(), "control_pipe");
    EXPECT_FALSE(implementation.expired());
}
