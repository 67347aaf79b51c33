/*
 * Checks the property tree documents, the functions that create, derive, query and combine them,
 * and the store that finds them by id. Trees are written as JSON text, turned into trees by
 * tree_of and mostly compared again as text through json_of, so the order of keys and repeated
 * keys matter. A document is a shared pointer to a tree that is reached through read() and
 * write(). The store does not keep its documents alive, so the store tests hold on to each one
 * they expect to find later.
 */
#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/tree_operations.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/wait.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace prs = keldo::lyr::prs;
using prs::Document_key;
using prs::Tree;

// Keeps repeated keys as separate children in the order of the text, turns list elements into
// children with an empty key and stores numbers as plain text. Malformed text throws
// json_parser_error.
Tree tree_of(const std::string& json)
{
    std::istringstream in(json);
    Tree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// Writes compact text with a line break at the end. Children that all have empty keys come out as
// a list, and a node with both a value and children makes the writer throw.
std::string json_of(const Tree& tree)
{
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, false);
    return out.str();
}

prs::Document document_of(const std::string& json)
{
    return std::make_shared<keldo::Reader_writer_safe<Tree>>(std::in_place, tree_of(json));
}

TEST(Document, new_documents_carry_a_random_version_4_id)
{
    // The third group starts with the version digit 4 and the fourth with 8, 9, a or b, which
    // marks the variant. Only lower-case digits match.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const auto first = prs::new_document();
    const auto second = prs::new_document();
    const std::string id = prs::get(*first->read(), Document_key::ids_id);
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    EXPECT_NE(id, prs::get(*second->read(), Document_key::ids_id));
    // A new document holds "ids" and nothing else at its top level.
    EXPECT_EQ(first->read()->size(), 1u);

    // A tree with an id keeps it first; the fresh one follows.
    const auto kept = prs::document_from_tree(tree_of(R"({"ids":{"id":"mine"}})"));
    EXPECT_EQ(prs::get(*kept->read(), Document_key::ids_id), "mine");
    // Both ids stay in the tree; a lookup returns the first, so "mine" wins over the fresh one.
    EXPECT_EQ(kept->read()->get_child("ids").count("id"), 2u);
}

TEST(Document, the_definitions_table_and_its_operations)
{
    EXPECT_EQ(prs::key(Document_key::endpoint_url), "endpoint.url");
    EXPECT_EQ(prs::key(24), "media.streamindex");
    EXPECT_EQ(prs::document_definitions().description(15).str(), "The weight.");
    // Caught by hand because the message text is checked as well as the type. FAIL() covers the
    // case that nothing is thrown.
    try
    {
        (void)prs::key(25);
        FAIL() << "index 25 has a key";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }

    Tree tree;
    // add appends another child even if the key is there, and get returns the first, so "10" stays
    // the visible weight. put below replaces the value, so "name" is there once.
    prs::add(tree, Document_key::weight, "10");
    prs::add(tree, Document_key::weight, "15");
    EXPECT_EQ(tree.count("weight"), 2u);
    EXPECT_EQ(prs::get(tree, Document_key::weight), "10");
    prs::put(tree, Document_key::endpoint_name, "a");
    prs::put(tree, Document_key::endpoint_name, "b");
    EXPECT_EQ(tree.get_child("endpoint").count("name"), 1u);
    EXPECT_EQ(prs::get_optional(tree, Document_key::endpoint_name), "b");
    // A missing path has three outcomes: nullopt from get_optional, the default from the get that
    // takes one, and an exception from the get without one.
    EXPECT_EQ(prs::get_optional(tree, Document_key::ids_parent), std::nullopt);
    EXPECT_EQ(prs::get(tree, "ids.parent", "none"), "none");
    EXPECT_THROW((void)prs::get(tree, Document_key::ids_parent), boost::property_tree::ptree_bad_path);

    // Each call adds an unnamed child below "in", which is why the two come out as a JSON list.
    prs::append_element(tree, "in", tree_of(R"({"codec":"28"})"));
    prs::append_element(tree, "in", tree_of(R"({"codec":"29"})"));
    EXPECT_NE(json_of(tree).find(R"("in":[{"codec":"28"},{"codec":"29"}])"), std::string::npos)
        << json_of(tree);

    // Removes every child with the key: both weights added above are gone after one call.
    prs::erase(tree, Document_key::weight);
    EXPECT_EQ(tree.count("weight"), 0u);
    EXPECT_THROW(prs::erase(tree, Document_key::ids_parent), boost::property_tree::ptree_bad_path);
}

