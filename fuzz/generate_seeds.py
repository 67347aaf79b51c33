#!/usr/bin/python3
"""Writes the seeds too large to keep in the tree: JSON nested 100,000 deep,
XML nested as deep and an element with 40,000 attributes, each framed as its
target reads its input (a leading selector byte, an HTTP head, a datagram).
Usage: generate_seeds.py <folder>; writes <folder>/<target>/<seed>."""
import os
import sys

DEPTH = 100000
ATTRIBUTES = 40000


def deep_json_array():
    return '[' * DEPTH


def deep_json_object():
    return '{"a":' * DEPTH


def deep_xml():
    return '<a>' * DEPTH


def many_attributes():
    return '<a ' + ' '.join('a%d=""' % i for i in range(ATTRIBUTES)) + '/>'


def envelope(body):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
            '<s:Body>%s</s:Body></s:Envelope>' % body)


def http_post(body):
    return ('POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n'
            'Content-Length: %d\r\n\r\n%s' % (len(body), body))


def http_ok(body):
    return ('HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: %d\r\n\r\n%s'
            % (len(body), body))


def json_seeds(prefixes, wrap=lambda text: text):
    seeds = {}
    for prefix_name, prefix in prefixes:
        seeds['%sjson_array_%d_deep' % (prefix_name, DEPTH)] = prefix + wrap(deep_json_array()).encode()
        seeds['%sjson_object_%d_deep' % (prefix_name, DEPTH)] = prefix + wrap(deep_json_object()).encode()
    return seeds


def xml_seeds(prefixes, wrap):
    seeds = {}
    for prefix_name, prefix in prefixes:
        seeds['%sxml_%d_deep' % (prefix_name, DEPTH)] = prefix + wrap(deep_xml()).encode()
        seeds['%sxml_%d_attributes' % (prefix_name, ATTRIBUTES)] = prefix + wrap(many_attributes()).encode()
    return seeds


def selectors(count):
    return [('selector_%d_' % i, bytes([i])) for i in range(count)]


PLAIN = [('', b'')]

TARGETS = {
    # The first byte picks the reader (Docker listings and create answer,
    # the Docker Block's settings property, camera-station data).
    'outside_service_answers': json_seeds(selectors(4)),
    # 0x40: the text as it is, not as tokens.
    'protobuf_json': json_seeds([('', b'\x40'), ('strict_', b'\xc0')]),
    'sio_packet': json_seeds([('', b'42')]),
    'projection_setup': json_seeds(PLAIN),
    # Odd first byte: Keldo-Json; 0xff: the input in one chunk.
    'sensor_decoder': json_seeds([('', b'\x01\xff')]),
    'onvif_answers': xml_seeds(selectors(3), envelope),
    'onvif_server_request': xml_seeds(PLAIN, lambda body: http_post(envelope(body))),
    'wsdd_datagram': xml_seeds(PLAIN, envelope),
    # 0x80: a datagram; 0x3f: pieces of 64 bytes.
    'input_bounds': xml_seeds([('datagram_', b'\xbf'), ('http_', b'\x3f')],
                              lambda body: envelope(body)),
    'onvif_client_answers': xml_seeds(selectors(2), lambda body: http_ok(envelope(body))),
    'wsdd_probe_matches': xml_seeds(PLAIN, envelope),
    # Settings file, credentials store, GUI document.
    'settings_files': json_seeds(selectors(3)),
    'camera_description_files': json_seeds([('flycapture_', b'\x01')]),
    'control_frames': json_seeds([('json_', b'\x01')]),
    'svg_icons': xml_seeds(PLAIN, lambda body: '<svg xmlns="http://www.w3.org/2000/svg">%s</svg>' % body),
}
TARGETS['camera_description_files'].update(xml_seeds([('vimba_', b'\x00')], lambda body: body))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for target, seeds in TARGETS.items():
        folder = os.path.join(sys.argv[1], target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), 'wb') as out:
                out.write(data)


if __name__ == '__main__':
    main()
