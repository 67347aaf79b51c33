/*
 * Checks what a Recording_location_writer_node leaves on disk: a .dat of length-prefixed messages,
 * an .idx of varint-prefixed entries pointing into it and, with Sha256 as the hash, a .dat.sha256.
 * The first test goes through a Recording_manager; in the others that use a node, the test hands
 * it the notifications itself, usually Directory_created, then Start, then the writes. The results
 * are read back with data_records and index_records, compared with bytes built in the test, or
 * given to sha256sum, protoc and Python as independent judges. A digest is read after a Stop or
 * after the node is gone, because it covers the finished data file.
 */
#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/pb/container/index_entry.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/util/rec/recording_file.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/captured_log.h"
#include "support/data/recording_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
using keldo::ext::openssl::crypto::Sha256;
using keldo::msg::container::v1::Base_type_safe;
using keldo::msg::container::v1::Recording_location_writer_node;
using keldo::test::Captured_log;
using keldo::test::data_records;
using keldo::test::index_records;
using keldo::test::read_file;
using keldo::test::stamped_message;
using keldo::test::subfolders;
using keldo::test::Temporary_folder;
using keldo::util::rec::Recording_manager;
using keldo::util::rec::Recording_message;

std::shared_ptr<Base_type_safe> safe(std::shared_ptr<pbc::BaseType> message)
{
    return std::make_shared<Base_type_safe>(std::move(message));
}

// A message whose serialized form takes exactly `size` bytes (from 2 to 129).
std::shared_ptr<Base_type_safe> message_of_size(std::size_t size)
{
    // The text is preceded by one tag byte and one length byte, hence `size - 2`: for 100 bytes,
    // 98 of text. Above 129 the text would pass 127 bytes and its length would need a second byte;
    // below 2 the unsigned subtraction would wrap around.
    auto message = std::make_shared<pbc::BaseType>();
    message->set_sourceid(std::string(size - 2, 's'));
    return safe(message);
}

// Compares whole messages, not parts of them, so that counting "Data buffer overflow." does not
// also count the longer summary that begins with the same words.
int count_messages(const Captured_log& log, const std::string& text)
{
    int count = 0;
    for (const auto& message : log.messages())
        count += message == text ? 1 : 0;
    return count;
}

