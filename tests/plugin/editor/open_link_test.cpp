// The default link opener: which links reach the desktop, and how xdg-open is started.
// A stand-in xdg-open, alone on PATH, records each call instead of opening anything.

#include "plugin/editor/open_link.h"
#include "plugin/editor/about_links.h"

#include "platform/testing/child_process.h"
#include "platform/testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvl::plugin::kSupportMailLink;
using qvl::plugin::openLink;

// One call of the stand-in: how many arguments it had and the first of them.
struct Call {
    int argumentCount;
    std::string firstArgument;
    friend bool operator==(const Call&, const Call&) = default;
    friend auto operator<=>(const Call&, const Call&) = default;
};

// A folder of its own holding the stand-in, which is the only program on PATH while the
// fixture lives.
class StandInOpener : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        qvl::platform::testing::setEnvironment("PATH", dir.string());
    }
    void TearDown() override { qvl::platform::testing::setEnvironment("PATH", savedPath); }

    // The stand-in runs prelude, then records its call.
    void installOpener(const std::string& prelude = {}) {
        const fs::path script = dir / "xdg-open";
        const std::string record = "'" + dir.string() + "/call.'$$";
        std::ofstream(script) << "#!/bin/sh\n"
                              << prelude << "printf '%s\\n%s' \"$#\" \"$1\" > " << record << ".part\n"
                              << "/bin/mv " << record << ".part " << record << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    // The calls recorded once count of them are there, or all that came within the wait.
    std::vector<Call> waitForCalls(std::size_t count, std::chrono::seconds wait = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::vector<Call> calls;
        while (true) {
            calls.clear();
            for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("call.") && !name.ends_with(".part")) {
                    calls.push_back(readCall(entry.path()));
                }
            }
            if (calls.size() >= count || std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::sort(calls.begin(), calls.end());
        return calls;
    }

    static Call readCall(const fs::path& file) {
        std::ifstream in(file);
        Call call{};
        in >> call.argumentCount;
        in.get();
        call.firstArgument.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return call;
    }

    const qvl::platform::testing::ScratchFolder folder{"qvl_opener_"};
    const fs::path dir = folder.path();
    std::string savedPath;
};

TEST_F(StandInOpener, WebLinksAndTheSupportMailLinkAloneReachTheDesktop) {
    installOpener();
    const std::string mail = kSupportMailLink;
    struct Case {
        std::string link;
        bool opened;
    };
    const Case cases[] = {
        {"https://", true}, // the shortest accepted text: 8 bytes
        {"https:/", false},
        {"https://quorvel.com", true},
        {"http://quorvel.com", false},
        {"HTTPS://quorvel.com", false},
        {"Https://quorvel.com", false},
        {" https://quorvel.com", false},
        {"", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.com", false},
        {"mailto:support@quorvel.com", false},
        {mail, true},
        {mail + "&body=", true},
        {mail + "&body=Hello%20there", true},
        {mail + "&cc=someone@example.com", false},
        {mail + "x", false},
        {mail.substr(0, mail.size() - 1), false},
        {"https://quorvel.com/caf\xC3\xA9", true},
        {"https://quorvel.com/\xF0\x9F\x8E\xB8", true},
        {"https://quorvel.com/\xC3", false},             // cut short
        {"https://quorvel.com/\xA9", false},             // a stray continuation byte
        {"https://quorvel.com/\xC0\xAF", false},         // overlong
        {"https://quorvel.com/\xED\xA0\x80", false},     // a surrogate
        {"https://quorvel.com/\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"https://quorvel.com/\xFF", false},
        // Handed over as one argument, never read by a shell.
        {"https://quorvel.com/a b;c `d` $(e) \"f' $PATH", true},
    };
    std::vector<Call> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(openLink(c.link.c_str()), c.opened) << c.link;
        if (c.opened) {
            expected.push_back({1, c.link});
        }
    }
    EXPECT_FALSE(openLink(nullptr));
    std::sort(expected.begin(), expected.end());
    const std::vector<Call> calls = waitForCalls(expected.size());
    EXPECT_EQ(calls, expected);
}

TEST_F(StandInOpener, TheOpenerRunsOnItsOwnAndLeavesNoChildBehind) {
    // The stand-in waits for the test, which lets it go only after openLink returned.
    const std::string go = dir.string() + "/go";
    installOpener("i=0\nwhile [ ! -e '" + go + "' ]; do\n  [ $i -lt 300 ] || exit 1\n  i=$((i + 1))\n" +
                  "  /bin/sleep 0.1\ndone\n");
    ASSERT_TRUE(openLink("https://quorvel.com"));
    std::ofstream(go).put('\n');
    const std::vector<Call> calls = waitForCalls(1, 30s);
    ASSERT_EQ(calls.size(), 1u) << "openLink waited for the opener";
    EXPECT_EQ(calls[0], (Call{1, "https://quorvel.com"}));
    EXPECT_FALSE(qvl::platform::testing::hasUnreapedChild());
}

TEST_F(StandInOpener, AnOpenerThatCannotBeStartedIsAFailure) {
    EXPECT_FALSE(openLink("https://quorvel.com")); // none on PATH
    installOpener();
    fs::permissions(dir / "xdg-open", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(openLink("https://quorvel.com")); // not executable
    EXPECT_FALSE(qvl::platform::testing::hasUnreapedChild());
}

} // namespace
