// The socket composer and its CURVE parts: settings, keys on real sockets,
// the error list, and the key files.
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/ext/zmq/zmq_composer.h"

#include "support/captured_log.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

using keldo::ext::zmq::Curve_key_error;
using keldo::ext::zmq::Zmq_composer;

// Reads a CURVE key back from the socket as text, so that tests compare what libzmq holds and not
// what the composer remembers.
std::string key_option(zmq::socket_t& socket, int option)
{
    // 40 characters of Z85 and the closing null. The size also selects the form: libzmq gives text
    // for 41 bytes and the raw key for 32.
    std::array<char, 41> text{};
    std::size_t size = text.size();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // string. On failure the zeroed buffer gives an empty text.
    EXPECT_EQ(zmq_getsockopt(socket.handle(), option, text.data(), &size), 0);
    return std::string(text.data());
}

// The order of the members matters: the socket is made from the context and must be closed before
// it, as a context waits for its open sockets when it ends.
struct Sockets
{
    zmq::context_t context;
    zmq::socket_t socket{context, ZMQ_REQ};
};

TEST(Zmq_composer, default_settings_list_every_key_without_changing_given_ones)
{
    // A key with a value other than its default goes in first, to show that default_settings()
    // fills gaps and does not overwrite.
    Zmq_composer::Settings settings{{"monitor", "on"}};
    Zmq_composer::default_settings(settings);
    // The whole map is compared, so a setting added to the defaults or removed from them has to be
    // changed here too.
    EXPECT_EQ(settings, (Zmq_composer::Settings{{"client_generate_client_keys", ""},
                                                {"client_private_key", ""},
                                                {"client_public_key", ""},
                                                {"curve_client", ""},
                                                {"curve_server", ""},
                                                {"curve_server_allow_list", ""},
                                                {"curve_server_client_keys", ""},
                                                {"curve_server_private_key", ""},
                                                {"monitor", "on"},
                                                {"server_public_key", ""}}));
}

TEST(Zmq_composer, puts_the_client_keys_on_the_socket_before_it_connects)
{
    const auto server = keldo::ext::zmq::generate_curve_key_pair();
    const auto client = keldo::ext::zmq::generate_curve_key_pair();
    Zmq_composer composer;
    composer.apply_zmq_server_setting("curve_client", "on");
    composer.apply_zmq_server_setting("server_public_key", server.public_key);
    composer.apply_zmq_server_setting("client_public_key", client.public_key);
    composer.apply_zmq_server_setting("client_private_key", client.secret_key);
    composer.apply_zmq_server_setting("server_public_key", ""); // an empty value keeps the key
    composer.apply_zmq_server_setting("monitor", "off");

    Sockets after;
    // Phase 1 is the call made after a bind, phase 0 the one before the socket is used. Keys must
    // go on in phase 0, since libzmq does not apply them to connections already made.
    composer.configure(after.context, after.socket, 1);
    EXPECT_EQ(after.socket.get(zmq::sockopt::mechanism), ZMQ_NULL); // phase 1 sets nothing

    // A second, untouched socket, so that the mechanism found below comes from phase 0 alone.
    Sockets before;
    composer.configure(before.context, before.socket, 0);
    // Setting the server key is what turns a libzmq socket into a CURVE client, so the mechanism
    // shows that the keys arrived.
    EXPECT_EQ(before.socket.get(zmq::sockopt::mechanism), ZMQ_CURVE);
    EXPECT_EQ(key_option(before.socket, ZMQ_CURVE_SERVERKEY), server.public_key);
    EXPECT_EQ(key_option(before.socket, ZMQ_CURVE_PUBLICKEY), client.public_key);
    EXPECT_TRUE(composer.errors().empty());
}

