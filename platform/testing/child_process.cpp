/*
 * Starts a test's helper program with posix_spawn, optionally joined to the test by pipes on its
 * standard input and output, and tracks it by process id until it is reaped. hasExited,
 * waitForState and stop each reap the child, set pid to -1 and close the pipes, so running() turns
 * false once the process is gone. freeze and resume pair SIGSTOP and SIGCONT with waitpid reports,
 * and frozen records whether a stop was seen. Free helpers search PATH, peek for unreaped children
 * and set environment variables.
 */
#include "platform/testing/child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace qvl::platform::testing {
namespace {

// Pointers into the strings' own buffers plus the terminating null that argv and envp need; valid
// only while strings lives unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Copies this process's environment without the entries that added replaces, then appends added;
// matching on name plus '=' means adding FOO drops FOO=1 but keeps FOOBAR=2.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : added)
            replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            entries.push_back(entry);
    }
    for (const auto& [name, value] : added)
        entries.push_back(name + "=" + value);
    return entries;
}

} // namespace

ChildProcess::~ChildProcess() { stop(); }

// pid and the descriptors start at -1, so the stop() inside assignment finds nothing to end.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Ends this object's own program first, so none is left running unowned; the source keeps
        // pid -1 and its destructor stops nothing.
        stop();
        pid = std::exchange(other.pid, -1);
        toChild = std::exchange(other.toChild, -1);
        fromChild = std::exchange(other.fromChild, -1);
        pending = std::move(other.pending);
        frozen = std::exchange(other.frozen, false);
    }
    return *this;
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments, const Options& options,
                         std::string& error) {
    stop();
    frozen = false;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies onto standard input
    // and output do not carry the flag.
    if (options.talkative && (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* log = options.outputFile.empty() ? "/dev/null" : options.outputFile.c_str();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (options.talkative) {
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // File actions run in order, so standard error is already open to the log when standard
        // output is made its copy.
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = environmentWith(options.environment);
    std::vector<char*> argPointers = pointersTo(argv);
    std::vector<char*> envPointers = pointersTo(envp);
    pid_t child = -1;
    const int result = posix_spawn(&child, program.c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here whether or not the spawn worked, so reading fromChild meets
    // end of file once the program exits.
    if (options.talkative) {
        ::close(input[0]);
        ::close(output[1]);
    }
    if (result != 0) {
        // posix_spawn returns its error number instead of setting errno.
        error = program + ": " + std::strerror(result);
        if (options.talkative) {
            ::close(input[1]);
            ::close(output[0]);
        }
        return false;
    }
    pid = child;
    toChild = options.talkative ? input[1] : -1;
    fromChild = options.talkative ? output[0] : -1;
    return true;
}

bool ChildProcess::hasExited(int& status) {
    if (pid <= 0)
        return true;
    // With WNOHANG, waitpid answers 0 while the program still runs.
    if (::waitpid(pid, &status, WNOHANG) != pid)
        return false;
    pid = -1;
    closePipes();
    return true;
}

bool ChildProcess::writeLine(const std::string& line) {
    if (toChild < 0)
        return false;
    const std::string text = line + "\n";
    // A single write; a short write counts as failure.
    return ::write(toChild, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Lines already buffered are handed out before any wait, so one read that brought several
        // lines serves several calls.
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fromChild < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd ready{fromChild, POLLIN, 0};
        // After a timeout or an interrupted poll the remaining time is recomputed, and the check
        // above ends the loop at the deadline.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = ::read(fromChild, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt; // the program closed its output
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ChildProcess::signal(int number) { return pid > 0 && ::kill(pid, number) == 0; }

bool ChildProcess::freeze(std::chrono::milliseconds timeout) {
    if (frozen)
        return pid > 0; // its stop was seen, and no other comes
    if (!signal(SIGSTOP))
        return false;
    // Set only when the stop was reported; after a timeout the program may be stopped while frozen
    // stays false.
    frozen = waitForState(WUNTRACED, timeout);
    return frozen;
}

bool ChildProcess::resume(std::chrono::milliseconds timeout) {
    if (!signal(SIGCONT))
        return false;
    const bool wasFrozen = std::exchange(frozen, false);
    // Without a seen stop there is no continue report to wait for, so it answers at once.
    return !wasFrozen || waitForState(WCONTINUED, timeout);
}

bool ChildProcess::waitForState(int which, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Polled without blocking, every 200 µs, until the state is reported or the deadline
        // passes.
        const pid_t reported = ::waitpid(pid, &status, which | WNOHANG);
        if (reported == pid && (WIFSTOPPED(status) || WIFCONTINUED(status)))
            return true;
        if (reported == pid || reported < 0) { // it has ended, and is reaped now
            pid = -1;
            closePipes();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

bool ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid <= 0) {
        closePipes();
        return false;
    }
    ::kill(pid, SIGTERM);
    // SIGTERM, then a waitpid poll every 5 ms for the grace period; afterwards SIGKILL, which
    // cannot be caught, and a blocking waitpid reap it.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    bool reaped = false;
    while (!reaped && std::chrono::steady_clock::now() < deadline) {
        reaped = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The result tells only whether SIGTERM alone ended it.
    const bool onTerm = reaped;
    if (!reaped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    pid = -1;
    closePipes();
    return onTerm;
}

void ChildProcess::closePipes() noexcept {
    if (toChild >= 0)
        ::close(toChild);
    if (fromChild >= 0)
        ::close(fromChild);
    // Reset so that a later call closes nothing twice.
    toChild = fromChild = -1;
}

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to "/usr/bin:/bin".
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // Tests start <= size so the folder after the last colon is tried; empty entries are skipped.
    // For "a::b": a is tried, the empty one skipped, b tried, then start is 5 and the loop ends.
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

bool hasUnreapedChild() {
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be reaped later; info starts zeroed, so si_pid 0 means
    // none has ended yet, and with no children waitid fails and the answer is false.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// A value that is already so is left alone: setenv would replace it even then, which a thread
// of the plug-in's that reads the environment meanwhile may not meet.
void setEnvironment(const std::string& name, const std::string& value) {
    // A missing variable is always set; an existing one only when its text differs.
    const char* now = std::getenv(name.c_str());
    if (now == nullptr || value != now)
        ::setenv(name.c_str(), value.c_str(), 1);
}

} // namespace qvl::platform::testing
