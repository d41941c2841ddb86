#!/usr/bin/env python3
"""A CDDB-protocol server for tests and the demo, on loopback only.

Entries are files in the database's own layout: DB_DIR/CATEGORY/DISCID, text in
ISO-8859-1 (protocol level 1, the level a greeting leaves in force). The server prints the
port it listens on as its first line on standard output, then serves until it is killed.

A misbehaviour can be asked for, to see how a client copes:
  silent            accept the connection and never send anything
  close             close the connection at once
  garbage           answer every line with bytes that are no reply
  split             send every reply in small pieces, a moment apart
  no-terminator     send the entry without its terminating "." line, then stay silent
  disconnect-entry  close the connection in the middle of the entry
  endless-entry     send entry lines without end
  endless-line      send one line that never ends (no line end, ever)

Replies other than the normal ones can be forced, one code per step: --greeting (200,
201, or a refusal such as 432), --hello-reply (431, 402), --query-reply (202, 403, 409),
--read-reply (401, 402, 403, 409). --log FILE writes every command line received, line
end included, as it came.
"""
import argparse
import os
import socket
import sys
import threading
import time

CRLF = b"\r\n"

# The text of each reply a step can be forced to give.
GREETINGS = {
    200: b"200 localhost CDDBP server v1.5 ready at %s",
    201: b"201 localhost CDDBP server v1.5 ready at %s",
    432: b"432 No connections allowed: permission denied.",
    433: b"433 No connections allowed: 1 users allowed, 1 currently active.",
    434: b"434 No connections allowed: system load too high.",
}
HELLO_REPLIES = {
    402: b"402 Already shook hands.",
    431: b"431 Handshake not successful, closing connection.",
}
QUERY_REPLIES = {
    202: b"202 No match for disc ID %s.",
    403: b"403 Database entry is corrupt.",
    409: b"409 No handshake.",
}
READ_REPLIES = {
    401: b"401 %s No such CD entry in database.",
    402: b"402 Server error.",
    403: b"403 Database entry is corrupt.",
    409: b"409 No handshake.",
}


def load_entries(db_dir):
    """{discid: [(category, bytes of the entry)]}, discids in lower case."""
    entries = {}
    if not db_dir:
        return entries
    for category in sorted(os.listdir(db_dir)):
        folder = os.path.join(db_dir, category)
        if not os.path.isdir(folder):
            continue
        for discid in sorted(os.listdir(folder)):
            with open(os.path.join(folder, discid), "rb") as f:
                text = f.read().replace(b"\r\n", b"\n").replace(b"\n", CRLF)
            entries.setdefault(discid.lower(), []).append((category, text))
    return entries


def disc_title(entry):
    for line in entry.split(CRLF):
        if line.startswith(b"DTITLE="):
            return line[len(b"DTITLE="):]
    return b""


