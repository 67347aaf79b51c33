// The encrypted source against envelopes made by python3-cryptography (an
// implementation that shares nothing with ours), with keys from `openssl genrsa`.
#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/lyr/prs/runnable/encrypted_source_adapter.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"

#include "support/component/prs_messages.h"
#include "support/data/recording_files.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace prs = keldo::lyr::prs;
namespace pbc = keldo::pb::container::v1;
namespace pbe = keldo::pb::container::v1::encryption;
using keldo::test::file_text;
using keldo::test::Prs_messages;
using keldo::test::stamped_message;
using keldo::test::Temporary_folder;
using keldo::test::write_text;
using prs::runnable::Encrypted_source_adapter;

// Called with a public key file, an output prefix and any number of plain files. One random
// 32-byte AES key and one IV serve a whole call: the IV goes to prefix.iv, the key wrapped with
// RSA PKCS#1 v1.5 to prefix.ek, and file number i to prefix.i. Each file gets a new encryptor that
// starts from the same IV, so any one of them can be opened without the others. PKCS7 pads up to
// the next full block: 10 bytes become 16, and 16 become 32.
const char* const envelope_maker = R"(
import os, sys
from cryptography.hazmat.primitives import serialization, padding as block_padding
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
public = serialization.load_pem_public_key(open(sys.argv[1], 'rb').read())
key, iv = os.urandom(32), os.urandom(16)
out = sys.argv[2]
open(out + '.iv', 'wb').write(iv)
open(out + '.ek', 'wb').write(public.encrypt(key, padding.PKCS1v15()))
for i, plain_file in enumerate(sys.argv[3:]):
    padder = block_padding.PKCS7(128).padder()
    padded = padder.update(open(plain_file, 'rb').read()) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    open('%s.%d' % (out, i), 'wb').write(encryptor.update(padded) + encryptor.finalize())
)";

// The endpoint's own adapter: the one that receives the encrypted stream.
class Endpoint_adapter : public prs::Adapter, public prs::Source_push<prs::Safe_message>
{
  public:
    // Fills in the parts of the document that the encrypted source works from: hardware and
    // endpoint name pick the key file, and the adapter number "4" is the one entry() gives as the
    // entry's name. The id is copied out while the write handle is held, so id() can return it
    // later without opening the document again.
    Endpoint_adapter(const std::string& hardware, const std::string& name)
    {
        auto tree = document()->write();
        prs::add(*tree, prs::Document_key::ids_hardware, hardware);
        prs::add(*tree, prs::Document_key::endpoint_name, name);
        prs::add(*tree, prs::Document_key::ids_adapter, "4");
        id_ = prs::get(*tree, prs::Document_key::ids_id);
    }
    int type() const override { return 1; }
    void start() override {}
    void stop() override {}
    std::string id() const override { return id_; }
    // Wraps a fresh copy of the carrier for each call, so the same carrier can be sent several
    // times and nothing downstream shares it with the test's vector.
    void send(const pbc::BaseType& carrier)
    {
        emit(std::make_shared<prs::Safe_message::element_type>(std::make_shared<pbc::BaseType>(carrier)));
    }

  private:
    std::string id_;
};

// Records a copy of each container it is pushed, in order of arrival. The mutex guards the list
// between the pushing thread and the test's, and received() returns a copy so that a test can
// inspect it while pushes go on.
class View : public prs::Sink_push<prs::Safe_message>
{
  public:
    void push(prs::Source_push<prs::Safe_message>*, const prs::Safe_message& message) override
    {
        const auto container = message->read();
        const std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(*container);
    }
    std::vector<pbc::BaseType> received() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<pbc::BaseType> received_;
};

class Encrypted_source : public ::testing::Test
{
  protected:
    // Makes the key pairs and the script once for the whole suite, since generating 2048-bit RSA
    // keys takes noticeable time. For "one" this leaves one.pem (private) and one.pub (public):
    // tests hand the private text to the adapter, and seal() encrypts to the public one.
    static void SetUpTestSuite()
    {
        folder_ = new Temporary_folder;
        for (const char* name : {"one", "two"})
        {
            const std::string key = (folder_->path() / name).string();
            ASSERT_EQ(std::system(("openssl genrsa -out " + key + ".pem 2048 2>/dev/null").c_str()), 0);
            ASSERT_EQ(
                std::system(
                    ("openssl rsa -in " + key + ".pem -pubout -out " + key + ".pub 2>/dev/null").c_str()),
                0);
        }
        write_text(folder_->path() / "maker.py", envelope_maker);
    }
    // Pairs with the new in SetUpTestSuite; the folder and the sealed files in it last for the
    // whole suite, unlike keys_, which belongs to one test.
    static void TearDownTestSuite() { delete folder_; }

