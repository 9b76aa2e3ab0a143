# An authoritative DNS server for the MX records of lvtest.example, on UDP
# and TCP. Its answers are packed with name compression, the form wine's
# system DNS client parses. Usage: mx_stub.py <address> <port> <ready file>
import os, socket, socketserver, sys, threading
from dnslib import CNAME, DNSRecord, MX, QTYPE, RCODE, RR

ZONE = {
    # Preferences 20, 10, 10 in this order: the first of the tens is best.
    'lvtest.example.': [MX('mx20.lvtest.example.', 20), MX('mx10a.lvtest.example.', 10),
                        MX('mx10b.lvtest.example.', 10)],
    'single.lvtest.example.': [MX('only.lvtest.example.', 5)],
}
ALIASES = {'alias.lvtest.example.': 'nowhere.lvtest.example.'}


def answer(data):
    request = DNSRecord.parse(data)
    reply = request.reply()
    name = str(request.q.qname).lower()
    if name in ZONE and request.q.qtype == QTYPE.MX:
        for mx in ZONE[name]:
            reply.add_answer(RR(request.q.qname, QTYPE.MX, rdata=mx, ttl=60))
    elif name in ALIASES:
        reply.add_answer(RR(request.q.qname, QTYPE.CNAME, rdata=CNAME(ALIASES[name]), ttl=60))
    elif name not in ZONE:
        reply.header.rcode = RCODE.NXDOMAIN
    return reply.pack()


class Udp(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        sock.sendto(answer(data), self.client_address)


class Tcp(socketserver.StreamRequestHandler):
    def handle(self):
        size = int.from_bytes(self.rfile.read(2), 'big')
        out = answer(self.rfile.read(size))
        self.wfile.write(len(out).to_bytes(2, 'big') + out)


address, port, ready = sys.argv[1], int(sys.argv[2]), sys.argv[3]
socketserver.UDPServer.allow_reuse_address = True
socketserver.TCPServer.allow_reuse_address = True
udp = socketserver.UDPServer((address, port), Udp)
tcp = socketserver.TCPServer((address, port), Tcp)
threading.Thread(target=tcp.serve_forever, daemon=True).start()
with open(ready + '.tmp', 'w') as f:
    f.write('ready')
os.rename(ready + '.tmp', ready)
udp.serve_forever()
