// The SASL library's sample server from Debian (sasl2-bin) as a peer for
// the mechanism tests: started with a sasldb holding one user, spoken to
// over its stdin and stdout ("S: " and "C: " lines of base64).
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include "../support/ToolRunner.h"

class SaslSampleServer {
public:
    SaslSampleServer(const std::string& mechanism, const std::string& user, const std::string& password,
                     const std::string& realm) {
        const std::string d = m_dir.path();
        m_dir.write("sample.conf", "sasldb_path: " + d + "/sasldb\nmech_list: " + mechanism +
                                       "\npwcheck_method: auxprop\nauxprop_plugin: sasldb\n");
        m_ready = runTool("printf '%s' '" + password + "' | saslpasswd2 -p -c -f '" + d + "/sasldb' -u " + realm + " " +
                          user + " 2>&1")
                      .status == 0;
#ifdef _WIN32
        // The server speaks over its standard input and output, which a
        // Windows program cannot hand to a Linux process: never ready.
        m_ready = false;
#else
        int toChild[2], fromChild[2];
        if (!m_ready || pipe(toChild) != 0 || pipe(fromChild) != 0) {
            m_ready = false;
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            dup2(fromChild[1], 2);
            close(toChild[1]);
            close(fromChild[0]);
            setenv("SASL_CONF_PATH", d.c_str(), 1);
            execlp("stdbuf", "stdbuf", "-oL", "-eL", "sasl-sample-server", "-s", "imap", "-m", mechanism.c_str(), "-d",
                   realm.c_str(), "-u", realm.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
#endif
    }
    ~SaslSampleServer() {
        if (m_in) fclose(m_in);
        if (m_out) fclose(m_out);
#ifndef _WIN32
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
#endif
    }
    SaslSampleServer(const SaslSampleServer&) = delete;
    SaslSampleServer& operator=(const SaslSampleServer&) = delete;

    bool ready() const { return m_ready && m_in && m_out; }
    // The next "S: " payload; every line read is kept in transcript. Empty
    // when the server ended first.
    std::string nextServerData() {
        char buf[8192];
        while (m_out && fgets(buf, sizeof buf, m_out)) {
            std::string line(buf);
            transcript += line;
            if (line.compare(0, 3, "S: ") == 0) {
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                return line.substr(3);
            }
        }
        return "";
    }
    void send(const std::string& base64) {
        fprintf(m_in, "C: %s\n", base64.c_str());
        fflush(m_in);
    }
    // Everything up to the end of the server's output.
    std::string rest() {
        if (m_in) {
            fclose(m_in);
            m_in = nullptr;
        }
        char buf[8192];
        while (m_out && fgets(buf, sizeof buf, m_out)) transcript += buf;
        return transcript;
    }

    std::string transcript;

private:
    TempDir m_dir;
    bool m_ready = false;
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};
