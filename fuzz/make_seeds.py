#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz targets that read structured input.

The targets split their input with libFuzzer's FuzzedDataProvider: numbers and
flags are taken from the end of the input, texts from the front (a random-length
string ends at a backslash followed by another byte; two backslashes stand for
one). Run from anywhere: python3 fuzz/make_seeds.py
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "demo")


class Seed:
    def __init__(self):
        self.front = b""
        self.back = []  # bytes in the order the target consumes them from the end

    def text(self, data):
        self.front += data.replace(b"\\", b"\\\\") + b"\\#"
        return self

    def rest(self, data):
        self.front += data
        return self

    def byte(self, value):
        self.back.append(value & 0xFF)
        return self

    def u16(self, value):
        # Taken from the end one byte at a time, the first byte taken is the high one.
        self.back += [(value >> 8) & 0xFF, value & 0xFF]
        return self

    def bytes(self):
        return self.front + bytes(reversed(self.back))


def write(target, name, seed):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(seed.bytes() if isinstance(seed, Seed) else seed)


def crlf(*lines):
    return b"".join(line + b"\r\n" for line in lines)


LETTERS = crlf(b"41=A", b"42=B", b"43=C", b"60= ", b"*FE", b"/FF")
MARKS = crlf(b"41=AB", b"42=B", b"*FE", b"/FF", b"$F0=2", b"!E1", b"@E2", b">", b"8140=<pair>", b"#")


def demo(name):
    with open(os.path.join(DEMO, name), "rb") as f:
        return f.read()


def dump_seed(table, rom, start, end, tab=0, read=1, out=1):
    # tab, read block, output block, start, end; positions are (pick % (len + 24)) - 2
    return Seed().byte(tab).byte(read - 1).byte(out - 1).u16(start + 2).u16(end + 2).text(table).rest(rom)


def insert_seed(table, source, destination=b"", start=0, whole=True, first=0, last=0, lf=0, block=6, tab=0, far=None):
    # tab, LF reading, block index, first and last picks, whole file, start offset (+2);
    # start 80 takes a far offset (index into the target's list) instead
    seed = Seed().byte(tab).byte(lf).byte(block).u16(first).u16(last).byte(int(whole))
    seed.byte(82 if far is not None else start + 2)
    if far is not None:
        seed.byte(far)
    return seed.text(table).text(source).rest(destination)


def entry_seed(table, keys, slot_limit=30, gaps=1, toggle=1, confirm=0, wide=0, tab=0):
    # slot limit (2 + pick % 499), gap slots, 16-bit toggle, confirm, 16-bit, Tab
    seed = Seed().u16(slot_limit - 2).byte(gaps).byte(toggle).byte(confirm).byte(wide).byte(tab)
    return seed.text(table).rest(keys)


F1, F10 = b"\x00\x3b", b"\x00\x44"
ENTRY_TABLE = crlf(b"74=t", b"68=h", b"65=e", b"80=th", b"81=the", b"8140=he", b"8141=t", b"*FE", b"7E=~")


def search_seed(text, rom, start=1, wide=0, shrink=1):
    # 16-bit mode, start (1 + pick % (len + 3)), length pick (a multiple of 4 shortens the length)
    return Seed().byte(wide).u16(start - 1).byte(shrink).text(text).rest(rom)


def journal_seed(unfinished=False, steps=0, redo_bits=0, *changes):
    """Flags, the undo/redo choice, then (what, offset, value) changes: 0 cut, 1 flip, 2 set."""
    out = bytes([(1 if unfinished else 0) | (steps & 7) << 1, redo_bits & 0xFF])
    for what, offset, value in changes:
        out += bytes([what]) + offset.to_bytes(4, "little") + bytes([value])
    return out


def journal_seeds():
    folder = os.path.join(HERE, "corpus", "journal_fuzz")
    shutil.rmtree(folder, ignore_errors=True)
    write("journal_fuzz", "whole", journal_seed())
    write("journal_fuzz", "undo_all_redo_all", journal_seed(False, 6, 0b111000))
    write("journal_fuzz", "unfinished_rolled_back", journal_seed(True, 2, 0b10))
    write("journal_fuzz", "cut_in_the_middle", journal_seed(False, 3, 0, (0, 70000, 0)))
    write("journal_fuzz", "cut_in_the_unfinished", journal_seed(True, 1, 0, (0, 0xFFFFFF00, 0)))
    write("journal_fuzz", "flipped_length", journal_seed(False, 2, 0, (1, 150, 3)))
    write("journal_fuzz", "flipped_slot", journal_seed(True, 1, 0, (1, 40, 0)))
    write("journal_fuzz", "set_in_old_bytes", journal_seed(False, 3, 0b100, (2, 400, 0x55)))


