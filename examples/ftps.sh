# python3-pyftpdlib's TLS server (with python3-openssl), which refuses a
# login or a data connection without TLS, on a root directory of its own;
# cmp checks the files that moved.
. "$dir/pki.sh"
needs_module python3-pyftpdlib pyftpdlib
needs_module python3-openssl OpenSSL
make_pki
mkdir root
head -c 150000 /dev/urandom >upload.bin
head -c 400000 /dev/urandom >root/big.bin
head -c 100000 root/big.bin >partial.bin
cat >ftp_server.py <<'PY'
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer
authorizer = DummyAuthorizer()
authorizer.add_user("example", "ftp-secret", "root", perm="elradfmw")
TLS_FTPHandler.certfile = "server.pem"
TLS_FTPHandler.keyfile = "server.key"
TLS_FTPHandler.tls_control_required = True
TLS_FTPHandler.tls_data_required = True
TLS_FTPHandler.authorizer = authorizer
TLS_FTPHandler.passive_ports = None
FTPServer(("127.0.0.1", int(sys.argv[1])), TLS_FTPHandler).serve_forever()
PY
port=$(free_port)
start_peer ftp.log /usr/bin/python3 ftp_server.py "$port"
wait_for_port "$port"
./example "$port" >out.txt 2>err.txt || fail "the example failed: $(cat out.txt err.txt)"
cmp -s upload.bin root/uploaded.bin || fail "the uploaded file differs"
cmp -s root/big.bin partial.bin || fail "the resumed download differs"
grep -q "RETR .*big.bin completed=1 bytes=300000" ftp.log || fail "the download did not resume: $(cat ftp.log)"
grep -qx "listed big.bin 400000" out.txt && grep -qx "listed uploaded.bin 150000" out.txt ||
  fail "listing: $(cat out.txt)"
