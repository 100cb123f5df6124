"""STF tables for the workbench's browser test and benchmark: a writer and a
reader of the tests' own, and generated Japanese tables."""
import random
import struct


def write_stf(path, entries):
    """entries: (index, name bytes, text str); texts may hold any code point."""
    out = bytearray(b"\xCD\xAB\x00\x00\x01")
    out += struct.pack("<II", len(entries) + 1, len(entries))
    for index, _, text in entries:
        data = text.encode("utf-16-le", "surrogatepass")
        out += struct.pack("<III", index, 0xFFFFFFFF, len(data) // 2) + data
    for index, name, _ in entries:
        out += struct.pack("<II", index, len(name)) + name
    with open(path, "wb") as f:
        f.write(out)


def read_stf(path):
    """Every entry in file order, checking the layout on the way."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"\xCD\xAB", "not an STF file"
    count = struct.unpack_from("<i", data, 9)[0]
    at = 13
    texts = []
    for _ in range(count):
        index, _, units = struct.unpack_from("<III", data, at)
        at += 12
        texts.append((index, data[at:at + 2 * units].decode("utf-16-le", "surrogatepass")))
        at += 2 * units
    entries = []
    for index, text in texts:
        name_index, length = struct.unpack_from("<II", data, at)
        assert name_index == index, (name_index, index)
        entries.append((index, data[at + 8:at + 8 + length], text))
        at += 8 + length
    assert at == len(data), "bytes after the names"
    return entries


KANA = [chr(c) for c in range(0x3041, 0x3094)] + [chr(c) for c in range(0x30A1, 0x30F7)]
KANJI = list("日本語文字表示翻訳設定終了開始選択確認戦闘魔法武器防具道具回復攻撃守備速度経験値名前")
WORDS = ["sword", "shield", "potion", "quest", "dragon", "castle", "village", "gold", "level", "skill"]


def japanese_text(rng, with_break):
    n = rng.randint(6, 28)
    text = "".join(rng.choice(KANA) if rng.random() < 0.6 else rng.choice(KANJI) for _ in range(n))
    if with_break:
        cut = rng.randint(1, len(text) - 1)
        text = text[:cut] + "\r\n" + text[cut:]
    return text


def english_text(rng, with_break):
    words = [rng.choice(WORDS) for _ in range(rng.randint(2, 6))]
    if with_break:
        words.insert(rng.randint(1, len(words) - 1), "\r\n")
    return " ".join(words).replace(" \r\n ", "\r\n").capitalize()


def make_tables(count, seed=15):
    """A source table (English) and its Japanese translation: about one entry
    in ten untranslated (empty or the source's text), one in eight with a line
    break on both sides, a few with a problem (a lost line break)."""
    rng = random.Random(seed)
    source, table = [], []
    for i in range(count):
        name = ("ui_%s_%06d" % (rng.choice(WORDS), i)).encode()
        brk = rng.random() < 0.125
        s = english_text(rng, brk)
        roll = rng.random()
        if roll < 0.05:
            t = ""
        elif roll < 0.10:
            t = s
        else:
            t = japanese_text(rng, brk and roll > 0.11)
        index = 1000 + i
        source.append((index, name, s))
        table.append((index, name, t))
    return source, table
