/*
 * Spawns a child with its output on two pipes, then gathers its bytes and exit status from the
 * calling thread. isRunning() is the centre: it empties the pipes through drain(), asks waitpid
 * through reap(), and both waiting functions begin with it. Text piles up in m_output and m_errors
 * until a take moves it out. A failed start leaves m_pid at -1, and once m_ended is set the pid is
 * neither waited for nor signalled again.
 */
#include "SpawnedProgram.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace velmor::test {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at 0 because poll() takes a negative timeout as "wait for ever". The cast drops
    // fractions, so 0.9 ms left already counts as 0.
    return static_cast<int>(std::max<long long>(left, 0));
}

void closeFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    // The -1 makes a second close harmless and tells drain() to skip this stream.
    fd = -1;
}

// Reads what is there without waiting; closes the descriptor at the end of the stream.
void readAvailable(int &fd, std::string &into) {
    char buffer[4096];
    while (fd >= 0) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            closeFd(fd);
        } else if (errno == EAGAIN) {
            return;
        }
    }
}

} // namespace

SpawnedProgram::SpawnedProgram(const std::string &program,
                               const std::vector<std::string> &arguments,
                               const std::vector<std::string> &environment) {
    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of other programs the test starts; a stray copy of
    // a write end would hold back the end of the stream. The dup2 copies made for the child do not
    // carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        m_error = std::strerror(errno);
        return;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        m_error = std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // argv points into the strings of words, so words must stay unchanged until the spawn call
    // returns.
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    for (char **entry = environ; *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        const size_t nameLength = equals ? static_cast<size_t>(equals - *entry) : 0;
        // The comparison includes the '=': for "PATH=/bin" it covers the five characters "PATH=",
        // so a given "PATHS=x" does not replace it.
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const auto &v) {
            return v.compare(0, nameLength + 1, *entry, nameLength + 1) == 0;
        });
        if (!replaced)
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The program gets the default signal dispositions, not the test's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A blocked-signal mask survives exec, so without this the program would inherit whatever the
    // calling thread blocks.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed =
        ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (failed != 0) {
        m_error = program + ": " + std::strerror(failed);
        ::close(out[0]);
        ::close(err[0]);
        return;
    }
    m_pid = pid;
    m_out = out[0];
    m_err = err[0];
    ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_err, F_SETFL, ::fcntl(m_err, F_GETFL) | O_NONBLOCK);
}

SpawnedProgram::~SpawnedProgram() {
    kill();
    closeFd(m_out);
    closeFd(m_err);
}

void SpawnedProgram::drain(bool block, int timeoutMs) {
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {m_out, m_err})
        if (fd >= 0)
            fds[count++] = pollfd{fd, POLLIN, 0};
    // Wakes on data or on a closed write end. With both streams already closed there is nothing to
    // poll and the call returns at once.
    if (block && count > 0)
        ::poll(fds, count, timeoutMs);
    readAvailable(m_out, m_output);
    readAvailable(m_err, m_errors);
}

void SpawnedProgram::reap(bool block) {
    if (m_pid <= 0 || m_ended)
        return;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    // A failed waitpid also counts as ended, otherwise waitForFinished() would keep asking until
    // its deadline.
    if (got == m_pid || got < 0) {
        m_ended = true;
        m_status = got == m_pid ? status : 0;
    }
}

bool SpawnedProgram::isRunning() {
    if (!started())
        return false;
    // Emptying the pipes on each check also keeps the program from stalling on a full one while
    // the test waits for it to end.
    drain(false, 0);
    reap(false);
    if (m_ended)
        drain(false, 0); // what it wrote just before it ended
    return !m_ended;
}

bool SpawnedProgram::waitForFinished(int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (isRunning()) {
        const int left = millisecondsLeft(deadline);
        if (left == 0)
            return false;
        // Its pipes may stay open after it ended (a program it left running): poll in steps.
        drain(true, std::min(left, 20));
    }
    return true;
}

void SpawnedProgram::waitForOutput(int timeoutMs) {
    if (!isRunning())
        return;
    drain(true, timeoutMs);
}

void SpawnedProgram::kill() {
    // After reaping, the system may give the pid to another process, so it must not be signalled.
    if (!started() || m_ended)
        return;
    ::kill(m_pid, SIGKILL);
    reap(true);
    drain(false, 0);
}

std::string SpawnedProgram::takeOutput() {
    drain(false, 0);
    return std::exchange(m_output, {});
}

std::string SpawnedProgram::takeErrors() {
    drain(false, 0);
    return std::exchange(m_errors, {});
}

int SpawnedProgram::exitCode() const {
    // m_ended is tested first because the initial m_status of 0 would decode as a normal exit with
    // code 0.
    return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

int SpawnedProgram::terminatingSignal() const {
    return m_ended && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0;
}

std::string runProgram(const std::string &program, const std::vector<std::string> &arguments,
                       int timeoutMs, int *exitCode, std::string *errors) {
    SpawnedProgram child(program, arguments);
    const bool finished = child.started() && child.waitForFinished(timeoutMs);
    if (exitCode)
        *exitCode = finished ? child.exitCode() : -1;
    if (errors)
        *errors = child.started() ? child.takeErrors() : child.error();
    // After a time-out this returns the partial output, and the destructor then kills the child.
    return child.takeOutput();
}

} // namespace velmor::test
