#!/usr/bin/python3
"""Writes the seeds too large to keep in the tree: JSON nested 100,000 deep,
XML nested as deep and an element with 40,000 attributes, each framed as its
target reads its input (a leading selector byte, an HTTP head, a datagram);
icons that reach the nesting and attribute bounds within the size bound;
and for the SOAP readers the costly element in the writings that gSOAP reads
its own way (attributes without values, after "<!-- -- >", a compressed body
behind a padded Content-Encoding, a quote in a chunk extension) elements
whose attribute names differ across the message; and an mDNS answer of more
forged names than the browser keeps.
Usage: generate_seeds.py <folder>; writes <folder>/<target>/<seed>."""
import gzip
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


def valueless_attributes(size=60000):
    text = ''
    i = 0
    while len(text) < size:
        text += ' a%d' % i
        i += 1
    return text


WSDD_NAMESPACES = ('xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
                   'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"')


def wsdd_envelope(body):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" %s>'
            '<s:Header><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>'
            '<a:MessageID>urn:uuid:seed</a:MessageID></s:Header><s:Body>%s</s:Body></s:Envelope>'
            % (WSDD_NAMESPACES, body))


def costly_siblings(size=60000, form='="x"', name='a', nested=False):
    """Elements of 250 attributes each, whose names all differ across them,
    as siblings or each inside the one before."""
    elements = ''
    ends = ''
    i = 0
    while len(elements) + len(ends) < size:
        elements += '<x' + ''.join(' %s%d%s' % (name, n, form) for n in range(i, i + 250))
        elements += '>' if nested else '/>'
        if nested:
            ends += '</x>'
        i += 250
    return elements + ends


def sibling_writings(element, wrap):
    """The element holding elements whose attribute names differ across the
    message."""
    around = lambda elements: wrap('<%s>%s</%s>' % (element, elements, element)).encode()
    return {
        'xml_sibling_elements_of_250_distinct_attribute_names': around(costly_siblings()),
        'xml_sibling_elements_of_250_distinct_namespace_declarations':
            around(costly_siblings(form='="urn:x"', name='xmlns:n')),
        'xml_nested_elements_of_250_distinct_attribute_names': around(costly_siblings(nested=True)),
    }


def xml_writings(element, wrap):
    """The element's start tag with many attributes in each costly writing,
    and the element holding elements whose attribute names differ."""
    many = ' '.join('a%d=""' % i for i in range(ATTRIBUTES))
    valueless = '<%s%s/>' % (element, valueless_attributes())
    writings = {
        'xml_%d_attributes_on_%s' % (ATTRIBUTES, element.replace(':', '_')):
            wrap('<%s %s/>' % (element, many)).encode(),
        'xml_valueless_attributes': wrap(valueless).encode(),
        'xml_after_a_comment_with_dashes': wrap('<!-- -- >' + valueless).encode(),
    }
    writings.update(sibling_writings(element, wrap))
    return writings


def http_writings(head, element):
    """A costly body behind a padded Content-Encoding, and chunked with a
    quote in a chunk extension."""
    # About 24,000 attributes once inflated, within 64 KB as sent.
    compressed = gzip.compress(envelope('<%s %s/>' % (element, ' '.join('a%d="x"' % i for i in range(23000)))).encode())
    body = envelope('<%s%s/>' % (element, valueless_attributes()))
    cut = body.index(' a0') + 3
    chunked = ('%sTransfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n%x;q="\r\n%s\r\n0\r\n\r\n'
               % (head, cut, body[:cut], len(body) - cut, body[cut:]))
    return {
        'http_gzip_behind_60_blanks': ('%sContent-Encoding:%sgzip\r\nContent-Length: %d\r\n\r\n'
                                       % (head, ' ' * 60, len(compressed))).encode() + compressed,
        'http_chunk_extension_with_a_quote': chunked.encode(),
    }


POST_HEAD = 'POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n'
OK_HEAD = 'HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n'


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


