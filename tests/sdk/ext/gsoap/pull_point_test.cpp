// Pull-point subscriptions: indexes, the To header, pulling in order and by
// limit, and the bounds on what clients make the server hold (with a clock of
// the test's own).
#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/service/impl/pull_point_subscription_binding_service.h"

#include "soap_xml.h"
#include "support/captured_log.h"

#include "soapH.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
namespace wsnt = keldo::ext::gsoap::onvif::data::wsnt;
using namespace keldo::ext::gsoap::onvif::service::impl;
using keldo::test::el;
using keldo::test::Test_soap;

// Drives a subscription manager directly, and in one test through the binding service on top of
// it, with in-memory gSOAP contexts and no network. Fixture holds the manager together with the
// clock it reads, so expiry is tested by changing a number. Events posted to the manager are
// queued per subscription, and a pull finds its queue by the address in the To header. Queues and
// indexes live in the manager, so they outlast the short-lived contexts that carry single
// requests.
const std::string events = "http://127.0.0.1:8080/onvif/Events";

// Expected address of a subscription. It must start with the same text that Fixture hands to the
// manager, since requests are matched on the whole address.
std::string address(int index)
{
    return events + "/Subscription?index=" + std::to_string(index);
}

// The clock lambda captures this, so a copied or moved Fixture would leave its manager reading the
// old object's time. The time is declared before the manager so that it is already set when the
// manager is constructed.
struct Fixture
{
    // Seconds since the Unix epoch, here 2023-11-14T22:13:20Z. A fixed start lets the tests write
    // expected times out in full.
    std::int64_t now = 1700000000;
    std::shared_ptr<Pull_point_subscription_manager> manager =
        std::make_shared<Pull_point_subscription_manager>(events, [this] { return now; });

    // A request context with the To header (none when to is null).
    static void address_to(struct soap* soap, const char* to, bool header = true)
    {
        // Clears what an earlier request left, as a test may use one context for several requests.
        soap->header = nullptr;
        if (!header)
            return;
        soap->header = soap_new_SOAP_ENV__Header(soap);
        // The copy lives in the context's memory, so callers may pass the c_str() of a temporary
        // string.
        soap->header->wsa5__To = to ? soap_strdup(soap, to) : nullptr;
    }

    // Returns an empty string when the manager refuses. The address is copied out before the
    // context is freed at the end of the call.
    std::string create()
    {
        Test_soap soap;
        const auto s = manager->create_subscription(soap);
        return s ? s->reference.address : std::string();
    }

    // Only the time and the token vary between events. The token goes into the first source item,
    // which is where pull reads it back to tell events apart.
    void post(std::int64_t utc_time, const std::string& token)
    {
        manager->post(std::make_shared<const Notification>(
            nullptr,
            std::make_shared<const wsnt::Topic_expression_type>(
                "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet",
                std::string("tns1:Device/Trigger/DigitalInput")),
            nullptr,
            std::make_shared<const tt::Message>(
                std::make_shared<const tt::Item_list>(std::vector<tt::Simple_item>{{"InputToken", token}}),
                nullptr,
                std::make_shared<const tt::Item_list>(std::vector<tt::Simple_item>{{"LogicalState", "true"}}),
                utc_time, tt::Property_operation::changed)));
    }

    // The input tokens of the answered events, or "fault: <reason>".
    std::string pull(const std::string& to, int limit)
    {
        Test_soap soap;
        address_to(soap, to.c_str());
        auto* response = soap_new__tev__PullMessagesResponse(soap);
        // The fault text belongs to the context, so it is copied into the result before the
        // context goes.
        if (!manager->pull_messages(soap, limit, *response))
            return std::string("fault: ") + *soap_faultstring(soap);
        std::string tokens;
        // Every token is followed by a space, so two events give "A B ", no events give "", and
        // counting spaces counts events.
        for (const auto* n : response->wsnt__NotificationMessage)
            tokens += n->Message.tt__Message->Source->SimpleItem[0].Value + " ";
        return tokens;
    }
};

