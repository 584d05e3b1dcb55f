#!/usr/bin/env python3
"""TLKWATCH soaked as separate processes on LocalTalk over UDP: `urezad serve` and five
`rizor tlkwatch --net ltoudp` PCs (two on mailbox 1, one each on mailboxes 2 to 4), mails posted
at random moments to random mailboxes and notices to all, the server killed (SIGKILL, SIGTERM,
SIGINT) and started again at random, on its node or another. Run inside a private network
namespace (scripts/soak does). Each PC's trace is judged by the same model as the in-process
soak: a mail or notice newest in an answer to REQ_QUERY_IDS, and not in the answer before, is
owed one banner on that PC. Prints a table and exits 1 when a rule failed."""
import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

PERIOD_S = 45
STUCK_S = 8 * PERIOD_S  # the session's own way back to a moved server, plus two periods
MAILBOXES = [1, 1, 2, 3, 4]  # the mailbox of each PC


def mailbox_path(n):
    return "F:\\MAILBOX\\USER%04X.MBX" % n


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Server:
    def __init__(self, urezad, root, log_path):
        self.urezad, self.root, self.log_path = urezad, root, log_path
        self.process = None
        self.lives = []  # (node, rss at start, rss at end, how it ended)
        self.away = []  # real moments from a stop to the next registration

    def start(self, node):
        with open(self.log_path) as f:
            registered = f.read().count(" registered ")
        self.process = subprocess.Popen(
            [self.urezad, "serve", "--root", self.root, "--node", str(node)],
            stdout=open(self.log_path, "a"), stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
        # Its node number takes about 2 s of real time: up once its name is registered.
        for _ in range(100):
            time.sleep(0.05)
            with open(self.log_path) as f:
                if f.read().count(" registered ") > registered:
                    break
        if self.away:
            self.away[-1][1] = time.monotonic()
        self.lives.append([node, rss_kib(self.process.pid), 0, ""])

    def stop(self, sig):
        self.away.append([time.monotonic(), float("inf")])
        self.lives[-1][2] = rss_kib(self.process.pid)
        self.lives[-1][3] = signal.Signals(sig).name
        self.process.send_signal(sig)
        self.process.wait()


def banners(events):
    """The banner texts the top row showed, as the in-process rigs find them."""
    rows = [e for e in events if e.get("ev") == "row"]
    seen = []
    if not rows:
        return seen
    own = rows[0]["text"] + rows[0]["attrs"]
    in_banner = False
    for row in rows:
        differs = row["text"] + row["attrs"] != own
        cells = ""
        for i, ch in enumerate(row["text"]):
            if row["attrs"][i * 2:i * 2 + 2] in ("30", "78"):
                cells += ch
        cells = cells.strip(" ")
        if differs and not in_banner:
            seen.append("")
        if differs and len(cells) > len(seen[-1]):
            seen[-1] = cells
        in_banner = differs
    return seen


def judge(events, mail_banners, notice_banners, figures, away):
    packets = [e for e in events if e.get("ev") == "packet" and "mc" in e
               and "error" not in e["mc"]]
    pc_node = next((p["llap"]["src"] for p in packets if p["mc"].get("type") == 0), None)
    query_sequence = None
    baseline = False
    last = (None, None)
    owed = []
    last_answer = None
    for p in packets:
        # The PC hears the whole segment: only its own exchanges count.
        if pc_node not in (p["llap"]["src"], p["llap"]["dst"]):
            continue
        body = bytes.fromhex(p.get("data", ""))
        mc = p["mc"]
        if p["llap"]["src"] == pc_node:
            if mc.get("type") == 5 and len(body) >= 16:
                code = body[14] << 8 | body[15]
                query_sequence = mc.get("sequence") if code == 13 else None
            continue
        t = p["t_ms"] / 1000
        if last_answer is not None:
            # Only the time the server was up counts against the PC.
            gap = t - last_answer
            for a, b in away:
                gap -= max(0.0, min(b, t) - max(a, last_answer))
            figures["gap"] = max(figures["gap"], gap)
        last_answer = t
        if (mc.get("type") != 5 or len(body) < 38 or query_sequence is None
                or mc.get("sequence") != query_sequence + 1 or (body[14] << 8 | body[15]) != 0):
            continue
        mail = int.from_bytes(body[30:34], "big")
        notice = int.from_bytes(body[34:38], "big")
        if baseline and mail != last[0] and mail in mail_banners:
            owed.append(mail_banners[mail])
        if baseline and notice != last[1] and notice in notice_banners:
            owed.append(notice_banners[notice])
        baseline = True
        last = (mail, notice)
    shown = {}
    known = set(mail_banners.values()) | set(notice_banners.values())
    for text in banners(events):
        shown[text] = shown.get(text, 0) + 1
        if text not in known and not text.startswith("* * * You"):
            figures["other"] += 1
    for text in owed:
        figures["owed"] += 1
        n = shown.get(text, 0)
        figures["once" if n == 1 else "twice" if n > 1 else "missed"] += 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--days", type=float, default=7)
    parser.add_argument("--speed", type=float, default=200)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--driver", choices=["stand-in", "program"], default="stand-in")
    args = parser.parse_args()
    rizor = os.path.join(args.build, "apps/rizor/rizor")
    urezad = os.path.join(args.build, "apps/urezad/urezad")
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="soak-")
    root = os.path.join(work, "drive")
    for n in sorted(set(MAILBOXES)):
        subprocess.run([urezad, "create", "--root", root, "--mailbox", mailbox_path(n)],
                       check=True, stdout=subprocess.DEVNULL)
    server_log = os.path.join(work, "server.log")
    open(server_log, "w").close()
    server = Server(urezad, root, server_log)
    node = 200
    server.start(node)
    virtual_s = args.days * 86400
    pcs = []
    for i, mailbox in enumerate(MAILBOXES):
        trace = os.path.join(work, "pc%d.jsonl" % i)
        pcs.append((trace, time.monotonic(), subprocess.Popen(
            [rizor, "tlkwatch", "--net", "ltoudp", "--driver", args.driver, "--headless", "--no-center",
             "--mailbox-id", "%08X" % mailbox, "--speed", str(args.speed),
             "--run", "%ds" % int(virtual_s), "--trace", trace],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)))
        # Every PC's driver tries the same node numbers in the same order: one at a time, each
        # passes over those the PCs before it hold.
        time.sleep(0.5)
    started = time.monotonic()
    end = started + virtual_s / args.speed
    mail_banners = {m: {} for m in set(MAILBOXES)}
    notice_banners = {}
    mail_id, notice_id, restarts = 100, 10, 0
    time.sleep(20 * 60 / args.speed)  # each PC's first poll takes the baseline
    while time.monotonic() < end - 5 * 60 / args.speed:
        time.sleep(rng.uniform(1, 15 * 60) / args.speed)
        roll = rng.randrange(100)
        if roll < 55:
            mail_id += 1
            mailbox = rng.choice(sorted(set(MAILBOXES)))
            sender = "S%06d" % mail_id
            subprocess.run([urezad, "post", "--root", root, "--mailbox", mailbox_path(mailbox),
                            "--sender", sender, "--id", str(mail_id)],
                           check=True, stdout=subprocess.DEVNULL)
            mail_banners[mailbox][mail_id] = "* * * %s has sent you new mail * * *" % sender
        elif roll < 75:
            notice_id += 1
            text = "Notice %d" % notice_id
            subprocess.run([urezad, "notice", "--root", root, "--text", text, "--id",
                            str(notice_id)], check=True, stdout=subprocess.DEVNULL)
            notice_banners[notice_id] = "New User Notice: %s * * *" % text
        else:
            server.stop(rng.choice([signal.SIGKILL, signal.SIGTERM, signal.SIGINT]))
            time.sleep(rng.uniform(0, 10 * 60) / args.speed)
            if rng.randrange(2):
                node = 201 if node == 200 else 200
            server.start(node)
            restarts += 1
    for _, _, pc in pcs:
        pc.wait()
    server.stop(signal.SIGINT)

    rows = []
    failed = False
    for i, (trace, pc_start, pc) in enumerate(pcs):
        with open(trace) as f:
            events = [json.loads(line) for line in f if line.strip()]
        figures = dict(owed=0, once=0, twice=0, missed=0, other=0, gap=0.0)
        # The server's absences in this PC's virtual time.
        away = [((a - pc_start) * args.speed, (b - pc_start) * args.speed)
                for a, b in server.away]
        judge(events, mail_banners[MAILBOXES[i]], notice_banners, figures, away)
        # A banner of another mailbox's mail on this PC.
        foreign = {t for m, b in mail_banners.items() if m != MAILBOXES[i] for t in b.values()}
        figures["foreign"] = sum(1 for t in banners(events) if t in foreign)
        stuck = figures["gap"] > STUCK_S
        rows.append((i, MAILBOXES[i], figures, stuck, pc.returncode))
        failed |= (figures["twice"] or figures["missed"] or figures["other"]
                   or figures["foreign"] or stuck or pc.returncode != 0)
    print("TLKWATCH soak in processes: %.2f virtual days at %gx, %d server restarts, "
          "%d mails and %d notices posted" % (args.days, args.speed, restarts,
                                               mail_id - 100, notice_id - 10))
    print("%3s %7s %6s %6s %6s %7s %8s %6s %9s %5s" % ("pc", "mailbox", "owed", "once", "twice",
                                                    "missed", "another", "other", "gap (s)",
                                                    "exit"))
    for i, mailbox, f, stuck, code in rows:
        print("%3d %7d %6d %6d %6d %7d %8d %6d %9.1f %5d" % (
            i, mailbox, f["owed"], f["once"], f["twice"], f["missed"], f["foreign"], f["other"],
            f["gap"], code))
    print("server lives (node, RSS at start and end in KiB, how it ended):")
    for life in server.lives:
        print("  %d %d %d %s" % tuple(life))
    print("status:", "FAILED" if failed else "passed", "(traces and the server's log in %s)" % work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
