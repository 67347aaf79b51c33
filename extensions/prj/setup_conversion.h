// The run of prj-setup: reads projection set-ups and project scripts, merges
// their scenes into one set-up and writes it beside the first input, as JSON
// or in the binary form.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace keldo::xtn::prj
{

struct Conversion_switches
{
    bool to_kbs = false; // the binary form (".kbs") instead of JSON (".json")
    bool strip = false;  // merge by content, every written element with a fresh uid
    bool embed = false;  // every input is a project script; its images go inside the set-up
};

// The exit code: 0 when the set-up was written or the overwrite question was
// answered "n" (or standard input ended before an answer); -1 after an error,
// whose text goes to the error stream, with nothing written.
int convert_setups(std::vector<std::string> inputs, const Conversion_switches& switches, std::istream& in,
                   std::ostream& out, std::ostream& err);

} // namespace keldo::xtn::prj