TEST(Zmq_composer, generates_a_client_key_pair_on_request)
{
    const auto server = keldo::ext::zmq::generate_curve_key_pair();
    Zmq_composer composer;
    // No client keys are given, so whatever the part holds below was generated by the composer.
    composer.apply_zmq_server_setting("server_public_key", server.public_key);
    composer.apply_zmq_server_setting("client_generate_client_keys", "on");
    composer.apply_zmq_server_setting("monitor", "off");
    const auto& part = composer.curve_client();
    EXPECT_TRUE(keldo::ext::zmq::is_valid_curve_key(part.client_public_key()));
    EXPECT_TRUE(keldo::ext::zmq::is_valid_curve_key(part.client_secret_key()));
    // Both halves pass the same format check, so this line is what catches one half stored in both
    // places.
    EXPECT_NE(part.client_public_key(), part.client_secret_key());
    Sockets sockets;
    composer.configure(sockets.context, sockets.socket, 0);
    // The key read before configure() is the one found on the socket: configuring uses the pair
    // already generated and does not make another.
    EXPECT_EQ(key_option(sockets.socket, ZMQ_CURVE_PUBLICKEY), part.client_public_key());
}

TEST(Zmq_composer, curve_client_switch_and_debug_output)
{
    Zmq_composer composer;
    // The part is enabled before any setting is given; "curve_client" serves to switch it off or
    // to add the debug output.
    EXPECT_TRUE(composer.curve_client().enabled());
    composer.apply_zmq_server_setting("curve_client", "debug");
    EXPECT_TRUE(composer.curve_client().enabled());
    EXPECT_TRUE(composer.curve_client().debug());
    // Switching off leaves the debug flag as it was: the two are separate states, and "debug" sets
    // both.
    composer.apply_zmq_server_setting("curve_client", "no");
    EXPECT_FALSE(composer.curve_client().enabled());
    EXPECT_TRUE(composer.curve_client().debug());

    const auto server = keldo::ext::zmq::generate_curve_key_pair();
    const auto client = keldo::ext::zmq::generate_curve_key_pair();
    // Enabled again after the "no" above, or configure() would have no keys to put on the socket.
    composer.apply_zmq_server_setting("curve_client", "debug");
    composer.apply_zmq_server_setting("server_public_key", server.public_key);
    composer.apply_zmq_server_setting("client_public_key", client.public_key);
    composer.apply_zmq_server_setting("client_private_key", client.secret_key);
    composer.apply_zmq_server_setting("monitor", "off");
    Sockets sockets;
    // Capturing starts after the settings are applied, so the text compared below comes from
    // configure().
    keldo::test::Captured_log log;
    composer.configure(sockets.context, sockets.socket, 0);
    const auto out = log.take("Zmq_curve_client: ");
    // Keys appear by their length, 40, and not by their text, which keeps the private key out of
    // the log.
    EXPECT_EQ(out, "enabled  [1\n"
                   "public_server_key [40]\n"
                   "public_client_key [40]\n"
                   "private_client_key [40]\n"
                   "configuring socket\n");
}

// Keys given but unusable never leave a socket to connect in the clear.
TEST(Zmq_composer, unusable_client_keys_refuse_the_socket)
{
    const auto server = keldo::ext::zmq::generate_curve_key_pair();
    Zmq_composer composer;
    // Cut to 39 characters. The client pair is generated and valid, so the server key is the sole
    // reason for the refusal.
    composer.apply_zmq_server_setting("server_public_key", server.public_key.substr(0, 39));
    composer.apply_zmq_server_setting("client_generate_client_keys", "on");
    composer.apply_zmq_server_setting("monitor", "off");
    // The check needs no socket, so bad settings can be found before one is made.
    EXPECT_THROW(composer.check_security(), Curve_key_error);
    Sockets sockets;
    EXPECT_THROW(composer.configure(sockets.context, sockets.socket, 0), Curve_key_error);
    // The exception leaves the socket without CURVE, so a caller that swallowed it and connected
    // would do so unencrypted. The throw has to end the set-up.
    EXPECT_EQ(sockets.socket.get(zmq::sockopt::mechanism), ZMQ_NULL);

    // Switched off, the keys are not used and nothing is refused.
    composer.apply_zmq_server_setting("curve_client", "off");
    // The short server key is still stored; the switch alone decides whether it is checked.
    EXPECT_NO_THROW(composer.check_security());
}

