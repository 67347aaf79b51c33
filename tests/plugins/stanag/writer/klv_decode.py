"""Decodes a file of concatenated SMPTE 336M KLV packets that hold MISB ST 0601
UAS Datalink local sets, from the published rules alone: the 16-byte universal
key, BER lengths (short and long form), BER-OID tags, and the checksum (the
16-bit sum of every byte before the checksum value, bytes at even offsets
weighted 256). Prints one block per packet:

    packet key=ok checksum=ok|bad last=<tag>
    item <tag> <hex value>
"""
import sys

UAS_KEY = bytes.fromhex("060E2B34020B01010E01030101000000")


def ber_length(data, at):
    first = data[at]
    if first < 0x80:
        return first, at + 1
    count = first & 0x7F
    return int.from_bytes(data[at + 1:at + 1 + count], "big"), at + 1 + count


def ber_oid(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, at


def main(path):
    data = open(path, "rb").read()
    at = 0
    while at < len(data):
        start = at
        key = data[at:at + 16]
        length, at = ber_length(data, at + 16)
        end = at + length
        items = []
        while at < end:
            tag, at = ber_oid(data, at)
            size, at = ber_length(data, at)
            items.append((tag, data[at:at + size]))
            at += size
        total = 0
        for offset, byte in enumerate(data[start:end - 2]):
            total += byte << 8 if offset % 2 == 0 else byte
        checksum_ok = items and items[-1][0] == 1 and int.from_bytes(items[-1][1], "big") == total & 0xFFFF
        print("packet key=%s checksum=%s last=%d" % ("ok" if key == UAS_KEY else "bad",
                                                    "ok" if checksum_ok else "bad",
                                                    items[-1][0] if items else -1))
        for tag, value in items:
            print("item %d %s" % (tag, value.hex()))
        at = end


if __name__ == "__main__":
    main(sys.argv[1])