    static fs::path file(const std::string& name) { return folder_->path() / name; }

    // Puts the key (by name) where the adapter looks: <keys>/<hardware>/<endpoint>.
    static fs::path provide_key(const fs::path& keys, const std::string& hardware,
                                const std::string& endpoint, const std::string& text)
    {
        // Existing folders are accepted, so two endpoints of one hardware, such as "left" and
        // "right" below, can have their keys put side by side.
        fs::create_directories(keys / hardware);
        write_text(keys / hardware / endpoint, text);
        return keys / hardware / endpoint;
    }

    // Carriers of the messages, sealed for the named key by python3-cryptography;
    // the first announces the session, every one carries it.
    std::vector<pbc::BaseType> seal(const std::string& key,
                                    const std::vector<std::shared_ptr<pbc::BaseType>>& plain)
    {
        // A new prefix per call keeps a second seal() in the same test from mixing its files with
        // the first. The counter starts again with each test's fixture, so "sealed1" is
        // overwritten by the next test; that does no harm because the carriers hold the file
        // contents before this method returns.
        const std::string out = file("sealed" + std::to_string(++count_)).string();
        std::string command =
            "/usr/bin/python3 " + file("maker.py").string() + " " + file(key + ".pub").string() + " " + out;
        // The order of the arguments decides the numbering in the script: plain[0] is sealed into
        // prefix.0, plain[1] into prefix.1, and the second loop reads them back by the same index.
        for (std::size_t i = 0; i < plain.size(); ++i)
        {
            const std::string plain_file = out + ".plain" + std::to_string(i);
            write_text(plain_file, plain[i]->SerializeAsString());
            command += " " + plain_file;
        }
        // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::vector<pbc::BaseType> carriers;
        for (std::size_t i = 0; i < plain.size(); ++i)
        {
            pbc::BaseType carrier;
            // Differs from the source ids of the plain messages, so a carrier passed on without
            // being opened would show up in the comparisons of the tests.
            carrier.set_sourceid("carrier");
            auto& entry = *carrier.add_encryptions();
            entry.set_type(pbe::Encryption::ENC_EVP);
            auto& e = *entry.MutableExtension(pbe::EVP_Encryption::encryption);
            // The IV and the wrapped key are the same in all carriers of one call; the data field
            // is what differs. That lets a receiver open any carrier first, even if it missed the
            // one before.
            e.set_iv(file_text(out + ".iv"));
            e.set_ek(file_text(out + ".ek"));
            e.set_data(file_text(out + "." + std::to_string(i)));
            carriers.push_back(carrier);
        }
        return carriers;
    }

    // Makes the entry an encrypted source is configured with. Several key folders become several
    // options under the same key, in the order given, which lets a test place a missing folder
    // ahead of the real one.
    static Encrypted_source_adapter::Entry entry(const std::vector<fs::path>& key_folders)
    {
        Encrypted_source_adapter::Entry e;
        e.set_url(Encrypted_source_adapter::evp_url);
        e.set_name("4");
        e.set_direction(Encrypted_source_adapter::Entry::OUTGOING);
        for (const auto& folder : key_folders)
        {
            auto* option = e.add_options();
            option->set_key("encryption-keys");
            option->set_value(folder.string());
        }
        return e;
    }

    // An endpoint adapter feeding a new encrypted source, which feeds a view.
    struct Chain
    {
        std::shared_ptr<Endpoint_adapter> endpoint;
        std::shared_ptr<Encrypted_source_adapter> adapter;
        std::shared_ptr<View> view = std::make_shared<View>();
    };
    // Builds and connects the three parts but starts nothing, so a test can look at the adapter or
    // send to it before start(). The casts select the Source_push side of adapters that have other
    // bases too, which is the interface connect() takes.
    Chain chain(const std::string& hardware, const std::string& name,
                const std::vector<fs::path>& key_folders)
    {
        Chain c;
        c.endpoint = std::make_shared<Endpoint_adapter>(hardware, name);
        c.adapter = std::make_shared<Encrypted_source_adapter>(entry(key_folders), c.endpoint, router_);
        // What the linker does with the announced link edge.
        c.adapter->connect(std::static_pointer_cast<prs::Source_push<prs::Safe_message>>(c.endpoint));
        c.view->connect(std::static_pointer_cast<prs::Source_push<prs::Safe_message>>(c.adapter));
        return c;
    }

