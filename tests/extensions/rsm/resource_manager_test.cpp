// The resource manager on its own: the checks and messages of a query, the
// canonical IDs of typed resources, the port rules across host groups, the
// prefixed numbers, automatic choice, releases and concurrent creators.
#include "resource_manager.h"

#include "keldo/util/interval.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

using keldo::rsm::Resource_flag;
using keldo::rsm::Resource_manager;
using keldo::rsm::Resource_query;

// Short names for the flags, held as plain 32-bit integers so that the step tables can join them
// with "|". A query combines at least one use flag with at most one type flag; release and
// automatic change what is done with them.
constexpr std::int32_t create = Resource_flag::create;
constexpr std::int32_t read = Resource_flag::read;
constexpr std::int32_t write = Resource_flag::write;
constexpr std::int32_t release = Resource_flag::release;
constexpr std::int32_t automatic = Resource_flag::auto_configure;
constexpr std::int32_t url = Resource_flag::type_url;
constexpr std::int32_t number = Resource_flag::type_prefixed_number;

// One query with its expected outcome. The last member has a default, so a step that does not care
// about the resulting ID can leave it out.
struct Step
{
    std::string originator;
    std::string resource;
    std::int32_t flags;
    // Empty: the query succeeds; else its one message.
    std::string message;
    // What the query's resource ID reads afterwards, when not empty.
    std::string resource_after = {};
};

// The manager answers inside the query it is given: success, messages, the final resource ID and
// the remaining flags. Returning the whole object lets a test look at any of these.
Resource_query run(Resource_manager& manager, const std::string& originator, const std::string& resource,
                   std::int32_t flags)
{
    Resource_query query{originator, resource, flags, false, {}};
    manager.query(query);
    return query;
}

// Runs the steps in order on one manager and checks each outcome.
void run_steps(Resource_manager& manager, const std::vector<Step>& steps)
{
    for (const auto& step : steps)
    {
        // Many tests share the checks below, so the trace is what tells which step of which table
        // failed.
        SCOPED_TRACE(step.originator + " " + step.resource + " " + std::to_string(step.flags));
        // The steps act on one manager and build on each other: a claim made by one is what a
        // later one runs into.
        const Resource_query query = run(manager, step.originator, step.resource, step.flags);
        if (step.message.empty())
        {
            EXPECT_TRUE(query.succeeded);
            // The text after "<<" is evaluated only when the check fails, that is when there is a
            // first message to show.
            EXPECT_TRUE(query.messages.empty()) << query.messages.front();
        }
        else
        {
            EXPECT_FALSE(query.succeeded);
            // A refusal carries exactly one message, even if the query breaks several rules.
            EXPECT_EQ(query.messages, std::vector<std::string>{step.message});
        }
        // This is checked for refused steps too, since an automatic query can fail after its ID
        // has been filled in.
        if (!step.resource_after.empty())
        {
            EXPECT_EQ(query.resource_id, step.resource_after);
        }
    }
}

// Copies the IDs into a vector in the order the manager lists them, so a comparison covers the
// order as well as the contents.
std::vector<std::string> listed(const Resource_manager& manager)
{
    const auto ids = manager.list_resources();
    return {ids.begin(), ids.end()};
}

TEST(Resource_manager, refused_queries_give_their_message_and_change_nothing)
{
    // The rows also fix which check comes first. The third one breaks two rules, release with
    // automatic and two type flags, and gets the message about the former. The second shows that a
    // type flag alone is no use flag. 4294967295 is refused for a prefix with no range set, though
    // 4294967294 can be claimed in a later test.
    const std::vector<Step> cases{
        {"A", "res1", 0, "Query does not have any use flags set."},
        {"A", "//localhost:1", url, "Query does not have any use flags set."},
        {"A", "res1", release | automatic | create | url | number,
         "Query has both the 'Release' and 'Auto configure' flags set."},
        {"A", "res1", create | url | number, "Query has multiple type flags set."},
        {"", "res1", create | automatic, "Query does not contain a valid originator ID."},
        {"A", "", create, "Query does not contain a valid resource ID."},
        {"A", "res1", create | automatic, "Query has the 'Auto configure' flag set."},
        {"A", "gone", create | release, "Resource 'gone' does not exist."},
        {"A", "tcp://*", create | url, "The resource ID does not contain a valid port."},
        {"A", "tcp://*:abc", create | url, "The resource ID does not contain a valid port."},
        {"A", "localhost:80", create | url, "The resource ID does not contain a host."},
        {"A", "//host:4294967296", create | url, "The resource ID does not contain a valid port."},
        {"A", "stream_index:3", create | number, "The resource ID does not contain a prefix."},
        {"A", "//stream_index:x", create | number, "The resource ID does not contain a valid number."},
        {"A", "//stream_index:4294967296", create | number,
         "The resource ID does not contain a valid number."},
        {"A", "//other:4294967295", create | number, "The prefixed number is already claimed."},
        {"A", "//stream_index:", create | number | automatic, ""},
    };
    Resource_manager manager;
    // The last case succeeds: a prefix suffices to choose a number.
    run_steps(manager, {cases.begin(), cases.end() - 1});
    // None of the refused queries may leave a trace, not even those that failed late, at the port
    // or the number.
    EXPECT_TRUE(manager.list_resources().empty());
}

