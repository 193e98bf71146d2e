// The page's dialogs, navigation filter, intents and opened URLs on the real desktop backend:
// the `velmora` binary with WebKitGTK (run under xvfb-run) and the real page library. Each test
// runs its own session bus, so single-instance hand-over stays between the test's processes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: a cold WebKit start on a loaded two-core machine takes seconds.
constexpr double kTimeout = 90;

// A child process with its standard output and error merged into one pipe; ended (its process
// group, which it leads) when the object goes.
class Child {
public:
    // If the pipe cannot be made, pid_ and fd_ stay at -1, so no process starts and the destructor
    // has nothing to end.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child leads a new process group, so the destructor's kill(-pid_) also reaches
            // processes it starts that stay in that group.
            setpgid(0, 0);
            // Standard output and error both go to the write end, which is why output() holds them
            // interleaved.
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            // putenv keeps pointers into env rather than copies; they stay valid because this
            // process replaces itself at execvp.
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            // execvp searches PATH, so argv[0] can be a bare name such as dbus-daemon. If exec
            // fails, _exit(127) ends the child without running the parent's cleanup.
            execvp(args[0], args.data());
            _exit(127);
        }
        // The parent closes its write end so that read reports end of file once every writer on
        // the child side has closed.
        close(fds[1]);
        fd_ = fds[0];
        // Non-blocking reads let readSome get EAGAIN instead of hanging when poll wakes without
        // data.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Child() {
        // A group still running gets SIGTERM and up to ten seconds, checked in 50 ms steps, to
        // exit. After that comes SIGKILL and a blocking wait, so the child is always reaped.
        if (pid_ > 0 && !exited_) {
            kill(-pid_, SIGTERM);
            auto deadline = Clock::now() + std::chrono::seconds(10);
            while (!exited_ && Clock::now() < deadline) {
                if (waitpid(pid_, &status_, WNOHANG) == pid_)
                    exited_ = true;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!exited_) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
            }
        }
        if (fd_ >= 0) close(fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads output until it contains the text or the time runs out.
    bool waitFor(const std::string& text, double seconds = kTimeout) {
        auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        // Output accumulates across calls, so text read during an earlier wait is found at once.
        while (output_.find(text) == std::string::npos) {
            if (Clock::now() >= deadline || !readSome(deadline)) return false;
        }
        return true;
    }
    // Waits for the process to end; its exit code, or nothing.
    std::optional<int> waitExit(double seconds = kTimeout) {
        auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        // Output is read while waiting, so a child writing a lot does not stall on a full pipe
        // before it can exit.
        while (!exited_ && Clock::now() < deadline) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_)
                exited_ = true;
            else
                readSome(Clock::now() + std::chrono::milliseconds(50));
        }
        if (!exited_) return std::nullopt;
        // After the exit, the remaining output is drained until readSome reports the pipe
        // finished.
        while (readSome(Clock::now() + std::chrono::milliseconds(10))) {
        }
        // A child ended by a signal yields no code, the same as a timeout.
        return WIFEXITED(status_) ? std::optional<int>(WEXITSTATUS(status_)) : std::nullopt;
    }
    const std::string& output() const { return output_; }
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        // Searching again from at + 1 counts overlapping matches; for output "aaa" and text "aa"
        // the count is 2.
        for (auto at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1))
            ++n;
        return n;
    }