// Runs a shell command and returns its standard output. Error output is missing unless the command
// redirects it, the exit status is dropped, and a pipe that cannot be opened gives an empty
// string; callers therefore check the result's size or content.
std::string run(const std::string& command)
{
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[4096];
        // fread gives 0 at the end of the output as well as on an error, which ends the loop. The
        // buffer has no terminating zero, so the count n must go along with it.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

// Calls the node directly on the test's thread, in place of a manager. It takes the unhashed
// writer; tests of the Sha256 one build their messages themselves. The path matters for
// Directory_created, and the other types leave it empty.
void send(Recording_location_writer_node<std::nullptr_t>& node, Recording_message::Type type,
          const fs::path& path = {})
{
    node.on_recording_message(std::make_shared<Recording_message>(type, path));
}

class Writer_test : public ::testing::Test
{
  protected:
    // The name may contain spaces, as some test cases use, so a shell command that gets such a
    // path has to quote it.
    fs::path make_folder(const std::string& name)
    {
        const fs::path path = folder.path() / name;
        fs::create_directories(path);
        return path;
    }

    // Declared before the manager and so destroyed after it: the folder outlives the manager that
    // may record below it. Nodes are locals of the test bodies and go before both.
    Temporary_folder folder;
    Recording_manager manager;
};

// Takes the whole way from the manager's start to the files, with three kinds of message: one
// without items, one with three items, and one that serializes to nothing.
TEST_F(Writer_test, records_and_index_entries_follow_the_file_format)
{
    const fs::path root = make_folder("root");
    auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("cam.front");
    node->connect(manager, root);
    // The whole disk may be used, so that a full build machine cannot stop the start.
    manager.set_limits(root, Recording_manager::default_maximum_size_per_writer,
                       Recording_manager::default_maximum_total_recording_size, 1.0);
    manager.start_recording();
    // The start creates one directory of its own below the root. This has to be an ASSERT, as the
    // next line indexes the result.
    ASSERT_EQ(subfolders(root).size(), 1u);
    const fs::path directory = subfolders(root)[0];

    const auto plain = stamped_message("first", 100);
    const auto with_items = stamped_message("second", 200);
    for (int i = 0; i < 3; ++i)
    {
        // Fills the fields an index entry has to keep (id, stream indices, metadata, coordinates)
        // beside the one it has to leave out (the buffer). Values depend on i, so that swapped
        // items would be noticed.
        pbc::data::Data& item = *with_items->add_data();
        item.set_dataid("item" + std::to_string(i));
        item.set_buffer(std::string(1000 + i, static_cast<char>('a' + i)));
        item.add_streamindices(std::to_string(i));
        auto* coordinate = item.add_coordinates();
        coordinate->set_mytype(pbc::coordinates::Coordinate::Geographic);
        coordinate->MutableExtension(pbc::coordinates::Geographic::coordinate)->set_x(i);
        item.mutable_metadata()->mutable_codec()->set_majortype(pbc::data::Codec::MEDIA);
    }
    // Has no field set, so its payload is empty and its record consists of the length alone.
    const auto empty = std::make_shared<pbc::BaseType>();
    for (const auto& message : {plain, with_items, empty})
        node->write(safe(message));
    manager.stop_recording();

    EXPECT_TRUE(fs::is_regular_file(directory / "cam.front.dat"));
    EXPECT_FALSE(fs::exists(directory / "cam.front.dat.sha256"));
    const auto records = data_records(directory / "cam.front.dat");
    const auto entries = index_records(directory / "cam.front.idx");
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(entries.size(), 3u);
    // The 12 is three length prefixes of four bytes each. The third payload is empty and adds
    // nothing to the sum.
    EXPECT_EQ(fs::file_size(directory / "cam.front.dat"),
              12 + records[0].payload.size() + records[1].payload.size());
    EXPECT_EQ(records[0].offset, 0u);
    // An offset points at the length prefix of a record, not at its payload: the second record
    // starts after the first one's four length bytes and its payload.
    EXPECT_EQ(records[1].offset, 4 + records[0].payload.size());
    EXPECT_EQ(records[0].payload, plain->SerializePartialAsString());
    EXPECT_EQ(records[1].payload, with_items->SerializePartialAsString());
    EXPECT_TRUE(records[2].payload.empty()); // four zero bytes of length

    for (std::size_t i = 0; i < 3; ++i)
    {
        // The entry's length counts the payload without the four prefix bytes, so a reader finds
        // the next record at offset + 4 + length.
        EXPECT_EQ(entries[i].entry.offset(), records[i].offset);
        EXPECT_EQ(entries[i].entry.length(), records[i].payload.size());
    }
    EXPECT_EQ(entries[0].entry.data_size(), 0);
    EXPECT_EQ(entries[0].entry.datacoordinates_size(), 0);
    // The coordinates of the message itself are copied into the entry, which lets a reader search
    // by time without opening the data file.
    ASSERT_EQ(entries[0].entry.coordinates_size(), 1);
    EXPECT_EQ(entries[0].entry.coordinates(0).SerializeAsString(), plain->coordinates(0).SerializeAsString());
    const pbc::IndexEntry& second = entries[1].entry;
    ASSERT_EQ(second.data_size(), 3);
    ASSERT_EQ(second.datacoordinates_size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        // The buffer is left out, which keeps the index small; the rest of the item stays readable
        // from the index.
        EXPECT_FALSE(second.data(i).has_buffer());
        EXPECT_EQ(second.data(i).dataid(), "item" + std::to_string(i));
        EXPECT_EQ(second.data(i).streamindices(0), std::to_string(i));
        EXPECT_TRUE(second.data(i).has_metadata());
        // The coordinates of item i are found in datacoordinates(i), so this list must keep the
        // same order and length as the data list.
        EXPECT_EQ(second.datacoordinates(i).coordinates(0).SerializeAsString(),
                  with_items->data(i).coordinates(0).SerializeAsString());
    }
}

// Checks the step from a one-byte to a two-byte length prefix. Seven bits fit into one byte, so
// 127 is the last length that takes one and 128 the first that takes two.
TEST_F(Writer_test, index_lengths_are_varints_of_one_to_five_bytes)
{
    const fs::path file = folder.path() / "lengths.idx";
    {
        // Lives in a block of its own so that the file is closed before its bytes are read below.
        keldo::msg::container::v1::Recording_file<std::nullptr_t> index(file);
        std::uint64_t offset = 0;
        // Returns the bytes written, prefix included: 1 + 127 = 128. The offset is an output and
        // receives the position at which the record begins. The temporary string lives until the
        // end of the whole expression, long enough for the call.
        EXPECT_EQ(index.write_index_record(std::string(127, 'x').data(), 127, offset), 128u);
        EXPECT_EQ(offset, 0u);
        // Here the prefix takes two bytes, 2 + 128 = 130, and the record begins at 128, right
        // behind the first; together they make the 258 bytes checked next.
        EXPECT_EQ(index.write_index_record(std::string(128, 'y').data(), 128, offset), 130u);
        EXPECT_EQ(offset, 128u);
        EXPECT_EQ(index.byte_count(), 258u);
    }
    const std::string bytes = read_file(file);
    ASSERT_EQ(bytes.size(), 258u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x7f);
    // 128 in groups of seven bits, lowest first: the low group is 0 and gets the continuation bit,
    // giving 0x80; the remaining 128 >> 7 = 1 follows as 0x01.
    EXPECT_EQ(static_cast<unsigned char>(bytes[128]), 0x80);
    EXPECT_EQ(static_cast<unsigned char>(bytes[129]), 0x01);
}

// Files are created at the first write and not when a directory is announced, which is why the
// first folder has to stay empty. The Stop completes the digest file before it is read.
TEST_F(Writer_test, the_digest_file_holds_the_sha256_of_the_data_file_and_needs_a_data_file)
{
    const fs::path first = make_folder("first");
    const fs::path second = make_folder("second");
    auto node = std::make_shared<Recording_location_writer_node<Sha256>>("a.b");
    // A directory that receives nothing before the next switch gets no files at all.
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, first));
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, second));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    for (int i = 0; i < 20; ++i)
        node->write(safe(stamped_message("m" + std::to_string(i), 1000 + i)));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Stop));

    EXPECT_TRUE(fs::is_empty(first));
    ASSERT_TRUE(fs::is_regular_file(second / "a.b.dat"));
    EXPECT_TRUE(fs::is_regular_file(second / "a.b.idx"));
    const std::string digest = read_file(second / "a.b.dat.sha256");
    // sha256sum prints 64 hexadecimal digits followed by the file's name. The digits alone are
    // compared; the digest file holds them and a line break, without the name.
    const std::string reference = run("sha256sum '" + (second / "a.b.dat").string() + "'");
    ASSERT_GE(reference.size(), 64u);
    EXPECT_EQ(digest, reference.substr(0, 64) + "\n");
    // The hash covers the data file alone; the index gets no digest.
    EXPECT_FALSE(fs::exists(second / "a.b.idx.sha256"));
}

