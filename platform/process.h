// Starting programs and measuring this process.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qiv::platform {

// Starts program (looked up in PATH when it holds no '/') with the given
// arguments, each handed over as it is: no shell, no joined command line.
// The child gets its own session, default signal handling and only the
// standard input, output and error of this process. On success pid is the
// child's process id and the result 0; otherwise an errno value.
int SpawnProcess(const std::string &program, const std::vector<std::string> &args, int &pid);

// Collects the exit status of a child in the background, so that it never
// lingers as a zombie; the caller does not wait for it.
void ReapInBackground(int pid);

// Makes a write beyond the file-size limit (ulimit -f) fail with EFBIG, as a
// full disk does, instead of killing the program with SIGXFSZ midway through
// a rewrite. Each program calls it first thing; children started by
// SpawnProcess get the default back.
void IgnoreFileSizeLimitSignal();

// Waits until no thread of this process bears one of names (a thread's
// name as the system keeps it: its first 15 bytes), for at most the time
// given; whether none is left. A thread whose work has ended still counts
// until it has left the process, its thread-specific data destroyed.
bool WaitForThreadsNamed(const std::vector<std::string> &names, std::chrono::milliseconds most);

// Processor time used by this process so far, user plus system, in
// milliseconds; 0 when the system refuses the query.
int64_t ProcessCpuMilliseconds();

}  // namespace qiv::platform
