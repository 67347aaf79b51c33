/*
 * Checks two property containers, first for the behavior they share and then for what is
 * particular to each. The typed suite runs its cases on both: duplicate and null additions,
 * replacement, removal and unknown ids. Simple_property_container is then used through
 * Property_owner with unique pointers. Property_container_subject is checked for its change
 * events, for observers that throw and for use from several threads, with Recorder reading the
 * subject back from inside the event.
 */
#include "keldo/cmp/property_container_subject.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace keldo::cmp
{
namespace
{

using Ids = std::vector<std::string>;

// Returns a unique pointer so that one helper serves both kinds of call: it can go to a
// Property_owner as it is or be turned into a shared pointer.
std::unique_ptr<Property> text_property(const char* value)
{
    return std::make_unique<Property>("Text", "", std::string(value), Property_value_range(),
                                      Property_dependencies{}, Property_attributes{}, Property_attributes{},
                                      Property::single);
}

std::string value_of(const Property_access& access, const std::string& id)
{
    return std::get<std::string>(access.get_property(id)->get_value());
}

// The same cases run on both containers.
template <typename Container> class Container_test : public ::testing::Test
{
  protected:
    // GoogleTest builds a new fixture for each test, so every case starts with its own container.
    Container container;
};
using Containers = ::testing::Types<Simple_property_container, Property_container_subject>;
TYPED_TEST_SUITE(Container_test, Containers);

TYPED_TEST(Container_test, a_second_add_of_an_id_keeps_the_first)
{
    // this-> is needed because the member belongs to a base class that depends on the template
    // parameter.
    auto& c = this->container;
    c.add_property("a", std::shared_ptr<Property>(text_property("first")));
    EXPECT_THROW(c.add_property("a", std::shared_ptr<Property>(text_property("second"))),
                 cntr::Map_insertion_failure);
    EXPECT_EQ(c.get_property_ids(), Ids{"a"});
    EXPECT_EQ(value_of(c, "a"), "first");
}

TYPED_TEST(Container_test, a_null_property_is_not_added)
{
    auto& c = this->container;
    EXPECT_THROW(c.add_property("a", std::shared_ptr<Property>()), Invalid_pointer);
    EXPECT_TRUE(c.get_property_ids().empty());
    EXPECT_EQ(c.find_property("a"), nullptr);
}

TYPED_TEST(Container_test, set_adds_replaces_in_place_and_removes)
{
    auto& c = this->container;
    for (const char* id : {"a", "b", "c"})
        c.add_property(id, std::shared_ptr<Property>(text_property(id)));
    const std::shared_ptr<const Property> old_b = c.get_property("b");

    c.set_property("d", std::shared_ptr<Property>(text_property("d")));
    c.set_property("b", std::shared_ptr<Property>(text_property("new b")));
    // Replacing an id does not move it: b is still second.
    EXPECT_EQ(c.get_property_ids(), (Ids{"a", "b", "c", "d"}));
    EXPECT_EQ(value_of(c, "b"), "new b");
    EXPECT_EQ(std::get<std::string>(old_b->get_value()), "b"); // a reader keeps the replaced property alive

    // A null pointer means removal here, while add_property refuses it. Removing an id that does
    // not exist is no error and changes nothing.
    c.set_property("a", std::shared_ptr<Property>());
    c.set_property("unknown", std::shared_ptr<Property>());
    EXPECT_EQ(c.get_property_ids(), (Ids{"b", "c", "d"}));
    EXPECT_EQ(c.find_property("a"), nullptr);
}

TYPED_TEST(Container_test, an_unknown_id)
{
    auto& c = this->container;
    // The const reference selects the const overloads, so both versions of get_property and
    // find_property are checked.
    const auto& const_c = c;
    EXPECT_THROW(c.get_property("x"), std::out_of_range);
    EXPECT_THROW(const_c.get_property("x"), std::out_of_range);
    EXPECT_EQ(c.find_property("x"), nullptr);
    EXPECT_EQ(const_c.find_property("x"), nullptr);
}

TEST(Simple_property_container, takes_unique_pointers_as_a_property_owner)
{
    Simple_property_container c;
    // Through the base reference the calls go to the overloads that take unique pointers.
    Property_owner& owner = c;
    owner.add_property("a", text_property("a"));
    EXPECT_THROW(owner.add_property("b", std::unique_ptr<Property>()), Invalid_pointer);
    owner.set_property("a", text_property("again"));
    EXPECT_EQ(value_of(c, "a"), "again");
    owner.set_property("a", std::unique_ptr<Property>());
    EXPECT_TRUE(c.get_property_ids().empty());
}

// The callback holds this, so a Recorder has to stay where it was built. The connection is the
// last member and thus the first destroyed, which cuts the callback off before the vectors it
// writes to are gone.
struct Recorder
{
    explicit Recorder(Property_container_subject& s) : subject(s)
    {
        connection = s.connect(
            [this](const Property_owner_change_event& e)
            {
                events.push_back(e);
                ids_seen = subject.get_property_ids(); // the lock is released before the event
            });
    }
    Property_container_subject& subject;
    std::vector<Property_owner_change_event> events;
    Ids ids_seen;
    boost::signals2::scoped_connection connection;
};

TEST(Property_container_subject, announces_additions_and_sets_after_releasing_the_lock)
{
    Property_container_subject s;
    Recorder recorder(s);
    s.add_property("a", std::shared_ptr<Property>(text_property("a")));
    s.set_property("a", nullptr);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].kind, Property_owner_change_event::added);
    EXPECT_EQ(recorder.events[0].id, "a");
    // A removal is announced as set, with no kind of its own. An observer has to look the id up to
    // learn whether the property is still there.
    EXPECT_EQ(recorder.events[1].kind, Property_owner_change_event::set);
    EXPECT_TRUE(recorder.ids_seen.empty());
}

