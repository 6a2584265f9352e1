"""The archive ZIPDIR writes: deflated entries, in ZIP64 form where a size or an offset needs it,
written with zlib and struct alone (the zipfile module's imports cost each job about 10 ms)."""
import os
import struct
import time
import zlib

# Larger sizes and offsets go into the ZIP64 extra field (where zipfile puts them too, for readers
# that take the fields as signed), their own fields then hold _MARK.
_LIMIT = (1 << 31) - 1
_MARK = 0xFFFFFFFF
_MOST_ENTRIES = 0xFFFF
_BLOCK = 1 << 20
_UTF8_NAME = 0x800
_DEFLATED = 8
_VERSION = 20  # what a reader needs for deflated entries; 45 with ZIP64 fields
_VERSION_ZIP64 = 45
_MADE_ON_UNIX = 3
_LOCAL = struct.Struct("<4s2B4HL2L2H")
_CENTRAL = struct.Struct("<4s4B4HL2L5H2L")
_END = struct.Struct("<4s4H2LH")
_END64 = struct.Struct("<4sQ2H2L4Q")
_END64_LOCATOR = struct.Struct("<4sLQL")


class Archive:
    """Writes the entries to stream (binary, seekable, at its start) as they are added; close()
    writes the directory."""

    def __init__(self, stream, level):
        self._stream = stream
        self._level = level
        self._directory = []

    def add(self, path, name):
        """The file path as the entry name (a relative name with "/")."""
        info = os.stat(path)
        encoded = name.encode("utf-8")
        flags = 0 if len(encoded) == len(name) else _UTF8_NAME  # only ASCII keeps its length
        stamp = _dos_time(info.st_mtime)
        # As zipfile does: an entry that may come near the limit gets its ZIP64 field up front.
        zip64 = info.st_size * 1.05 > _LIMIT
        offset = self._stream.tell()
        self._local_header(encoded, flags, stamp, 0, 0, 0, zip64)
        crc, size, packed = self._deflate(path)
        if not zip64 and (size > _MARK or packed > _MARK):
            raise ValueError("%s grew beyond 4 GiB while it was packed" % name)
        end = self._stream.tell()
        self._stream.seek(offset)
        self._local_header(encoded, flags, stamp, crc, size, packed, zip64)
        self._stream.seek(end)
        self._directory.append((encoded, flags, stamp, crc, size, packed, offset,
                                (info.st_mode & 0xFFFF) << 16))

    def close(self):
        start = self._stream.tell()
        for encoded, flags, stamp, crc, size, packed, offset, attributes in self._directory:
            big = []
            if size > _LIMIT or packed > _LIMIT:
                big += [size, packed]
                size = packed = _MARK
            if offset > _LIMIT:
                big.append(offset)
                offset = _MARK
            extra = struct.pack("<HH%dQ" % len(big), 1, 8 * len(big), *big) if big else b""
            version = _VERSION_ZIP64 if big else _VERSION
            self._stream.write(_CENTRAL.pack(
                b"PK\x01\x02", version, _MADE_ON_UNIX, version, 0, flags, _DEFLATED, stamp[0],
                stamp[1], crc, packed, size, len(encoded), len(extra), 0, 0, 0, attributes,
                offset) + encoded + extra)
        end = self._stream.tell()
        count, length = len(self._directory), end - start
        if count > _MOST_ENTRIES or length > _LIMIT or start > _LIMIT:
            self._stream.write(_END64.pack(b"PK\x06\x06", 44, _VERSION_ZIP64, _VERSION_ZIP64, 0,
                                           0, count, count, length, start))
            self._stream.write(_END64_LOCATOR.pack(b"PK\x06\x07", 0, end, 1))
        self._stream.write(_END.pack(b"PK\x05\x06", 0, 0, min(count, _MOST_ENTRIES),
                                     min(count, _MOST_ENTRIES), min(length, _MARK),
                                     min(start, _MARK), 0))

    def _local_header(self, encoded, flags, stamp, crc, size, packed, zip64):
        extra = struct.pack("<HHQQ", 1, 16, size, packed) if zip64 else b""
        self._stream.write(_LOCAL.pack(
            b"PK\x03\x04", _VERSION_ZIP64 if zip64 else _VERSION, 0, flags, _DEFLATED, stamp[0],
            stamp[1], crc, _MARK if zip64 else packed, _MARK if zip64 else size, len(encoded),
            len(extra)) + encoded + extra)

    def _deflate(self, path):
        """Packs the file's bytes after the header: their CRC-32, size and packed size."""
        packer = zlib.compressobj(self._level, zlib.DEFLATED, -15)
        crc = size = packed = 0
        with open(path, "rb") as source:
            while True:
                block = source.read(_BLOCK)
                if not block:
                    break
                crc = zlib.crc32(block, crc)
                size += len(block)
                data = packer.compress(block)
                packed += len(data)
                self._stream.write(data)
        data = packer.flush()
        packed += len(data)
        self._stream.write(data)
        return crc, size, packed


def _dos_time(seconds):
    """(time, date) as ZIP keeps them, in local time; outside the years ZIP can hold, its first
    or last moment."""
    year, month, day, hour, minute, second = time.localtime(seconds)[:6]
    if year < 1980:
        year, month, day, hour, minute, second = 1980, 1, 1, 0, 0, 0
    elif year > 2107:
        year, month, day, hour, minute, second = 2107, 12, 31, 23, 59, 58
    return (hour << 11 | minute << 5 | second // 2), ((year - 1980) << 9 | month << 5 | day)
