// GenICam documents made from the fuzzer's bytes: categories that list
// features and one another in any way, themselves and cycles included, walked
// into the flat feature list. The walk must end without a crash.
#include "keldo/ext/aravis/genicam_feature.h"

#include <arv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: how many categories (C0 is "Root"); every following
    // pair: a category and what it lists, a category or a feature by index
    // (an index past the categories names a feature, maybe an undefined one).
    const unsigned categories = 1 + data[0] % 24;
    std::vector<std::string> members(categories);
    for (std::size_t at = 1; at + 1 < size; at += 2)
    {
        const unsigned owner = data[at] % categories;
        const unsigned listed = data[at + 1];
        const std::string name = listed < categories ? (listed == 0 ? "Root" : "C" + std::to_string(listed))
                                                     : "F" + std::to_string(listed - categories);
        members[owner] += "<pFeature>" + name + "</pFeature>";
    }
    std::string xml = "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"Fuzz\" VendorName=\"Fuzz\" "
                      "xmlns=\"http://www.genicam.org/GenApi/Version_1_0\">";
    for (unsigned index = 0; index < categories; ++index)
        xml += "<Category Name=\"" + (index == 0 ? std::string("Root") : "C" + std::to_string(index)) +
               "\">" + members[index] + "</Category>";
    for (unsigned index = 0; index < 64; index += 2)
        xml += "<Integer Name=\"F" + std::to_string(index) + "\"><Value>" + std::to_string(index) +
               "</Value></Integer>";
    xml += "</RegisterDescription>";

    ArvGc* genicam = arv_gc_new(nullptr, xml.data(), xml.size());
    if (genicam)
    {
        auto features = keldo::ext::aravis::walk_genicam(genicam);
        keldo::ext::aravis::Feature_value_reader::read_all(genicam, features);
        g_object_unref(genicam);
    }
    return 0;
}