TEST(Property_container_subject, a_refused_addition_is_announced_and_the_exception_reaches_the_caller)
{
    Property_container_subject s;
    Recorder recorder(s);
    s.add_property("a", std::shared_ptr<Property>(text_property("a")));
    EXPECT_THROW(s.add_property("a", std::shared_ptr<Property>(text_property("b"))),
                 cntr::Map_insertion_failure);
    // The refused addition sends an event as well, although the container still holds one "a". An
    // event therefore does not prove that something changed.
    EXPECT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.ids_seen, Ids{"a"});
}

TEST(Property_container_subject, a_throwing_observer_neither_stops_the_next_nor_reaches_the_writer)
{
    Property_container_subject s;
    int calls = 0;
    // The group numbers 0, 1 and 2 fix the order of the calls, so the throwing observer runs
    // between the two that count. A total of 2 shows that the third was still reached.
    boost::signals2::scoped_connection first =
        s.connect(0, [&](const Property_owner_change_event&) { ++calls; });
    boost::signals2::scoped_connection second =
        s.connect(1, [&](const Property_owner_change_event&) { throw std::runtime_error("observer"); });
    boost::signals2::scoped_connection third =
        s.connect(2, [&](const Property_owner_change_event&) { ++calls; });
    EXPECT_NO_THROW(s.add_property("a", std::shared_ptr<Property>(text_property("a"))));
    EXPECT_EQ(calls, 2);
}

TEST(Property_container_subject, concurrent_writers_and_readers)
{
    Property_container_subject s;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&s, t]
            {
                for (int i = 0; i < 100; ++i)
                {
                    // The thread number makes the ids distinct, from "0.0" to "3.99", so no
                    // addition is refused; an exception leaving a thread would end the whole
                    // program. Four threads with 100 ids each give the 400 expected below, and a
                    // lost addition would lower that number.
                    const std::string id = std::to_string(t) + "." + std::to_string(i);
                    s.add_property(id, std::shared_ptr<Property>(text_property("v")));
                    EXPECT_NE(s.find_property(id), nullptr);
                    s.get_property_ids();
                }
            });
    // Joined before the count, so that all additions are done, and before the subject goes out of
    // scope, as the threads hold a reference to it.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(s.get_property_ids().size(), 400u);
}

} // namespace
} // namespace keldo::cmp
