#!/usr/bin/env python3
"""Writes the demo ROM, its table and the text of its insert preset.

The game is invented: "The Lantern of Vexilon", a 4 KiB ROM whose texts use an
encoding of its own. Run it from anywhere; the files land beside this script.
The output is the same on every run.
"""

from pathlib import Path

HERE = Path(__file__).resolve().parent
ROM_SIZE = 0x1000
POINTER_TABLE = 0x0300
SCRIPT_START = 0x0400
SCRIPT_END = 0x0800  # first address after the script block
ENEMY_NAMES = 0x0800
TEXT_COLUMNS = 44  # columns 36..79 of a page row

LINE_BREAK = 0xFE
END = 0xFF
WAIT = 0xF0  # control code with one parameter: frames to wait
NAME_PREFIX = 0xF8  # byte pairs F8 01.. are the names

# Single bytes: (byte, text). Texts are code page 437.
SINGLES = [(0x60, " ")]
SINGLES += list(zip(range(0x61, 0x6B), ".,!?'-:();"))
SINGLES += [(0x70 + d, str(d)) for d in range(10)]
SINGLES += [(0x80 + i, chr(ord("A") + i)) for i in range(26)]
SINGLES += [(0xA0 + i, chr(ord("a") + i)) for i in range(26)]
SINGLES += [(0xBA, "ä"), (0xBB, "ö"), (0xBC, "ü"), (0xBD, "ß"), (0xBE, "Ä"), (0xBF, "Ö"), (0x9A, "Ü")]
# Several characters in one byte, as games squeeze their scripts.
MULTI = [(0xC0, "the "), (0xC1, "you"), (0xC2, "er"), (0xC3, "in"), (0xC4, "and"),
         (0xC5, "Lantern"), (0xC6, "th"), (0xC7, "ing"), (0xC8, "...")]
SINGLES += MULTI
SINGLES += [(WAIT, "<wait>")]
PAIRS = [((NAME_PREFIX, 0x01), "Aldo"), ((NAME_PREFIX, 0x02), "Mira"), ((NAME_PREFIX, 0x03), "Vexilon")]
NAMES = {text: bytes(pair) for pair, text in PAIRS}

ENGLISH = [
    "{Aldo}: Where am I?\nThe air smells of smoke{wait:30}...\nand the Lantern is gone!",
    "{Mira}: You are awake at last.\nThe village elder is waiting\nfor you in {Vexilon}.",
    "{Aldo}: Mira! What happened\nto the Lantern?",
    "{Mira}: Thieves came in the night.\nThey took it to the Old Tower.",
    "{Mira}: Take this map{wait:20}...\nand please, be careful.",
    "You got the Old Map!",
    "Elder: Without the Lantern,\nthe night will never end.",
    "Elder: Go now, {Aldo}.\nThe Tower lies east of here.",
]

GERMAN = [
    "{Aldo}: Wo bin ich?\nDie Luft riecht nach Rauch{wait:30}...\nund die Laterne ist weg!",
    "{Mira}: Endlich bist du wach.\nDer Dorfälteste wartet\nin {Vexilon} auf dich.",
    "{Aldo}: Mira! Was ist mit\nder Laterne passiert?",
    "{Mira}: Diebe kamen in der Nacht.\nSie brachten sie zum Alten Turm.",
    "{Mira}: Nimm diese Karte{wait:20}...\nund sei bitte vorsichtig.",
    "Du erhältst die Alte Karte!",
    "Ältester: Ohne die Laterne\nwird die Nacht nie enden.",
    "Ältester: Geh jetzt, {Aldo}.\nDer Turm liegt östlich von hier.",
]

TITLE = ["THE LANTERN OF VEXILON", "PRESS START", "(C) 1994 WEXA SOFT", "New Game", "Continue", "Options"]
ITEMS = ["Old Map", "Herb", "Lantern", "Key", "Potion"]
ENEMIES = ["Cave Bat", "Smoke Imp", "Tower Guard", "Shadow Thief"]

ENCODE_SINGLE = {text: byte for byte, text in SINGLES if len(text) == 1}
ENCODE_MULTI = sorted(((text, byte) for byte, text in MULTI), key=lambda m: -len(m[0]))


def encode(script, squeeze=True):
    """Game bytes for a script: {Name} is a pair, {wait:N} the wait code, \\n a line break."""
    out = bytearray()
    i = 0
    while i < len(script):
        if script[i] == "{":
            close = script.index("}", i)
            tag = script[i + 1:close]
            if tag.startswith("wait:"):
                out += bytes([WAIT, int(tag[5:])])
            else:
                out += NAMES[tag]
            i = close + 1
            continue
        if script[i] == "\n":
            out.append(LINE_BREAK)
            i += 1
            continue
        if squeeze:
            match = next(((t, b) for t, b in ENCODE_MULTI if script.startswith(t, i)), None)
            if match:
                out.append(match[1])
                i += len(match[0])
                continue
        out.append(ENCODE_SINGLE[script[i]])
        i += 1
    return bytes(out)


