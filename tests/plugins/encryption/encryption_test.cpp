// The Encryptor and the Decryptor through the host's component interface and
// in a pipeline: session announcements, a reader that joins late, the reader
// rules on hand-made carriers, the enable switch over RPC and the secret key.
#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"
#include "keldo/sch/scheduler_pipe.h"
#include "keldo/util/rsa_key_pair.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/component_rpc.h"
#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{
// Counts over the whole process and is not reset between tests. Each test notes the value at a
// suitable moment and compares the difference. It is atomic because a component may run on another
// thread than the test that reads it.
std::atomic<int> open_init_calls{0};
}

// Every session that a reader sets up unwraps its key here first: the count
// of calls is the count of sessions built.
extern "C" int EVP_OpenInit(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const unsigned char* ek,
                            int ekl, const unsigned char* iv, EVP_PKEY* key)
{
    // This function has the name, signature and C linkage of OpenSSL's own, so that the dynamic
    // linker can bind the plugins' calls to it. It counts the call before passing it on, so an
    // unwrap that fails is counted too.
    ++open_init_calls;
    using Function = int (*)(EVP_CIPHER_CTX*, const EVP_CIPHER*, const unsigned char*, int,
                             const unsigned char*, EVP_PKEY*);
    // RTLD_NEXT looks for the next definition of the name after this one, which is the one in
    // OpenSSL. A plain call by name would come back here and recurse without end. The static
    // variable makes the lookup happen once.
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "EVP_OpenInit"));
    return real(context, cipher, ek, ekl, iv, key);
}