// Large records are hashed while a thread of their own writes them: the
// digest must still be that of the file, whatever the mix of sizes and
// however the recording ends.
TEST_F(Writer_test, the_digest_of_large_and_small_records_hashed_beside_the_writing_is_that_of_the_file)
{
    // The name serves both as the trace label and as the folder of the case, so it must be unique
    // among the cases.
    struct Case
    {
        const char* name;
        std::vector<std::size_t> sizes;
    };
    // The sizes include 65535, 65536 and 65537, an empty buffer, and changes between large and
    // small in both directions, where a small record's hashing could overtake or miss the bytes of
    // a large one before it.
    const std::vector<Case> cases = {
        {"large only", {300000, 70000, 1 << 20, 65536}},
        {"small after large", {200000, 10, 400000, 3, 5, 90000, 1}},
        {"large after small", {1, 2, 100000, 65535, 65537, 0, 250000}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const fs::path directory = make_folder(test.name);
        auto node = std::make_shared<Recording_location_writer_node<Sha256>>("big");
        node->on_recording_message(
            std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
        node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
        for (std::size_t i = 0; i < test.sizes.size(); ++i)
        {
            // Every record's bytes differ, so that a record hashed from
            // bytes other than its own would change the digest.
            auto message = stamped_message("m" + std::to_string(i), 100 + i);
            message->add_data()->set_buffer(std::string(test.sizes[i], static_cast<char>('a' + i)));
            node->write(safe(message));
        }
        // No Stop is sent: dropping the node has to finish outstanding writes and produce the
        // digest by itself. Reading the files before this line would race with that.
        node.reset();
        const std::string reference = run("sha256sum '" + (directory / "big.dat").string() + "'");
        ASSERT_GE(reference.size(), 64u);
        EXPECT_EQ(read_file(directory / "big.dat.sha256"), reference.substr(0, 64) + "\n");
        // The digest would also agree with a file that lacks a record, so the number of records is
        // checked apart from it.
        EXPECT_EQ(data_records(directory / "big.dat").size(), test.sizes.size());
    }
}

// Between Directory_change_starts and Directory_change_done the node keeps messages in memory.
// They belong into the new directory, before anything written later.
TEST_F(Writer_test, a_directory_change_keeps_every_message_in_arrival_order)
{
    const fs::path old_directory = make_folder("old");
    const fs::path new_directory = make_folder("new");
    auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("w");
    send(*node, Recording_message::Directory_created, old_directory);
    send(*node, Recording_message::Start);
    node->write(safe(stamped_message("before", 1)));
    send(*node, Recording_message::Directory_change_starts);
    for (int i = 0; i < 12; ++i)
        node->write(safe(stamped_message("during" + std::to_string(i), 10 + i)));
    // The new directory is announced while the change is still going on; the kept messages are due
    // when the change is reported done.
    send(*node, Recording_message::Directory_created, new_directory);
    send(*node, Recording_message::Directory_change_done);
    node->write(safe(stamped_message("after", 100)));

    EXPECT_EQ(data_records(old_directory / "w.dat").size(), 1u);
    // The node is still recording at this point, so the records have to be readable from the file
    // without a Stop. Expected are 12 kept messages and then the one written after the change, 13
    // in all.
    const auto records = data_records(new_directory / "w.dat");
    ASSERT_EQ(records.size(), 13u);
    for (int i = 0; i < 12; ++i)
    {
        pbc::BaseType parsed;
        ASSERT_TRUE(parsed.ParseFromString(records[i].payload));
        EXPECT_EQ(parsed.sourceid(), "during" + std::to_string(i));
    }
    EXPECT_EQ(index_records(new_directory / "w.idx").size(), 13u);
}

// Of five messages of 100 bytes, three fill the 300 allowed bytes exactly and the last two are
// dropped. The two drops give one overflow line and one summary with their number, not a line for
// each.
TEST_F(Writer_test, a_buffer_past_its_memory_bound_drops_and_counts)
{
    Captured_log log;
    const fs::path directory = make_folder("d");
    // Room for three messages of 100 bytes.
    auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("w", 300);
    send(*node, Recording_message::Directory_created, directory);
    send(*node, Recording_message::Start);
    send(*node, Recording_message::Directory_change_starts);
    for (int i = 0; i < 5; ++i)
        node->write(message_of_size(100));
    // No new directory was announced during this change, so the three kept messages go to the
    // directory already in use.
    send(*node, Recording_message::Directory_change_done);

    EXPECT_EQ(data_records(directory / "w.dat").size(), 3u);
    EXPECT_EQ(count_messages(log, "Data buffer overflow."), 1);
    EXPECT_EQ(count_messages(log,
                             "Data buffer overflow: 2 messages were dropped while the recording directory "
                             "changed."),
              1);
}

// A Stop that arrives during the change stands for its failure. Each message has a size of its
// own, from 10 to 14 bytes, by which it can be recognized in the files.
TEST_F(Writer_test, a_failed_directory_change_writes_what_it_kept_into_the_old_directory)
{
    const fs::path directory = make_folder("d");
    auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("w");
    send(*node, Recording_message::Directory_created, directory);
    send(*node, Recording_message::Start);
    node->write(message_of_size(10));
    send(*node, Recording_message::Directory_change_starts);
    node->write(message_of_size(11));
    node->write(message_of_size(12));
    send(*node, Recording_message::Stop);
    // Stopped: neither kept nor written.
    node->write(message_of_size(13));

    const auto records = data_records(directory / "w.dat");
    ASSERT_EQ(records.size(), 3u);
    // The last record is the one of 12 bytes: the kept messages follow the earlier one in arrival
    // order, and the one of 13 bytes, sent after the Stop, is absent.
    EXPECT_EQ(records[2].payload.size(), 12u);

    // The next recording writes again at once.
    const fs::path next = make_folder("next");
    // The Stop must also have ended the keeping of messages. Otherwise the next write would stay
    // in memory and the file read below would lack its record.
    send(*node, Recording_message::Directory_created, next);
    send(*node, Recording_message::Start);
    node->write(message_of_size(14));
    EXPECT_EQ(data_records(next / "w.dat").size(), 1u);
}

// Writes the messages with a writer of the hash type into the directory, as "w".
template <typename Hash>
void write_messages(const fs::path& directory, const std::vector<std::shared_ptr<pbc::BaseType>>& messages)
{
    // The node goes out of scope at the end of the function, which completes the files without a
    // Stop. The messages are shared with the caller, who serializes them again for comparison, so
    // writing must not alter them.
    auto node = std::make_shared<Recording_location_writer_node<Hash>>("w");
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    for (const auto& message : messages)
        node->write(safe(message));
}

// The files, byte for byte, that a writer copying each serialized message
// and building a fresh entry for it would have written, with and without
// hash: the data file's pieces taken from the messages themselves (more
// pieces than one system call takes, fields around the encoder's block
// size, records large enough to be hashed beside the writing) and the entry
// reused from a message with items for one without. The digest is that of
// the data file.
TEST_F(Writer_test, files_hold_exactly_the_serialized_records_and_fresh_index_entries)
{
    // First an empty message: its entry (offset 0, length 0) serializes to no bytes.
    std::vector<std::shared_ptr<pbc::BaseType>> messages{std::make_shared<pbc::BaseType>()};
    // With a buffer in each of IOV_MAX + 100 items, the record has more pieces than one writev
    // accepts, so it has to be split over several calls without losing its order.
    auto many = stamped_message("many", 1);
    for (int i = 0; i < IOV_MAX + 100; ++i)
    {
        auto& item = *many->add_data();
        // The sizes run upwards from 1500 and start again after 2599, since i % 1100 is at most
        // 1099.
        item.set_buffer(std::string(1500 + i % 1100, static_cast<char>(i)));
        item.add_streamindices(std::to_string(i));
        item.mutable_metadata()->mutable_codec()->set_majortype(pbc::data::Codec::MEDIA);
    }
    messages.push_back(many);
    // Has no items and comes straight after the message with the most, so items left over in a
    // reused entry would appear in its index record.
    messages.push_back(stamped_message("plain", 2));
    auto large = stamped_message("large", 3);
    large->add_data()->set_buffer(std::string(10240, 'k'));
    messages.push_back(large);
    auto two = stamped_message("two", 4);
    two->add_data()->set_buffer(std::string(200000, 'a'));
    two->add_data()->set_buffer(std::string(90000, 'b'));
    messages.push_back(two);
    // Empty once more, but now at an offset other than zero, unlike the empty message at the
    // start.
    messages.push_back(std::make_shared<pbc::BaseType>());
    const fs::path directory = make_folder("d");
    const fs::path hashed = make_folder("hashed");
    write_messages<std::nullptr_t>(directory, messages);
    write_messages<Sha256>(hashed, messages);

    std::string data;
    std::string index;
    for (const auto& message : messages)
    {
        // The expected files are built here record by record. The entry has to be made before the
        // record is appended, because data.size() is the record's offset only until then.
        const std::string payload = message->SerializePartialAsString();
        const std::string entry =
            keldo::pb::container::make_index_entry(*message, data.size(), payload.size())
                .SerializePartialAsString();
        // Writes the length as four bytes, lowest first: 300 is 0x12c and becomes 2c 01 00 00. The
        // cast keeps the low eight bits of each shifted value.
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back(static_cast<char>(payload.size() >> shift));
        data += payload;
        // Writes the entry's length as a varint: for 300, the low seven bits are 44 and become
        // 0xac with the continuation bit, then 300 >> 7 = 2 ends it as 0x02. The test for the end
        // comes after the push, so an empty entry still gets its one zero byte.
        for (std::size_t n = entry.size();; n >>= 7)
        {
            index.push_back(static_cast<char>(n < 0x80 ? n : (n & 0x7f) | 0x80));
            if (n < 0x80)
                break;
        }
        index += entry;
    }
    for (const fs::path& folder : {directory, hashed})
    {
        SCOPED_TRACE(folder.filename().string());
        // Compared inside EXPECT_TRUE, a mismatch reports the expression alone; EXPECT_EQ would
        // print both strings, which are megabytes long.
        EXPECT_TRUE(read_file(folder / "w.dat") == data);
        EXPECT_TRUE(read_file(folder / "w.idx") == index);
    }
    // Hashes the expected bytes rather than the file, so the digest is checked against the
    // contents the file should have.
    Sha256 digest;
    digest.update(data.data(), data.size());
    digest.final();
    EXPECT_EQ(read_file(hashed / "w.dat.sha256"), digest.hex() + "\n");
    EXPECT_FALSE(fs::exists(directory / "w.dat.sha256"));
}

// Of the four messages, the one before any directory is known and the one during the pause are
// lost. The sizes 10 and 12 that remain show which ones were kept.
TEST_F(Writer_test, pause_drops_input_and_start_continues_the_same_files)
{
    const fs::path directory = make_folder("d");
    auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("w");
    // Recording without a directory drops input silently.
    send(*node, Recording_message::Start);
    node->write(message_of_size(10));
    EXPECT_TRUE(fs::is_empty(directory));

    send(*node, Recording_message::Directory_created, directory);
    // The node was started before it knew a directory, and that state lasts: once the directory is
    // announced, writing begins without another Start.
    node->write(message_of_size(10));
    send(*node, Recording_message::Pause);
    node->write(message_of_size(11));
    // Start after a pause comes without a new Directory_created, so the record of 12 bytes has to
    // be appended to the files already open.
    send(*node, Recording_message::Start);
    node->write(message_of_size(12));

    const auto records = data_records(directory / "w.dat");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].payload.size(), 10u);
    EXPECT_EQ(records[1].payload.size(), 12u);
}