def svg_icon(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">%s</svg>' % body).encode()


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
DEVICE_ENVELOPE = lambda body: envelope(body).replace(
    '<s:Envelope ', '<s:Envelope xmlns:tds="http://www.onvif.org/ver10/device/wsdl" ')
TARGETS['camera_description_files'].update(xml_seeds([('vimba_', b'\x00')], lambda body: body))
# Icons within the size bound that reach the other bounds: nesting (a
# component description's icon, 140 KB) and attributes (239 KB).
# Prologs after which a scanner that counts brackets in a declaration reads
# the rest as one declaration, while Qt's reader reads the elements.
SVG_DOCTYPE_PREFIXES = [
    ('system_literal', '<!DOCTYPE svg SYSTEM "[">'),
    ('comment', '<!DOCTYPE svg [<!-- [ -->]>'),
    ('processing_instruction', '<!DOCTYPE svg [<?x [?>]>'),
]
for prefix_name, prefix in SVG_DOCTYPE_PREFIXES:
    for levels in (65, 20001):
        TARGETS['svg_icons']['svg_doctype_%s_%d_levels' % (prefix_name, levels)] = prefix.encode() + svg_icon(
            '<g>' * (levels - 1) + '<rect width="8" height="8"/>' + '</g>' * (levels - 1))
TARGETS['svg_icons'].update({
    'svg_20000_nested_groups': svg_icon('<g>' * 20000 + '<rect width="8" height="8"/>' + '</g>' * 20000),
    'svg_25000_attributes_within_the_size_bound': svg_icon(
        '<rect %s/>' % ' '.join('a%d=""' % i for i in range(25000))),
})
TARGETS['onvif_server_request'].update(
    xml_writings('tds:GetCapabilities', lambda body: http_post(DEVICE_ENVELOPE(body))))
TARGETS['onvif_server_request'].update(http_writings(POST_HEAD, 'tds:GetCapabilities'))
TARGETS['wsdd_datagram'].update(xml_writings('d:Probe', wsdd_envelope))
TARGETS['wsdd_probe_matches'].update(xml_writings('d:ProbeMatches', wsdd_envelope))
# Selector 0 asks for the capabilities, 1 for the hostname: the elements
# inside the answer are read only within the element the call expects.
for i, answer in enumerate(['tds:GetCapabilitiesResponse', 'tds:GetHostnameResponse']):
    selector = bytes([i])
    TARGETS['onvif_client_answers'].update(
        {'selector_%d_%s' % (i, name): selector + data
         for name, data in xml_writings('a', lambda body: http_ok(envelope(body))).items()})
    TARGETS['onvif_client_answers'].update(
        {'selector_%d_%s' % (i, name): selector + data
         for name, data in sibling_writings(answer, lambda body: http_ok(DEVICE_ENVELOPE(body))).items()})
    TARGETS['onvif_client_answers'].update(
        {'selector_%d_%s' % (i, name): selector + data for name, data in http_writings(OK_HEAD, 'a').items()})


def forged_names(count=1100):
    """One mDNS answer of that many PTR records of the system service type,
    each a forged instance, framed by its 16-bit length: beyond the table
    bound of the browser."""
    def labels(name):
        return b''.join(bytes([len(part)]) + part for part in name.split(b'.')) + b'\x00'
    header = bytes([0, 0, 0x84, 0, 0, 0]) + count.to_bytes(2, 'big') + bytes(4)
    kind = labels(b'_zmq._tcp.local')
    records = b''
    for i in range(count):
        name = kind if i == 0 else b'\xc0\x0c'
        rdata = bytes([len(b'forged-%d' % i)]) + b'forged-%d' % i + b'\xc0\x0c'
        records += name + (12).to_bytes(2, 'big') + (1).to_bytes(2, 'big') + (4500).to_bytes(4, 'big') + \
            len(rdata).to_bytes(2, 'big') + rdata
    datagram = header + records
    return len(datagram).to_bytes(2, 'big') + datagram


TARGETS['zeroconf_records'] = {'forged_names_beyond_the_table': forged_names()}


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
