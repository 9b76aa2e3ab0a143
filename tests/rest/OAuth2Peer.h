// A python3 authorisation server on loopback for the OAuth 2.0 tests:
// python3-oauthlib's WebApplicationServer at "/token" (and at any path
// holding "token"), judging the code exchange (client secret in the body or
// as Basic, PKCE S256 and plain, the redirect URI) and the refresh; at
// "/scripted" it answers with the file "answer" instead. Every request is
// appended to the file "requests" as one JSON line.
#pragma once

#include <memory>
#include <string>

#include "../net/NetPeer.h"
#include "../tls/TlsPeers.h"

namespace oauth2peer {

// argv: dir [cert key]. Reads client.json ({"id","secret","rotate","omit_refresh"})
// and grant.json ({"code","challenge","method","redirect_uri"}); writes
// issued.json with the tokens it issued.
const char* const kServer = R"PY(
import base64, http.server, json, os, ssl, sys, urllib.parse
os.environ['OAUTHLIB_INSECURE_TRANSPORT'] = '1'
from oauthlib.oauth2 import RequestValidator, WebApplicationServer
d = sys.argv[1]

def load(name):
    try:
        return json.load(open(os.path.join(d, name)))
    except Exception:
        return {}

def store(name, value):
    json.dump(value, open(os.path.join(d, name + '.tmp'), 'w'))
    os.rename(os.path.join(d, name + '.tmp'), os.path.join(d, name))

class Client:
    def __init__(self, cid):
        self.client_id = cid

class V(RequestValidator):
    def client_authentication_required(self, request, *a, **k): return True
    def authenticate_client(self, request, *a, **k):
        c = load('client.json')
        cid, secret = request.client_id, request.client_secret
        auth = request.headers.get('Authorization', '')
        if auth.startswith('Basic '):
            if cid or secret:
                return False  # credentials twice
            cid, secret = base64.b64decode(auth[6:]).decode().split(':', 1)
        if cid != c.get('id') or secret != c.get('secret'):
            return False
        request.client = Client(cid)
        request.client_id = cid
        return True
    def validate_grant_type(self, *a, **k): return True
    def validate_code(self, client_id, code, client, request, *a, **k):
        if code != load('grant.json').get('code'):
            return False
        request.scopes = ['profile']
        request.user = 'user'
        return True
    def is_pkce_required(self, client_id, request): return bool(load('grant.json').get('challenge'))
    def get_code_challenge(self, code, request): return load('grant.json').get('challenge') or None
    def get_code_challenge_method(self, code, request): return load('grant.json').get('method')
    def confirm_redirect_uri(self, client_id, code, redirect_uri, client, request, *a, **k):
        return redirect_uri == load('grant.json').get('redirect_uri')
    def save_bearer_token(self, token, request, *a, **k):
        store('issued.json', dict(token))
    def invalidate_authorization_code(self, *a, **k): pass
    def validate_refresh_token(self, refresh_token, client, request, *a, **k):
        return refresh_token == load('issued.json').get('refresh_token')
    def get_original_scopes(self, *a, **k): return ['profile']
    def is_within_original_scope(self, *a, **k): return True
    def rotate_refresh_token(self, request): return load('client.json').get('rotate', True)

server = WebApplicationServer(V())

class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def handle_any(self, method):
        n = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(n).decode('latin-1')
        path, _, query = self.path.partition('?')
        form = body if method == 'POST' else query
        with open(os.path.join(d, 'requests'), 'a') as f:
            f.write(json.dumps({'method': method, 'path': path, 'query': query, 'body': body,
                                'form': urllib.parse.parse_qs(form, keep_blank_values=True),
                                'authorization': self.headers.get('Authorization', ''),
                                'content_type': self.headers.get('Content-Type', ''),
                                'extra': self.headers.get('X-Extra', '')}) + '\n')
        if path == '/scripted':
            head, _, text = open(os.path.join(d, 'answer')).read().partition('\n')
            status, ctype = head.split(' ', 1)
            headers, out = {'Content-Type': ctype}, text
        else:
            uri = 'http://127.0.0.1' + self.path
            headers, out, status = server.create_token_response(uri, method, body, dict(self.headers))
            if load('client.json').get('omit_refresh'):
                j = json.loads(out)
                j.pop('refresh_token', None)
                out = json.dumps(j)
        data = out.encode()
        self.send_response(int(status))
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self): self.handle_any('GET')
    def do_POST(self): self.handle_any('POST')

srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
if len(sys.argv) > 3:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
open(os.path.join(d, 'port.tmp'), 'w').write(str(srv.server_address[1]))
os.rename(os.path.join(d, 'port.tmp'), os.path.join(d, 'port'))
srv.serve_forever()
)PY";

// Runs the script above as a child process and shares one directory with it; apart from HTTP,
// everything passes through files there. The script reads client.json, grant.json and answer
// afresh while it handles a request, so a test can change the server's behaviour between two
// requests without a restart.
class AuthServer {
public:
    explicit AuthServer(bool tls = false) {
        m_dir.write("server.py", kServer);
        // exec replaces the shell with python, so the process started here is the server itself
        // and not a shell waiting for it.
        std::string cmd = "exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.path();
        // The script turns TLS on when it finds more than three arguments, its own name included,
        // so certificate and key must be given together and in this order.
        if (tls) {
            const tlstest::Pki& p = tlstest::Pki::get();
            cmd += " " + p.file("srv.pem") + " " + p.file("srv.key");
        }
        m_process.reset(new BackgroundProcess(cmd));
        // The server binds port 0, lets the system choose, and only then writes the number. It
        // writes to a temporary name and renames it, so the file is complete once it appears, and
        // by that time the socket is already listening.
        const std::string port = waitForFile(m_dir, "port", 20000);
        // std::stoi throws on an empty string, so a server that never reported its port leaves 0
        // here, which a test can check for.
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }
    // The tls flag only picks the scheme and is not remembered from the constructor, so pass the
    // same value to both. The path is appended as it is and needs its leading slash.
    std::string url(const std::string& path, bool tls = false) const {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // For "/scripted", the first line of answer is the status, a space and the content type, and
    // the rest is the body: "400 application/json", a newline, then the JSON. A missing
    // client.json or grant.json is read as an empty object.
    void write(const std::string& name, const std::string& text) const { m_dir.write(name, text); }
    std::string read(const std::string& name) const { return m_dir.read(name); }
    // One field of the JSON file, by python3.
    std::string field(const std::string& file, const std::string& name) const {
        // A missing field and a JSON null both print nothing, so neither can be told from an empty
        // string. The names go into the command line unquoted and have to be plain words.
        return toolOutput(
            "/usr/bin/python3 -c 'import json,sys; v = json.load(open(sys.argv[1])).get(sys.argv[2]); "
            "print(\"\" if v is None else v, end=\"\")' " +
            m_dir.file(file) + " " + name);
    }
    // A field of the form of request i (0 first), "(absent)" when not sent.
    std::string formField(int i, const std::string& name) const {
        // The form is the body of a POST and the query string of any other method. A field sent
        // more than once comes back joined with commas, and one sent empty gives an empty string,
        // which keeps it apart from one not sent.
        return toolOutput(
            "/usr/bin/python3 -c 'import json,sys; r = open(sys.argv[1]).read().splitlines()"
            "[int(sys.argv[2])]; v = json.loads(r)[\"form\"].get(sys.argv[3]); "
            "print(\"(absent)\" if v is None else \",\".join(v), end=\"\")' " +
            m_dir.file("requests") + " " + std::to_string(i) + " " + name);
    }
    std::string requestField(int i, const std::string& name) const {
        // Takes the top-level names the script logs, such as method, path, body, authorization or
        // content_type. A header that was not sent is logged as an empty string. An unknown name
        // or a request that never came makes python fail, and then nothing is printed.
        return toolOutput(
            "/usr/bin/python3 -c 'import json,sys; r = open(sys.argv[1]).read().splitlines()"
            "[int(sys.argv[2])]; print(json.loads(r)[sys.argv[3]], end=\"\")' " +
            m_dir.file("requests") + " " + std::to_string(i) + " " + name);
    }
    int numRequests() const {
        const std::string r = read("requests");
        int n = 0;
        // Newlines inside a body are escaped by the JSON encoder, so each one in the file ends a
        // request. The script logs before it answers, so a request whose answer has arrived is
        // already counted.
        for (char c : r) n += c == '\n';
        return n;
    }

private:
    // Declared before the process, so it is destroyed after it and the directory outlives the
    // handle of the server using it.
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

}  // namespace oauth2peer
