#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/seeds/<target>/.

The seeds are the fixtures' files and texts (through tests/fixtures/make_fixtures.py) and the
inputs of the unit tests, put into each target's input form. Only the standard library.

Run it from anywhere: python3 tests/fuzz/make_seeds.py
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")
sys.path.insert(0, FIXTURES)
import make_fixtures as fx  # noqa: E402

OUT = os.path.join(HERE, "seeds")
DATA = os.path.join(FIXTURES, "data")

RPC_MAGIC = 0x4E4D5A51
KEEP_ALIVE, FIRMWARE, READ_BLOCK, WRITE_BLOCK, CLOCK, LOGIN, CLOSE = 43, 64, 21, 20, 30, 36, 16
RECIPE_READ, EDGE_START, RISING_BY_NAME, FALLING_BY_NAME = 55, 0x80000011, 0x80000017, 0x80000018


def header(command, sequence=0, status=0, p1=0, p2=0, length=0):
    return struct.pack("<8I", RPC_MAGIC, sequence, 0, command, status, p1, p2, length)


def message(command, payload=b"", sequence=0, status=0, p1=0, p2=0):
    return header(command, sequence, status, p1, p2, len(payload)) + payload


def block_request(record, unit=2, count=4):
    return record.ljust(20, b"\0") + b"\0" * 7 + bytes([unit, count])


def clock_record(second=5, minute=4, hour=3, day=2, month=1, weekday=0, year=2026):
    return struct.pack("<7H", second, minute, hour, day, month, weekday, year)


