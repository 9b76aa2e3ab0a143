// An nginx for the HTTP tests: one foreground process whose config, logs,
// pid and temp paths sit in the test's directory, serving dir/root, with
// each response naming its connection in X-Conn.
#pragma once

#include <string>

#include "../support/ToolRunner.h"

inline std::string nginxConfig(const TempDir& dir, const std::string& serverLines) {
    const std::string d = dir.path();
    const std::string tmp = d + "/tmp";
    runTool("mkdir -p " + tmp);
    return "error_log " + d + "/error.log;\npid " + d +
           "/nginx.pid;\nevents { worker_connections 64; }\nhttp {\n  access_log " + d +
           "/access.log;\n  client_body_temp_path " + tmp + "; proxy_temp_path " + tmp + "; fastcgi_temp_path " + tmp +
           "; uwsgi_temp_path " + tmp + "; scgi_temp_path " + tmp +
           ";\n  keepalive_requests 100;\n  default_type application/octet-stream;\n  types { text/plain txt; }\n  server {\n" +
           serverLines + "    root " + d + "/root;\n    add_header X-Conn $connection always;\n  }\n}\n";
}

// The Peer's command: PORT goes into the config, then the shell becomes
// nginx.
inline std::string nginxCommand(const TempDir& dir) {
    const std::string d = dir.path();
    return "sh -c 'sed -i s/LISTEN_AT/PORT/ " + d + "/n.conf && exec nginx -p " + d + " -c " + d +
           "/n.conf -e stderr -g \"daemon off; master_process off;\" 2>" + d + "/stderr'";
}