// Two writers of one stem in the same directories: the first to write takes
// the stem, the other the stem stamped with its first message's time, and
// each keeps its names in the next directory whoever writes first there.
TEST_F(Writer_test, a_second_writer_of_a_stem_records_under_names_of_its_own_in_every_directory)
{
    Captured_log log;
    const fs::path first = make_folder("first");
    const fs::path second = make_folder("second");
    auto plain = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("w");
    auto hashed = std::make_shared<Recording_location_writer_node<Sha256>>("w");
    // Gives both writers the same notification, always the plain one first. Who gets the bare stem
    // is nevertheless decided by the order of the writes, not by this order.
    const auto both = [&](Recording_message::Type type, const fs::path& path = {})
    {
        const auto message = std::make_shared<Recording_message>(type, path);
        plain->on_recording_message(message);
        hashed->on_recording_message(message);
    };
    both(Recording_message::Directory_created, first);
    both(Recording_message::Start);
    // The stamps are microseconds since 1970 in UTC. 1798761600 seconds are 20819 whole days,
    // which is 2027-01-01 at 00:00:00; the hashed writer's first message is 3600 seconds later,
    // hence T010000.
    const std::string stamped = "w_20270101T010000";
    plain->write(safe(stamped_message("plain", 1798761600000000ull)));
    hashed->write(safe(stamped_message("hashed", 1798765200000000ull)));
    plain->write(safe(stamped_message("plain", 1798761600000001ull)));
    both(Recording_message::Directory_created, second);
    // The hashed writer is the first to write in the second directory, where the bare stem is
    // still free, and yet it has to keep its stamped name.
    hashed->write(safe(stamped_message("hashed", 1798765200000002ull)));
    plain->write(safe(stamped_message("plain", 1798761600000003ull)));
    // A file put where the digest goes meanwhile is not overwritten.
    keldo::test::write_file(second / (stamped + ".dat.sha256"), "x");
    // The digest of the second directory is due at this Stop, when its name is already taken by
    // the file just put there.
    both(Recording_message::Stop);

    // Lists the source ids of a data file in record order, which shows whose messages it holds.
    const auto sources = [](const fs::path& file)
    {
        std::vector<std::string> found;
        for (const auto& record : data_records(file))
        {
            pbc::BaseType message;
            // An ASSERT returns without a value and so cannot be used in a function that returns
            // one; EXPECT records the failure and goes on.
            EXPECT_TRUE(message.ParseFromString(record.payload));
            found.push_back(message.sourceid());
        }
        return found;
    };
    EXPECT_EQ(sources(first / "w.dat"), (std::vector<std::string>{"plain", "plain"}));
    EXPECT_EQ(sources(first / (stamped + ".dat")), std::vector<std::string>{"hashed"});
    EXPECT_EQ(sources(second / "w.dat"), std::vector<std::string>{"plain"});
    EXPECT_EQ(sources(second / (stamped + ".dat")), std::vector<std::string>{"hashed"});
    for (const auto& directory : {first, second})
    {
        EXPECT_EQ(index_records(directory / "w.idx").size(), data_records(directory / "w.dat").size());
        EXPECT_EQ(index_records(directory / (stamped + ".idx")).size(), 1u);
        // The bare stem belongs to the writer without a hash, so a digest under that name would
        // come from the wrong writer.
        EXPECT_FALSE(fs::exists(directory / "w.dat.sha256"));
    }
    const std::string reference = run("sha256sum '" + (first / (stamped + ".dat")).string() + "'");
    EXPECT_EQ(read_file(first / (stamped + ".dat.sha256")), reference.substr(0, 64) + "\n");
    // The file put there keeps its content, and the refusal is logged with the system's text for
    // an existing file.
    EXPECT_EQ(read_file(second / (stamped + ".dat.sha256")), "x");
    EXPECT_EQ(count_messages(log, "Files of '" + (first / "w.dat").string() + "' exist: writing '" +
                                      (first / (stamped + ".dat")).string() + "'."),
              1);
    EXPECT_EQ(count_messages(log, "Error writing hash file '" +
                                      (second / (stamped + ".dat.sha256")).string() + "': File exists"),
              1);
}

