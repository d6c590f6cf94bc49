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
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")
sys.path.insert(0, FIXTURES)
import make_fixtures as fx  # noqa: E402
import make_workbook_fixtures as wx  # noqa: E402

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


def kind_texts():
    """A project for each linkage kind of the program with the keys its writer puts in its section:
    tables, sheets, items, item lines and the HMI they read, as the kinds' section tests write them."""
    wide = fx.wide_block
    press = fx.hmi_scheme("Press", "192.168.0.5", languages=("English", fx.LANGUAGE_WITH_CRLF),
                          body=fx.controller(0, fx.MODBUS_SECTION, fx.MODBUS_MODEL, "COM1", 1, 0, station=1)
                          + fx.controller(1, fx.Q_SECTION, fx.Q_MODEL, "PLC1", 4, 128, network=(fx.PLC_ADDRESS, 5002)),
                          tags=[("Speed", "$100", "motor speed", 1), ("Count", "{PLC1}0@D200", "", 0)])
    mixer = fx.hmi_scheme("Mixer", "10.0.0.7", port=12400, password="58204731", enable=0)
    head = fx.application("1.00.21")
    end = fx.lines("[END]")

    database = (fx.lines("[DATABASE]") + fx.common_keys(1, "Line logger", hour=1, minute=2, second=3)
                + fx.lines("ODBC_DSN=plant", "ODBC_UID=logger", "ODBC_PWD=p=w", "DB_TYPE=2")
                + wide("DB_TableNameLen00000", "Press log") + fx.lines("TableScanTime00000=1000", "TableTrgMethod00000=0",
                                                                     "HasTimeStamp    0=1")
                + wide("TimeStampFieldNameLen00000", "Stamp") + fx.lines("TimeStampFormat00000=%Y-%m-%d %H:%M:%S")
                + wide("DB_FieldNameLen00000", "Speed") + wide("DB_FieldNameLen00000", "Count \u00fc")
                + wide("DB_TableNameLen00001", "Mixer") + fx.lines("TableScanTime00001=500", "TableTrgMethod00001=1")
                + wide("DB_FieldNameLen00001", "Level")
                + fx.lines("LogLimited=0", "LogTimes=3", "LogMemTargetIndex00000=1")
                + wide("LogMemTableNameLen00000", "Press log")
                + fx.lines("LogMemHMI00000=Press", "LogMem00000=Press:W[UNSIGNED%4.0|$100]", "LogMemTargetIndex00001=2")
                + wide("LogMemTableNameLen00001", "Press log")
                + fx.lines("LogMemHMI00001=Press", "LogMem00001=Press:W2[SIGNED%6.2|{PLC1}0@D200]",
                           "LogCondTable00000=Mixer", "LogCondHMI00000=Mixer", "LogCond00000=Mixer:B[RISING EDGE|$M10]",
                           "TrgMethod=1")
                + press + mixer)
    database_ex = (fx.lines("[DATABASEEX]") + fx.common_keys(1, "Exchange")
                   + fx.lines("ODBC_DSN=plant", "ODBC_UID=", "ODBC_PWD=", "DB_TYPE=1")
                   + wide("DB_TableNameLen00000", "Orders") + fx.lines("TableScanTime00000=1000", "TableTrgMethod00000=1")
                   + fx.lines("DB_FieldType=3") + wide("DB_FieldNameLen00000", "Id")
                   + fx.lines("HasQueryResult00000=1", "HasUpdateResult00000=0", "QueryItemFormat00000=Id=%s",
                              "QueryItemField00000=Id", "HasTableName=1", "LogLimited=0", "LogTimes=1",
                              "LogMemTargetIndex00000=1")
                   + wide("LogMemTableNameLen00000", "Orders")
                   + fx.lines("LogMemHMI00000=Press", "LogMemType00000=2", "LogMem00000=Press:W[UNSIGNED%4.0|$100]",
                              "LogCondTable00000=Orders", "LogCondHMI00000=Press", "LogCondTriggerAction00000=1",
                              "LogCond00000=Press:B[FALLING EDGE|$M11]",
                              "DBExAddrDataLink=1", "DBExAddrDataType=2", "DBExAddrDataAddress=$200",
                              "DBExAddrDataController=Internal Memory", "DBExAddrDataItemName=Order",
                              "DBExAddrDataReadCount=4", "DBExAddrDataTableName=Orders", "DBExAddrDataFinish=Finish")
                   + press)
    excel = (fx.lines("[Excel]") + fx.common_keys(1, "Workbook") + fx.lines("ExcelVersion=15", "TrgMethod=1")
             + fx.lines("LogEnable00000=1", "LogMethod00000=0", "LogAreaLeft00000=1", "LogAreaTop00000=2",
                        "LogAreaRight00000=4", "LogAreaBottom00000=100", "SheetScanTime00000=1000",
                        "SheetTrgMethod00000=0", "HasTimeStamp00000=1", "TimeStampFormat00000=%H:%M",
                        "LogAreaRight00001=6", "TimeStampFormat00001=%M",
                        "LogSheetCond=1", "SheetNameFormat=2", "AppendSheetCond=0", "XLRunTimeVisible=0",
                        "XLClearNextCycle=1", "XLEnableCSVOutput=1", "LogLimited=1", "LogTimes=9", "XLMaxSheets=8",
                        "LogMemSheetIndex00000=1", "LogMemCol00000=2", "LogMemRow00000=5", "LogMemHMI00000=Press",
                        "LogMem00000=Press:W[UNSIGNED%4.0|$1]", "LogMemCol00001=0", "LogMemRow00001=2",
                        "LogMem00001=Press:W[UNSIGNED%4.0|$2]",
                        "LogCondCol00000=7", "LogCondRow00000=8", "LogCondSheet00000=Sheet2", "LogCondHMI00000=Press",
                        "LogCond00000=Press:B[RISING EDGE|$4.0]", "AutoSave=1", "FixedAutoSave=0",
                        "OutputFilePath=/var/log/line", "OutputFileName=line%d", "FollowLastPos=1", "EndsessionSave=1",
                        "OverWriteSaveFile=0", "SaveCycleDay=1", "SaveCycleHour=2", "SaveCycleMinute=3",
                        "SaveCycleSecond=4", "SaveFixedCycleHour=5", "SaveFixedCycleMinute=6", "SaveFixedCycleSecond=7",
                        "DuringSave=1", "XLSize=%d" % len(fx.TEMPLATE_WORKBOOK))
             + fx.TEMPLATE_WORKBOOK + fx.CRLF + press)
    recipe = (fx.lines("[RECIPEACCESS]") + fx.common_keys(1, "Recipes")
              + fx.lines("ImportMode=1", "ExportMode=2", "ConstCondition=0",
                         "RecipeImportUsage00000=1", "RecipeImportType00000=16", "RecipeImportName00000=Day",
                         "RecipeImportFileName00000=day.csv", "RecipeImportHMIName00000=Press",
                         "RecipeImportAddress00000=$300", "RecipeImportReadCount00000=8", "RecipeImportFormat00000=CSV",
                         "RecipeImportController00000=Internal Memory", "RecipeImportScanTime00000=1000",
                         "RecipeImportTrgMethod00000=0", "RecipeImportAutoRun00000=1",
                         "RecipeImportPathName00000=/srv/recipes",
                         "RecipeExportUsage00000=1", "RecipeExportType00000=65535", "RecipeExportLenGroup00000=3,4",
                         "RecipeExportLenGroup00000=2,1", "RecipeExportName00000=Night", "RecipeExportHMIName00000=Press",
                         "RecipeExportAddress00000=$310", "RecipeExportReadCount00000=8",
                         "RecipeExportController00000=Internal Memory", "RecipeExportScanTime00000=500",
                         "RecipeExportTrgMethod00000=1", "RecipeExportAutoRun00000=0",
                         "RecipeExportPathName00000=/srv/recipes/night.csv", "LogMemTargetIndex00000=1")
              + wide("LogMemSymbolNameLen00000", "Day")
              + fx.lines("LogMemHMI00000=Press", "LogMem00000=Press:W[UNSIGNED%4.0|$320]")
              + wide("LogCondSymbolNameLen00000", "Night")
              + fx.lines("LogCondHMI00000=Press", "LogCond00000=Press:B[RISING EDGE|$M20]")
              + press)
    image = (fx.lines("[IMAGETRANSFER]") + fx.common_keys(1, "Screens")
             + fx.lines("ExportMode=1", "GroupName00000=Shift", "GroupScanTime00000=60000", "GroupTrgMethod00000=1",
                        "TrgMethod=0", "ImageFixedExportUsage00000=1", "ImageFixedExportName00000=Main",
                        "ImageFixedExportHMIName00000=Press", "ImageFixedExportScreenID00000=3",
                        "ImageFixedExportImageID00000=1", "ImageFixedExportImageInfo00000=3-1",
                        "ImageFixedExportPathName00000=/srv/images", "ImageVarExportUsage00000=1",
                        "ImageVarExportName00000=Var", "ImageVarExportHMIName00000=Press",
                        "ImageVarExportScreenID00000=4", "ImageVarExportImageID00000=2", "ImageVarExportAddress00000=$400",
                        "ImageVarExportReadCount00000=8", "ImageVarExportController00000=Internal Memory",
                        "ImageVarExportPathName00000=/srv/images/var", "ImageVarExportKey00000=K",
                        "LogMemTargetIndex00000=1")
             + wide("LogMemTableNameLen00000", "Shift")
             + fx.lines("LogMemHMI00000=Press", "LogMem00000=Press:W[UNSIGNED%4.0|$410]", "LogCondTable00000=Shift",
                        "LogCondHMI00000=Press", "LogCond00000=Press:B[RISING EDGE|$M30]")
             + press + fx.real_image("Press", 3, 1, 2) + fx.real_image("Press", 4, 2, 5))
    kinds = {"database": database, "database_ex": database_ex, "excel": excel, "recipe": recipe, "image": image,
             "alarm": fx.alarm_section()}
    out = {"kind_%s.txt" % name: head + text + end for name, text in kinds.items()}
    out["kind_all.txt"] = head + b"".join(kinds.values()) + end
    out["old_layout.txt"] = fx.old_project_text()
    return out


