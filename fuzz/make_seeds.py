#!/usr/bin/env python3
"""Writes each fuzz target's seed corpus under fuzz/corpus/: a few small inputs that reach past
the first checks of each parser (a whole frame, an open, a mailbox as the store writes it).
Run from the repository's top folder; the seeds are kept in the repository."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def counted(data):
    return struct.pack(">H", len(data)) + data


def pstr(text):
    return bytes([len(text)]) + text.encode()


def nbp(function, nbp_id, tuples):
    out = bytes([function << 4 | len(tuples), nbp_id])
    for net, node, sock, enum, obj, typ, zone in tuples:
        out += struct.pack(">HBBB", net, node, sock, enum) + pstr(obj) + pstr(typ) + pstr(zone)
    return out


def ddp_short(dst_node, src_node, dst_sock, src_sock, ddp_type, data):
    return (bytes([dst_node, src_node, 1]) + struct.pack(">H", 5 + len(data)) +
            bytes([dst_sock, src_sock, ddp_type]) + data)


def ddp_long(dst_node, src_node, dst_sock, src_sock, ddp_type, data):
    # Checksum 0: none computed.
    header = struct.pack(">HHHHBBBBB", 13 + len(data), 0, 0, 0, dst_node, src_node, dst_sock,
                         src_sock, ddp_type)
    return bytes([dst_node, src_node, 2]) + header + data


lookup = nbp(2, 1, [(0, 20, 2, 0, "=", "KelvoMC", "*")])
reply = nbp(3, 1, [(0, 200, 0x80, 0, "00001234", "KelvoMC", "Sales")])
write("atalk_layers", "nbp-lookup", ddp_short(0xFF, 20, 2, 2, 2, lookup))
write("atalk_layers", "nbp-reply-long", ddp_long(20, 200, 2, 2, 2, reply))
write("atalk_layers", "enq", bytes([20, 20, 0x81]))
write("atalk_layers", "echo", ddp_short(200, 20, 4, 0x80, 4, b"\x01hello"))

write("atalk_node", "lookup-and-reply",
      b"\x00" + counted(ddp_short(0xFF, 30, 2, 2, 2, lookup)) +
      b"\x10" + counted(ddp_short(20, 30, 2, 2, 2, reply)))
write("atalk_node", "echo-and-enq",
      b"\x00" + counted(ddp_short(200, 30, 4, 0x80, 4, b"\x01ping")) +
      b"\x00" + counted(bytes([200, 200, 0x81])))

write("rizor_script", "mail-and-notice",
      "5s mail ALICE\n+60s notice \"Welcome, BOB\"\n+60s flags 0x03\n+1s mail DAVE id=7\n"
      "+1s fault open 2 count=2\n+120s fault critical F\n+60s dos-busy 90s\n+1s key \\r\n")
write("rizor_script", "network",
      "# TLKWATCH\n1s center status query 4 count=2\n+5s net loss 0.1\n+1m center away 2m\n"
      "+10s net partition on\n+10s net partition off\n+1h quit\n")
write("rizor_duration", "seconds", "1.5s")
write("rizor_duration", "ticks", "2.5t")
write("rizor_duration", "hours", "1.25h")
write("rizor_launch_bytes", "zone", "0xA9=2A00")
write("rizor_launch_bytes", "end", "0xFE=0102")
write("rizor_driver_fault", "lookup", "lookup=-1,count=2")
write("rizor_driver_fault", "open", "open=5")

# The mailbox store: three "as created" files, then a mail of plain letters and a notice.
write("mailbox_store", "posts", b"\x00\x00\x00" + b"\x00\x01" + counted(b"ALICE") + b"\x01" +
      b"\x01\x01" + counted(b"WELCOME") + b"\x01")
write("mailbox_store", "empty-index", b"\x00\x02" + counted(b"") + b"\x00" + b"\x00\x01" +
      counted(b"BOB") + b"\x01")

# The mail center: an MC_OPEN, then a REQ_BEGIN in the session the center opened.
mc_open = struct.pack(">HHHI", 0, 0x1234, 5, 1)
begin = struct.pack(">HHHI", 5, 0x1234, 0, 1) + struct.pack(">IH", 0, 1) + bytes(46 - 16)
query = (struct.pack(">HHHI", 5, 0x1234, 0, 3) + struct.pack(">IHH", 0, 13, 0) +
         struct.pack(">I", 1) + b"KLVO" + bytes(46 - 26))
write("mail_center", "open-begin-query",
      b"\x00\x00\x00" + counted(mc_open) + b"\x00\x05\x02" + counted(begin) +
      b"\x00\x05\x02" + counted(query))
write("mail_center", "open-two-clients",
      b"\x00\x00\x00" + counted(mc_open) + b"\x01\x00\x04" + counted(mc_open) +
      b"\x02\x00\x00" + counted(mc_open))

# TLKWATCH: the center's MC_OPEN_REPLY with status 0 in TLKWATCH's session, then a text.
open_reply = struct.pack(">HHHIH", 1, 0x7777, 0, 0, 0)
text = struct.pack(">HHHIHH", 10, 0x7777, 0, 0, 0, 0) + pstr("NEWS") + bytes(40 - 19) + pstr("BOB")
write("tlkwatch_datagrams", "open-reply",
      b"\x60\x20\x00" + counted(open_reply))
write("tlkwatch_datagrams", "open-reply-and-text",
      b"\x60\x20\x00" + counted(open_reply) + b"\x60\x20\x00" + counted(text))
write("tlkwatch_datagrams", "wrong-source",
      b"\x62\x20\x00" + counted(open_reply) + b"\x78\x20\x00" + counted(open_reply))

# SHRWATCH: files of a whole mailbox, byte by byte, and a damaged index.
slots = b"".join(b"KLVO" + struct.pack(">HHI", 1, 0, 9) if i == 0 else bytes(12)
                 for i in range(8))
msgs = bytes(20) + slots
msgs += bytes(300 - len(msgs))
record = bytes(30) + pstr("CAROL")
msgs_dat = msgs + record
index = bytes(2) + struct.pack(">h", 1) + bytes(508) + struct.pack(">II", 9, 300)
alert = struct.pack(">I", 4) + pstr("Hello")
write("shrwatch_files", "whole",
      b"\x01" + counted(msgs_dat) + b"\x01" + counted(index) + b"\x01" + counted(alert))
write("shrwatch_files", "removed-index",
      b"\x01" + counted(msgs_dat) + b"\x00" + b"\x01" + counted(alert))


def launch_block(tlkwatch):
    block = bytearray(128)
    block[0x83 - 0x80] = 1
    path = b"F:\\MAILBOX\\USER0001.MBX"
    block[0x8B - 0x80:0x8B - 0x80 + len(path)] = path
    if tlkwatch:
        block[0xA9 - 0x80:0xA9 - 0x80 + 2] = b"*\x00"
        block[0xE1 - 0x80:0xE1 - 0x80 + 8] = b"00000001"
        block[0xEB - 0x80:0xEB - 0x80 + 8] = b"00000001"
    block[0xFD - 0x80] = 0x06
    return bytes(block)


write("launch_block", "shrwatch", b"\x00" + launch_block(False))
write("launch_block", "tlkwatch", b"\x01" + launch_block(True))
write("launch_block", "zeros", b"\x01")
