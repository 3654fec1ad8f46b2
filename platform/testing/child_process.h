#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvl::platform::testing {

/** A program started by a test and stopped by its process id; never a shell.

    Its standard input and output are pipes to the test when talkative is set; otherwise its
    input is /dev/null and its output joins its error output, which goes to outputFile
    (appended) or to /dev/null. */
class ChildProcess {
public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> environment; // added to the test's own
        bool talkative = false;
        std::string outputFile;
    };

    ChildProcess() = default;
    /** Stops the program if it still runs. */
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /** Starts program (a path) with its arguments; false with the reason in error. */
    bool start(const std::string& program, const std::vector<std::string>& arguments, const Options& options,
               std::string& error);

    bool running() const noexcept { return pid > 0; }
    /** The program's process id while it runs, else -1. */
    int processId() const noexcept { return pid; }
    /** The program has ended by itself (it is reaped); its exit code or signal in status. */
    bool hasExited(int& status);

    /** Writes one line to the program's input. */
    bool writeLine(const std::string& line);
    /** The next line of the program's output, or nothing when none came within timeout. */
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    /** Sends a signal to the program; false when it does not run. */
    bool signal(int number);

    /** SIGSTOP, then waits until every thread of the program has stopped, or timeout: a
        thread busy on another CPU still runs for a moment after the signal is sent. */
    bool freeze(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /** SIGCONT, then waits until the program runs again, or timeout. */
    bool resume(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    /** SIGTERM, then SIGKILL after grace; waits for the end. True when it ended on SIGTERM. */
    bool stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    void closePipes() noexcept;
    /** Waits for a stop or a continue (which: WUNTRACED or WCONTINUED) to be reported. */
    bool waitForState(int which, std::chrono::milliseconds timeout);

    int pid = -1;
    bool frozen = false; // its stop was seen
    int toChild = -1;
    int fromChild = -1;
    std::string pending; // output read beyond the last line handed out
};

/** The absolute path of an executable found on PATH, or empty. */
std::string findOnPath(const std::string& name);

/** Whether a child of this process has ended and is waiting to be reaped (it is left so). */
bool hasUnreapedChild();

/** Sets a variable of this process's environment, before any thread that reads it starts. */
void setEnvironment(const std::string& name, const std::string& value);

} // namespace qvl::platform::testing