def table16(length, groups, values):
    return struct.pack("<HH", length, groups) + b"".join(struct.pack("<H", v & 0xFFFF) for v in values)


def table32(length, groups, width, decimals, kind, values):
    return struct.pack("<HHBBB", length, groups, width, decimals, kind) + b"".join(
        struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


MIXED_COLUMNS = [(2, 1, 0, 0), (3, 2, 7, 0), (1, 2, 0, 0), (5, 2, 0, 2), (8, 4, 1, 0)]


def table_enhanced(columns, rows, data):
    record = sum(size * 2 for _, size, _, _ in columns)
    out = struct.pack("<HHHI", 16, len(columns), rows, record)
    out += b"".join(struct.pack("<HHBB", *c) for c in columns)
    return out + data


def mixed_row(u, hexa, signed, real, text):
    return (struct.pack("<HIiI", u, hexa, signed, float_bits(real)) + text.encode("ascii").ljust(8, b"\0"))


def recipe_data():
    """Raw recipe tables as a panel sends them (the recipe tests' tables), by type."""
    mixed = table_enhanced(MIXED_COLUMNS, 2, mixed_row(65535, 255, -7, 1.5, "AB") + mixed_row(1, 0xDEADBEEF, 2147483647,
                                                                                          -0.25, "text"))
    return {
        "16": table16(3, 2, [1, 2, 65535, 4, 5, 6]),
        "32": table32(2, 1, 8, 2, 1, [float_bits(1.5), float_bits(-12.25)]) + table32(1, 1, 5, 1, 2, [-3])
        + table32(1, 1, 5, 1, 3, [4294967295]),
        "enhanced": mixed + table_enhanced([(8, 2, 0, 0), (0, 1, 0, 0)], 1, b"ab,\"" + struct.pack("<H", 0xBEEF)),
    }


RECIPE_TEXTS = {
    "16": b'RCP16-1.0,,,,\r\n"3","2",\r\n"1","2","65535",\r\n"4","5","6",\r\n',
    "16_short_row": b'RCP16-1.0,,,,\r\n"4","2",\r\n"-1","65535","3","4",\r\n"5","6",\r\n',
    "32": b'RCP32-1.0\r\n"2","1","8","2","1"\r\n"    1.50","  -12.25",\r\n\r\n"1","1","5","1","2"\r\n"-3",\r\n\r\n'
          b'"1","1","5","1","3"\r\n"4294967295",\r\n\r\n',
    "32_spaces": b'   RCP32-1.0\r\n"1",2",5,1,3\r\n4294967295\r\n"7\r\n\r\n',
    "enhanced": b'ENRCP-1.0\r\n"5","1"\r\n"2","1","0","0"\r\n"3","2","7","0"\r\n"1","2","0","0"\r\n'
                b'"5","2","0","2"\r\n"8","4","1","0"\r\n"65535","FF","-7","1.50","AB"\r\n\r\n',
    "enhanced_text": b"ENRCP-1.0\r\n1,2\r\n8,2,0,0\r\nab\r\ncd\r\n",
    "32_two": b"RCP32-1.0\r\n2,1,5,1,2\r\n1,2,\r\n\r\n1,1,5,1,2\r\n3,\r\n",
}


def address_books():
    """The address book's file as the book tests write it, and the damaged ones they refuse."""
    def entry(i, name, address):
        return fx.wide_block("NameLen%05d" % i, name) + fx.wide_block("AddressLen%05d" % i, address)
    head = fx.lines("[AddressBook]")
    book = (head + entry(0, "Ann", "ann@plant.local") + entry(1, "", "")
            + entry(2, "J\u00fcrgen \U0001F600", "a@b.c;\r\n[END]\r\nX=1") + fx.lines("[END]"))
    name = fx.lines("NameLen00000=4") + b"A\0\0\0\r\n"
    return {"book.dat": book, "empty.dat": head + fx.lines("[END]"),
            "past_end.dat": head + fx.lines("NameLen00000=400") + b"A\0\0\0\r\n",
            "address_first.dat": head + fx.lines("AddressLen00000=4") + b"A\0\0\0\r\n",
            "odd_block.dat": head + name + fx.lines("AddressLen00000=3") + b"abc\r\n",
            "long_line.dat": head + name + b"x" * 900 + b"\r\n"}


def setup_package(entries, stub=b"STUB", arguments=""):
    """A setup package as the builder writes it: stub, zlib streams, the directory (offset, sizes,
    UTF-16 name with its zero, the name's length), the count, the arguments XOR 0x3B, trailer."""
    out = stub
    directory = b""
    for name, data, packed in entries:
        stream = zlib.compress(data, 6) if packed is None else packed
        offset = len(out)
        out += stream
        encoded = name.encode("utf-16-le") + b"\0\0"
        directory += struct.pack("<III", offset, len(data), len(stream)) + encoded + struct.pack("<I", len(encoded))
    args = bytes(b ^ 0x3B for b in arguments.encode("utf-16-le"))
    return out + directory + struct.pack("<I", len(entries)) + args + struct.pack("<I", len(args)) + b"1.00!KIRV_RMT!"


def setup_packages():
    return {
        "plain.pkg": setup_package([("Setup.exe", b"\x7fELF setup", None), ("\\doc\\a.txt", b"a" * 300, None),
                                    ("\\doc\\deep\\b.txt", b"", None)], arguments="/S /D=here"),
        "escape.pkg": setup_package([("..\\x.txt", b"evil", None), ("\\sub\\..\\..\\x.txt", b"evil", None),
                                     ("/tmp/x.txt", b"evil", None), ("C:\\x.txt", b"evil", None),
                                     ("a\\b.txt", b"evil", None), ("\\sub\\\\x.txt", b"evil", None)]),
        "same_name.pkg": setup_package([("f.txt", b"first", None), ("f.txt", b"second!", None)]),
        "cut_stream.pkg": setup_package([("f.txt", b"x" * 1000, zlib.compress(b"x" * 1000)[:-3])]),
        "no_entries.pkg": setup_package([]),
    }


def trigger_record(port, seed, token, length=37):
    data = bytes((seed + i) & 0xFF for i in range(29)).ljust(length - 8, b"\xAA")[:max(length - 8, 0)]
    return struct.pack("<HIH", port, 0xDEADBEEF, length) + data + struct.pack("<I", token)


def trigger_requests():
    """Trigger requests as the trigger tests send them, one connection's stream each."""
    rising, falling, by_name = 0x80000013, 0x80000014, 0x80000017
    press = bytes([10, 1, 2, 3])
    # Each stream comes from the press's address; the first four bytes are the peer's.
    streams = {
        "rising.bin": message(rising, press + trigger_record(12348, 1, 7)),
        "each.bin": (message(rising, press + trigger_record(12348, 1, 7), sequence=1)
                     + message(falling, press + trigger_record(12348, 50, 8), sequence=2)
                     + message(by_name, struct.pack("<I", 7) + b"panel-7" + trigger_record(12348, 90, 9, 45), sequence=3)
                     + message(0x80000018, struct.pack("<I", 8) + b"10.1.2.3" + trigger_record(12348, 50, 8), sequence=4)
                     + message(rising, press + trigger_record(12348, 1, 7), status=1, sequence=5)
                     + message(KEEP_ALIVE, sequence=6)),
        "dropped.bin": (message(by_name, b"\xff\xff\xff\xffp") + message(rising, press + trigger_record(12348, 1, 7, 4))
                        + message(by_name, struct.pack("<I", 0) + trigger_record(12348, 90, 9))),
    }
    streams["other_peer.bin"] = bytes([10, 1, 2, 4]) + streams["each.bin"]
    return {name: (stream if name == "other_peer.bin" else press + stream) for name, stream in streams.items()}


def scramble_chunk(data, key):
    """A project chunk as a panel sends it: the receiver swaps the key bytes back, XORs with the
    key and rotates each data byte; so rotate the other way, XOR, and swap in reverse order."""
    b = bytearray(key + data)
    t = len(b)
    s = sum(b[:4]) & 0xFF
    bits = s % 5 + 1
    for i in range(4, t):
        v = b[i]
        b[i] = ((v << bits) | (v >> (8 - bits))) & 0xFF if s & 0x10 else ((v >> bits) | (v << (8 - bits))) & 0xFF
    for i in range(t - 4):
        b[4 + i] ^= b[i % 4]
    for a, c in ((0, t // 3), (1, t // 2), (2, (2 * t) // 3), (3, (5 * t) // 6)):
        b[a], b[c] = b[c], b[a]
    return bytes(b)


def upload_stream(project, name=b"Line 1", chunk=512):
    """The replies of a panel to an upload: log-in, name, length, each chunk, the close."""
    out = message(LOGIN, sequence=0) + message(57, name, sequence=1, p1=0x1234)
    out += message(27, sequence=2, p1=len(project))
    sequence = 3
    for offset in range(0, len(project), chunk):
        piece = project[offset:offset + chunk]
        key = bytes([(offset * 7 + i * 13) & 0xFF for i in range(4)])
        out += message(29, scramble_chunk(piece, key), sequence=sequence, p1=offset, p2=len(piece))
        sequence += 1
    return out + message(CLOSE, sequence=sequence)


def hmi_uploads():
    files = fixture_files(("import_v3_03", "import_v4", "hmi_v4_port2"))
    out = {name + ".bin": upload_stream(data) for name, data in files.items()}
    out["refused.bin"] = message(LOGIN, sequence=0, status=1)
    out["empty.bin"] = message(LOGIN) + message(57, b"", sequence=1) + message(27, sequence=2)
    out["long_name.bin"] = upload_stream(files["import_v3_03_block.qzb"][:600], name=b"N" * 80 + b"\0tail")
    return out


def workbook_parts(parts):
    """A package as the workbook target's part list: "@@ <name>" lines, each followed by the part."""
    return b"\n".join(b"@@ " + name.encode("utf-8") + b"\n" + text.encode("utf-8") for name, text in parts.items())


def workbooks():
    out = {}
    for name in sorted(os.listdir(os.path.join(FIXTURES, "workbooks"))):
        with open(os.path.join(FIXTURES, "workbooks", name), "rb") as f:
            out[name] = f.read()
    out["template_parts.txt"] = workbook_parts(wx.PARTS)
    # Without the chart, the comments and the styles: what the bridge must make itself.
    plain = {k: v for k, v in wx.PARTS.items() if not k.startswith(("xl/drawings", "xl/charts", "xl/comments"))}
    plain["xl/_rels/workbook.xml.rels"] = wx.rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                                  ("rId2", "worksheet", "worksheets/sheet2.xml"),
                                                  ("rId3", "worksheet", "worksheets/sheet3.xml"))
    plain["xl/worksheets/_rels/sheet1.xml.rels"] = wx.rels()
    out["plain_parts.txt"] = workbook_parts(plain)

    # Inputs that once broke a saved workbook: sheet names one only without case, a comment
    # drawing under a name no package holds, a carriage return in a sheet name, and a quoted
    # reference after a name character rewritten by the mending of its sheet's name.
    def changed(part, *replacements):
        parts = dict(wx.PARTS)
        for old, new in replacements:
            assert old in parts[part], old
            parts[part] = parts[part].replace(old, new)
        return parts

    out["names_in_other_case_parts.txt"] = workbook_parts(
        changed("xl/workbook.xml", ('name="Summary"', 'name="\u00e4"'), ('name="Notes"', 'name="\u00c4"')))
    out["drawing_name_outside_parts.txt"] = workbook_parts(
        changed("xl/worksheets/_rels/sheet1.xml.rels", ("../drawings/vmlDrawing1.vml", "../drawin:gs/vmlDrawing1.vml")))
    out["control_in_name_parts.txt"] = workbook_parts(changed("xl/workbook.xml", ('name="Notes"', 'name="No&#13;tes"')))
    out["quoted_after_name_parts.txt"] = workbook_parts(
        changed("xl/workbook.xml", ('name="Summary"', 'name="Sum:mary"'), ("Summary!$A$1", "x'Sum:mary'!$A$1")))
    return out


def schedule_runs():
    """Runs of the linkage's schedule (fuzz_schedule): four bytes of setup (the press job's period,
    the shared job's period, whether it runs on the press's edge, the oven job's period), then
    (step, argument) pairs; schedule_model.h reads them."""
    ADVANCE, ADVANCE_TICK, TICK, WHOLE, BLOCK1, BLOCK2, NONE, AWAY, EDGE, PAUSE, CLOCK, HEALTHY = range(12)
    PRESS, OVEN = 0, 1

    def steps(*pairs):
        return bytes(b for pair in pairs for b in pair)

    healthy = [(HEALTHY, 62)] * 8  # about 2 s of ticks 250 ms apart, every read answered
    slow_oven = [(ADVANCE_TICK, 12), (WHOLE, PRESS), (ADVANCE_TICK, 13), (BLOCK1, OVEN), (WHOLE, PRESS),
                 (ADVANCE_TICK, 12), (ADVANCE_TICK, 13), (BLOCK2, OVEN), (WHOLE, PRESS), (ADVANCE_TICK, 12)]
    hang = [(ADVANCE_TICK, 12), (WHOLE, PRESS)] * 12
    return {
        "healthy.bin": bytes([2, 1, 1, 1]) + steps(*(healthy * 4)),
        "edges.bin": bytes([2, 0, 1, 0]) + steps(*(healthy + [(EDGE, 0)] + healthy + [(EDGE, 0), (EDGE, 0)]
                                                  + healthy)),
        "late_ticks.bin": bytes([2, 1, 0, 0]) + steps(*(healthy + [(ADVANCE, 250), (HEALTHY, 0)] + healthy
                                                       + [(ADVANCE, 120), (HEALTHY, 0)] + healthy)),
        "first_tick_late.bin": bytes([2, 1, 0, 0]) + steps((ADVANCE, 217), *healthy),
        "slow_oven.bin": bytes([1, 2, 0, 1]) + steps(*(slow_oven * 6)),
        "oven_hangs.bin": bytes([2, 0, 1, 1]) + steps(*(healthy + [(EDGE, 0)] + hang + [(AWAY, OVEN | 2)]
                                                       + hang + [(EDGE, 0), (AWAY, OVEN)] + healthy)),
        "two_blocks_cut.bin": bytes([1, 1, 0, 1]) + steps(*(healthy + [(ADVANCE_TICK, 50), (BLOCK1, OVEN),
                                                                        (AWAY, OVEN | 2), (AWAY, OVEN)] + healthy)),
        "pause_resume.bin": bytes([1, 2, 1, 0]) + steps(*(healthy + [(ADVANCE_TICK, 45), (PAUSE, 1), (ADVANCE, 250),
                                                                      (WHOLE, PRESS), (WHOLE, OVEN), (PAUSE, 0),
                                                                      (ADVANCE_TICK, 40)] + healthy)),
        "clock_steps.bin": bytes([1, 2, 1, 1]) + steps(*(healthy + [(CLOCK, 27), (EDGE, 0)] + healthy
                                                        + [(CLOCK, 0x80 | 30)] + healthy
                                                        + [(PAUSE, 1), (CLOCK, 40), (PAUSE, 0), (ADVANCE, 200)]
                                                        + healthy)),
    }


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
    s["project_kinds"] = {**fixture_files(("project_", "refuse_", "old_layout")), **project_texts(), **kind_texts()}
    # The recipe texts first with a comma and a text name, the binary forms with a binary name.
    s["recipe_file"] = {"%s.txt" % name: b"\x00" + text for name, text in RECIPE_TEXTS.items()}
    s["recipe_file"]["semicolon.txt"] = b"\x01" + RECIPE_TEXTS["32"].replace(b",", b";")
    s["recipe_file"].update({"%s.rcp" % name: b"\x04" + data for name, data in recipe_data().items()})
    # Type in the low two bits (16, 32, enhanced), separator above them.
    types = {"16": 0, "32": 1, "enhanced": 2}
    s["recipe_data"] = {"%s.bin" % name: bytes([types[name]]) + data for name, data in recipe_data().items()}
    s["recipe_data"]["tab.bin"] = bytes([2 | 2 << 2]) + recipe_data()["enhanced"]
    s["address_book"] = address_books()
    s["setup_package"] = setup_packages()
    s["trigger_requests"] = trigger_requests()
    s["hmi_project_upload"] = hmi_uploads()
    s["hmi_project_import"] = {**fixture_files(("import_", "hmi_v", "hmi_bmp", "hmi_after")), **hmi_texts(),
                               "old_layout.txt": fx.old_project_text()}
    s["workbook"] = workbooks()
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
    s["schedule"] = schedule_runs()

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