private:
    // False once the pipe is closed (or on an error).
    bool readSome(Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd_, POLLIN, 0};
        // A negative remaining time is clamped to 0 because poll treats -1 as waiting forever. A
        // timeout or poll error counts as the pipe still being open.
        if (poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return true;
        char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
        // n == 0 is end of file and stops reading; EAGAIN only means no data yet.
        return n > 0 || (n < 0 && errno == EAGAIN);
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = 0;
    bool exited_ = false;
    std::string output_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PageUIE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
        // The directory name joins the process id and the test name, so concurrent runs, and the
        // tests within one run, each get their own. remove_all clears anything left under the same
        // name.
        root = fs::temp_directory_path() /
               ("velmora-ui-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "app" / "www");
        // VELMORA_PAGE_LIBRARY and VELMORA_BINARY are paths supplied by the build. The library is
        // copied under the name that index.html loads.
        fs::copy_file(VELMORA_PAGE_LIBRARY, root / "app" / "www" / "velmora.js");
        write("app/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleDisplayName</key><string>Velmora E2E</string>
  <key>CFBundleIdentifier</key><string>dev.velmora.e2e</string>
</dict></plist>
)");
        // A private session bus: the single-instance name lives there and nowhere else.
        bus.emplace(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        // With --print-address=1 the daemon writes its address as the first line of its output.
        // The wait ends at that newline, and the line becomes busAddress.
        ASSERT_TRUE(bus->waitFor("\n", 30)) << bus->output();
        busAddress = bus->output().substr(0, bus->output().find('\n'));
    }
    void TearDown() override {
        // The bus is ended first, through the Child destructor, and then the test directory is
        // removed.
        bus.reset();
        if (!root.empty()) fs::remove_all(root);
    }

    void write(const std::string& relative, const std::string& text) {
        // Parent directories are not created here; only app and app/www exist from SetUp.
        std::ofstream(root / relative) << text;
    }
    void writeApp(const std::string& page, const std::string& extraConfig = {}) {
        write("app/config.xml", R"(<?xml version='1.0' encoding='utf-8'?>
<widget id="dev.velmora.e2e" version="1.0.0">
  <content src="index.html"/>
  <preference name="scheme" value="app"/>
  <feature name="IntentAndNavigationFilter">
    <param name="ios-package" value="VLMIntentAndNavigationFilter"/><param name="onload" value="true"/>
  </feature>
  <feature name="HandleOpenUrl">
    <param name="ios-package" value="VLMHandleOpenURL"/><param name="onload" value="true"/>
  </feature>
  <allow-navigation href="app://localhost/*"/>
  <allow-intent href="mailto:*"/>
)" + extraConfig + "</widget>\n");
        // report writes E2E: lines to the console, which the tests look for in the process output,
        // and handleOpenURL reports each URL it receives.
        write("app/www/index.html", R"(<!doctype html><html><head><meta charset="utf-8">
<script src="velmora.js"></script>
<script>
function report(text) { console.log("E2E:" + text); }
window.handleOpenURL = function (url) { report("openurl=" + url); };
document.addEventListener("deviceready", function () { report("ready"); });
</script></head><body><a id="link">link</a><script>
)" + page + "\n</script></body></html>\n");
    }

    std::unique_ptr<Child> run(std::vector<std::string> extra) {
        // Each run keeps its data under the test directory and gets the private bus address in its
        // environment, so a second run on that bus finds the first.
        std::vector<std::string> argv{VELMORA_BINARY, "run", (root / "app").string(), "--data-dir",
                                      (root / "data").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(
            argv,
            std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + busAddress, "NO_AT_BRIDGE=1"});
    }

    fs::path root;
    std::optional<Child> bus;
    std::string busAddress;
};

TEST_F(PageUIE2E, DialogAnswersReachThePage) {
    writeApp(R"(document.addEventListener("deviceready", function () {
  setTimeout(function () {
    alert("Hello");
    var answers = [confirm("Delete?"), confirm("Really?"), prompt("Name?", "Ada"),
                   prompt("Name?", "Ada")];
    report("dialogs=" + JSON.stringify(answers));
  }, 100);
});)");
    // One answer per dialog, in order: close dismisses the alert, 0 and 1 pick the first and
    // second button, and text after a colon is typed into a prompt. So the confirms give true and
    // false, and the prompts give "Grace" and null.
    auto shell = run({"--answer-dialogs", "close,0,1,0:Grace,1"});
    EXPECT_TRUE(shell->waitFor("E2E:dialogs=[true,false,\"Grace\",null]")) << shell->output();
}

TEST_F(PageUIE2E, BlockedNavigationStaysAndLogsAllowedIntentReachesTheOpener) {
    // The page taps a link outside allow-navigation and, a second later, reports that it is still
    // on the start page. It then taps a mailto link and reports again half a second after that.
    writeApp(
        R"(function follow(url) { var a = document.getElementById("link"); a.href = url; a.click(); }
document.addEventListener("deviceready", function () {
  follow("https://blocked.invalid/page");
  setTimeout(function () {
    report("still-here " + location.href);
    follow("mailto:someone@example.com");
    setTimeout(function () { report("after-intent " + location.href); }, 500);
  }, 1000);
});)");
    fs::path opened = root / "opened.txt";
    auto shell = run({"--capture-opened-urls", opened.string()});
    // Waiting for the last report ensures both earlier steps have already run.
    ASSERT_TRUE(shell->waitFor("E2E:after-intent app://localhost/index.html")) << shell->output();
    EXPECT_NE(shell->output().find("E2E:still-here app://localhost/index.html"), std::string::npos);
    EXPECT_NE(shell->output().find("ERROR Internal navigation rejected - <allow-navigation> not "
                                   "set for url='https://blocked.invalid/page'"),
              std::string::npos)
        << shell->output();
    // The mailto intent matches allow-intent and is written to the capture file instead of being
    // loaded.
    EXPECT_EQ(readFile(opened), "mailto:someone@example.com\n");
}

TEST_F(PageUIE2E, OpenedURLAtStartReachesHandleOpenURLOnceAfterLoad) {
    writeApp(R"(document.addEventListener("deviceready", function () {
  setTimeout(function () { report("later"); }, 1500);
});)");
    // Quotes, a backslash and an apostrophe check that the URL reaches handleOpenURL unchanged.
    const std::string url = "myapp://item?id=42&q=\"x\"\\'y";
    auto shell = run({"--open-url", url});
    ASSERT_TRUE(shell->waitFor("E2E:openurl=" + url)) << shell->output();
    // The later report comes 1.5 s after ready, leaving time for any second delivery to appear
    // before the count is checked.
    ASSERT_TRUE(shell->waitFor("E2E:later")) << shell->output();
    EXPECT_EQ(shell->count("E2E:openurl="), 1u) << shell->output();
}

TEST_F(PageUIE2E, URLHandedToTheRunningInstanceReachesIt) {
    writeApp("");
    // The second run shares the bus with the first, so it hands its URL over and exits with code 0
    // rather than staying up.
    auto first = run({});
    ASSERT_TRUE(first->waitFor("E2E:ready")) << first->output();
    auto second = run({"--open-url", "myapp://second"});
    EXPECT_EQ(second->waitExit(), 0) << second->output();
    EXPECT_NE(second->output().find("handed over"), std::string::npos) << second->output();
    EXPECT_TRUE(first->waitFor("E2E:openurl=myapp://second")) << first->output();
}

}  // namespace