def insert_text(scripts):
    """The scripts in the dump's form: texts, <$XX> tags, CR LF line breaks, <END> CR LF."""
    out = []
    for script in scripts:
        text = script
        for name, pair in NAMES.items():
            text = text.replace("{" + name + "}", "".join(f"<${b:02X}>" for b in pair))
        while "{wait:" in text:
            start = text.index("{wait:")
            close = text.index("}", start)
            frames = int(text[start + 6:close])
            text = text[:start] + f"<${WAIT:02X}><${frames:02X}>" + text[close + 1:]
        out.append(text.replace("\n", "\r\n") + "<END>\r\n")
    return "".join(out).encode("cp437")


def tiles(length, seed):
    """Graphics-like filler: bytes below 0x40, which the table leaves undefined."""
    out = bytearray()
    state = seed
    for _ in range(length):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((state >> 16) & 0x3F)
    return bytes(out)


def strings(texts):
    return b"".join(encode(t) + bytes([END]) for t in texts)


def put(rom, address, data, limit):
    assert address + len(data) <= limit, f"{len(data)} bytes at {address:#x} pass {limit:#x}"
    rom[address:address + len(data)] = data


def decoded_width(row):
    """Columns the page view needs for one row of 16 bytes and the byte after it."""
    texts = dict(SINGLES)
    texts[LINE_BREAK] = "*"
    texts[END] = "/"
    pairs = {pair: text for pair, text in PAIRS}
    width = 0
    j = 0
    while j < 16:
        pair = (row[j], row[j + 1])
        if pair in pairs:
            width += len(pairs[pair])
            j += 2
        else:
            width += len(texts.get(row[j], "#"))
            j += 1
    return width


def build_rom():
    rom = bytearray(ROM_SIZE)
    header = b"VEXQUEST" + bytes([1, 0]) + POINTER_TABLE.to_bytes(2, "little") + \
        len(ENGLISH).to_bytes(2, "little") + SCRIPT_START.to_bytes(2, "little")
    put(rom, 0x0000, header, 0x0010)
    put(rom, 0x0010, strings(TITLE), 0x0080)
    put(rom, 0x0080, strings(ITEMS), 0x00D0)
    put(rom, 0x00D0, b"".join(NAMES[n] + bytes([END]) for n in ("Aldo", "Mira", "Vexilon")), 0x00E0)
    put(rom, 0x00E0, encode("Gold: 0120") + bytes([END]) + encode("Level 7") + bytes([END]), 0x0100)
    put(rom, 0x0100, tiles(POINTER_TABLE - 0x0100, 7), POINTER_TABLE)

    script = bytearray()
    pointers = bytearray()
    for text in ENGLISH:
        pointers += len(script).to_bytes(2, "little")
        script += encode(text) + bytes([END])
    put(rom, POINTER_TABLE, pointers, SCRIPT_START)
    put(rom, SCRIPT_START, script, SCRIPT_END)
    enemies = strings(ENEMIES)
    put(rom, ENEMY_NAMES, enemies, 0x0900)
    put(rom, 0x0900, tiles(ROM_SIZE - 0x0900, 11), ROM_SIZE)

    for address in range(0, ROM_SIZE, 16):
        row = rom[address:address + 17] + bytes(17)
        assert decoded_width(row) <= TEXT_COLUMNS, f"row {address:#x} too wide for the page"
    return bytes(rom), SCRIPT_START + len(script) - 1, ENEMY_NAMES + len(enemies) - 1


def build_table(script_last, enemies_last):
    title_last = 0x0010 + len(strings(TITLE)) - 1
    lines = [f"{b:02X}={t}" for b, t in SINGLES]
    lines += [f"{a:02X}{b:02X}={t}" for (a, b), t in PAIRS]
    lines += [
        f"*{LINE_BREAK:02X}",
        f"/{END:02X}",
        f"${WAIT:02X}=1",
        "",
        f"({POINTER_TABLE:X}h)Pointer table",
        f"({SCRIPT_START:X}h)Dialogue",
        f"({ENEMY_NAMES:X}h)Enemy names",
        # Dump presets count positions from 1: address + 1.
        f"[{0x0010 + 1:X}h-{title_last + 1:X}h]Title screen",
        f"[{SCRIPT_START + 1:X}h-{script_last + 1:X}h]Dialogue",
        f"[{ENEMY_NAMES + 1:X}h-{enemies_last + 1:X}h]Enemy names",
        f"{{{SCRIPT_START:X}h-demo/INSERT.TXT}}Dialogue, German",
        f"&{POINTER_TABLE:X}h-0",
    ]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def check_insertion(text):
    """The German script, encoded one character at a time as the insertion does,
    must fit the block and give one pointer per string."""
    encoded = b"".join(encode(script, squeeze=False) + bytes([END]) for script in GERMAN)
    assert len(encoded) <= SCRIPT_END - SCRIPT_START, "German script too long for the block"
    assert text.count(b"<END>\r\n") == len(GERMAN)
    return len(encoded)


def main():
    assert len(GERMAN) == len(ENGLISH)
    rom, script_last, enemies_last = build_rom()
    text = insert_text(GERMAN)
    inserted = check_insertion(text)
    (HERE / "DEMO.ROM").write_bytes(rom)
    (HERE / "DEMO.TBL").write_bytes(build_table(script_last, enemies_last))
    (HERE / "INSERT.TXT").write_bytes(text)
    print(f"script 0x{SCRIPT_START:04X}-0x{script_last:04X}, German script {inserted} bytes, "
          f"enemy names 0x{ENEMY_NAMES:04X}-0x{enemies_last:04X}")


if __name__ == "__main__":
    main()