TEST(Resource_manager, only_a_second_create_conflicts_and_releases_repeat_the_flags)
{
    Resource_manager manager;
    // Read and write uses stand beside a creator without conflict. The second create is refused to
    // its own holder as well: A may not create "res1" twice.
    run_steps(manager, {
                           {"A", "res1", create, ""},
                           {"B", "res1", create, "The resource 'res1' already has the 'Create' flag."},
                           {"B", "res1", read, ""},
                           {"A", "res1", create, "The resource 'res1' already has the 'Create' flag."},
                           {"C", "res1", write, ""},
                       });
    const auto uses = manager.get_resource("res1");
    // Five queries, two of them refused, leave three uses. They are kept in the order they were
    // made, A, B, C, which the indexed checks rely on.
    ASSERT_EQ(uses.size(), 3u);
    EXPECT_EQ(uses[0].originator_id, "A");
    EXPECT_EQ(uses[1].originator_id, "B");
    EXPECT_EQ(uses[2].flags, write);

    // Other flags than those registered release nothing, without a message.
    const Resource_query wrong = run(manager, "A", "res1", create | read | release);
    EXPECT_FALSE(wrong.succeeded);
    EXPECT_TRUE(wrong.messages.empty());
    EXPECT_TRUE(run(manager, "A", "res1", create | release).succeeded);
    // Once A's create is gone, B may create although it already reads the resource. B then has two
    // separate uses, and each takes its own release with its own flags.
    EXPECT_TRUE(run(manager, "B", "res1", create).succeeded);
    EXPECT_TRUE(run(manager, "B", "res1", read | release).succeeded);
    EXPECT_TRUE(run(manager, "B", "res1", create | release).succeeded);
    EXPECT_TRUE(run(manager, "C", "res1", write | release).succeeded);
    // The resource disappears with its last use. Asking for one that does not exist gives an empty
    // list and no error.
    EXPECT_TRUE(manager.list_resources().empty());
    EXPECT_TRUE(manager.get_resource("res1").empty());
}

TEST(Resource_manager, lists_resources_in_bytewise_order)
{
    Resource_manager manager;
    for (const char* id : {"c", "a", "b", "B"})
        run(manager, "A", id, read);
    // Capitals come before small letters in byte order, so "B" stands ahead of "a".
    EXPECT_EQ(listed(manager), (std::vector<std::string>{"B", "a", "b", "c"}));
}

TEST(Url_resources, typed_ids_become_canonical)
{
    Resource_manager manager;
    // An ID without a scheme gets that of its type, while a given one such as "tcp" is kept. Path
    // and query string are dropped and leading zeros go: "0080" becomes 80 and "007" becomes 7.
    run_steps(manager, {
                           {"A", "//localhost:7000", create | url, "", "url://localhost:7000"},
                           {"B", "url://localhost:7000/x", read | url, "", "url://localhost:7000"},
                           {"B", "tcp://host:0080?x=1", read | url, "", "tcp://host:80"},
                           {"A", "//stream_index:007", read | number, "", "prefixed_number://stream_index:7"},
                       });
    EXPECT_EQ(manager.get_resource("url://localhost:7000").size(), 2u);
}

TEST(Url_resources, a_port_counts_once_per_interface_and_once_for_all)
{
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"all then one",
         {{"A", "tcp://*:21", create | url, ""},
          {"B", "tcp://localhost:21", create | url, "The port has been claimed on 'all' interfaces."},
          {"B", "tcp://localhost:21", read | url, ""}}},
        {"one then all",
         {{"A", "tcp://localhost:21", create | url, ""},
          {"B", "udp://*:21", create | url, "This port was already claimed on an interface."},
          {"B", "tcp://127.0.0.1:21", create | url, "This port was already claimed on this interface."},
          {"B", "tcp://other-host:21", create | url, ""}}},
        {"both all-interface names",
         {{"A", "tcp://*:21", create | url, ""},
          {"B", "tcp://0.0.0.0:21", create | url, "This port was already claimed on this interface."}}},
        {"release frees all interfaces",
         {{"A", "tcp://*:21", create | url, ""},
          {"A", "tcp://*:21", create | url | release, ""},
          {"B", "tcp://localhost:21", create | url, ""}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new manager for each case, because all of them use port 21.
        Resource_manager manager;
        run_steps(manager, c.steps);
    }
}

