#!/usr/bin/env python3
"""Writes the packed blocks that named_payloads_test.rc embeds, one file per
resource, into OUT_DIR. The CRC-32 values come from Python's zlib.crc32, an
implementation independent of ours.

    make_blocks.py text OUT_DIR/text.txt
        writes the sample text that `packboot compress` turns into a real
        "JC" stream (OUT_DIR/text.jc) for the compressed rows
    make_blocks.py blocks OUT_DIR
        writes every block; reads OUT_DIR/text.jc

Each block is described where it is written; the test states what it must
unpack to.
"""
import os
import struct
import sys
import zlib

# 128 bytes with repeats, so the encoder really compresses it.
TEXT = (b"the bootstrap stages the named payloads; " * 3) + b"done."


def block(payload, unpacked=None, signature=b"pack", crc=None, packed=None):
    """A packed block: signature, packed length, unpacked length, CRC-32 of
    the payload, then the payload. Lengths and CRC default to the payload's
    own; a stored block has unpacked == packed."""
    if packed is None:
        packed = len(payload)
    if unpacked is None:
        unpacked = len(payload)
    if crc is None:
        crc = zlib.crc32(payload) & 0xFFFFFFFF
    return signature + struct.pack("<III", packed, unpacked, crc) + payload


def write_blocks(out):
    with open(os.path.join(out, "text.jc"), "rb") as f:
        stream = f.read()
    assert len(stream) != len(TEXT), "the sample text did not compress"
    blocks = {
        # Stored: 19 bytes, "abc" unchanged.
        "stored-abc": block(b"abc"),
        # Stored: 7 bytes; staged first by the failure rows, so that a later
        # failure can be told from "the length of the last success".
        "primer": block(b"primer!"),
        # A real compressed stream decoding to exactly its decoded length.
        "compressed": block(stream, unpacked=len(TEXT)),
        # A stream-shaped payload as long as its "decoded length": equal
        # lengths mark it stored, so it is copied as it stands.
        "equal-jc": block(b"JC" + struct.pack("<II", 18, 0) + b"\x00\x01\x02\x03\x04\x05\x06\x07"),
        # One byte of the signature wrong, capitals included.
        "sig-0": block(b"abc", signature=b"Pack"),
        "sig-1": block(b"abc", signature=b"pAck"),
        "sig-2": block(b"abc", signature=b"paCk"),
        "sig-3": block(b"abc", signature=b"pacK"),
        "sig-upper": block(b"abc", signature=b"PACK"),
        # A bare "JC" stream with no block header around it.
        "bare-jc": stream,
        # CRC-32 mismatch: one payload byte changed after the CRC was taken,
        # or the CRC field itself changed.
        "crc-byte": block(b"abd", crc=zlib.crc32(b"abc") & 0xFFFFFFFF),
        "crc-field": block(b"abc", crc=(zlib.crc32(b"abc") ^ 0x00010000) & 0xFFFFFFFF),
        # Passes signature and CRC (empty payload), but no 32-bit process can
        # allocate 0xFFFFFFF0 bytes.
        "huge": block(b"", unpacked=0xFFFFFFF0),
        # A stream the decoder gives up on early: the header promises 64
        # bytes, the bit stream is cut after one word.
        "garbage": block(b"JC" + struct.pack("<II", 64, 0) + b"\xff\xff\xff\xff", unpacked=64),
        # The real stream in a block that asks for more bytes than it
        # decodes to (zeros after them) and for fewer (cut at capacity).
        "decode-short": block(stream, unpacked=len(TEXT) + 23),
        "decode-long": block(stream, unpacked=5),
        # A non-empty compressed payload that unpacks to nothing.
        "compressed-empty": block(stream, unpacked=0),
        # Both lengths 0 and CRC 0: a valid empty stored block.
        "empty": block(b""),
        # Both lengths 0 with another CRC: fails the CRC test.
        "empty-bad-crc": block(b"", crc=1),
        # A stored block followed by three bytes its header does not count.
        "stored-long": block(b"abc") + b"xyz",
        # Packed length 0, unpacked length 5, CRC 0: an empty stream.
        "zero-packed": block(b"", unpacked=5),
        # A resource too short for a header: "pack" and eight bytes.
        "short-header": b"pack" + struct.pack("<II", 0, 0),
        # A header that promises 10 payload bytes where the resource has 3;
        # the CRC is that of the 3 bytes, so only the length can refuse it.
        "short-payload": block(b"abc", packed=10, unpacked=10),
    }
    for name, data in blocks.items():
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(data)


def main():
    if sys.argv[1] == "text":
        with open(sys.argv[2], "wb") as f:
            f.write(TEXT)
    else:
        write_blocks(sys.argv[2])


if __name__ == "__main__":
    main()
