// A program a test starts (playerctl, secret-tool, localedef, a copy of the test itself), with
// its output read through pipes. Started with posix_spawn, never fork: ThreadSanitizer's runtime
// handles a fork from a process with many threads badly (its child fails a check of its own),
// while posix_spawn's child runs only the C library's own code until it executes the program.
// Nothing here blocks the event loop unless asked: isRunning() and the reads return at once, so
// a test can wait with waitFor() while the program talks to the test's own bus services.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace velmor::test {

class SpawnedProgram {
  public:
    // Looks the program up in PATH; environment entries ("NAME=value") are added to the test's.
    SpawnedProgram(const std::string &program, const std::vector<std::string> &arguments,
                   const std::vector<std::string> &environment = {});
    ~SpawnedProgram(); // a program still running is killed and reaped
    SpawnedProgram(const SpawnedProgram &) = delete;
    SpawnedProgram &operator=(const SpawnedProgram &) = delete;

    bool started() const { return m_pid > 0; }
    const std::string &error() const { return m_error; } // why it did not start

    // Collects what the program wrote so far and whether it has ended; never blocks.
    bool isRunning();
    // Blocks until it ends or the time is up; false when it still runs.
    bool waitForFinished(int timeoutMs);
    // Blocks until it writes something more on its output, ends, or the time is up.
    void waitForOutput(int timeoutMs);
    void kill(); // SIGKILL, then reaped

    // What it wrote on each stream since the previous take.
    std::string takeOutput();
    std::string takeErrors();
    int exitCode() const;          // -1 while it runs, or when a signal ended it
    int terminatingSignal() const; // 0 unless a signal ended it

  private:
    void drain(bool block, int timeoutMs);
    void reap(bool block);

    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
    int m_out = -1;
    int m_err = -1;
    std::string m_output;
    std::string m_errors;
    std::string m_error;
};

// Runs a program to its end without an event loop; gives its output, with the exit code in
// *exitCode (-1 when it did not start, ran out of time or died of a signal).
std::string runProgram(const std::string &program, const std::vector<std::string> &arguments,
                       int timeoutMs, int *exitCode = nullptr, std::string *errors = nullptr);

} // namespace velmor::test
