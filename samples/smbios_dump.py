#!/usr/bin/env python3
"""Writes the firmware table dump of the sample machine, with nothing but the standard library.

  smbios_dump.py [--layout dmidecode|dmidecode3|rsmb] [--memory] DEST

The sample machine is the "Model X" of the sample catalogue: a desktop of our own making whose
SMBIOS table holds the structures a real one starts with (BIOS, system, baseboard, chassis,
processor) and the end-of-table marker. The layouts are those a publisher receives from a
customer:

  dmidecode   what `dmidecode --dump-bin` writes for an SMBIOS 2.x machine: the 31-byte "_SM_"
              entry point at offset 0, its table address rewritten to 32, the table at offset 32
  dmidecode3  the same for an SMBIOS 3 machine: the 24-byte "_SM3_" entry point
  rsmb        what GetSystemFirmwareTable('RSMB', 0) returns on Windows: the 8-byte
              RawSMBIOSData header (calling method, major, minor, DMI revision, 32-bit table
              length) followed by the table

With --memory it writes instead the machine's first megabyte of physical memory, the entry point
of the layout in the firmware window at 0xF0000 and the table at 0xE0000, as tools that scan
physical memory read it (`dmidecode --no-sysfs --dev-mem FILE`, which can then write the dump).
"""
import argparse
import struct
import sys

SMBIOS_MAJOR, SMBIOS_MINOR = 2, 8
TABLE_OFFSET = 32  # where dmidecode puts the table in its dumps
MEMORY_TABLE, MEMORY_ENTRY = 0xE0000, 0xF0040  # where --memory puts the table and the entry point


def structure(kind, handle, formatted, strings):
    """One structure: the header, the formatted bytes after it, and the string set."""
    body = struct.pack("<BBH", kind, 4 + len(formatted), handle) + formatted
    texts = b"".join(s.encode("ascii") + b"\0" for s in strings)
    return body + (texts if strings else b"\0") + b"\0"


def sample_table():
    bios = structure(0, 0x0000, struct.pack(
        "<BBHBBQBBBBBB",
        1, 2,           # vendor, version
        0xE800, 3,      # starting segment, release date
        0x0F,           # ROM size: 1 MB
        0x99880,        # characteristics: PCI, upgradeable, shadowing, boot from CD, EDD
        0x03, 0x0D,     # extension bytes: ACPI, USB legacy; BIOS boot spec, UEFI-capable
        1, 5,           # release 1.5
        0xFF, 0xFF),    # no embedded controller firmware
        ["Varnik", "1.05", "03/14/2024"])
    uuid = bytes.fromhex("5a1e0c3d7b2f4e6a9c81d0b2a4f6e8c0")
    system = structure(1, 0x0001, struct.pack("<BBBB16sBBB", 1, 2, 3, 4, uuid, 6, 5, 6),
                       ["Varnik", "Model X", "Rev. A", "MX2403-00417", "MX-DT-01", "Kelvo Desktop"])
    board = structure(2, 0x0002, struct.pack("<BBBBBBBHBB", 1, 2, 3, 4, 5, 0x09, 6, 0x0003, 0x0A, 0),
                      ["Varnik", "VX-B450", "1.02", "BD2403-1188", "Default string", "Default string"])
    chassis = structure(3, 0x0003, struct.pack("<BBBBBBBBBIBBBBB", 1, 0x03, 2, 3, 4, 3, 3, 3, 3, 0, 0, 1, 0, 0, 5),
                        ["Varnik", "1.0", "CH2403-0932", "Default string", "Default string"])
    cpu = structure(4, 0x0004, struct.pack("<BBBB8sBBHHHBBHHHBBBBBBH", 1, 3, 0x01, 2, bytes(8), 3, 0x8B, 100,
                                           4700, 3600, 0x41, 0x01, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 6, 6, 12, 0x04),
                    ["U3E1", "Kelvo Silicon", "Kelvo K5 6400"])
    end = structure(127, 0x0005, b"", [])
    return [bios, system, board, chassis, cpu, end]


def with_checksum(entry, at, start=0, length=None):
    """`entry` with the byte at `at` set so that entry[start:start+length] sums to 0."""
    entry = bytearray(entry)
    end = len(entry) if length is None else start + length
    entry[at] = 0
    entry[at] = (-sum(entry[start:end])) & 0xFF
    return bytes(entry)


def sm_entry_point(structures, address):
    table = b"".join(structures)
    largest = max(len(s) for s in structures)
    entry = struct.pack("<4sBBBBHB5s5sBHIHB", b"_SM_", 0, 0x1F, SMBIOS_MAJOR, SMBIOS_MINOR, largest, 0, bytes(5),
                        b"_DMI_", 0, len(table), address, len(structures), (SMBIOS_MAJOR << 4) | SMBIOS_MINOR)
    entry = with_checksum(entry, 0x15, start=0x10, length=0x0F)  # the intermediate "_DMI_" part
    return with_checksum(entry, 0x04)


def sm3_entry_point(structures, address):
    entry = struct.pack("<5sBBBBBBBIQ", b"_SM3_", 0, 0x18, 3, 2, 0, 1, 0, len(b"".join(structures)), address)
    return with_checksum(entry, 0x05)


def rsmb_table(structures):
    table = b"".join(structures)
    return struct.pack("<BBBBI", 0, SMBIOS_MAJOR, SMBIOS_MINOR, 0, len(table)) + table


def dump(entry_point, structures):
    return entry_point(structures, TABLE_OFFSET).ljust(TABLE_OFFSET, b"\0") + b"".join(structures)


def memory_image(entry_point, structures):
    image = bytearray(0x100000)
    table = b"".join(structures)
    entry = entry_point(structures, MEMORY_TABLE)
    image[MEMORY_TABLE:MEMORY_TABLE + len(table)] = table
    image[MEMORY_ENTRY:MEMORY_ENTRY + len(entry)] = entry
    return bytes(image)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layout", choices=["dmidecode", "dmidecode3", "rsmb"], default="dmidecode")
    parser.add_argument("--memory", action="store_true", help="a physical memory image instead of a dump")
    parser.add_argument("dest")
    args = parser.parse_args(argv)
    structures = sample_table()
    entry_points = {"dmidecode": sm_entry_point, "dmidecode3": sm3_entry_point}
    if args.layout == "rsmb":
        if args.memory:
            parser.error("the raw table of GetSystemFirmwareTable has no memory image")
        data = rsmb_table(structures)
    else:
        data = (memory_image if args.memory else dump)(entry_points[args.layout], structures)
    with open(args.dest, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