    std::shared_ptr<prs::msg::Message_router> router_ = std::make_shared<prs::msg::Message_router>();
    // Built from *router_, so it has to be declared after it. It collects the two kinds of message
    // the tests count: the announced link and the log.
    Prs_messages messages_{*router_, {prs::msg::types::link_edge, prs::msg::types::log}};
    Temporary_folder keys_;

  private:
    int count_ = 0;
    static inline Temporary_folder* folder_ = nullptr;
};

// Compares field by field instead of by bytes, since protobuf does not promise the same serialized
// bytes for equal messages.
bool same(const pbc::BaseType& a, const pbc::BaseType& b)
{
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

TEST_F(Encrypted_source, restores_independently_sealed_messages_and_announces_its_link)
{
    provide_key(keys_.path(), "hw1", "cam", file_text(file("one.pem")));
    // The first key folder does not exist. The search has to go on to the second, which the check
    // of find_private_key_file() below confirms.
    Chain c = chain("hw1", "cam", {keys_.path() / "absent", keys_.path()});

    // The document describes the endpoint and carries no id; the adapter keeps its own.
    {
        const auto tree = c.adapter->document()->read();
        EXPECT_EQ(prs::get(*tree, prs::Document_key::endpoint_name), "cam");
        EXPECT_FALSE(prs::get_optional(*tree, prs::Document_key::ids_id));
        EXPECT_EQ(prs::get(*tree, prs::Document_key::ids_parent), c.endpoint->id());
    }
    EXPECT_NE(c.adapter->id(), "Pipe_source_adapter::unkwown id");
    EXPECT_EQ(c.adapter->type(), 1);
    EXPECT_EQ(c.adapter->find_private_key_file(), keys_.path() / "hw1" / "cam");

    const std::vector<std::shared_ptr<pbc::BaseType>> plain = {stamped_message("a", 1),
                                                               stamped_message("b", 2)};
    const auto carriers = seal("one", plain);
    // Not running yet: dropped.
    c.endpoint->send(carriers[0]);
    EXPECT_TRUE(c.view->received().empty());

    c.adapter->start();
    ASSERT_TRUE(c.adapter->running());
    // The announcement goes through the router and may be handled on another thread, so it is
    // waited for; the count is checked again at the end, after the second start.
    ASSERT_TRUE(messages_.wait_for(prs::msg::types::link_edge, 1));
    const auto& edge = *prs::msg::payload<std::shared_ptr<const prs::msg::Link_edge>>(
        *messages_.of_type(prs::msg::types::link_edge).front());
    EXPECT_EQ(edge.name, "Encrypted Source Adapter");
    EXPECT_EQ(edge.from, c.endpoint->document());
    EXPECT_EQ(edge.to, c.adapter->document());

    // The first carrier is sent a second time here. Had the one sent before start() been held back
    // and not dropped, three messages would arrive instead of two.
    for (const auto& carrier : carriers)
        c.endpoint->send(carrier);
    const auto received = c.view->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(same(received[0], *plain[0]));
    EXPECT_TRUE(same(received[1], *plain[1]));

    // Stopped: nothing more is opened; a later start without a key keeps
    // the decryptor but does not run.
    c.adapter->stop();
    c.endpoint->send(carriers[1]);
    EXPECT_EQ(c.view->received().size(), 2u);
    // Takes the key away, so the next start() finds none: running() becomes false while
    // has_decryptor() still reports the one made at the first start.
    fs::remove_all(keys_.path() / "hw1");
    c.adapter->start();
    EXPECT_FALSE(c.adapter->running());
    EXPECT_TRUE(c.adapter->has_decryptor());
    // Still one link: the start without a key announced nothing new. The empty log shows that a
    // missing key file is not reported, unlike a file that holds no key.
    EXPECT_EQ(messages_.count(prs::msg::types::link_edge), 1u);
    EXPECT_EQ(messages_.count(prs::msg::types::log), 0u);
}

TEST_F(Encrypted_source, names_from_the_remote_system_are_single_path_components_or_no_key)
{
    // A key where ".." would lead: <keys>/k/../cam is <keys>/cam.
    provide_key(keys_.path(), "hw", "cam", file_text(file("one.pem")));
    // With keys_ as the key folder, the hardware names ".", "" and "hw/.." and the endpoint name
    // "../cam" would each lead to this file. It makes those cases fail if the names were merely
    // joined to the path instead of being refused.
    write_text(keys_.path() / "cam", file_text(file("one.pem")));
    const struct
    {
        std::string hardware;
        std::string name;
        bool key;
    } cases[] = {
        {"hw", "cam", true}, {"..", "cam", false},    {".", "cam", false},     {"", "cam", false},
        {"hw", "", false},   {"hw/..", "cam", false}, {"hw", "../cam", false}, {"hw", "..", false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.hardware + " | " + k.name);
        Chain c = chain(k.hardware, k.name, {keys_.path() / "k"});
        Chain direct = chain(k.hardware, k.name, {keys_.path()});
        direct.adapter->start();
        EXPECT_EQ(direct.adapter->running(), k.key);
        EXPECT_EQ(direct.adapter->has_decryptor(), k.key);
        c.adapter->start();
        EXPECT_FALSE(c.adapter->running());
    }
}

TEST_F(Encrypted_source, a_key_file_without_a_key_is_reported_once_by_name_and_opens_nothing)
{
    const fs::path key_file = provide_key(keys_.path(), "hw", "cam", "secret words that are no key");
    Chain c = chain("hw", "cam", {keys_.path()});
    c.adapter->start();
    // Goes through a second start on the same unusable file, so that the single log message
    // expected below also proves the warning is not repeated.
    c.adapter->stop();
    c.adapter->start();
    // Kept as the decryptor accepts it: the adapter runs, every envelope fails.
    EXPECT_TRUE(c.adapter->running());
    for (const auto& carrier : seal("one", {stamped_message("a", 1)}))
        c.endpoint->send(carrier);
    EXPECT_TRUE(c.view->received().empty());

    // Waits for one message, then asks for exactly one, after both starts and a failed envelope.
    // The text has to name the file in quotes but must not contain any of its contents, as those
    // could be a real key.
    ASSERT_TRUE(messages_.wait_for(prs::msg::types::log, 1));
    const auto logs = messages_.of_type(prs::msg::types::log);
    ASSERT_EQ(logs.size(), 1u);
    const auto& log = *prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*logs.front());
    EXPECT_EQ(log.header, "Warning");
    EXPECT_NE(log.content.find("'" + key_file.string() + "'"), std::string::npos);
    EXPECT_EQ(log.content.find("secret"), std::string::npos);
}