def scramble_password(password, key=b"\x11\x22\x33\x44"):
    """The log-in payload: a 4-byte key, then the password rotated and XORed with the key."""
    buf = bytearray(key + password.encode("ascii"))
    s = sum(buf[:4]) & 0xFF
    r = s % 5 + 1
    right = r if s & 16 else 8 - r
    for i in range(4, len(buf)):
        b = buf[i]
        if right % 8:
            b = ((b >> right) | (b << (8 - right))) & 0xFF
        buf[i] = b ^ key[(i - 4) % 4]
    n = len(buf)
    for k, at in enumerate((n // 3, n // 2, 2 * n // 3, 5 * n // 6)):
        buf[k], buf[at] = buf[at], buf[k]
    return bytes((119 - b) & 0xFF for b in buf)


def edge_record(ip, pc_port, record, token):
    body = ip.encode("ascii") + struct.pack("<HIH", 12348, 0x0100007F, pc_port) + block_request(record, 1, 1)
    body += struct.pack("<I", token)
    return struct.pack("<II", len(body), len(ip)) + body


SERIAL_RECORD = bytes([0, 1, 0x04, 100, 0, 0, 0])
NETWORK_RECORD = bytes([0x71, 0, 0, 0, 0, 0, 0, 0xA8, 0, 200, 0, 0, 0, 0])


def hmi_texts():
    v3 = fx.hmi_text("3.00.00.03", ethernet=["EthIP=" + fx.IP1, "bWriteIP=1", "DHCP=0"],
                     remote=["RemoPort=12350", "RemoHWInf=1"])
    v4 = fx.hmi_text("4.00.01", ethernet=fx.both_ports(), remote=["RemoPort=12362", "RemoHWInf=2"])
    return {"hmi_v3.txt": v3, "hmi_v4.txt": v4,
            "hmi_screen_first.txt": fx.hmi_text("3.00.00.03", ethernet=["EthIP=" + fx.IP1], screen_first=True)}


def project_texts():
    return {"project_current.txt": fx.project_text("1.00.21"),
            "project_v16.txt": fx.project_text("1.00.16", old_tags=True),
            "project_full.txt": fx.full_project_text(),
            "project_loose_lines.txt": fx.loose_lines_text()}


def fixture_files(prefixes):
    out = {}
    for name in sorted(os.listdir(DATA)):
        if name.startswith(prefixes):
            with open(os.path.join(DATA, name), "rb") as f:
                out[name] = f.read()
    return out


def seeds():
    s = {}
    s["project"] = {**fixture_files(("project_", "refuse_")), **project_texts()}
    s["hmi_project_header"] = {**fixture_files(("hmi_v", "hmi_bmp", "hmi_after")), **hmi_texts()}
    s["hmi_layout_blocks"] = {**hmi_texts(), "project_full.txt": fx.full_project_text()}
    s["settings_lines"] = {
        "application.txt": fx.application("1.00.21"),
        "wide.txt": fx.application("1.00.21") + fx.wide_block("wLanguageNameLen0", fx.LANGUAGE_WITH_CRLF),
        "project_current.txt": fx.project_text("1.00.21"),
    }
    with open(os.path.join(DATA, "hmi_scheme_two_hmis.txt"), "rb") as f:
        two = f.read()
    old = fx.lines("Version=1.00.16") + fx.hmi_scheme("Old", "10.0.0.3", body=fx.controller(
        0, fx.MODBUS_SECTION, fx.MODBUS_MODEL, "COM1", 1, 0)) + fx.lines("TagLinkSize=1") + fx.tag_record_fixed(
        "Motor_On", "$M10", "start")
    s["hmi_scheme"] = {"two_hmis.txt": two, "old_tags.txt": old,
                       "full.txt": fx.full_project_text(), "loose.txt": fx.loose_lines_text()}

    block = b"".join(fx.tag_record_block(*r) for r in (
        ("Speed", "$100", "motor speed", 1), ("Count", "{PLC1}0@D200", "", 0), ("Bit", "$M10.3", "a bit", 1)))
    fixed = b"".join(fx.tag_record_fixed(*r) for r in (
        ("Speed", "$100", "motor speed"), ("Old", "4#D200", "older address"), ("Bit", "$10.3", "")))
    s["tag_list"] = {"block.bin": b"\x00" + block, "fixed.bin": bytes([3 << 2 | 1]) + fixed,
                     "converted.bin": bytes([1 << 2 | 2]) + fixed}

    addresses = ["$M10", "$100.3", "$100", "RCPNO5", "RCPNO", "RCPG", "RCP12", "*$5", "CTRL3", "D100", "1A2H",
                 "-12.5", "None", "Var1", "Speed", "{PLC1}0@D200", "{COM1}1@40001", "4#D-100", "4:1#D-100",
                 "1@40001", "0:0#D-100", "W2[Signed%6.2|D100]", "B1[Unsigned%1.0|$M10.3]==1",
                 "W1[Hex%4.0|{PLC1}0@D200]>10X", "PLC1#D-0", "TIME_YEAR", "tp_x"]
    s["address_text"] = {"address_%02d.txt" % i: bytes([(i * 37) & 0xFF]) + a.encode("ascii")
                         for i, a in enumerate(addresses)}

    def reply(model, name, third, further, words):
        out = b"QZMN" + b"\0" * 9
        for text in (model, name, third):
            out += bytes([len(text)]) + text
        out += bytes([len(further)]) + b"".join(bytes([len(t)]) + t for t in further)
        return out + struct.pack("<3H", *words)
    s["discovery_reply"] = {"plain.bin": reply(b"hmisim", b"HMI", b"", [], (0, 12348, 0)),
                            "further.bin": reply(b"M-10", b"Press 1", b"v4", [b"a", b"bc"], (1, 0, 3))}

    replies = (message(KEEP_ALIVE, sequence=0) + message(FIRMWARE, sequence=1, p1=7, p2=0x10021)
               + message(READ_BLOCK, bytes(range(16)), sequence=2) + message(RECIPE_READ, b"\1\2\3\4", sequence=3)
               + message(WRITE_BLOCK, sequence=4) + message(LOGIN, sequence=5) + message(CLOCK, clock_record(), 6))
    stale = message(KEEP_ALIVE, b"\xEE" * 100, sequence=0xFFFFFFFF) + message(KEEP_ALIVE, sequence=0)
    s["rpc_reply"] = {"each_call.bin": b"\x00" + replies, "stale_first.bin": b"\x00" + stale,
                      "refused.bin": b"\x02" + message(READ_BLOCK, sequence=0, status=1),
                      "wrong_command.bin": b"\x01" + message(KEEP_ALIVE, sequence=0)}

    login = message(LOGIN, scramble_password("1234"))
    requests = (login + message(KEEP_ALIVE) + message(READ_BLOCK, block_request(SERIAL_RECORD))
                + message(WRITE_BLOCK, block_request(SERIAL_RECORD, count=2) + b"\x01\x00\x02\x00")
                + message(WRITE_BLOCK, block_request(NETWORK_RECORD, unit=1, count=2) + b"\x01\x00")
                + message(READ_BLOCK, block_request(NETWORK_RECORD, unit=1, count=8))
                + message(CLOCK, p1=0) + message(CLOCK, clock_record(), p1=1) + message(FIRMWARE)
                + message(EDGE_START)
                + message(RISING_BY_NAME, edge_record("127.0.0.1", 40000, SERIAL_RECORD, 7), p1=1)
                + message(WRITE_BLOCK, block_request(SERIAL_RECORD, unit=1, count=1) + b"\x01")
                + message(FALLING_BY_NAME, edge_record("hmi1", 40001, NETWORK_RECORD, 8), p1=1)
                + message(CLOSE))
    s["rpc_request"] = {"session.bin": requests}
    s["hmisim"] = {"session.bin": b"\x01" + requests, "no_login.bin": b"\x00" + requests[len(login):]}

    driver_texts = {
        "q_ethernet": ["D-100", "0:0#D-100", "X-1A", "ZR-9999999", "W-400000.15", "2@M-10", "hexadecimal",
                       "decimal"],
        "micrologix": ["N7:0", "B3:0/1", "T4:2.ACC/3", "I:1.0/3", "2#5@N7:10/15", "F8:10", "ST9:0", "C5:0/UA"],
        "modbus_ascii": ["D100", "I100.0", "F4096", "O12", "3#1@D100", "2@I100.0", "D9999"],
        "kv": ["DM-100", "R-1015", "T-100", "CTC-5", "3#2@R-1015", "DM-100.15", "MR-99915"],
        "servo_j3": ["PA1", "PAWE10", "AN3", "SIO0", "TSTRT1", "3#1@PA5", "31@PA1"],
    }
    for driver, texts in driver_texts.items():
        s["drv_" + driver] = {"address_%02d.txt" % i: bytes([i % 3, 1 + i, i & 1, 1]) + t.encode("ascii")
                              for i, t in enumerate(texts)}
    return s


def main():
    all_seeds = seeds()
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    count = 0
    for target, files in sorted(all_seeds.items()):
        folder = os.path.join(OUT, "fuzz_" + target)
        os.makedirs(folder)
        for name, data in sorted(files.items()):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            count += 1
    print("wrote %d seeds for %d targets to %s" % (count, len(all_seeds), OUT))


if __name__ == "__main__":
    main()
