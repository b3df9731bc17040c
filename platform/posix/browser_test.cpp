// The default browser on Linux: the home server's answer waits for the opener to start, not
// to finish, and a finished opener is collected rather than left as a zombie.
#include "platform/browser.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/fake_curl.h"

namespace malvora::platform {
namespace {

using test_support::TempDir;

std::string text_of(const std::string& path) {
    auto text = read_file(path);
    return text ? *text : std::string();
}

// "Z" for a zombie, "" once the process is gone altogether.
std::string process_state(const std::string& pid) {
    auto stat = read_file("/proc/" + pid + "/stat");
    if (!stat) return "";
    const std::size_t close = stat->rfind(')');
    return close == std::string::npos || close + 2 >= stat->size() ? "" : stat->substr(close + 2, 1);
}

// An opener that takes its time: it runs until the test releases it, or `limit` seconds at
// most, and says how it ended.
void write_slow_opener(const std::string& path, const std::string& folder, int limit) {
    ASSERT_TRUE(write_file(path, "#!/bin/bash\nPATH=/usr/bin:/bin\n"
                                 "cd '" + folder + "' || exit 9\n"
                                 "echo $$ > pid.part && mv pid.part pid\n"
                                 "for i in $(seq " + std::to_string(limit * 20) + "); do\n"
                                 "  if [ -e release ]; then echo released > ended; exit 0; fi\n"
                                 "  sleep 0.05\n"
                                 "done\n"
                                 "echo 'ran out of time' > ended\n"));
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

TEST(PosixBrowser, AnswersOnceTheOpenerStartedAndCollectsItsEnd) {
    // Openers that end by themselves sooner and later than an answer that waited a few
    // seconds for them would have come.
    for (const int limit : {4, 8}) {
        TempDir dir;
        const std::string bin = dir.file("bin");
        ASSERT_TRUE(create_directories(bin));
        write_slow_opener(join_path(bin, "xdg-open"), dir.path(), limit);
        test_support::ScopedEnvironment env({{"PATH", bin}});

        const Status opened = open_in_default_browser("https://accounts.google.com/o/oauth2/v2/auth?x=1");
        ASSERT_TRUE(opened) << opened.error().message;
        // The answer came while the opener was still running.
        EXPECT_FALSE(file_exists(dir.file("ended"))) << limit << " s: " << text_of(dir.file("ended"));

        // Its process id is known once it has started (bounded wait).
        std::string pid;
        for (int i = 0; i < 400 && pid.empty(); ++i) {
            pid = text_of(dir.file("pid"));
            if (pid.empty()) sleep_ms(25);
        }
        ASSERT_FALSE(pid.empty());
        while (!pid.empty() && pid.back() == '\n') pid.pop_back();
        ASSERT_TRUE(write_file(dir.file("release"), ""));

        // Once it ends it is collected: no zombie stays behind (bounded wait).
        std::string state = process_state(pid);
        for (int i = 0; i < 400 && !state.empty(); ++i) {
            sleep_ms(25);
            state = process_state(pid);
        }
        EXPECT_EQ(state, "") << limit << " s: the opener " << pid << " is still there";
    }
}

}  // namespace
}  // namespace malvora::platform
