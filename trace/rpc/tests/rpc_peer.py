#!/usr/bin/python3
"""Independent JSON-RPC peer for the trace RPC tests, using only the standard library.

  rpc_peer.py client PORT   run the layer's cases against a server on 127.0.0.1:PORT
                            (it serves "echo", answering its "value" as "result", and
                            "boom", which fails inside the method)
  rpc_peer.py server        serve canned trace replies on a free loopback port; the port
                            is printed on the first line; ends when standard input closes
  rpc_peer.py server trickle  the same, but every TraceSave gets a reply that never ends,
                            one byte at a time
  rpc_peer.py server greet  the same, but every connection first gets, unasked, a notice
                            and a reply to a request of another id
  rpc_peer.py register PORT GetServerId and RegisterTraceServer cases against a
                            registration server; prints one JSON line per reply
  rpc_peer.py registrar PORT ID
                            a registration server with the server id ID on 127.0.0.1:PORT;
                            prints "listening", then "poll" per GetServerId and
                            "register <request>" per RegisterTraceServer; ends when
                            standard input closes, closing every connection
  rpc_peer.py save PORT JSON  one TraceSave whose "filename" is the JSON value; prints the reply
  rpc_peer.py csv PATH      reads a trace file with the csv module; prints it as JSON
"""
import json
import socket
import sys
import threading
import time

TIMEOUT = 20.0


