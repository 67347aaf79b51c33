// json-export of a recording of 100,000 sensor records (reading the .idx and
// .dat files, converting, writing the .json file) next to protobuf's own
// MessageToJsonString of the same messages already parsed in memory, in one
// run. The figure is the ratio of their message rates. Target: at least 0.5.
#include "jsonify_extension.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "../tests/support/temporary_folder.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;

// Shared by the recording, the rate calculation and the exit status, so a change here keeps the
// three in step.
constexpr int record_count = 100000;

// Only the stamp and the value depend on i: record 1000 is stamped 1,000,000 above record 0 and
// holds 21.0. The records are therefore nearly equal in size but not identical.
pbc::BaseType record(int i)
{
    pbc::BaseType message;
    message.set_sourceid("sensor_source");
    auto* coordinate = message.add_coordinates();
    coordinate->set_mytype(pbc::coordinates::Coordinate::Time);
    auto* time = coordinate->MutableExtension(pbc::coordinates::Time::coordinate);
    time->set_source(pbc::coordinates::Time::Grabber);
    time->set_format(pbc::coordinates::Time::UtcEpoch);
    time->set_stamp(1700000000000000ull + static_cast<std::uint64_t>(i) * 1000);
    auto* sensor = message.add_sensors();
    sensor->set_name("temperature");
    sensor->mutable_units()->set_unitvalue(pbc::units::Unit::Celcius);
    sensor->set_structure(pbc::sensors::Sensor::SCALAR);
    sensor->set_data(pbc::sensors::Sensor::DOUBLE);
    sensor->add_doublevalue(20.0 + i * 0.001);
    sensor->add_dimension(1);
    return message;
}

// The recording as the File Writer lays it out: length-prefixed records and
// varint-framed index entries holding their offsets.
void write_recording(const fs::path& stem, const std::vector<pbc::BaseType>& messages)
{
    // concat changes the path it is called on, so it is applied to a copy and the stem stays
    // usable for the other suffixes.
    std::ofstream data(fs::path(stem).concat(".dat"), std::ios::binary);
    std::string index;
    std::uint64_t offset = 0;
    for (const auto& message : messages)
    {
        const std::string bytes = message.SerializePartialAsString();
        const auto length = static_cast<std::uint32_t>(bytes.size());
        // The length in four bytes, lowest first: 300 is written as 2C 01 00 00 in hex. The shifts
        // fix this order whatever the byte order of the machine.
        const char prefix[4] = {static_cast<char>(length), static_cast<char>(length >> 8),
                                static_cast<char>(length >> 16), static_cast<char>(length >> 24)};
        data.write(prefix, 4);
        data << bytes;
        pbc::IndexEntry entry;
        // The offset points at the length prefix, not at the message behind it, while the length
        // below leaves the prefix out.
        entry.set_offset(offset);
        entry.set_length(length);
        const std::string entry_bytes = entry.SerializePartialAsString();
        // A 32-bit varint takes at most five bytes, seven bits in each.
        std::uint8_t varint[5];
        const auto* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
            static_cast<std::uint32_t>(entry_bytes.size()), varint);
        // The writer returns the position after the last byte it used, so the difference is the
        // varint's length: one byte for an entry shorter than 128 bytes.
        index.append(reinterpret_cast<const char*>(varint), static_cast<std::size_t>(end - varint));
        index += entry_bytes;
        // Steps over prefix and message: after a first record of 100 bytes the second starts at
        // 104.
        offset += 4 + length;
    }
    // The temporary stream closes at the end of this statement, and the data stream when the
    // function returns, so both files are flushed before the export reads them.
    std::ofstream(fs::path(stem).concat(".idx"), std::ios::binary) << index;
}

// Runs the work three times and returns the middle rate in records per second; the work must
// handle record_count records per call.
template <typename Work> double rate(Work work)
{
    std::vector<double> rates;
    for (int repetition = 0; repetition < 3; ++repetition)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rates.push_back(record_count / seconds);
    }
    std::sort(rates.begin(), rates.end());
    // Index 1 is the median only for three repetitions, so it has to change together with the loop
    // count.
    return rates[1];
}

} // namespace

int main()
{
    keldo::test::Temporary_folder folder;
    std::vector<pbc::BaseType> messages;
    messages.reserve(record_count);
    for (int i = 0; i < record_count; ++i)
        messages.push_back(record(i));
    const fs::path stem = folder.path() / "bench";
    write_recording(stem, messages);

    // Overwritten by each repetition, so the output and the exit status show the last export.
    std::uint64_t valid = 0;
    const double exported = rate(
        [&]
        {
            // The report goes into a string, so no terminal output is timed with the export.
            std::ostringstream report;
            valid = keldo::xtn::jsonify::export_recording(fs::path(stem).concat(".dat"), report).valid;
        });
    std::size_t characters = 0;
    const double reference = rate(
        [&]
        {
            // Reset on each repetition, so the printed total covers one pass over the messages and
            // not three.
            characters = 0;
            std::string text;
            for (const auto& message : messages)
            {
                // Clearing normally keeps the string's capacity, so the reference does not
                // allocate anew for every record.
                text.clear();
                (void)google::protobuf::util::MessageToJsonString(message, &text);
                characters += text.size();
            }
        });
    std::printf("json-export of %d records from disk: %.0f records/s (%llu valid, %llu bytes written)\n",
                record_count, exported, static_cast<unsigned long long>(valid),
                static_cast<unsigned long long>(fs::file_size(fs::path(stem).concat(".json"))));
    std::printf("reference, protobuf MessageToJsonString from memory: %.0f records/s (%zu characters)\n",
                reference, characters);
    std::printf("ratio json-export / MessageToJsonString: %.2f (target at least 0.5)\n",
                exported / reference);
    // Success means that the last export found every record valid. The speed ratio is printed only
    // and does not affect the status.
    return valid == static_cast<std::uint64_t>(record_count) ? 0 : 1;
}