TEST(Url_resources, auto_configure_takes_the_lowest_free_port_of_the_range)
{
    Resource_manager manager;
    // With an empty ID the host defaults to localhost. The first search finds 7000 and the second
    // passes over it to 7001.
    run_steps(manager, {
                           {"A", "", create | automatic | url, "", "url://localhost:7000"},
                           {"B", "", create | automatic | url, "", "url://localhost:7001"},
                       });
    Resource_query query = run(manager, "C", "", create | automatic | url);
    // The automatic flag is removed once a port is chosen. What remains are the flags under which
    // the use is registered, the ones a release has to repeat.
    EXPECT_EQ(query.flags, create | url);

    // The range is a single port and is set through "localhost", yet it also governs 127.0.0.1.
    // A's claim there uses it up, so B finds nothing left on localhost, and the search does not go
    // outside the range.
    ASSERT_TRUE(manager.url_type().set_auto_configure_port_range("localhost", 9000, 9000));
    run_steps(manager, {
                           {"A", "//127.0.0.1", create | automatic | url, "", "url://127.0.0.1:9000"},
                           {"B", "//localhost", create | automatic | url,
                            "No more available ports in auto configure range."},
                       });
    // A host without a range of its own searches the default one.
    run_steps(manager, {{"A", "//new-host", create | automatic | url, "", "url://new-host:7000"}});
}

TEST(Url_resources, an_all_interfaces_search_may_choose_a_port_taken_on_one_interface)
{
    Resource_manager manager;
    ASSERT_TRUE(manager.url_type().set_auto_configure_port_range("*", 7000, 7001));
    run_steps(manager, {
                           {"A", "//localhost:7000", create | url, ""},
                           // Free in the all-interfaces group, so chosen; the claim then
                           // finds it on an interface and the search ends there.
                           {"B", "//*", create | automatic | url,
                            "This port was already claimed on an interface.", "url://*:7000"},
                       });
}

TEST(Url_resources, port_ranges_are_checked_and_belong_to_the_whole_group)
{
    Resource_manager manager;
    auto& type = manager.url_type();
    // Two kinds of failure: a port above 65535 or an unknown host returns false, while reversed
    // limits throw when the interval is formed.
    EXPECT_FALSE(type.set_auto_configure_port_range("*", 10000, 70000));
    EXPECT_FALSE(type.set_auto_configure_port_range("unknown-host", 1, 2));
    EXPECT_THROW(type.set_auto_configure_port_range("*", 20, 10), keldo::Interval_exception);
    // The same call is repeated to look at the exception's category and text, which EXPECT_THROW
    // does not give access to. That an exception comes at all is checked just above.
    try
    {
        type.set_auto_configure_port_range("*", 20, 10);
    }
    catch (const keldo::Interval_exception& e)
    {
        EXPECT_EQ(e.category(), "keldo");
        EXPECT_EQ(e.message().str(), "Infimum is greater than supremum.");
    }
    ASSERT_TRUE(type.set_auto_configure_port_range("*", 9000, 9010));
    run_steps(manager, {{"A", "//0.0.0.0", create | automatic | url, "", "url://0.0.0.0:9000"}});

    // Names touching two groups are refused; a known address merges.
    EXPECT_FALSE(type.add_host_group({"*", "localhost"}));
    EXPECT_TRUE(type.add_host_group({"lo", "127.0.0.1"}));
    EXPECT_TRUE(type.add_host_group({"eth9", "10.9.9.9"}));
    ASSERT_TRUE(type.set_auto_configure_port_range("10.9.9.9", 10, 20));
    run_steps(manager,
              {
                  {"A", "//eth9", create | automatic | url, "", "url://eth9:10"},
                  {"B", "//10.9.9.9:10", create | url, "This port was already claimed on this interface."},
                  {"B", "//lo:5", create | url, ""},
                  {"C", "//localhost:5", create | url, "This port was already claimed on this interface."},
              });
    const auto groups = type.groups();
    ASSERT_GE(groups.size(), 3u);
    // The merge has extended the group in place: its three names stand together at index 1, where
    // a separate group for "lo" would have left two.
    EXPECT_EQ(groups[1].names, (std::set<std::string>{"127.0.0.1", "lo", "localhost"}));
}