class Conn:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode())

    def reply(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("connection closed before a reply")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def call(self, obj):
        self.send(json.dumps(obj) + "\n")
        return self.reply()


def req(method, id=1, **members):
    r = {"jsonrpc": "2.0", "method": method}
    if id is not None:
        r["id"] = id
    r.update(members)
    return r


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


def error_of(reply, code, id):
    expect("result" not in reply, "error reply carries no result: %r" % reply)
    expect(reply.get("jsonrpc") == "2.0", "jsonrpc 2.0: %r" % reply)
    expect(reply.get("id", "missing") == id, "id %r: %r" % (id, reply))
    expect(reply["error"]["code"] == code, "code %d: %r" % (code, reply))


def run_client(port):
    c = Conn(port)

    # One request split over several sends is answered once.
    text = json.dumps(req("echo", id=11, value="split")) + "\n"
    for i in range(0, len(text), 7):
        c.send(text[i:i + 7])
        time.sleep(0.01)
    r = c.reply()
    expect(r == {"jsonrpc": "2.0", "id": 11, "result": "split"}, "split request: %r" % r)

    # Two requests in one send are both answered, in order.
    c.send(json.dumps(req("echo", id=1, value="a")) + "\n" + json.dumps(req("echo", id=2, value="b")) + "\n")
    r1, r2 = c.reply(), c.reply()
    expect((r1["id"], r1["result"], r2["id"], r2["result"]) == (1, "a", 2, "b"), "merged: %r %r" % (r1, r2))

    # A peer that ends its message with no line feed is answered too.
    c.send(json.dumps(req("echo", id=3, value="nolf")))
    r = c.reply()
    expect(r["id"] == 3 and r["result"] == "nolf", "no line feed: %r" % r)

    # Unknown method: -32601 with the request's id, or null without one.
    error_of(c.call(req("nosuch", id=5)), -32601, 5)
    error_of(c.call(req("nosuch", id=None)), -32601, None)
    error_of(c.call(req("", id=6)), -32601, 6)

    # Invalid requests: -32600, always with a null id.
    for bad in (req("echo", id=[1]), req("echo", id={"a": 1}), dict(req("echo", id=4), jsonrpc="1.0"),
                {"id": 4, "method": "echo"}, dict(req("echo", id=4), method=7), ["scalar"][0], 17):
        error_of(c.call(bad), -32600, None)

    # Malformed JSON: -32700 with a null id; the connection goes on.
    for text in ('{"jsonrpc": "2.0", "id": 1, "method": }\n', "not json at all\n", "[" * 5000 + "\n"):
        c.send(text)
        error_of(c.reply(), -32700, None)

    # Lenient reader: comments allowed, text after the first value ignored.
    c.send('/* note */ {"jsonrpc": "2.0", "id": 8, "method": "echo", "value": 1} trailing words\n')
    r = c.reply()
    expect(r["id"] == 8 and r["result"] == 1, "lenient: %r" % r)

    # Batches: an empty one gets no reply at all, two requests one array in order.
    c.send("[]\n")
    c.send(json.dumps([req("echo", id=21, value="x"), req("echo", id=22, value="y")]) + "\n")
    r = c.reply()
    expect(isinstance(r, list) and [e["id"] for e in r] == [21, 22], "batch: %r" % r)

    # A method that fails inside answers an error and the server keeps serving.
    r = c.call(req("boom", id=9, value="not a number"))
    error_of(r, -32603, 9)
    expect(c.call(req("echo", id=10, value="alive"))["result"] == "alive", "alive after failure")

    # An over-long message gets the parse error, then the connection works again.
    big = json.dumps(req("echo", id=12, value="x" * (1024 * 1024 + 100))) + "\n"
    c.send(big)
    error_of(c.reply(), -32700, None)
    expect(c.call(req("echo", id=13, value="after"))["result"] == "after", "after over-long")

    # An over-long message that never ends in a line feed is dropped the same way.
    c.send("y" * (1024 * 1024 + 10))
    error_of(c.reply(), -32700, None)
    c.send("tail of the dropped message\n")
    expect(c.call(req("echo", id=14, value="again"))["result"] == "again", "after unterminated over-long")

    # system.describe lists every method.
    r = c.call(req("system.describe", id=15))
    expect(r["id"] == 15 and "system.describe" in r["result"] and "echo" in r["result"], "describe: %r" % r)
    expect(r["result"]["system.describe"]["parameters"] is None, "describe parameters null")
    print("client cases passed")


# Set by "server trickle": every TraceSave is answered by a trickle that never ends.
TRICKLE_EVERY_REPLY = False
# Set by "server greet": what every connection is sent on connecting, before any request.
GREETING = (json.dumps({"jsonrpc": "2.0", "method": "Welcome", "out_file": "/tmp/greeting-0.log"}) + "\n" +
            json.dumps({"jsonrpc": "2.0", "id": 7, "result": 1, "out_file": "/tmp/greeting-7.log"}) + "\n").encode()
GREET = False


def serve_one(conn):
    buf = b""
    late = b""  # a reply sent again before the next request's
    with conn:
        if GREET:
            conn.sendall(GREETING)
        while True:
            try:
                chunk = conn.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            buf += chunk
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                if late:
                    conn.sendall(late)
                    late = b""
                request = json.loads(line)
                rid = request.get("id")
                name = request.get("filename")
                if request.get("method") != "TraceSave":
                    out = {"jsonrpc": "2.0", "id": rid, "error": {"code": -32601, "message": "Method not found."}}
                    conn.sendall((json.dumps(out) + "\n").encode())
                elif name == "ok":
                    text = json.dumps({"jsonrpc": "2.0", "id": rid, "result": 1, "out_file": "/tmp/ok-1.log",
                                       "error": {"code": 0, "message": "VH_TraceNoError"}}) + "\n"
                    half = len(text) // 2
                    conn.sendall(text[:half].encode())
                    time.sleep(0.05)
                    conn.sendall(text[half:].encode())
                elif name == "fail":
                    conn.sendall((json.dumps({"jsonrpc": "2.0", "id": rid, "result": 0, "out_file": "/x/fail.log",
                                              "error": {"code": 6, "message": "VH_TraceIOError"}}) + "\n").encode())
                elif name == "nolf":
                    conn.sendall(json.dumps({"jsonrpc": "2.0", "id": rid, "result": True,
                                             "out_file": "/tmp/nolf.log"}).encode())
                elif name == "long":
                    conn.sendall((json.dumps({"jsonrpc": "2.0", "id": rid, "result": 1,
                                              "out_file": "/" + "d" * 5000 + "/long.log",
                                              "error": {"code": 0, "message": "VH_TraceNoError"}}) + "\n").encode())
                elif name == "nomethod":
                    conn.sendall((json.dumps({"jsonrpc": "2.0", "id": rid, "error": {
                        "code": -32601, "message": "Method not found."}}) + "\n").encode())
                elif name == "twice":
                    # One request answered twice, in one write: the second reply answers nothing.
                    conn.sendall("".join(json.dumps({"jsonrpc": "2.0", "id": rid, "result": 1,
                                                     "out_file": "/tmp/twice-%d.log" % n}) + "\n"
                                         for n in (1, 2)).encode())
                elif name == "twicelate":
                    # Answered at once, and again once the next request has come (before its reply).
                    conn.sendall((json.dumps({"jsonrpc": "2.0", "id": rid, "result": 1,
                                              "out_file": "/tmp/late-1.log"}) + "\n").encode())
                    late = (json.dumps({"jsonrpc": "2.0", "id": rid, "result": 1,
                                        "out_file": "/tmp/late-2.log"}) + "\n").encode()
                elif name == "garbage":
                    conn.sendall(b"this is not json\n")
                elif name == "array":
                    conn.sendall(b"[1,2]\n")
                elif name == "close":
                    return
                elif name == "silent":
                    pass
                elif name == "trickle" or TRICKLE_EVERY_REPLY:
                    # A reply that never ends, one byte at a time, until the client gives up.
                    try:
                        while True:
                            conn.sendall(b" ")
                            time.sleep(0.2)
                    except OSError:
                        return
                else:
                    conn.sendall((json.dumps({"id": rid, "echo": request}) + "\n").encode())


def run_server():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve_one, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()


def run_register(port):
    c = Conn(port)
    for request in (req("GetServerId", id=1), req("GetServerId", id=None),
                    req("RegisterTraceServer", id=1, Address="127.0.0.1", Port=50001, ProcessID=4242),
                    req("RegisterTraceServer", id=1), req("RegisterTraceServer", id=2, Port="text",
                                                          ProcessID=2 ** 40, Address=7),
                    req("system.describe", id=3)):
        print(json.dumps(c.call(request), sort_keys=True), flush=True)


def run_registrar(port, server_id):
    out_lock = threading.Lock()
    conns = []

    def say(text):
        with out_lock:
            print(text, flush=True)

    def serve(conn):
        f = conn.makefile("rb")
        try:
            for line in f:
                if not line.strip():
                    continue
                request = json.loads(line)
                reply = {"jsonrpc": "2.0", "id": request.get("id"), "result": 1}
                if request.get("method") == "GetServerId":
                    reply["ServerId"] = server_id
                # The reply goes out before the line that reports the call: a test that
                # ends this registrar on that line must not cut the reply off, or the
                # trace server rightly takes the call as failed and makes it again.
                conn.sendall((json.dumps(reply) + "\n").encode())
                if request.get("method") == "GetServerId":
                    say("poll")
                elif request.get("method") == "RegisterTraceServer":
                    say("register " + json.dumps(request, sort_keys=True))
        except OSError:
            pass

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)

    def accept_loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conns.append(conn)
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    # "listening" comes first: a trace server that is already polling may connect the
    # moment the accept loop runs, and its "poll" must not overtake this line.
    say("listening")
    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    listener.close()
    for conn in conns:
        try:
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()
        except OSError:
            pass


