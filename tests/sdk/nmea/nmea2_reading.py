#!/usr/bin/python3
"""Reads an NMEA log with python3-nmea2 and prints, one JSON object a line,
what each sentence says: <log file>."""
import json
import sys

import pynmea2


def number(value):
    return None if value in (None, "") else float(value)


def time_of(t):
    return None if t is None else [t.hour, t.minute, t.second + t.microsecond / 1e6]


for line in open(sys.argv[1]):
    message = pynmea2.parse(line.strip(), check=True)
    kind = message.sentence_type
    out = {"type": kind}
    if kind == "GGA":
        out.update(latitude=message.latitude, longitude=message.longitude, altitude=number(message.altitude),
                   satellites=int(message.num_sats), time=time_of(message.timestamp))
    elif kind == "RMC":
        out.update(latitude=message.latitude, longitude=message.longitude,
                   speed_knots=number(message.spd_over_grnd), heading=number(message.true_course),
                   time=time_of(message.timestamp), date=[message.datestamp.day, message.datestamp.month,
                                                          message.datestamp.year])
    elif kind == "VTG":
        out.update(speed_kmh=number(message.spd_over_grnd_kmph))
    elif kind == "HDT":
        out.update(heading=number(message.heading))
    elif kind == "GSA":
        out.update(pdop=number(message.pdop), hdop=number(message.hdop), vdop=number(message.vdop))
    elif kind == "GSV":
        out.update(in_view=int(message.num_sv_in_view))
    print(json.dumps(out))
