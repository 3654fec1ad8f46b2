#include "platform/detached_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qvl::platform {
namespace {

// What the program starts with, prepared before the fork so that the intermediate child
// only spawns and exits.
class CleanSpawn {
public:
    CleanSpawn() {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~CleanSpawn() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    CleanSpawn(const CleanSpawn&) = delete;
    CleanSpawn& operator=(const CleanSpawn&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

template <typename Call>
auto retryInterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

} // namespace

bool startDetachedProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const CleanSpawn spawn;

    // An intermediate child spawns the program and exits at once, so the program is
    // adopted by the system's reaper; the intermediate reports the spawn's result here.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle == 0) {
        pid_t started = 0;
        const int result =
            posix_spawnp(&started, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ);
        [[maybe_unused]] const ssize_t written = ::write(report[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(report[1]);
    int result = -1;
    if (middle > 0) {
        if (retryInterrupted([&] { return ::read(report[0], &result, sizeof result); }) != sizeof result)
            result = -1;
        // The host may reap its children itself; then there is nothing left to wait for.
        retryInterrupted([&] { return ::waitpid(middle, nullptr, 0); });
    }
    ::close(report[0]);
    return result == 0;
}

} // namespace qvl::platform