def run_save(port, filename_json):
    c = Conn(port)
    request = req("TraceSave", id=1)
    request["filename"] = json.loads(filename_json)
    print(json.dumps(c.call(request), sort_keys=True), flush=True)


def run_csv(path):
    import csv
    with open(path, "rb") as f:
        raw = f.read()
    lines = raw.split(b"\r\n")
    with open(path, newline="") as f:
        rows = list(csv.reader(f, quoting=csv.QUOTE_NONE))
    header, body = rows[0], rows[1:]
    # Messages are not quoted: everything after the third field is the message.
    body = [{"timestamp": int(r[0]), "thread": int(r[1]), "priority": int(r[2]), "message": ",".join(r[3:])}
            for r in body]
    print(json.dumps({"header": header, "rows": body, "crlf": raw.endswith(b"\r\n") and lines[-1] == b""
                      and all(b"\n" not in line for line in lines)}))


if __name__ == "__main__":
    try:
        if sys.argv[1] == "client":
            run_client(int(sys.argv[2]))
        elif sys.argv[1] == "server":
            TRICKLE_EVERY_REPLY = sys.argv[2:] == ["trickle"]
            GREET = sys.argv[2:] == ["greet"]
            run_server()
        elif sys.argv[1] == "register":
            run_register(int(sys.argv[2]))
        elif sys.argv[1] == "registrar":
            run_registrar(int(sys.argv[2]), int(sys.argv[3]))
        elif sys.argv[1] == "save":
            run_save(int(sys.argv[2]), sys.argv[3])
        elif sys.argv[1] == "csv":
            run_csv(sys.argv[2])
    except AssertionError as e:
        print("FAILED:", e)
        sys.exit(1)