TEST(Document, derive_keeps_the_parents_values_first_and_links_the_child)
{
    const auto parent = document_of(R"({"ids":{"id":"P"},"weight":"10","endpoint":{"name":"cam"}})");
    const auto overlay = document_of(R"({"ids":{"id":"C"},"weight":"15","query":{"codec":"28"}})");
    // The child takes the id of the overlay, C, and the parent's id P becomes its ids.parent. For
    // "weight" the parent's 10 comes first and the overlay's 15 second, so a lookup gives 10
    // although both are present.
    const auto child = prs::derive(parent, overlay);
    const Tree tree = *child->read();
    EXPECT_EQ(prs::get(tree, Document_key::ids_id), "C");
    EXPECT_EQ(prs::get(tree, Document_key::ids_parent), "P");
    EXPECT_EQ(prs::get(tree, Document_key::weight), "10");
    EXPECT_EQ(tree.count("weight"), 2u);
    EXPECT_EQ(tree.get<std::string>("query.codec"), "28");
    EXPECT_EQ(tree.get<std::string>("endpoint.name"), "cam");
    // The parent got its id back and nothing else.
    EXPECT_EQ(json_of(*parent->read()),
              json_of(tree_of(R"({"ids":{"id":"P"},"weight":"10","endpoint":{"name":"cam"}})")));

    // An id in the text is not taken over: the child gets a different one, while its link to the
    // parent is set as with derive.
    const auto from_text = prs::child_from_json(parent, R"({"ids":{"id":"text"},"category":{"entry":"x"}})");
    EXPECT_NE(prs::get(*from_text->read(), Document_key::ids_id), "text");
    EXPECT_EQ(prs::get(*from_text->read(), Document_key::ids_parent), "P");
    EXPECT_THROW((void)prs::child_from_json(parent, "{"), boost::property_tree::json_parser_error);
    // 100000 objects opened inside each other and never closed. The parser has to answer with its
    // usual exception, since following such depth by recursion could exhaust the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "{\"a\":";
    EXPECT_THROW((void)prs::child_from_json(parent, deep), boost::property_tree::json_parser_error);
}

// Other threads read a source's document while children are derived from it
// (the message sampler derives one per new description): it never lacks its id.
TEST(Document, a_parent_keeps_its_id_while_children_are_derived)
{
    const auto parent = document_of(R"({"ids":{"id":"P"},"endpoint":{"name":"cam"}})");
    std::atomic<bool> deriving{true};
    std::atomic<int> missing{0};
    std::thread reader(
        [&]
        {
            // Takes a new read access in each round, so a moment in which the parent stood without
            // its id would be counted.
            while (deriving)
                if (!prs::get_optional(*parent->read(), Document_key::ids_id))
                    ++missing;
        });
    for (int i = 0; i < 2000; ++i)
        (void)prs::derive(parent, prs::new_document());
    // Cleared before the join, or the reader would never leave its loop. The count is checked
    // after the join, when it can no longer change.
    deriving = false;
    reader.join();
    EXPECT_EQ(missing, 0);
}

TEST(Document, json_output_and_its_refusal)
{
    const auto document = document_of(R"({"a":"1"})");
    EXPECT_EQ(prs::to_json(document, false), "{\"a\":\"1\"}\n");
    document->write()->put("a.b", "2"); // a value and a child at once
    // JSON has no form for a node that is a value and an object at once, so the writer refuses the
    // tree instead of dropping one of the two.
    EXPECT_THROW((void)prs::to_json(document, true), boost::property_tree::json_parser_error);
}