// The node answers a size query by filling in the message itself. Without files it still reports
// one value, zero, so that the asker gets an answer from it.
TEST_F(Writer_test, a_size_report_counts_both_files_and_zero_without_files)
{
    const fs::path directory = make_folder("d");
    auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("w");
    auto query = std::make_shared<Recording_message>(Recording_message::Size_query);
    node->on_recording_message(query);
    EXPECT_EQ(query->rule_info.sizes, std::vector<std::uint64_t>{0});

    send(*node, Recording_message::Directory_created, directory);
    send(*node, Recording_message::Start);
    node->write(message_of_size(10));
    node->write(message_of_size(20));
    // A fresh message is used for the second query, so the sizes found in it come from this answer
    // alone.
    query = std::make_shared<Recording_message>(Recording_message::Size_query);
    node->on_recording_message(query);
    ASSERT_EQ(query->rule_info.sizes.size(), 1u);
    // The data file takes (4 + 10) + (4 + 20) = 38 bytes, the length prefixes included; the index
    // is added at its actual size.
    EXPECT_EQ(query->rule_info.sizes[0], 38 + fs::file_size(directory / "w.idx"));
}

// The directory is announced but does not exist. Five writes must not give five errors, and the
// node must not create the directory on its own.
TEST_F(Writer_test, a_directory_that_cannot_take_files_is_reported_without_flooding_the_log)
{
    Captured_log log;
    const fs::path missing = folder.path() / "missing";
    auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("w");
    send(*node, Recording_message::Directory_created, missing);
    send(*node, Recording_message::Start);
    for (int i = 0; i < 5; ++i)
        node->write(message_of_size(10));

    const std::string data_path = (missing / "w.dat").string();
    int opening = 0;
    int writing = 0;
    for (const auto& message : log.messages())
    {
        opening += message == "Error opening file '" + data_path + "'." ? 1 : 0;
        writing += message == "Could not write data to file '" + data_path + "'." ? 1 : 0;
    }
    // One attempt per second at most; the five writes take far less than two seconds.
    EXPECT_GE(opening, 1);
    EXPECT_LE(opening, 2);
    EXPECT_EQ(writing, 1);
    EXPECT_FALSE(fs::exists(missing));
}