def main():
    journal_seeds()
    rom = bytes.fromhex("41 42 FE 41 F0 07 43 FF 41 41 FF")
    write("dump_fuzz", "letters", dump_seed(LETTERS + crlf(b"$F0=1"), rom, 1, len(rom)))
    write("dump_fuzz", "marks", dump_seed(MARKS, bytes.fromhex("E1 41 42 E2 41 E1 81 40 E1 F0 01 02 FF 43"), 1, 14, read=3, out=2))
    write("dump_fuzz", "empty_table_tab", dump_seed(LETTERS, bytes.fromhex("41 00 42 00 00 43"), 1, 6, tab=1))
    write("dump_fuzz", "past_the_end", dump_seed(LETTERS + crlf(b"$F0=9"), bytes.fromhex("41 F0 01"), 2, 8))
    write("dump_fuzz", "demo_dialogue", dump_seed(demo("DEMO.TBL"), demo("DEMO.ROM")[0x3F0:0x560], 1, 0x170, read=7, out=5))

    pointers = LETTERS + crlf(b"&10h-0", b"44=D", b"80=AB")
    write("insert_fuzz", "tags", insert_seed(LETTERS, b"AB C<$4a><$G1><Lxxxx1F>A\r\nB<END>\r\n", bytes(8)))
    write("insert_fuzz", "pointers", insert_seed(pointers, b"AB<END>\r\nC<END>\r\nBA<END>\r\n", bytes(40), start=4))
    write("insert_fuzz", "pair_mode", insert_seed(pointers, b"AB<DTE>\r\nABA<DTE>\r\nAB<E", bytes(4), block=1))
    write("insert_fuzz", "lf_only", insert_seed(LETTERS, b"AB\nBA<END>\nC\n", bytes(4), lf=1, block=2))
    write("insert_fuzz", "stretch", insert_seed(pointers, b"DDAB<END>\r\nCD<END>\r\nMORE", bytes(3), whole=False, first=2, last=19))
    write("insert_fuzz", "no_end_code", insert_seed(crlf(b"41=A", b"&0h-5"), b"A<END>\r\nA", bytes(2)))
    write("insert_fuzz", "far_address", insert_seed(pointers, b"AB<END>\r\nC<END>\r\nBA<END>\r\n", far=0))
    write("insert_fuzz", "far_offset", insert_seed(LETTERS + crlf(b"&10h-99999999999999999999"), b"AB<END>\r\nA", bytes(20)))
    switches = crlf(b"41=A", b"42=B", b"!F0=[kana],2", b"!F1=[sym],0", b"@kana", b"61=a", b"62=b",
                    b"!F2=[one],-1", b"@sym", b"41=+", b"@one", b"78=x")
    write("insert_fuzz", "switches", insert_seed(switches, b"Aab+A\r\nax<$99>b", bytes(8)))
    write("insert_fuzz", "demo", insert_seed(demo("DEMO.TBL"), demo("INSERT.TXT"), demo("DEMO.ROM")[:0x600], start=0x400, block=4))

    write("text_entry_fuzz", "suggestions", entry_seed(ENTRY_TABLE, b"thethe\x08th\x1b"))
    write("text_entry_fuzz", "confirm", entry_seed(ENTRY_TABLE, b"~thYxeNt\x08he~t\x1b", confirm=0))
    write("text_entry_fuzz", "raw_and_keys", entry_seed(ENTRY_TABLE, b"`4x1`G0F\r" + F1 + F10 + b"{{\x1b", slot_limit=6))
    write("text_entry_fuzz", "full_line", entry_seed(ENTRY_TABLE, b"ttttthe`41\x08\x08th\x1b", slot_limit=3, gaps=0, toggle=0))
    write("text_entry_fuzz", "demo", entry_seed(demo("DEMO.TBL"), b"the Lantern~Mira\ryou...Y\x08\x08Aldo\x1b", confirm=1))

    write("search_fuzz", "hit", search_seed(b"AB", b"xxAxABxxAB", start=2))
    write("search_fuzz", "sixteen_bit", search_seed(b"AB", b"A.B.AxB", wide=1))
    write("search_fuzz", "at_the_end", search_seed(b"BC", b"AAAAABC", start=6, shrink=4))
    write("search_fuzz", "demo_names", search_seed(bytes.fromhex("F8 02"), demo("DEMO.ROM"), start=100))


if __name__ == "__main__":
    main()