TEST(Pull_point_subscriptions, take_the_smallest_free_index)
{
    Fixture f;
    EXPECT_EQ(f.create(), address(0));
    EXPECT_EQ(f.create(), address(1));
    EXPECT_EQ(f.create(), address(2));

    struct Step
    {
        int unsubscribe;
        int next;
    };
    // Freeing 1 and then 0 makes each the smallest free index again. The step with -1 frees
    // nothing, so with 0 to 2 in use the next index is 3.
    for (const Step& step : {Step{1, 1}, Step{0, 0}, Step{-1, 3}})
    {
        SCOPED_TRACE(step.unsubscribe);
        if (step.unsubscribe >= 0)
        {
            Test_soap soap;
            Fixture::address_to(soap, address(step.unsubscribe).c_str());
            EXPECT_TRUE(f.manager->unsubscribe(soap));
        }
        EXPECT_EQ(f.create(), address(step.next));
    }
    // Three at the start, two replaced one for one, and one added.
    EXPECT_EQ(f.manager->subscription_count(), 4u);
}

TEST(Pull_point_subscriptions, requests_without_a_known_to_header_answer_faults_and_change_nothing)
{
    Fixture f;
    f.create();
    f.create();
    // Queued for both subscriptions before the bad requests, so that the pulls at the end can show
    // that no fault consumed an event.
    f.post(1, "A");
    struct Case
    {
        const char* name;
        bool header;
        const char* to;
        const char* subcode;
        const char* reason;
    };
    // The last case would equal index 0 if the number were parsed. Its fault shows that the
    // address is compared as text.
    for (const Case& c :
         {Case{"no header", false, nullptr, "ter:Tag", "wsa5:To missing."},
          Case{"no To", true, nullptr, "ter:Tag", "wsa5:To missing."},
          Case{"unknown", true, "http://127.0.0.1:8080/onvif/Events/Subscription?index=7",
               "ter:InvalidArgVal", "Invalid pull point subscription endpoint."},
          Case{"not exactly", true, "http://127.0.0.1:8080/onvif/Events/Subscription?index=00",
               "ter:InvalidArgVal", "Invalid pull point subscription endpoint."}})
    {
        SCOPED_TRACE(c.name);
        // Pulling and unsubscribing look up the To header alike, so both must give the same fault
        // for each case.
        for (bool pull : {true, false})
        {
            Test_soap soap;
            Fixture::address_to(soap, c.to, c.header);
            auto* response = soap_new__tev__PullMessagesResponse(soap);
            EXPECT_FALSE(pull ? f.manager->pull_messages(soap, 10, *response) : f.manager->unsubscribe(soap));
            // 12 is gSOAP's SOAP_FAULT: the details are in the context's fault, not in the number.
            EXPECT_EQ(soap.get()->error, 12);
            EXPECT_STREQ(*soap_faultsubcode(soap), c.subcode);
            EXPECT_STREQ(*soap_faultstring(soap), c.reason);
        }
    }
    EXPECT_EQ(f.manager->subscription_count(), 2u);
    EXPECT_EQ(f.pull(address(0), 10), "A ");
    EXPECT_EQ(f.pull(address(1), 10), "A ");
}

TEST(Pull_point_subscriptions, answer_up_to_the_limit_in_time_then_arrival_order)
{
    struct Case
    {
        int limit;
        std::string first;
        std::string rest;
    };
    // A limit of zero or below answers no events and leaves the queue whole, and one above the
    // queue's length takes all there is. The second pull shows what the first left behind.
    for (const Case& c :
         {Case{2, "A B ", "C "}, Case{0, "", "A B C "}, Case{-3, "", "A B C "}, Case{5, "A B C ", ""}})
    {
        SCOPED_TRACE(c.limit);
        Fixture f;
        f.create();
        f.post(100, "A");
        f.post(200, "C");
        // Arrives last but has the same time as A, so it goes after A and before C, giving A B C.
        f.post(100, "B");
        EXPECT_EQ(f.pull(address(0), c.limit), c.first);
        EXPECT_EQ(f.pull(address(0), 10), c.rest);
    }
}