TEST_F(Encrypted_source, two_encrypted_endpoints_feed_two_views_at_once)
{
    // The endpoints get different private keys, so carriers mixed up between the two chains could
    // not be opened and would be missing from the views.
    provide_key(keys_.path(), "hw", "left", file_text(file("one.pem")));
    provide_key(keys_.path(), "hw", "right", file_text(file("two.pem")));
    Chain left = chain("hw", "left", {keys_.path()});
    Chain right = chain("hw", "right", {keys_.path()});
    // Distinct ids matter for the view below: it connects to both adapters, and a second source
    // with an id it already knows would not be taken as another one.
    EXPECT_NE(left.adapter->id(), right.adapter->id());
    // One view taking both: a sink connects once per source id.
    auto both = std::make_shared<View>();
    both->connect(std::static_pointer_cast<prs::Source_push<prs::Safe_message>>(left.adapter));
    both->connect(std::static_pointer_cast<prs::Source_push<prs::Safe_message>>(right.adapter));
    left.adapter->start();
    right.adapter->start();
    const auto left_carriers = seal("one", {stamped_message("l0", 1), stamped_message("l1", 2)});
    const auto right_carriers = seal("two", {stamped_message("r0", 1), stamped_message("r1", 2)});
    // Sends alternate between the two chains on this thread. The shared view therefore has to end
    // up with l0, r0, l1, r1, which holds because a send has reached the views by the time it
    // returns.
    for (std::size_t i = 0; i < 2; ++i)
    {
        left.endpoint->send(left_carriers[i]);
        right.endpoint->send(right_carriers[i]);
    }
    const auto ids = [](const std::vector<pbc::BaseType>& received)
    {
        std::vector<std::string> result;
        for (const auto& m : received)
            result.push_back(m.sourceid());
        return result;
    };
    EXPECT_EQ(ids(left.view->received()), (std::vector<std::string>{"l0", "l1"}));
    EXPECT_EQ(ids(right.view->received()), (std::vector<std::string>{"r0", "r1"}));
    EXPECT_EQ(ids(both->received()), (std::vector<std::string>{"l0", "r0", "l1", "r1"}));
}

} // namespace