// Each tree operation against the Parts' cases: values the walk reaches,
// the first child of a key deciding, and unnamed levels (list elements).
TEST(Tree_operations, cases)
{
    const Tree lists = tree_of(R"({"a":[{"b":"1"},{"b":"2","c":"x"}],"d":{"e":"3"}})");
    // The path is split at "|", and the empty part between the two bars matches the unnamed list
    // elements: from "a" through both elements to "b" gives 1 and 2.
    EXPECT_EQ(prs::values_at(lists, "a||b"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(prs::values_at(lists, ""), std::vector<std::string>{});
    const Tree repeated = tree_of(R"({"a":{"b":{"c":"1"},"b":{"c":"2"}},"a":{"b":{"c":"3"}}})");
    // Repeated keys on the way are all followed, here two "b" in the first "a" and one in the
    // second. For the last key only the first child counts, as the next check shows: "x" with 2
    // and then 1 gives just 2.
    EXPECT_EQ(prs::values_at(repeated, "a|b|c"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(prs::values_at(tree_of(R"({"x":"2","x":"1"})"), "x"), std::vector<std::string>{"2"});

    // A tree covers a query if it has everything the query asks for; what it holds beyond that
    // does not matter, so the empty query is covered by anything. In a list any element may match:
    // codec 28 is found behind codec 27.
    struct Covers
    {
        const char* query;
        const char* tree;
        bool covered;
    };
    const Covers covers[] = {
        {"{}", R"({"x":"1"})", true},
        {"{}", "{}", true},
        {R"({"x":"1"})", R"({"x":"2","x":"1"})", false}, // the first child decides
        {R"({"x":"1"})", R"({"x":"1","x":"2"})", true},
        {R"({"data":[{"codec":"28"}]})", R"({"data":[{"codec":"27"},{"codec":"28"}],"transport":"0"})", true},
        {R"({"data":[{"codec":"28"}]})", R"({"data":[{"codec":"27"}]})", false},
        {R"({"a":{"b":"1"}})", R"({"a":{"b":"1","c":"2"}})", true},
        {R"({"a":{"b":"1"}})", R"({"a":"v"})", false},
        {R"({"a":"1","b":"2"})", R"({"a":"1"})", false},
    };
    for (const auto& c : covers)
        EXPECT_EQ(prs::covers(tree_of(c.query), tree_of(c.tree)), c.covered) << c.query << " in " << c.tree;

    // The operations share one signature, so a function pointer lets one table serve them.
    // intersect keeps what both have, unite keeps the values of both with a's first, subtract
    // drops from a what b has, and complete keeps a's value and takes from b only what a lacks.
    struct Operation
    {
        const char* name;
        Tree (*apply)(const Tree&, const Tree&);
        const char* a;
        const char* b;
        const char* result;
    };
    const Operation operations[] = {
        {"intersect", prs::intersect, R"({"x":"1","y":"2"})", R"({"x":"1","y":"3"})", R"({"x":"1"})"},
        // Matches in several elements meet in the first one of the result.
        {"intersect", prs::intersect, R"({"l":[{"k":"1"},{"k":"2"}]})", R"({"l":[{"k":"2"},{"k":"1"}]})",
         R"({"l":{"":{"k":"2"}}})"},
        {"unite", prs::unite, R"({"x":"1"})", R"({"x":"2","y":"3"})", R"({"x":"1","x":"2","y":"3"})"},
        {"unite", prs::unite, R"({"p":{"q":"1"}})", R"({"p":{"q":"2"}})", R"({"p":{"q":"1","q":"2"}})"},
        {"subtract", prs::subtract, R"({"x":"1","y":"2"})", R"({"x":"1"})", R"({"y":"2"})"},
        {"subtract", prs::subtract, R"({"x":"1"})", R"({"x":"1"})", "{}"},
        {"complete", prs::complete, R"({"gateway_node":{"log-traffic":"0"}})",
         R"({"gateway_node":{"log-traffic":"1","new":"7"}})",
         R"({"gateway_node":{"log-traffic":"0","new":"7"}})"},
        {"complete", prs::complete, "{}", R"({"trace":[{"name":""}]})", R"({"trace":{"":{"name":""}}})"},
    };
    // The expected text goes through the same parser and writer as the result, so an element
    // written with the key "" equals the same element in list form.
    for (const auto& o : operations)
        EXPECT_EQ(json_of(o.apply(tree_of(o.a), tree_of(o.b))), json_of(tree_of(o.result)))
            << o.name << "(" << o.a << ", " << o.b << ")";
}

TEST(Document_store, indexes_live_documents_and_forgets_released_ones)
{
    auto store = std::make_shared<prs::Document_store>();
    auto first = document_of(R"({"ids":{"id":"same"},"n":"1"})");
    auto second = document_of(R"({"ids":{"id":"same"},"n":"2"})");
    auto other = prs::new_document();
    store->store(first);
    store->store(second);
    store->store(other);
    store->store(document_of(R"({"no":"id"})"));
    // Three documents with an id were stored, but two share "same", and the later one takes the
    // place of the earlier. The one without an id is released right after its call and adds
    // nothing.
    EXPECT_EQ(store->documents().size(), 2u);
    EXPECT_EQ(store->find("same"), second);
    EXPECT_EQ(store->find("missing"), nullptr);

    const std::string other_id = prs::get(*other->read(), Document_key::ids_id);
    // Drops the last owner. The id was copied beforehand, because the lookup below still needs it.
    other.reset();
    keldo::test::Captured_stdout out;
    keldo::test::Captured_log out_log;
    EXPECT_EQ(store->find(other_id), nullptr);
    // The removal is noticed and logged during the lookup, not at the release, so the capture is
    // set up before find(). The entry is gone afterwards, and documents() has nothing more to log.
    EXPECT_EQ(out_log.take(""), "Document store removed: " + other_id + "\n");
    EXPECT_EQ(store->documents().size(), 1u);
    EXPECT_EQ(out_log.take(""), "");

    // A traced document stored twice is traced by the store twice.
    auto traced = document_of(R"({"ids":{"id":"t"},"trace":{"entry":"keldo::prs::endpoint"}})");
    store->store(traced);
    store->store(traced);
    // One entry came with the text and each of the two calls added one to the document itself,
    // which gives 3.
    EXPECT_EQ(traced->read()->get_child("trace").count("entry"), 3u);
}

TEST(Document_store, nests_children_below_their_parents)
{
    auto store = std::make_shared<prs::Document_store>();
    // The vector keeps the documents alive until the end of the test; passed as temporaries they
    // would be gone before tree() is called.
    const std::vector<prs::Document> documents = {
        document_of(R"({"ids":{"id":"root"}})"),
        document_of(R"({"ids":{"id":"child","parent":"root"}})"),
        document_of(R"({"ids":{"id":"grandchild","parent":"child"}})"),
        document_of(R"({"ids":{"id":"orphan","parent":"absent"}})"),
    };
    for (const auto& document : documents)
        store->store(document);
    // Works on a copy, and takes out the result's own "ids" so that only the nested documents
    // remain.
    Tree tree = *store->tree()->read();
    tree.erase("ids");
    // Every level is reached through document.id and then the id itself, so the path shows each
    // child inside its parent's node.
    EXPECT_TRUE(tree.get_child_optional("document.id.root.document.id.child.document.id.grandchild.ids"));
    // Only "root" is at the top. A document whose parent is not in the store is left out and does
    // not move up to this level.
    EXPECT_EQ(tree.get_child("document.id").size(), 1u);
    EXPECT_FALSE(tree.get_child_optional("document.id.orphan"));
}

TEST(Document_store, takes_documents_from_the_router_and_prunes_on_commands)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    auto store = std::make_shared<prs::Document_store>();
    store->connect(router);
    // connect() needs the store to be owned by a shared pointer, so a plain temporary is refused
    // with bad_weak_ptr.
    EXPECT_THROW(prs::Document_store().connect(router), std::bad_weak_ptr);
    // Held in a variable for the whole test, because the message and the store alone need not keep
    // it alive.
    auto document = prs::new_document();
    const std::string id = prs::get(*document->read(), Document_key::ids_id);
    EXPECT_EQ(router->dispatch(prs::msg::make_message(prs::msg::types::document, document), 0), 1u);
    // Polls because the message may be handled after dispatch() has returned; the 1 above only
    // tells that one receiver was found.
    EXPECT_TRUE(keldo::test::wait_until([&] { return store->find(id) == document; }));
    // A wrong payload is refused by the store's handler and changes nothing.
    router->dispatch(prs::msg::make_message(prs::msg::types::document, 3), 0);
    // A settings message with a plain int leaves the index alone as well.
    router->dispatch(prs::msg::make_message(prs::msg::types::settings, 3), 0);
    EXPECT_EQ(store->documents().size(), 1u);
}

} // namespace