// What an independent reader finds in a writer's files: Python's protobuf
// with classes that protoc generates from the schemas reads the data file
// record by record, then the index, then compares the digest file with
// Python's own SHA-256 of the data file.
std::string python_reading(const Temporary_folder& folder, const fs::path& stem)
{
    const fs::path classes = folder.path() / "classes";
    fs::create_directories(classes);
    const std::string schemas = KELDO_TEST_SCHEMA_ROOT;
    // protoc runs from the schema root so that imports and the generated package folders follow
    // the same relative paths. The echo puts the status into the output, since run() drops it; a
    // failed cd shows up there as well.
    const std::string generated = run("cd '" + schemas + "' && protoc --python_out='" + classes.string() +
                                      "' $(find keldo/pb/container -name '*.proto') 2>&1; echo rc=$?");
    // On failure protoc's own output is returned in place of the reading, so it appears in the
    // caller's failed comparison.
    if (generated.find("rc=0") == std::string::npos)
        return generated;
    const fs::path script = folder.path() / "read.py";
    // The script takes Coordinates[0] and Data[0] of each record, so it suits files of
    // numbered_message records and fails on messages without items. Its first argument goes to the
    // front of the module path, where the generated classes are found.
    keldo::test::write_file(script, R"(import hashlib, struct, sys
sys.path.insert(0, sys.argv[1])
from google.protobuf.internal.decoder import _DecodeVarint32
from keldo.pb.container.v1 import BaseType_pb2, IndexEntry_pb2
from keldo.pb.container.v1.coordinates import Time_pb2
stem = sys.argv[2]
data = open(stem + ".dat", "rb").read()
at, offsets = 0, []
while at < len(data):
    (n,) = struct.unpack_from("<I", data, at)
    m = BaseType_pb2.BaseType.FromString(data[at + 4:at + 4 + n])
    t = m.Coordinates[0].Extensions[Time_pb2.Time.coordinate]
    print("record", at, m.SourceId, t.Stamp, len(m.Data[0].Buffer))
    offsets.append(at)
    at += 4 + n
index = open(stem + ".idx", "rb").read()
at = 0
while at < len(index):
    n, at = _DecodeVarint32(index, at)
    e = IndexEntry_pb2.IndexEntry.FromString(index[at:at + n])
    print("entry", e.Offset, e.Length, e.Data[0].HasField("Buffer"))
    at += n
digest = open(stem + ".dat.sha256").read()
print("digest", digest == hashlib.sha256(data).hexdigest() + "\n")
)");
    // Errors are redirected into the output, so a Python traceback shows up in the comparison
    // instead of getting lost.
    return run("/usr/bin/python3 '" + script.string() + "' '" + classes.string() + "' '" + stem.string() +
               "' 2>&1");
}

