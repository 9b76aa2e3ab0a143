// Runs one side of a paired measurement in a process of its own, so that
// its peak resident set (the child's maximum, read by wait4) is its own:
// ours as a forked child running a function, a peer as a program.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PairedRun.h"

namespace paired {

struct ChildRun {
    bool ok = false;
    double ms = 0;      // the work alone, as the child timed it
    double peakMb = 0;  // the child's maximum resident set
};

// work() returns whether it succeeded; the child times it.
template <class Work>
ChildRun inChild(Work work) {
    ChildRun out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return out;
    }
    if (pid == 0) {
        close(fds[0]);
        const auto t0 = Clock::now();
        const bool ok = work();
        const double t[2] = {ok ? 1.0 : 0.0, ms(t0, Clock::now())};
        const bool written = write(fds[1], t, sizeof t) == static_cast<ssize_t>(sizeof t);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    double t[2] = {0, 0};
    const bool got = read(fds[0], t, sizeof t) == static_cast<ssize_t>(sizeof t);
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    out.ok = got && t[0] == 1.0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.ms = t[1];
    out.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return out;
}

// The program with its arguments (no shell, so a long list is fine), its
// output thrown away; timed from start to exit.
inline ChildRun runProgram(const std::vector<std::string>& args) {
    ChildRun out;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return out;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    out.ms = ms(t0, Clock::now());
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return out;
}

// Each iteration runs ours() and then peer(), each returning a ChildRun,
// and times ours; reports both sides' times and peaks as "ours_ms",
// "<peer>_ms", "ours_peak_mb", "<peer>_peak_mb", with "ratio" and
// "peak_ratio" ours over the peer's.
template <class Ours, class Peer>
void runChildPair(benchmark::State& state, const std::string& peerName, Ours ours, Peer peer) {
    ChildRun o, p;
    for (auto _ : state) {
        o = ours();
        p = peer();
        if (!o.ok || !p.ok) {
            state.SkipWithError(!o.ok ? "ours failed" : (peerName + " failed").c_str());
            return;
        }
        state.SetIterationTime(o.ms / 1000.0);
    }
    state.counters["ours_ms"] = o.ms;
    state.counters[peerName + "_ms"] = p.ms;
    state.counters["ratio"] = p.ms > 0 ? o.ms / p.ms : 0;
    state.counters["ours_peak_mb"] = o.peakMb;
    state.counters[peerName + "_peak_mb"] = p.peakMb;
    state.counters["peak_ratio"] = p.peakMb > 0 ? o.peakMb / p.peakMb : 0;
}

}  // namespace paired
