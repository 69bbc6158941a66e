"""Finishes the linked stub (see cmake/stub.ld): smaller headers, no zeros
at the end of the file.

    python3 tools/finish_stub.py STUB.exe

1. The relocation table moves from its own section, the last, to the end
   of the code section right below it, and its section goes: one section
   fewer, and no file-alignment padding between the two.
2. The PE headers move up to offset 0x40, right behind the 64-byte MZ
   header, whose unused fields take a DOS program of 14 bytes that says
   "Win32 only." and ends. The headers then fit in one file-alignment
   block, with room left for the section header of the payload that the
   builder adds, and every section's data moves up by what the headers
   gave back.
3. The last section's trailing zeros are cut from the file; the loader
   fills them in.
4. The checksum is computed again.

Fails, changing nothing, when the linked stub is not what the layout
promises: a PE32 whose last section's data end the file, a relocation
table in a last section of its own right behind the code, no debug
directory or signature (which hold file offsets), headers that do not fit.
"""

import struct
import sys

MZ_SIZE = 0x40
SECTION_HEADER = 40
DATA_DIRECTORIES = 96  # offset of the data directories in the PE32 optional header
SCN_MEM_WRITE = 0x80000000
RELOCS_STRIPPED = 0x0001
BASE_RELOCATIONS = 5  # the data directory of the relocation table


def fail(message):
    sys.exit("finish_stub: " + message)


def dos_header(image_size_bytes):
    """An MZ header whose load module is its own last 32 bytes: code at
    0x20 prints the message at 0x2E and exits with status 1."""
    header = bytearray(MZ_SIZE)
    struct.pack_into("<2sHHHHHHHHHHHH", header, 0,
                     b"MZ",
                     image_size_bytes % 512,      # bytes in the last page
                     (image_size_bytes + 511) // 512,  # pages
                     0,       # relocations
                     2,       # header paragraphs: the module starts at 0x20
                     0x10,    # paragraphs needed beyond the module (the stack)
                     0xFFFF,  # paragraphs wanted
                     0, 0x120,  # SS:SP, inside the paragraphs needed
                     0,       # checksum
                     0, 0,    # CS:IP: the module's first byte
                     0x1C)    # relocation table offset (empty)
    code = bytes([0x0E, 0x1F,              # push cs; pop ds
                  0xBA, 0x0E, 0x00,        # mov dx, 000Eh (the message)
                  0xB4, 0x09,              # mov ah, 9
                  0xCD, 0x21,              # int 21h
                  0xB8, 0x01, 0x4C,        # mov ax, 4C01h
                  0xCD, 0x21])             # int 21h
    message = b"Win32 only.\r\n$"
    header[0x20:0x20 + len(code)] = code
    header[0x2E:0x2E + len(message)] = message
    assert 0x2E + len(message) == 0x3C
    struct.pack_into("<I", header, 0x3C, MZ_SIZE)
    return header


def checksum(image):
    """The PE checksum of an image whose CheckSum field is zero."""
    total = 0
    for (word,) in struct.iter_unpack("<H", image + b"\0" * (len(image) & 1)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def directory_section(out, opt, sections, index, linker_name):
    """The section that the linker named `linker_name` and that starts with
    data directory `index`; None when there is none."""
    rva, _ = struct.unpack_from("<II", out, opt + DATA_DIRECTORIES + 8 * index)
    for s in sections:
        if s[0].rstrip(b"\0") == linker_name and s[2] == rva and rva:
            return s
    return None


def import_directory_size(out, offset):
    """The import descriptors at file offset `offset`, up to and with the
    empty one that ends them."""
    size = 20
    while any(out[offset + size - 20:offset + size]):
        size += 20
    return size


def resource_directory_size(out, section):
    """The resource tree and the data it points to: from the directory to
    the end of the last piece of data or name it holds."""
    start, end = section[4], section[4]

    def walk(table):
        nonlocal end
        named, numbered = struct.unpack_from("<HH", out, start + table + 12)
        end = max(end, start + table + 16 + 8 * (named + numbered))
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", out, start + table + 16 + 8 * i)
            if name & 0x80000000:
                length, = struct.unpack_from("<H", out, start + (name & 0x7FFFFFFF))
                end = max(end, start + (name & 0x7FFFFFFF) + 2 + 2 * length)
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF)
            else:
                data_rva, data_size = struct.unpack_from("<II", out, start + target)
                end = max(end, start + target + 16, section[4] + data_rva - section[2] + data_size)

    walk(0)
    return end - start


