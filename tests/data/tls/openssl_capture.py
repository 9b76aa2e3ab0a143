#!/usr/bin/python3
"""Records one TLS connection between openssl s_client and s_server on
loopback: a relay between them keeps the bytes of each direction, and the
client logs its secrets. Usage: openssl_capture.py DIR VERSION CIPHER
(VERSION: tls1_2 or tls1_3; CIPHER: an openssl cipher or TLS 1.3 suite name).
CBC records are MAC-then-encrypt (no RFC 7366 extension).
Writes DIR/c2s.bin, DIR/s2c.bin and DIR/keylog.txt."""
import os, signal, socket, subprocess, sys, threading, time

out_dir, version, cipher = sys.argv[1], sys.argv[2], sys.argv[3]
key, cert = os.path.join(out_dir, "k.pem"), os.path.join(out_dir, "c.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                "-subj", "/CN=localhost", "-days", "2"], check=True, capture_output=True)

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port

cipher_opt = ["-ciphersuites", cipher] if version == "tls1_3" else ["-cipher", cipher]

def start_server():
    """s_server on a free port, listening; a port taken between the probe
    and its bind makes it exit, and then a new port is tried."""
    for _ in range(5):
        port = free_port()
        proc = subprocess.Popen(["openssl", "s_server", "-accept", "127.0.0.1:%d" % port, "-cert", cert,
                                 "-key", key, "-www", "-" + version, "-no_ticket"] + cipher_opt,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return proc, port
            except OSError:
                if time.time() > deadline:
                    break
                time.sleep(0.05)
        proc.kill()
        proc.wait()
    sys.exit("s_server did not start")

server, server_port = start_server()
try:
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    relay_port = listener.getsockname()[1]
    streams = {"c2s": bytearray(), "s2c": bytearray()}

    def pump(src, dst, name):
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                data = b""
            if not data:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            streams[name] += data
            dst.sendall(data)

    def relay():
        client, _ = listener.accept()
        upstream = socket.create_connection(("127.0.0.1", server_port))
        a = threading.Thread(target=pump, args=(client, upstream, "c2s"))
        b = threading.Thread(target=pump, args=(upstream, client, "s2c"))
        a.start(); b.start(); a.join(); b.join()
        client.close(); upstream.close()

    t = threading.Thread(target=relay)
    t.start()
    keylog = os.path.join(out_dir, "keylog.txt")
    client = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % relay_port, "-" + version,
                             "-keylogfile", keylog, "-ign_eof", "-quiet"] + cipher_opt +
                            (["-no_etm"] if version == "tls1_2" else []),
                            input=b"GET / HTTP/1.0\r\n\r\n", capture_output=True, timeout=20)
    t.join(20)
    for name, data in streams.items():
        with open(os.path.join(out_dir, name + ".bin"), "wb") as f:
            f.write(data)
finally:
    server.send_signal(signal.SIGKILL)
    server.wait()