namespace keldo::test
{
namespace
{
namespace pbc = keldo::pb::container::v1;
namespace pbe = keldo::pb::container::v1::encryption;
using google::protobuf::util::MessageDifferencer;

const std::string encryptor_plugin = "encryption_encryptor";
const std::string decryptor_plugin = "encryption_decryptor";
const std::string encryptor_type = "keldo::cmp::plg::encryption::encryptor::Encryptor_component";
const std::string decryptor_type = "keldo::cmp::plg::encryption::decryptor::Decryptor_component";

// Generating an RSA pair is slow, so one pair is made on first use and shared by the tests. The
// first element is the public key and the second the private one.
const std::pair<std::shared_ptr<util::Rsa_key>, std::shared_ptr<util::Rsa_key>>& key_pair()
{
    static const auto pair = util::generate_rsa_key_pair();
    return pair;
}
const std::string& public_key()
{
    return key_pair().first->pem;
}
const std::string& private_key()
{
    return key_pair().second->pem;
}

// The result depends on the number alone: 7 gives source "source-7", time stamp 7 and the data
// "payload 7". The tests rebuild the expected message from its number instead of keeping the one
// they sent. The time is a protobuf extension, so a round trip also has to preserve extensions.
std::shared_ptr<pbc::BaseType> numbered(int number)
{
    auto m = std::make_shared<pbc::BaseType>();
    m->set_sourceid("source-" + std::to_string(number));
    auto& c = *m->add_coordinates();
    c.set_mytype(pbc::coordinates::Coordinate::Time);
    auto& t = *c.MutableExtension(pbc::coordinates::Time::coordinate);
    t.set_source(pbc::coordinates::Time::Device);
    t.set_format(pbc::coordinates::Time::UtcEpoch);
    t.set_stamp(static_cast<std::uint64_t>(number));
    m->add_data()->set_buffer("payload " + std::to_string(number));
    return m;
}

// Returns a copy, so the content remains usable after the collector and its messages are gone. The
// message has to be a Base_type_safe_message.
pbc::BaseType content(const cmp::Component::Input_message& message)
{
    return *cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

// The reference points into the carrier, which has to outlive it, and the index has to be that of
// an existing entry. If the entry lacks the extension, protobuf returns the default instance,
// whose has_iv() and has_ek() are false.
const pbe::EVP_Encryption& envelope(const pbc::BaseType& carrier, int index = 0)
{
    return carrier.encryptions(index).GetExtension(pbe::EVP_Encryption::encryption);
}

// Gives the positions of the carriers whose first entry holds both an iv and an ek, as only the
// two together announce a session. For 250 carriers with an announcement every hundred the result
// is 0, 100, 200. Each carrier needs at least one entry.
std::vector<int> announcing(const std::vector<pbc::BaseType>& carriers)
{
    std::vector<int> numbers;
    for (std::size_t i = 0; i < carriers.size(); ++i)
        if (envelope(carriers[i]).has_iv() && envelope(carriers[i]).has_ek())
            numbers.push_back(static_cast<int>(i));
    return numbers;
}

// A started component of one of the two plugins.
std::shared_ptr<cmp::Component>
started(const std::string& plugin, const std::string& id,
        const std::vector<std::pair<std::string, cmp::Property_value>>& values)
{
    auto component = create_plugin(plugin, id);
    // The values are set before initialize because the components read their keys there: an
    // Encryptor without a usable public key fails to initialize. Properties not listed keep their
    // defaults.
    for (const auto& [key, value] : values)
        set_value(*component, key, value);
    EXPECT_TRUE(component->initialize_component(cmp::Component_context()));
    EXPECT_TRUE(component->start_component());
    return component;
}

// The carriers that an Encryptor makes of the numbered messages.
std::vector<pbc::BaseType> encrypted(cmp::Component& encryptor, int from, int to)
{
    // The range excludes its end, so 500 to 503 gives three carriers. The collector lives only for
    // this call and sees nothing of earlier ones, but the component keeps its state: a second call
    // goes on in the same session and with the same count towards the next announcement.
    Component_outputs outputs(encryptor);
    for (int i = from; i < to; ++i)
        EXPECT_TRUE(encryptor.receive("input", base_type_message(numbered(i)), {}));
    std::vector<pbc::BaseType> carriers;
    for (const auto& m : outputs.on("output"))
        carriers.push_back(content(m));
    return carriers;
}

std::vector<pbc::BaseType> decrypted(cmp::Component& decryptor, const std::vector<pbc::BaseType>& carriers)
{
    // The result need not have one message per carrier. A carrier that cannot be decrypted adds
    // nothing, and one with two entries can add two. In either case receive has to return true.
    // Each carrier is copied into its message, so the caller can use the same ones again.
    Component_outputs outputs(decryptor);
    for (const auto& c : carriers)
        EXPECT_TRUE(decryptor.receive("input", base_type_message(std::make_shared<pbc::BaseType>(c)), {}));
    std::vector<pbc::BaseType> restored;
    for (const auto& m : outputs.on("output"))
        restored.push_back(content(m));
    return restored;
}

// A PEM key spans several lines, and a quoted string in protobuf text format cannot contain a raw
// line break. CEscape writes each as a backslash and an n, which the parser turns back. Keys set
// directly on a component go in unescaped.
std::string escaped(const std::string& text)
{
    return google::protobuf::CEscape(text);
}

TEST(Encryption_plugins, describe_themselves_and_keep_the_private_key_secret)
{
    const auto encryptor = create_plugin(encryptor_plugin, "e");
    const auto decryptor = create_plugin(decryptor_plugin, "d");
    EXPECT_EQ(encryptor->get_component_info().type_name(), encryptor_type);
    EXPECT_EQ(decryptor->get_component_info().type_name(), decryptor_type);
    // Only the last three ids are compared, so properties listed ahead of the plugin's own do not
    // matter here.
    const auto ids = encryptor->properties().get_property_ids();
    EXPECT_EQ(std::vector<std::string>(ids.end() - 3, ids.end()),
              (std::vector<std::string>{"public_key", "session_sync", "enabled"}));
    // std::get throws if the variant holds another type, so this checks the type of the property
    // as well as its default.
    EXPECT_EQ(std::get<std::uint32_t>(encryptor->properties().get_property("session_sync")->get_value()),
              100u);
    EXPECT_TRUE(std::get<bool>(encryptor->properties().get_property("enabled")->get_value()));

    const auto key = decryptor->properties().get_property("private_key");
    EXPECT_TRUE(key->is_secret());
    // The key is set before the definition is made. With an empty property the masking check would
    // pass without showing that a real key stays hidden.
    key->set_value(private_key());
    keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition definition;
    cmp::pb::to_property_definition("private_key", *key, definition);
    EXPECT_EQ(definition.defaultvalue(), "********");
    EXPECT_EQ(definition.ShortDebugString().find("PRIVATE KEY"), std::string::npos);
}

TEST(Encryption_plugins, a_pipeline_announces_one_session_every_hundred_messages_and_restores_all)
{
    const auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    const auto components = keldo::cmp::man::Component_manager::instance();
    components->set_plugin_search(keldo::cmp::man::search_plugin_path);
    components->load_plugins({KELDO_TEST_PLUGIN_DIR});
    // The engine is synchronous, so all 250 messages have gone through both components when the
    // sending loop ends. The keys are escaped because they travel inside the text of the pipeline
    // description.
    const auto engine = keldo::sch::make_scheduler_engine(
        parse_pipeline(v2_pipeline(
            input_pipe(1, "in") +
            component(2, "encryptor", encryptor_type, property("public_key", escaped(public_key()))) +
            component(3, "decryptor", decryptor_type, property("private_key", escaped(private_key()))) +
            connection(1, "", 2, "input") + connection(2, "output", 3, "input"))),
        true, nullptr, keldo::po::Enable_option::off, boost::posix_time::seconds(5), 10, {});
    ASSERT_NE(engine, nullptr);
    keldo::sch::Scheduler_pipe::Source_signal input;
    ASSERT_TRUE(engine->data().pipe(*engine->data().pipe_index("in"))->attach_source(input));
    // The two collectors sit at the Encryptor and at the Decryptor, so the test sees both the
    // sealed carriers and the restored messages of the same run. They are attached before the
    // engine starts.
    Component_outputs carriers(*engine->data().component(*engine->data().component_index("encryptor")));
    Component_outputs restored(*engine->data().component(*engine->data().component_index("decryptor")));
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    const int before = open_init_calls;
    // With the default of 100, 250 messages include the first announcement and two repeats of it,
    // at 100 and 200.
    for (int i = 0; i < 250; ++i)
        input(base_type_message(numbered(i)));
    engine->stop();

    std::vector<pbc::BaseType> sealed;
    for (const auto& m : carriers.on("output"))
        sealed.push_back(content(m));
    ASSERT_EQ(sealed.size(), 250u);
    EXPECT_EQ(announcing(sealed), (std::vector<int>{0, 100, 200}));
    for (const int i : {100, 200})
    {
        // The same iv and ek show that the later carriers repeat the running session. If the
        // Encryptor drew a new one at each announcement, these values would differ.
        EXPECT_EQ(envelope(sealed[i]).iv(), envelope(sealed[0]).iv());
        EXPECT_EQ(envelope(sealed[i]).ek(), envelope(sealed[0]).ek());
    }
    const auto out = restored.on("output");
    ASSERT_EQ(out.size(), 250u);
    // Compares by position, so a lost, doubled or reordered message would show up as well as a
    // damaged one.
    for (int i = 0; i < 250; ++i)
        EXPECT_TRUE(MessageDifferencer::Equals(content(out[i]), *numbered(i))) << i;
    // The announcements at 100 and 200 repeat the session: no new one is built.
    EXPECT_EQ(open_init_calls - before, 1);
}

TEST(Encryption_plugins, session_sync_sets_the_announcements_and_initialize_draws_a_new_session)
{
    // Six messages go through each setting. With 0 only the first carrier announces, with 1 each
    // one does, with 2 it is carriers 0, 2 and 4. With 100 the next announcement would be carrier
    // 100, so over six messages the result looks the same as for 0.
    const struct
    {
        std::uint32_t sync;
        std::vector<int> announcing;
    } cases[] = {{0, {0}}, {1, {0, 1, 2, 3, 4, 5}}, {2, {0, 2, 4}}, {100, {0}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sync);
        const auto encryptor =
            started(encryptor_plugin, "e", {{"public_key", public_key()}, {"session_sync", c.sync}});
        const auto first = encrypted(*encryptor, 0, 6);
        EXPECT_EQ(announcing(first), c.announcing);

        // Initializing again has to restart the count as well as the session. With a setting of
        // 100, a count that ran on from the first six messages would leave this carrier without an
        // announcement, and no reader could open the new session.
        ASSERT_TRUE(encryptor->stop_component());
        ASSERT_TRUE(encryptor->initialize_component(cmp::Component_context()));
        ASSERT_TRUE(encryptor->start_component());
        const auto again = encrypted(*encryptor, 0, 1);
        ASSERT_EQ(announcing(again), std::vector<int>{0});
        EXPECT_NE(envelope(again[0]).iv(), envelope(first[0]).iv());
        EXPECT_NE(envelope(again[0]).ek(), envelope(first[0]).ek());
    }
}

TEST(Encryption_plugins, a_late_decryptor_restores_from_the_next_announcement_and_follows_a_new_session)
{
    const auto encryptor = started(encryptor_plugin, "e", {{"public_key", public_key()}});
    // At the default setting, carriers 0 and 100 of these 150 announce the session.
    auto carriers = encrypted(*encryptor, 0, 150);
    Captured_log log;
    const auto decryptor = started(decryptor_plugin, "d", {{"private_key", private_key()}});
    const int before = open_init_calls;
    // The reader gets carriers 30 to 149. It has no session for 30 to 99 and drops those seventy.
    // Carrier 100 announces, so the fifty from 100 to 149 come out, beginning with message 100.
    const auto late =
        decrypted(*decryptor, std::vector<pbc::BaseType>(carriers.begin() + 30, carriers.end()));
    ASSERT_EQ(late.size(), 50u);
    EXPECT_TRUE(MessageDifferencer::Equals(late.front(), *numbered(100)));
    EXPECT_EQ(open_init_calls - before, 1);
    // Seventy entries are dropped, yet a line that speaks of one is expected: the first drop has
    // to be reported by itself and not only as part of a later total.
    EXPECT_TRUE(log.contains(
        "Decryptor 'd': 1 encrypted entry(s) dropped: no session, or data that does not decrypt."));

    // The Encryptor set up again: its first carrier switches the reader at once.
    ASSERT_TRUE(encryptor->stop_component());
    ASSERT_TRUE(encryptor->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(encryptor->start_component());
    // The Decryptor keeps running while the Encryptor changes its session. All three messages have
    // to come out, the first included, because the carrier that announces the new session also
    // holds data sealed with it.
    const auto next = decrypted(*decryptor, encrypted(*encryptor, 500, 503));
    ASSERT_EQ(next.size(), 3u);
    EXPECT_TRUE(MessageDifferencer::Equals(next.front(), *numbered(500)));
    EXPECT_EQ(open_init_calls - before, 2);
    // The log has been captured since before the Decryptor was created, so this search covers its
    // setup with the key as well as the dropped entries and the change of session.
    for (const auto& line : log.messages())
        EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
}

TEST(Encryption_plugins, the_reader_rules_on_hand_made_carriers)
{
    // With session_sync at 0 only the first carrier announces. The other two can be opened only
    // through a session that the reader already has, which makes them fit to show whether that
    // session is still there.
    const auto encryptor =
        started(encryptor_plugin, "e", {{"public_key", public_key()}, {"session_sync", 0u}});
    const auto sealed = encrypted(*encryptor, 0, 3);
    // Sealed with the public key of a different pair, so the reader's private key cannot open it.
    // As the first carrier of its Encryptor it announces a session, and the reader therefore tries
    // to unwrap the key.
    const auto other = encrypted(
        *started(encryptor_plugin, "o", {{"public_key", util::generate_rsa_key_pair().first->pem}}), 7, 8);
    // Carrier 0 announces; 1 and 2 carry only data.
    const auto with = [&](const std::function<void(pbc::BaseType&)>& change)
    {
        // The change is made on a copy of carrier 1, so the cases stay independent and the sealed
        // originals remain good for later checks.
        pbc::BaseType c = sealed[1];
        change(c);
        return c;
    };
    const auto set_envelope = [](pbc::BaseType& c, const std::function<void(pbe::EVP_Encryption&)>& change)
    { change(*c.mutable_encryptions(0)->MutableExtension(pbe::EVP_Encryption::encryption)); };

    // Each case lists the numbers of the messages that should come out, in order, and how many
    // unwraps the carrier should cause. For data of another key this is 1 although no session
    // results, because the failed attempt counts. A plain message has no encrypted entry, and the
    // Decryptor does not pass it through.
    const struct
    {
        const char* name;
        pbc::BaseType carrier;
        std::vector<int> restored;
        int sessions;
    } cases[] = {
        {"unknown type",
         with([](pbc::BaseType& c) { c.mutable_encryptions(0)->set_type(pbe::Encryption::ENC_UNKOWN); }),
         {},
         0},
        {"two entries",
         with([&](pbc::BaseType& c) { *c.add_encryptions() = sealed[2].encryptions(0); }),
         {1, 2},
         0},
        {"iv without ek",
         with([&](pbc::BaseType& c)
              { set_envelope(c, [&](auto& e) { e.set_iv(envelope(sealed[0]).iv()); }); }),
         {1},
         0},
        {"an iv of 15 bytes announces nothing",
         with(
             [&](pbc::BaseType& c)
             {
                 // An iv for AES-CBC has 16 bytes. The shortened one comes with a complete ek, so
                 // its length alone has to stop the announcement. The data in the entry is still
                 // opened with the running session, so message 1 comes out.
                 set_envelope(c,
                              [&](auto& e)
                              {
                                  e.set_iv(envelope(sealed[0]).iv().substr(0, 15));
                                  e.set_ek(envelope(sealed[0]).ek());
                              });
             }),
         {1},
         0},
        // AES-CBC carries no check of its own: damage elsewhere gives bytes
        // that only now and then fail to parse. A change of the last byte of
        // the block before the last one changes the padding length to one
        // above 16, which every decryption refuses.
        {"damaged data",
         with(
             [&](pbc::BaseType& c)
             {
                 set_envelope(c,
                              [](auto& e)
                              {
                                  auto& data = *e.mutable_data();
                                  // The changed byte needs a block after it, so there must be at
                                  // least two blocks of 16 bytes. With exactly 32 bytes, the index
                                  // below is 15, the last byte of the first block.
                                  ASSERT_GE(data.size(), 32u);
                                  // In CBC mode a flipped bit in one block flips the same bit in
                                  // the plaintext of the next, so this alters the last byte of the
                                  // padding. A valid padding length runs from 1 to 16. Combined
                                  // with 0x55, 1 becomes 84 and 16 becomes 69, and the values
                                  // between also end up above 16.
                                  data[data.size() - 17] ^= 0x55;
                              });
             }),
         {},
         0},
        {"not whole blocks",
         with([&](pbc::BaseType& c) { set_envelope(c, [](auto& e) { e.mutable_data()->pop_back(); }); }),
         {},
         0},
        {"data of another key", other[0], {}, 1},
        {"the repeated announcement", sealed[0], {0}, 0},
        {"a plain message", *numbered(9), {}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new Decryptor for each case keeps the session of one case from affecting the next.
        const auto decryptor = started(decryptor_plugin, "d", {{"private_key", private_key()}});
        // Set up the session; the case, then a good carrier: the session stays.
        ASSERT_EQ(decrypted(*decryptor, {sealed[0]}).size(), 1u);
        // Noted after the session is set up, so that only the unwraps caused by the case itself
        // are counted.
        const int before = open_init_calls;
        const auto restored = decrypted(*decryptor, {c.carrier});
        ASSERT_EQ(restored.size(), c.restored.size());
        for (std::size_t i = 0; i < restored.size(); ++i)
            EXPECT_TRUE(MessageDifferencer::Equals(restored[i], *numbered(c.restored[i])));
        EXPECT_EQ(open_init_calls - before, c.sessions);
        // Carrier 2 has no announcement, so it comes out only if the first session survived the
        // case. The check is left out where the case itself tried to set up another session.
        if (c.sessions == 0)
        {
            EXPECT_EQ(decrypted(*decryptor, {sealed[2]}).size(), 1u);
        }
    }
}

TEST(Encryption_plugins, bad_keys_and_messages_fail_without_a_crash)
{
    Captured_log log;
    auto encryptor = create_plugin(encryptor_plugin, "e");
    // Without a public key the Encryptor refuses to initialize, and a PEM frame around unreadable
    // text is refused in the same way below. The Decryptor behaves differently: it starts without
    // a usable key and reports this in the log.
    EXPECT_FALSE(encryptor->initialize_component(cmp::Component_context()));
    set_value(*encryptor, "public_key",
              std::string("-----BEGIN PUBLIC KEY-----\nnonsense\n-----END PUBLIC KEY-----\n"));
    EXPECT_FALSE(encryptor->initialize_component(cmp::Component_context()));

    // An empty private key: initialize succeeds, nothing is ever restored.
    const auto decryptor = started(decryptor_plugin, "d", {});
    EXPECT_TRUE(log.contains("Decryptor 'd': The private key does not read as an RSA private key; no message "
                             "will be decrypted."));
    const auto sealer = started(encryptor_plugin, "s", {{"public_key", public_key()}});
    // The first carrier announces a session, which makes the Decryptor try its key and log the
    // failure. The carriers after it find no session, so the result is empty.
    EXPECT_TRUE(decrypted(*decryptor, encrypted(*sealer, 0, 3)).empty());
    EXPECT_TRUE(
        log.contains("Decryptor 'd': An announced session could not be set up: the private key does not "
                     "open it."));
    // Another message class: the host logs the down-cast failure.
    EXPECT_FALSE(decryptor->receive("input", std::make_shared<cmp::msg::Base_type_message>(numbered(1)), {}));
}

TEST(Encryption_plugins, disabled_the_encryptor_forwards_the_very_input_message)
{
    const auto encryptor = started(encryptor_plugin, "e", {{"public_key", public_key()}, {"enabled", false}});
    Component_outputs outputs(*encryptor);
    const auto message = base_type_message(numbered(3));
    ASSERT_TRUE(encryptor->receive("input", message, {}));
    ASSERT_EQ(outputs.on("output").size(), 1u);
    // Compares the pointers and not the contents: the output has to be the input object itself,
    // not an equal copy.
    EXPECT_EQ(outputs.on("output")[0], message);
}

TEST(Encryption_plugins, rpc_set_switches_encryption_by_the_bool_rule_and_never_shows_the_public_key)
{
    const auto encryptor = started(encryptor_plugin, "e", {{"public_key", public_key()}});
    const auto capabilities = component_rpc(*encryptor, "get_capabilities", {});
    EXPECT_EQ(capabilities.ShortDebugString().find("public_key"), std::string::npos);
    EXPECT_NE(capabilities.ShortDebugString().find("session_sync"), std::string::npos);
    // The public key is kept out of the remote interface altogether: it is not listed, a get
    // returns no value, and a set returns none either.
    EXPECT_EQ(component_rpc(*encryptor, "get", {"public_key"}).propertyvalues_size(), 0);
    EXPECT_EQ(component_rpc(*encryptor, "set", {"public_key", "x"}).propertyvalues_size(), 0);
    // The property can be read but not changed this way. The attempt to set 5 is answered with the
    // value still in force, the default 100.
    const auto sync = component_rpc(*encryptor, "set", {"session_sync", "5"});
    ASSERT_EQ(sync.propertyvalues_size(), 1);
    EXPECT_EQ(sync.propertyvalues(0).values(0).stringvalue(), "100");

    // The accepted texts are an optional sign and digits whose value is 0 or 1, so leading zeros
    // and "-0" pass. Words, a leading space, the empty text and other values such as "10" or "-1"
    // are refused.
    const struct
    {
        const char* text;
        bool valid;
        bool value;
    } cases[] = {{"0", true, false},   {"1", true, true},     {"0001", true, true},   {"+1", true, true},
                 {"-0", true, false},  {"+000", true, false}, {"true", false, false}, {"false", false, false},
                 {"-1", false, false}, {" 1", false, false},  {"", false, false},     {"10", false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Puts the switch where the outcome will show. For a valid text it is first set to the
        // opposite: "0001" starts from off and has to turn it on. For an invalid text it starts
        // from on and has to stay on, so "10" still gives "1" in the answer.
        component_rpc(*encryptor, "set", {"enabled", c.valid ? (c.value ? "0" : "1") : "1"});
        const auto answer = component_rpc(*encryptor, "set", {"enabled", c.text});
        const bool expected = c.valid ? c.value : true;
        ASSERT_EQ(answer.propertyvalues_size(), 1);
        // A refused text is also answered with a value, the one still in force, next to the error.
        EXPECT_EQ(answer.propertyvalues(0).values(0).stringvalue(), expected ? "1" : "0");
        if (c.valid)
            EXPECT_EQ(answer.errors_size(), 0);
        else
        {
            ASSERT_EQ(answer.errors_size(), 1);
            EXPECT_NE(answer.errors(0).find("Cannot parse property value '" + std::string(c.text) + "'"),
                      std::string::npos);
        }
    }

    // The component is already running, and the switch has to take effect for the next message
    // without a restart. The input object itself then comes out, as it does when encryption is
    // disabled before the start.
    component_rpc(*encryptor, "set", {"enabled", "0"});
    Component_outputs outputs(*encryptor);
    const auto message = base_type_message(numbered(4));
    ASSERT_TRUE(encryptor->receive("input", message, {}));
    ASSERT_EQ(outputs.on("output").size(), 1u);
    EXPECT_EQ(outputs.on("output")[0], message);
    EXPECT_FALSE(std::get<bool>(encryptor->properties().get_property("enabled")->get_value()));
}

} // namespace
} // namespace keldo::test
