// NMEA sentences for tests: a body with its '$', checksum and line end, and
// a container message whose Geographic coordinates carry NMEA texts.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

// "$<body>*<XOR of the body in hex>" and CR LF.
inline std::string nmea_sentence(const std::string& body, const std::string& line_end = "\r\n")
{
    unsigned sum = 0;
    for (const char c : body)
        sum ^= static_cast<unsigned char>(c);
    char checksum[3];
    std::snprintf(checksum, sizeof(checksum), "%02X", sum);
    return "$" + body + "*" + checksum + line_end;
}

inline std::shared_ptr<pb::container::v1::BaseType> nmea_container(const std::vector<std::string>& texts)
{
    namespace pbc = pb::container::v1;
    auto container = std::make_shared<pbc::BaseType>();
    container->set_sourceid("gnss");
    for (const std::string& text : texts)
    {
        auto& coordinate = *container->add_coordinates();
        coordinate.set_mytype(pbc::coordinates::Coordinate::Geographic);
        coordinate.MutableExtension(pbc::coordinates::Geographic::coordinate)->set_nmea(text);
    }
    return container;
}

} // namespace keldo::test