IMPORTS_MARK = b"Imports:"


def fix_directories(out, opt, sections):
    """The linker names the section that starts with the resource directory
    after it and gives the directory the size of the whole section; the
    import tables follow an eight-byte mark (see cmake/stub.ld). Here the
    section gets its usual name and stays read-only, the resource directory
    its own size, the import directory its place and size, and the mark
    goes."""
    section = directory_section(out, opt, sections, 2, b".rsrc")
    if not section:
        fail("no resource directory at the start of a .rsrc section")
    section[0] = b".text".ljust(8, b"\0")
    section[9] &= ~SCN_MEM_WRITE
    struct.pack_into("<I", out, opt + DATA_DIRECTORIES + 2 * 8 + 4, resource_directory_size(out, section))

    body = bytes(out[section[4]:section[4] + section[3]])
    mark = body.find(IMPORTS_MARK)
    if mark < 0 or body.find(IMPORTS_MARK, mark + 1) >= 0 or mark % 4:
        fail("the import tables' mark is missing or found twice")
    out[section[4] + mark:section[4] + mark + 8] = bytes(8)
    descriptors = section[4] + mark + 8
    size = import_directory_size(out, descriptors)
    struct.pack_into("<II", out, opt + DATA_DIRECTORIES + 1 * 8, section[2] + mark + 8, size)
    # Without lookup tables (see cmake/stub.ld) each descriptor's first
    # field is 0, which sends the loader to the address table for the names.
    for at in range(descriptors, descriptors + size - 20, 20):
        first_thunk, = struct.unpack_from("<I", out, at + 16)
        if not first_thunk:
            fail("an import descriptor without an address table")
        struct.pack_into("<I", out, at, 0)


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def parse(data):
    """The PE header's offset, the optional header's, its size, and the
    section headers as lists of their fields."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        fail("not a PE file")
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    if struct.unpack_from("<H", data, opt)[0] != 0x10B:
        fail("not PE32")
    table = opt + optional_size
    sections = [list(struct.unpack_from("<8sIIIIIIHHI", data, table + i * SECTION_HEADER)) for i in range(count)]
    return pe, opt, optional_size, sections


def fold_relocations(data):
    """The image with its relocation table at the end of the code section
    (4-aligned, as the table's blocks must be) instead of in a section of
    its own (see cmake/stub.ld). That section was the last in memory, so
    the sections stay contiguous; the table's entries name the addresses
    they fix, never their own place, so it moves as it is."""
    pe, opt, optional_size, sections = parse(data)
    file_alignment, = struct.unpack_from("<I", data, opt + 36)
    section_alignment, = struct.unpack_from("<I", data, opt + 32)
    rva, size = struct.unpack_from("<II", data, opt + DATA_DIRECTORIES + 8 * BASE_RELOCATIONS)
    if len(sections) < 2 or not size:
        fail("the stub has no relocation table (link it with --dynamicbase)")
    code, relocs = sections[-2], sections[-1]
    if (relocs[0].rstrip(b"\0") != b".reloc" or relocs[2] != rva or size > min(relocs[1], relocs[3])
            or relocs[4] != code[4] + code[3] or relocs[2] != code[2] + align(code[1], section_alignment)
            or relocs[4] + relocs[3] != len(data)):
        fail("the relocation table is not in a last section of its own, right behind the code")

    at = align(code[1], 4)
    body = data[code[4]:code[4] + at].ljust(at, b"\0") + data[relocs[4]:relocs[4] + size]
    code[1], code[3] = len(body), align(len(body), file_alignment)
    out = bytearray(data[:code[4]]) + body.ljust(code[3], b"\0")
    table = opt + optional_size
    for i, s in enumerate(sections[:-1]):
        struct.pack_into("<8sIIIIIIHHI", out, table + i * SECTION_HEADER, *s)
    out[table + (len(sections) - 1) * SECTION_HEADER:table + len(sections) * SECTION_HEADER] = bytes(SECTION_HEADER)
    struct.pack_into("<H", out, pe + 6, len(sections) - 1)
    characteristics, = struct.unpack_from("<H", out, pe + 22)
    struct.pack_into("<H", out, pe + 22, characteristics & ~RELOCS_STRIPPED)
    struct.pack_into("<II", out, opt + DATA_DIRECTORIES + 8 * BASE_RELOCATIONS, code[2] + at, size)
    struct.pack_into("<I", out, opt + 56, align(code[2] + code[1], section_alignment))
    return bytes(out)


def finish(data):
    data = fold_relocations(data)
    pe, opt, optional_size, sections = parse(data)
    count = len(sections)
    file_alignment, = struct.unpack_from("<I", data, opt + 36)
    headers_size, = struct.unpack_from("<I", data, opt + 60)
    directories = struct.unpack_from("<16Q", data, opt + DATA_DIRECTORIES)
    if directories[4] or directories[6]:
        fail("the stub has a signature or debug directory, which hold file offsets")
    table = opt + optional_size
    last = max(sections, key=lambda s: s[4])
    if last[4] + last[3] < len(data) or any(s[4] + s[3] > last[4] for s in sections if s is not last and s[3]):
        fail("the last section's data do not end the file")

    # 2. The headers at 0x40, in as few alignment blocks as they need with
    # one section header to spare.
    headers = data[pe:table + count * SECTION_HEADER]
    needed = MZ_SIZE + len(headers) + SECTION_HEADER
    new_headers_size = align(needed, file_alignment)
    if new_headers_size > headers_size:
        fail("the headers do not fit in %d bytes" % headers_size)
    shift = headers_size - new_headers_size

    # 3. The last section without its trailing zeros (its data may stop
    # short of its raw size where the linker left the rest unwritten).
    end = min(len(data), last[4] + last[3])
    while end > last[4] and data[end - 1] == 0:
        end -= 1
    last[3] = align(end - last[4], file_alignment)

    out = bytearray(dos_header(MZ_SIZE) + headers)
    out += bytes(new_headers_size - len(out))
    expected = headers_size
    for s in sorted((s for s in sections if s[3]), key=lambda s: s[4]):
        if s[4] != expected:
            fail("the sections' data are not laid end to end behind the headers")
        expected = s[4] + (s[3] if s is not last else len(data) - s[4])
        out += data[s[4]:s[4] + s[3]].ljust(s[3], b"\0")
        s[4] -= shift
    new_pe, new_opt = MZ_SIZE, MZ_SIZE + 24
    fix_directories(out, new_opt, sections)
    new_table = new_opt + optional_size
    for i, s in enumerate(sections):
        struct.pack_into("<8sIIIIIIHHI", out, new_table + i * SECTION_HEADER, *s)
    struct.pack_into("<I", out, new_opt + 60, new_headers_size)
    struct.pack_into("<I", out, new_opt + 64, 0)
    struct.pack_into("<I", out, new_opt + 64, checksum(bytes(out)))
    assert out[new_pe:new_pe + 4] == b"PE\0\0"
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: finish_stub.py STUB.exe")
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    finished = finish(data)
    with open(path, "wb") as f:
        f.write(finished)


if __name__ == "__main__":
    main()
