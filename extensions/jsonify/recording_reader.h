// Reads a recording as json-export and json-inspect walk it: the index
// entries of the .idx file, and for each the record of the .dat file at its
// offset.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"
#include "keldo/util/regular_file.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::jsonify
{

class Recording_reader
{
  public:
    using Entries = std::vector<std::shared_ptr<keldo::pb::container::v1::IndexEntry>>;

    // Opens stem + ".dat" and stem + ".idx"; a file that does not open gives
    // no data (a missing index no entries), and so does one that is no
    // regular file (a FIFO, a device, a folder, also through a link).
    explicit Recording_reader(const std::filesystem::path& stem);
    ~Recording_reader();

    // For each of the two files that is there but no regular file: "'<path>'
    // is not a regular file.".
    const std::vector<std::string>& refusals() const { return refusals_; }

    // Read once, then kept. An entry that does not parse is logged ("Could
    // not parse input.") and kept as far as it parsed; reading goes on with
    // the next record, which its length prefix frames. A length of 2^31 or
    // more throws keldo::Bad_cast_to.
    const Entries& entries();

    // The record at the entry's offset; null when the offset lies outside the
    // data file or no length can be read there. A record that does not parse
    // is logged and returned as far as it parsed; a length of 2^31 or more
    // throws keldo::Bad_cast_to.
    std::shared_ptr<keldo::pb::container::v1::BaseType>
    message(const keldo::pb::container::v1::IndexEntry& entry);

  private:
    util::Regular_file_stream data_;
    std::streamoff data_size_ = 0;
    util::Regular_file_stream index_;
    std::unique_ptr<google::protobuf::io::IstreamInputStream> index_input_;
    std::unique_ptr<google::protobuf::io::CodedInputStream> index_decoder_;
    std::shared_ptr<Entries> entries_;
    std::vector<std::string> refusals_;
};

} // namespace keldo::xtn::jsonify
