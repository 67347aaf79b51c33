// Keeps one GPSFix up to date from the sentences of a parser: GPGGA, GPGSA,
// GPGSV, GPRMC, GPVTG, the heading sentence HEHDT and the attitude sentences
// PASHR and PTCF (PSRF150 is accepted and ignored). A handler refuses a
// sentence without a good checksum or with the wrong number of parameters by
// throwing NMEAParseError out of parse_line.
#pragma once

#include "nmea/event.h"
#include "nmea/gps_fix.h"
#include "nmea/nmea_parser.h"

namespace nmea
{

class GPSService
{
  public:
    // Registers the handlers on the parser, which must not call them once
    // the service is gone.
    explicit GPSService(NMEAParser& parser);
    virtual ~GPSService() = default;

    GPSService(const GPSService&) = delete;
    GPSService& operator=(const GPSService&) = delete;

    Event<bool> lock_changed;
    Event<> updated;
    GPSFix fix;

  private:
    void register_handlers(NMEAParser& parser);

    void read_gpgga(const NMEASentence& sentence);
    void read_gpgsa(const NMEASentence& sentence);
    void read_gpgsv(const NMEASentence& sentence);
    void read_gprmc(const NMEASentence& sentence);
    void read_gpvtg(const NMEASentence& sentence);
    void read_hehdt(const NMEASentence& sentence);
    void read_pashr(const NMEASentence& sentence);
    void read_ptcf(const NMEASentence& sentence);
};

} // namespace nmea