// The message of a numbered source with a time stamp and one data item.
std::shared_ptr<pbc::BaseType> numbered_message(int i, std::size_t buffer_size)
{
    // The same arguments give the same content, so tests can rebuild a message later and compare
    // its serialized form with a record.
    auto message = stamped_message("src" + std::to_string(i), 5000 + i);
    auto* item = message->add_data();
    item->set_dataid("d");
    item->set_buffer(std::string(buffer_size, 'p'));
    return message;
}

// The lines python_reading gives for records of numbered messages at the
// data records found by our own reader.
std::string expected_reading(const std::vector<keldo::test::Data_record>& records,
                             const std::vector<int>& numbers, const std::vector<std::size_t>& buffer_sizes)
{
    // For the first message with an empty buffer the record line is "record 0 src0 5000 0". Both
    // lists are indexed by record without a bounds check, so callers assert the number of records
    // first. The "False" of an entry line says that its item has no buffer.
    std::string expected;
    for (std::size_t i = 0; i < records.size(); ++i)
        expected += "record " + std::to_string(records[i].offset) + " src" + std::to_string(numbers[i]) +
                    " " + std::to_string(5000 + numbers[i]) + " " + std::to_string(buffer_sizes[i]) + "\n";
    for (const auto& record : records)
        expected += "entry " + std::to_string(record.offset) + " " + std::to_string(record.payload.size()) +
                    " False\n";
    return expected + "digest True\n";
}

TEST(Recording_writer_independent_reader, python_protobuf_reads_what_the_writer_wrote)
{
    Temporary_folder folder;
    const fs::path directory = folder.path() / "rec";
    fs::create_directories(directory);
    {
        // The block ends the node's life, and with it the recording, before Python opens the
        // digest file.
        auto node = std::make_shared<Recording_location_writer_node<Sha256>>("py");
        node->on_recording_message(
            std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
        node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
        for (int i = 0; i < 5; ++i)
            node->write(safe(numbered_message(i, 300 * i)));
    }

    const std::string output = python_reading(folder, directory / "py");
    const auto records = data_records(directory / "py.dat");
    ASSERT_EQ(records.size(), 5u) << output;
    EXPECT_EQ(output, expected_reading(records, {0, 1, 2, 3, 4}, {0, 300, 600, 900, 1200}));
}

// Sets the process's file size limit for its life; writes beyond it fail
// with EFBIG instead of raising SIGXFSZ, and the limit before is restored.
class File_size_limit
{
  public:
    // The signal is ignored before any limit can be set, as its default action would end the whole
    // test process. The current limits are read here for set() and lift() to start from.
    File_size_limit() : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) { ::getrlimit(RLIMIT_FSIZE, &old_); }
    ~File_size_limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        // Comes after the limit is restored; the other way round, a write in between could still
        // meet the low limit with the signal active.
        std::signal(SIGXFSZ, old_handler_);
    }
    // Lowers the soft limit alone. The hard limit stays as it was, because an unprivileged process
    // could not raise it again afterwards. The limit applies to any file the process writes, not
    // just the recording.
    void set(rlim_t bytes)
    {
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void lift() { ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_), 0); }

  private:
    void (*old_handler_)(int);
    rlimit old_{};
};

// A node recording into the directory, its files named after the stem.
template <typename Hash>
std::shared_ptr<Recording_location_writer_node<Hash>> recording_node(const fs::path& directory,
                                                                     const std::string& stem)
{
    auto node = std::make_shared<Recording_location_writer_node<Hash>>(stem);
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    return node;
}

TEST(Recording_writer_independent_reader, a_write_cut_short_by_a_full_file_leaves_no_torn_record)
{
    Temporary_folder folder;
    const fs::path directory = folder.path() / "rec";
    fs::create_directories(directory);
    Captured_log log;
    {
        File_size_limit limit;
        // Declared after the limit and so destroyed before it: the node finishes its files while
        // SIGXFSZ is still ignored.
        const auto node = recording_node<Sha256>(directory, "full");
        for (int i = 0; i < 3; ++i)
            node->write(safe(numbered_message(i, 1000)));
        // The next record crosses the limit: part of it is written, then the
        // file refuses more; the one after that meets the same.
        limit.set(fs::file_size(directory / "full.dat") + 500);
        // The first of these gets 500 bytes into the file and is taken back, so the second starts
        // from the same size and is cut at the same place.
        for (int i = 3; i < 5; ++i)
            node->write(safe(numbered_message(i, 1000)));
        // Room again: later records follow the last whole one.
        limit.lift();
        // The buffers differ in size from the earlier ones, 1005 to 1007 bytes, so a later record
        // cannot be mistaken for one that was cut.
        for (int i = 5; i < 8; ++i)
            node->write(safe(numbered_message(i, 1000 + i)));
    }

    EXPECT_TRUE(log.contains("Error writing to file '" + (directory / "full.dat").string() + "'."));
    const auto records = data_records(directory / "full.dat");
    // Eight messages were sent and numbers 3 and 4 were refused, which leaves six.
    ASSERT_EQ(records.size(), 6u);
    std::uintmax_t size = 0;
    for (const auto& record : records)
        size += 4 + record.payload.size();
    // The prefixes and payloads of the whole records add up to the file's size, so no bytes of a
    // cut record remain between or behind them.
    EXPECT_EQ(fs::file_size(directory / "full.dat"), size);
    const std::vector<int> numbers = {0, 1, 2, 5, 6, 7};
    const std::vector<std::size_t> buffer_sizes = {1000, 1000, 1000, 1005, 1006, 1007};
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].payload,
                  numbered_message(numbers[i], buffer_sizes[i])->SerializePartialAsString());
    // Every index entry points at a whole record of the file.
    const auto entries = index_records(directory / "full.idx");
    ASSERT_EQ(entries.size(), records.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ(entries[i].entry.offset(), records[i].offset);
        EXPECT_EQ(entries[i].entry.length(), records[i].payload.size());
    }
    // The expected text ends in "digest True": the bytes that were taken back must not have
    // entered the hash either.
    EXPECT_EQ(python_reading(folder, directory / "full"), expected_reading(records, numbers, buffer_sizes));
}