TEST(Zmq_composer, keeps_the_first_ten_errors)
{
    Zmq_composer composer;
    // The errors in this test come from attaching the monitor, so it has to be on.
    composer.apply_zmq_server_setting("monitor", "on");
    keldo::test::Captured_log trace(keldo::log::Severity::Debug);
    // One round more than the limit of ten: the eleventh error must be dropped.
    for (int i = 0; i < 11; ++i)
    {
        // A closed socket cannot be monitored: each configure records one error.
        zmq::context_t context;
        // A default-constructed socket_t has no underlying socket, which makes the monitor fail
        // without any network set-up.
        zmq::socket_t closed;
        composer.configure(context, closed, 0);
    }
    const auto out = trace.take("Zmq_composer errors: ");
    const auto errors = composer.errors();
    ASSERT_EQ(errors.size(), Zmq_composer::max_errors);
    // The trace has one line per kept error, so the dropped one is not logged either.
    EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), Zmq_composer::max_errors);
    // The oldest error in the list is also the first line traced. A list that pushed out old
    // entries to make room would fail here.
    EXPECT_EQ(out.find(errors.front() + "\n"), 0u) << out;
}

TEST(Curve_keys, key_texts_are_checked_as_forty_characters_of_z85)
{
    const auto pair = keldo::ext::zmq::generate_curve_key_pair();
    EXPECT_EQ(pair.public_key.size(), 40u);
    EXPECT_TRUE(keldo::ext::zmq::is_valid_curve_key(pair.secret_key));
    std::string space = pair.secret_key;
    // Replacing a character keeps the length at 40, so this case tests the alphabet. The other bad
    // texts have lengths of 0, 39 and 41.
    space[0] = ' ';
    for (const std::string& bad : {std::string(), pair.secret_key.substr(1), pair.secret_key + "\n", space})
        EXPECT_FALSE(keldo::ext::zmq::is_valid_curve_key(bad)) << bad;
}

TEST(Curve_keys, key_files_are_written_whole_and_owner_only)
{
    keldo::test::Temporary_folder folder;
    // None of these folders exists yet, so writing the keys has to create the whole path.
    const auto keys = folder.path() / "machines" / "m" / "keys";
    const auto pair = keldo::ext::zmq::generate_curve_key_pair();
    keldo::ext::zmq::write_curve_key_files(keys, pair);
    keldo::ext::zmq::write_curve_key_files(keys, pair); // again: replaces, no leftovers

    EXPECT_EQ(keldo::ext::zmq::read_curve_key_file(keys / "curve.priv"), pair.secret_key);
    EXPECT_EQ(keldo::ext::zmq::read_curve_key_file(keys / "curve.pub"), pair.public_key);
    for (const auto& file : {keys / "curve.priv", keys / "curve.pub"})
    {
        // The word struct is needed because stat also names the function called below; the empty
        // braces set the fields to zero.
        struct stat status
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        // The mask 0777 drops the file type bits from st_mode. The public key file is held to the
        // same 0600 as the private one.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
    }
    struct stat status
    {
    };
    ASSERT_EQ(::stat(keys.c_str(), &status), 0);
    // The mask 0077 looks at group and others alone: the folder must give them nothing, while the
    // owner's bits are left open.
    EXPECT_EQ(status.st_mode & 0077, 0u);
    // Two entries after two writes: a temporary file left by either write would make it three or
    // more.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keys), std::filesystem::directory_iterator()),
              2);
    // A missing key file throws, so a caller cannot mistake it for an empty key.
    EXPECT_THROW(keldo::ext::zmq::read_curve_key_file(keys / "missing"), keldo::util::Filesystem_exception);
}

} // namespace