TEST(Pull_point_subscriptions, every_subscription_gets_each_event_with_its_own_reference)
{
    Fixture f;
    f.create();
    f.post(5, "A");
    // Created after A was posted, so this subscription starts empty and sees only B.
    f.create();
    f.post(6, "B");
    EXPECT_EQ(f.pull(address(0), 10), "A B ");
    EXPECT_EQ(f.pull(address(1), 10), "B ");

    f.post(7, "C");
    Test_soap soap;
    Fixture::address_to(soap, address(1).c_str());
    auto* response = soap_new__tev__PullMessagesResponse(soap);
    ASSERT_TRUE(f.manager->pull_messages(soap, 1, *response));
    ASSERT_EQ(response->wsnt__NotificationMessage.size(), 1u);
    // C went to both queues, yet the reference in the answer is that of the subscription pulled
    // from.
    EXPECT_STREQ(response->wsnt__NotificationMessage[0]->SubscriptionReference->Address, address(1).c_str());
}

TEST(Pull_point_binding_service, answers_a_pull_at_once_with_times_topic_and_each_events_utc_time)
{
    Fixture f;
    Test_soap soap;
    Pull_point_subscription_binding_service service(soap, f.manager);
    auto* create = soap_new__tev__CreatePullPointSubscriptionResponse(soap);
    ASSERT_EQ(service.CreatePullPointSubscription(soap_new__tev__CreatePullPointSubscription(soap), *create),
              0);
    EXPECT_STREQ(create->SubscriptionReference.Address, address(0).c_str());
    EXPECT_EQ(create->wsnt__CurrentTime, f.now);
    // A subscription lives for 86400 seconds, one day, from its creation or its latest pull.
    EXPECT_EQ(create->wsnt__TerminationTime, f.now + 86400);

    // Nothing queued and an hour's time-out: an empty answer, now.
    Fixture::address_to(soap, address(0).c_str());
    auto* request = soap_new__tev__PullMessages(soap);
    request->Timeout = std::chrono::hours(1);
    request->MessageLimit = 10;
    auto* empty = soap_new__tev__PullMessagesResponse(soap);
    // Real time is measured here, because the fixture's clock stands still and could not reveal a
    // wait.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(service.PullMessages(request, *empty), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(empty->wsnt__NotificationMessage.empty());

    // Posted in reverse order of time, so DI_2 (22:14:10) must come before DI_1 (22:15:00) in the
    // answer.
    f.post(1700000100, "DI_1");
    f.post(1700000050, "DI_2");
    // Moves the clock so that a renewed termination time differs from the one given at creation:
    // 1700000010 + 86400 is 2023-11-15T22:13:30Z.
    f.now += 10;
    auto* answer = soap_new__tev__PullMessagesResponse(soap);
    ASSERT_EQ(service.PullMessages(request, *answer), 0);
    EXPECT_EQ(answer->CurrentTime, f.now);
    EXPECT_EQ(answer->TerminationTime, f.now + 86400);

    const keldo::test::Xpath_document xml(
        keldo::test::write_xml(soap.get(), answer, soap_write__tev__PullMessagesResponse));
    const std::string tev = "http://www.onvif.org/ver10/events/wsdl";
    const std::string wsnt_ns = "http://docs.oasis-open.org/wsn/b-2";
    const std::string r = "/" + el("PullMessagesResponse", tev);
    EXPECT_EQ(xml.value("local-name(" + r + "/*[1])"), "CurrentTime");
    EXPECT_EQ(xml.value(r + "/" + el("TerminationTime", tev)), "2023-11-15T22:13:30Z");
    const std::string n = r + "/" + el("NotificationMessage", wsnt_ns);
    EXPECT_EQ(xml.value("count(" + n + ")"), "2");
    EXPECT_EQ(xml.value(n + "[1]/" + el("SubscriptionReference", wsnt_ns) + "/*[local-name()='Address']"),
              address(0));
    EXPECT_EQ(xml.value(n + "[1]/" + el("Topic", wsnt_ns)), "tns1:Device/Trigger/DigitalInput");
    EXPECT_EQ(xml.value(n + "[1]/" + el("Topic", wsnt_ns) + "/@Dialect"),
              "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet");
    const std::string m = el("Message", wsnt_ns) + "/" + el("Message", keldo::test::tt_ns);
    EXPECT_EQ(xml.value(n + "[1]/" + m + "/@UtcTime"), "2023-11-14T22:14:10Z");
    EXPECT_EQ(xml.value(n + "[2]/" + m + "/@UtcTime"), "2023-11-14T22:15:00Z");
    EXPECT_EQ(xml.value(n + "[1]/" + m + "/@PropertyOperation"), "Changed");
    EXPECT_EQ(xml.value(n + "[1]/" + m + "/" + el("Source", keldo::test::tt_ns) + "/*/@Value"), "DI_2");

    auto* unsubscribed = soap_new__wsnt__UnsubscribeResponse(soap);
    EXPECT_EQ(service.Unsubscribe(soap_new__wsnt__Unsubscribe(soap), *unsubscribed), 0);
    // The To header is still set, but its subscription is gone, so the same request now ends in a
    // fault.
    EXPECT_EQ(service.Unsubscribe(soap_new__wsnt__Unsubscribe(soap), *unsubscribed), 12);
    EXPECT_THROW(Pull_point_subscription_binding_service(soap, nullptr), keldo::Invalid_pointer);
}