TEST(Prefixed_numbers, claims_ranges_and_lowest_free_numbers)
{
    Resource_manager manager;
    // The range belongs to the one prefix. 0 is refused for "stream_index" from here on, with the
    // message for a claimed number, but remains available to "other".
    manager.prefixed_number_type().set_number_range("stream_index", 1, 4294967294u);
    run_steps(
        manager,
        {
            {"A", "//stream_index:0", create | number, "The prefixed number is already claimed."},
            {"A", "//other:0", create | number, "", "prefixed_number://other:0"},
            {"A", "//other:4294967294", create | number, ""},
            {"B", "//other:0", create | number, "The prefixed number is already claimed."},
            {"A", "//stream_index", create | automatic | number, "", "prefixed_number://stream_index:1"},
            {"A", "//stream_index", create | automatic | number, "", "prefixed_number://stream_index:2"},
            // A read makes 3 busy for the search but not for a creator.
            {"R", "//stream_index:3", read | number, ""},
            {"A", "//stream_index", write | automatic | number, "", "prefixed_number://stream_index:4"},
            {"B", "//stream_index:3", create | number, ""},
            // A release with the created flags frees 1 for the next search.
            {"A", "prefixed_number://stream_index:1", create | number | release, ""},
            {"C", "//stream_index", create | automatic | number, "", "prefixed_number://stream_index:1"},
        });
    // With one number in the range the second search fails. Two writers could share 5 if they
    // named it, but a search passes over any number that is in use.
    manager.prefixed_number_type().set_number_range("small", 5, 5);
    run_steps(manager, {
                           {"A", "//small", write | automatic | number, "", "prefixed_number://small:5"},
                           {"B", "//small", write | automatic | number,
                            "No more free numbers in auto configure range."},
                       });
    EXPECT_THROW(manager.prefixed_number_type().set_number_range("x", 2, 1), keldo::Interval_exception);
}

// Many originators on eight threads create, and sometimes release, the same
// URL and prefixed-number resources: each resource ends with one creator,
// and the table agrees with what the threads saw.
TEST(Resource_manager, concurrent_creators_leave_one_creator_per_resource)
{
    Resource_manager manager;
    // The two URLs have different ports on purpose: on the same port the claim for all interfaces
    // and the one for localhost would shut each other out.
    const std::vector<std::string> resources{"//localhost:7100", "//*:7101", "//stream_index:1",
                                             "//stream_index:2", "plain"};
    // One counter for each entry of resources, so the size must follow that list. They are atomic
    // because the threads raise them at the same time.
    std::atomic<int> created[5] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 200; ++round)
                    for (std::size_t r = 0; r < resources.size(); ++r)
                    {
                        // Names such as "o3-17" are unique to thread and round, so no originator
                        // asks twice for the same use.
                        const std::string originator = "o" + std::to_string(t) + "-" + std::to_string(round);
                        // The type follows from the position in resources: the first two are URLs,
                        // the next two prefixed numbers, and "plain" has none.
                        const std::int32_t type = r < 2 ? url : r < 4 ? number : 0;
                        // No creator lets go in this loop, so of 1600 attempts per resource one
                        // can succeed, whichever thread comes first.
                        if (run(manager, originator, resources[r], create | write | type).succeeded)
                            ++created[r];
                        run(manager, originator, resources[r], read | type);
                    }
            });
    for (auto& thread : threads)
        thread.join();
    const std::vector<std::string> canonical{"url://localhost:7100", "url://*:7101",
                                             "prefixed_number://stream_index:1",
                                             "prefixed_number://stream_index:2", "plain"};
    for (std::size_t r = 0; r < resources.size(); ++r)
    {
        SCOPED_TRACE(canonical[r]);
        EXPECT_EQ(created[r].load(), 1);
        const auto uses = manager.get_resource(canonical[r]);
        // One successful create plus a read from every round of every thread makes 1 + 8 * 200 =
        // 1601 uses. A lost update would lower the count, and a refused create that left something
        // behind would raise it.
        EXPECT_EQ(uses.size(), 1u + 8u * 200u);
        int creators = 0;
        for (const auto& use : uses)
            creators += (use.flags & create) ? 1 : 0;
        // The count taken from the table has to agree with the one the threads kept in created.
        EXPECT_EQ(creators, 1);
    }
    // Byte order again: "pl" before "pr", and "*" before "l" among the URLs.
    EXPECT_EQ(listed(manager), (std::vector<std::string>{"plain", "prefixed_number://stream_index:1",
                                                         "prefixed_number://stream_index:2", "url://*:7101",
                                                         "url://localhost:7100"}));
}

} // namespace