class Session:
    def __init__(self, conn, entries, options):
        self.conn = conn
        self.entries = entries
        self.options = options
        self.mode = options.mode
        self.delay = options.split_delay
        self.greeted = False

    def log(self, raw):
        if self.options.log:
            with LOG_LOCK, open(self.options.log, "ab") as f:
                f.write(raw)

    def send(self, data):
        if self.mode == "split":
            for i in range(0, len(data), 7):
                self.conn.sendall(data[i:i + 7])
                time.sleep(self.delay)
        else:
            self.conn.sendall(data)

    def reply(self, *lines):
        self.send(b"".join(line + CRLF for line in lines))

    def run(self):
        if self.mode == "close":
            return
        if self.mode == "silent":
            while self.conn.recv(4096):
                pass
            return
        if self.mode == "endless-line":
            while True:
                self.conn.sendall(b"x" * 65536)
        greeting = GREETINGS[self.options.greeting]
        if b"%s" in greeting:
            greeting = greeting % time.strftime("%a %b %d %H:%M:%S %Y").encode()
        self.reply(greeting)
        if self.options.greeting not in (200, 201):
            return
        buffered = b""
        while True:
            data = self.conn.recv(4096)
            if not data:
                return
            buffered += data
            while CRLF in buffered or b"\n" in buffered:
                cut = buffered.find(b"\n")
                self.log(buffered[:cut + 1])
                line, buffered = buffered[:cut].rstrip(b"\r"), buffered[cut + 1:]
                if not self.command(line):
                    return

    def command(self, line):
        if self.mode == "garbage":
            self.send(b"\x00\xff garbage \xfe" + CRLF)
            return True
        words = line.decode("latin-1").split()
        if not words:
            self.reply(b"500 Unrecognized command.")
            return True
        verb = " ".join(words[:2]).lower()
        if words[0].lower() == "quit":
            self.reply(b"230 localhost Closing connection.  Goodbye.")
            return False
        if verb == "cddb hello":
            if self.options.hello_reply:
                self.reply(HELLO_REPLIES[self.options.hello_reply])
                return self.options.hello_reply != 431
            if len(words) != 6:
                self.reply(b"431 Handshake not successful, closing connection.")
                return False
            self.greeted = True
            self.reply(("200 Hello and welcome %s@%s running %s %s." % tuple(words[2:6])).encode("latin-1"))
            return True
        if verb in ("cddb query", "cddb read") and not self.greeted:
            self.reply(b"409 No handshake.")
            return True
        if verb == "cddb query":
            return self.query(words[2:])
        if verb == "cddb read":
            return self.read(words[2:])
        self.reply(b"500 Unrecognized command.")
        return True

    def query(self, args):
        if len(args) < 3 or not args[1].isdigit() or len(args) != int(args[1]) + 3:
            self.reply(b"500 Command syntax error.")
            return True
        matches = self.entries.get(args[0].lower(), [])
        forced = self.options.query_reply
        if forced:
            text = QUERY_REPLIES[forced]
            self.reply(text % args[0].lower().encode() if b"%s" in text else text)
        elif not matches:
            self.reply(b"202 No match for disc ID %s." % args[0].lower().encode())
        elif any(entry.startswith(b"# corrupt") for _, entry in matches):
            self.reply(b"403 Database entry is corrupt.")
        elif len(matches) == 1:
            category, entry = matches[0]
            self.reply(b"200 %s %s %s" % (category.encode(), args[0].lower().encode(), disc_title(entry)))
        else:
            lines = [b"211 Found inexact matches, list follows (until terminating `.')"]
            lines += [b"%s %s %s" % (c.encode(), args[0].lower().encode(), disc_title(e)) for c, e in matches]
            self.reply(*lines, b".")
        return True

    def read(self, args):
        if len(args) != 2:
            self.reply(b"500 Command syntax error.")
            return True
        found = [e for c, e in self.entries.get(args[1].lower(), []) if c == args[0]]
        forced = self.options.read_reply
        if forced:
            text = READ_REPLIES[forced]
            self.reply(text % (b"%s %s" % (args[0].encode(), args[1].encode())) if b"%s" in text else text)
            return True
        if not found:
            self.reply(b"401 %s %s No such CD entry in database." % (args[0].encode(), args[1].encode()))
            return True
        header = b"210 %s %s CD database entry follows (until terminating `.')" % (
            args[0].encode(), args[1].lower().encode())
        body = found[0]
        if not body.endswith(CRLF):
            body += CRLF
        if self.mode == "no-terminator":
            self.send(header + CRLF + body)
            while self.conn.recv(4096):
                pass
            return False
        if self.mode == "disconnect-entry":
            self.send(header + CRLF + body[:len(body) // 2])
            return False
        if self.mode == "endless-entry":
            self.send(header + CRLF + body)
            n = 0
            while True:
                self.conn.sendall(b"EXTD=more and more text %d" % n + CRLF)
                n += 1
        self.send(header + CRLF + body + b"." + CRLF)
        return True


LOG_LOCK = threading.Lock()


def serve(conn, entries, options):
    try:
        Session(conn, entries, options).run()
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--db", help="folder of CATEGORY/DISCID entry files")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "silent", "close", "garbage", "split", "no-terminator",
                                 "disconnect-entry", "endless-entry", "endless-line"])
    parser.add_argument("--split-delay", type=float, default=0.01, help="seconds between pieces in split mode")
    parser.add_argument("--greeting", type=int, default=201, choices=sorted(GREETINGS), help="the greeting's code")
    parser.add_argument("--hello-reply", type=int, choices=sorted(HELLO_REPLIES), help="answer every hello so")
    parser.add_argument("--query-reply", type=int, choices=sorted(QUERY_REPLIES), help="answer every query so")
    parser.add_argument("--read-reply", type=int, choices=sorted(READ_REPLIES), help="answer every read so")
    parser.add_argument("--log", help="file to append every command line received to")
    args = parser.parse_args()
    entries = load_entries(args.db)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, entries, args), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