TEST(Pull_point_subscription_bounds, subscriptions_expire_unless_pulled_and_free_their_place)
{
    Fixture f;
    f.create();
    f.create();
    // One second before both would expire. The pull on index 1 renews it even though it answers no
    // events.
    f.now += 86400 - 1;
    EXPECT_EQ(f.pull(address(1), 1), "");
    // Index 0 is now exactly 86400 seconds old and counts as expired, so the last valid second is
    // 86399.
    f.now += 1;
    EXPECT_EQ(f.pull(address(0), 1), "fault: Invalid pull point subscription endpoint.");
    EXPECT_EQ(f.manager->subscription_count(), 1u);
    EXPECT_EQ(f.create(), address(0));
    // Index 1 was renewed one second before index 0 was created anew, so this step takes both to
    // their end.
    f.now += 86400;
    f.post(1, "A");
    EXPECT_EQ(f.manager->subscription_count(), 0u);
}

TEST(Pull_point_subscription_bounds, a_full_queue_drops_its_oldest_event_and_says_so)
{
    Fixture f;
    f.create();
    keldo::test::Captured_log log;
    // The queue holds 1000 events, so 1003 posts push out 0, 1 and 2, and the oldest one left is
    // 3.
    for (int i = 0; i < 1003; ++i)
        f.post(1000 + i, std::to_string(i));
    EXPECT_TRUE(log.mentions("queue full, dropped the oldest event"));
    // Three events are dropped, but the log must not grow by a message for each.
    EXPECT_LE(log.messages().size(), 2u);
    const std::string first = f.pull(address(0), 1);
    EXPECT_EQ(first, "3 ");
    std::size_t remaining = 0;
    // Pulls in batches until an empty answer. One event was taken above, which leaves 999.
    for (std::string batch = f.pull(address(0), 100); !batch.empty(); batch = f.pull(address(0), 100))
        remaining += static_cast<std::size_t>(std::count(batch.begin(), batch.end(), ' '));
    EXPECT_EQ(remaining, 999u);
}

TEST(Pull_point_subscription_bounds, the_sixty_fifth_subscription_is_refused_with_the_limit_fault)
{
    Fixture f;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(f.create(), address(i));
    Test_soap soap;
    keldo::test::Captured_log log;
    EXPECT_EQ(f.manager->create_subscription(soap), nullptr);
    EXPECT_EQ(soap.get()->error, 12);
    EXPECT_STREQ(*soap_faultsubcode(soap), "ter:CapabilityViolated");
    EXPECT_STREQ(*soap_faultstring(soap), "The maximum number of 64 pull point subscriptions is reached.");
    // The log line also names the inner subcode ter:MaxPullPoints, while the check on the context
    // above sees only the outer one.
    EXPECT_TRUE(
        log.contains("SOAP Server: Responding with receiver fault ter:CapabilityViolated, ter:MaxPullPoints: "
                     "The maximum number of 64 pull point subscriptions is reached."));
    EXPECT_EQ(f.manager->subscription_count(), 64u);

    // All 64 expire together, and creating a new subscription is enough to make room, with no pull
    // or post in between.
    f.now += 86400;
    EXPECT_EQ(f.create(), address(0));
    EXPECT_EQ(f.manager->subscription_count(), 1u);
}

} // namespace