// Writes three records with the middle one cut short by a full file after
// 500 bytes, and checks that it was taken back (and left out of the digest).
template <typename Hash> void expect_the_cut_record_taken_back(std::size_t buffer_size)
{
    // The buffer has to be larger than the 500 bytes of room, otherwise the middle record would
    // fit and nothing would be cut.
    Temporary_folder folder;
    const fs::path directory = folder.path() / "rec";
    fs::create_directories(directory);
    Captured_log log;
    {
        File_size_limit limit;
        const auto node = recording_node<Hash>(directory, "full");
        node->write(safe(numbered_message(0, buffer_size)));
        limit.set(fs::file_size(directory / "full.dat") + 500);
        node->write(safe(numbered_message(1, buffer_size)));
        // Lifted before the third write, and so also before the node is destroyed, when the digest
        // file is written.
        limit.lift();
        node->write(safe(numbered_message(2, buffer_size + 2)));
    }

    EXPECT_TRUE(log.contains("Error writing to file '" + (directory / "full.dat").string() + "'."));
    const std::string first = numbered_message(0, buffer_size)->SerializePartialAsString();
    const std::string third = numbered_message(2, buffer_size + 2)->SerializePartialAsString();
    const auto records = data_records(directory / "full.dat");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].payload == first);
    EXPECT_TRUE(records[1].payload == third);
    // The 8 is two length prefixes of four bytes; the middle record contributes nothing.
    EXPECT_EQ(fs::file_size(directory / "full.dat"), 8 + first.size() + third.size());
    const auto entries = index_records(directory / "full.idx");
    ASSERT_EQ(entries.size(), 2u);
    // The third message's record begins where the cut one had begun, directly behind the first,
    // and its index entry has to say so.
    EXPECT_EQ(entries[1].entry.offset(), 4 + first.size());
    // Only the hashed writer leaves a digest; the function runs for both types.
    if (std::is_same_v<Hash, Sha256>)
    {
        const std::string reference = run("sha256sum '" + (directory / "full.dat").string() + "'");
        ASSERT_GE(reference.size(), 64u);
        EXPECT_EQ(read_file(directory / "full.dat.sha256"), reference.substr(0, 64) + "\n");
    }
}

// A record in pieces taken from the message, cut short inside the buffer it
// refers to, is taken back just the same; so is a large hashed one, whose
// write is cut short on the thread that writes beside the hashing.
TEST(Recording_writer_independent_reader, a_record_in_pieces_cut_short_by_a_full_file_is_taken_back)
{
    {
        SCOPED_TRACE("without hash");
        expect_the_cut_record_taken_back<std::nullptr_t>(3000);
    }
    {
        SCOPED_TRACE("hashed, small");
        expect_the_cut_record_taken_back<Sha256>(3000);
    }
    {
        SCOPED_TRACE("hashed, large");
        expect_the_cut_record_taken_back<Sha256>(300000);
    }
}

TEST(Recording_writer_independent_reader, protoc_decodes_each_record)
{
    Temporary_folder folder;
    const fs::path directory = folder.path() / "rec";
    fs::create_directories(directory);
    {
        auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("w");
        node->on_recording_message(
            std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
        node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
        node->write(safe(stamped_message("decoded by protoc", 42)));
    }
    const auto records = data_records(directory / "w.dat");
    ASSERT_EQ(records.size(), 1u);
    // The payload goes into the file without its four length bytes, as protoc decodes one bare
    // message from its input.
    keldo::test::write_file(folder.path() / "record.bin", records[0].payload);
    // Time.proto is named beside BaseType.proto because the stamp is in an extension: without its
    // definition protoc would print a field number and not the name "Stamp" that is looked for
    // below.
    const std::string decoded =
        run("cd '" + std::string(KELDO_TEST_SCHEMA_ROOT) +
            "' && protoc --decode=keldo.pb.container.v1.BaseType "
            "keldo/pb/container/v1/BaseType.proto keldo/pb/container/v1/coordinates/Time.proto < '" +
            (folder.path() / "record.bin").string() + "' 2>&1");
    EXPECT_NE(decoded.find("SourceId: \"decoded by protoc\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Stamp: 42"), std::string::npos) << decoded;
}

} // namespace
