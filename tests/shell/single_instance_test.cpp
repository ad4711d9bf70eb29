/*
 * Tests that claimConfigFolder lets one program at a time own a config folder. The first claim
 * returns an InstanceLock that holds a lock file, and a later claim returns a RunningInstance
 * outcome instead. folderContents snapshots every regular file so that a test can show a later
 * start wrote nothing. takeLock claims without waiting and throws unless it won the lock.
 * RunningProgram runs a RaiseRequests listener on its own thread so that a claim blocking the test
 * thread can still be answered, and it counts the raise requests it receives.
 */
#include "shell/single_instance.h"

#include "common/test_application.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Patience for a start that must get an answer: it returns as soon as the answer comes.
constexpr auto kAmplePatience = 10s;
// Patience for a start that must give up.
constexpr auto kShortPatience = 300ms;

// Maps each regular file's path, relative to folder, to its full bytes. Directories and other
// entries are skipped, so two equal maps mean no file was added, removed or changed.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        contents[fs::relative(entry.path(), folder).string()] = bytes.str();
    }
    return contents;
}

InstanceLock takeLock(const fs::path& folder) {
    // Zero patience means a held folder is reported at once instead of waiting for the holder to
    // answer.
    auto claim = claimConfigFolder(folder, 0ms);
    if (!std::holds_alternative<InstanceLock>(claim)) throw std::runtime_error("the folder is not free");
    // Moves the lock out of the variant so the caller owns it; the first test shows the lock file
    // goes away when that lock is destroyed.
    return std::move(std::get<InstanceLock>(claim));
}

// The listening half of a running program, on a thread with its own event loop (the claim under
// test blocks the test's thread).
class RunningProgram {
public:
    explicit RunningProgram(const fs::path& folder) {
        testApplication();
        thread_.reset(QThread::create([this, folder] {
            // The listener lives on the thread's stack, so it listens only while the event loop
            // below runs. Each raise request it receives bumps the counter from this thread.
            const RaiseRequests requests(folder, [this] { ++raised; });
            // Set only after the listener exists, so the constructor's wait means a claim made
            // right after construction finds it listening.
            listening_.set_value();
            QEventLoop().exec();
        }));
        thread_->start();
        // Blocks until the thread's listener is up.
        listening_.get_future().wait();
    }
    ~RunningProgram() {
        // quit() ends the thread's event loop and wait() joins it, so the callback that captures
        // this cannot run after the object is gone.
        thread_->quit();
        thread_->wait();
    }

    // Written by the listener thread and read by the test thread, hence atomic.
    std::atomic<int> raised = 0;

private:
    std::promise<void> listening_;
    std::unique_ptr<QThread> thread_;
};

TEST(SingleInstance, FirstStartTakesTheLockCreatingTheFolderAndReleasesItWhenDone) {
    TempFolder temp;
    // Two levels below the temp folder that do not exist yet, so the claim has to create them.
    const fs::path folder = temp.path() / "config" / "com.velmoraworks.finance";
    {
        const InstanceLock lock = takeLock(folder);
        EXPECT_TRUE(lock->isLocked());
        EXPECT_TRUE(fs::exists(folder / kInstanceLockFile));
    }
    EXPECT_FALSE(fs::exists(folder / kInstanceLockFile));
    // A second claim succeeding shows the released lock left nothing behind that blocks a new
    // start.
    EXPECT_NO_THROW(takeLock(folder));
}

TEST(SingleInstance, LaterStartHandsOverToTheRunningProgramAndWritesNothing) {
    struct Case {
        const char* name;
        // Returns the path a later start uses for the same folder. The symbolic-link case also
        // creates the link as a side effect.
        fs::path (*laterStartFolder)(const fs::path& folder);
    };
    const Case cases[] = {
        {"the same path", [](const fs::path& folder) { return folder; }},
        {"through a symbolic link",
         [](const fs::path& folder) {
             const fs::path link = folder.parent_path() / "link";
             fs::create_directory_symlink(folder, link);
             return link;
         }},
        {"a path with dots", [](const fs::path& folder) { return folder / ".." / folder.filename() / "."; }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder temp;
        // Deeper than a local socket's path may be: the socket's name must not follow the folder's length.
        fs::path folder = temp.path();
        // Adds 8 × (40 characters + a separator) = 328 characters to the temp path, with levels
        // named "aaa…" through "hhh…".
        for (int level = 0; level < 8; ++level) folder /= std::string(40, static_cast<char>('a' + level));
        const InstanceLock lock = takeLock(folder);
        // A data file in the folder gives the snapshot something a careless later start could
        // change.
        std::ofstream(folder / "velmora-finance.db") << "data";
        const RunningProgram running(folder);
        // Taken while the lock is held and the listener runs, so only the later start's effects
        // can differ.
        const auto before = folderContents(temp.path());

        // The ample patience costs nothing here: the claim returns as soon as the running program
        // answers.
        const auto claim = claimConfigFolder(test.laterStartFolder(folder), kAmplePatience);

        ASSERT_TRUE(std::holds_alternative<RunningInstance>(claim));
        EXPECT_EQ(std::get<RunningInstance>(claim), RunningInstance::Raised);
        // Exactly one raise request is made per later start.
        EXPECT_EQ(running.raised, 1);
        // The link made in the symbolic-link case is a directory link, which is not a regular file
        // and is not descended by default, so it leaves the map unchanged.
        EXPECT_EQ(folderContents(temp.path()), before);
    }
}

TEST(SingleInstance, LaterStartGivesUpOnAProgramThatDoesNotAnswerAndWritesNothing) {
    struct Case {
        const char* name;
        bool listens;  // listening but never reading (a stopped program), or not listening at all
    };
    for (const Case test : {Case{"listening, never answering", true}, Case{"not listening", false}}) {
        SCOPED_TRACE(test.name);
        TempFolder temp;
        const InstanceLock lock = takeLock(temp.path());
        testApplication();
        // When listening, it never accepts or reads, so a connecting claim gets no answer.
        QLocalServer silent;
        if (test.listens) {
            // The name comes from the canonical path, so it matches what a claim through any
            // equivalent path reaches.
            ASSERT_TRUE(silent.listen(instanceServerName(fs::canonical(temp.path()))));
        }
        const auto before = folderContents(temp.path());

        // 300 ms bounds how long this test waits before the claim gives up with NoAnswer.
        const auto claim = claimConfigFolder(temp.path(), kShortPatience);

        ASSERT_TRUE(std::holds_alternative<RunningInstance>(claim));
        EXPECT_EQ(std::get<RunningInstance>(claim), RunningInstance::NoAnswer);
        EXPECT_EQ(folderContents(temp.path()), before);
    }
}

TEST(SingleInstance, LockOfAKilledProgramIsTakenOverAtOnce) {
    TempFolder temp;
    // Pipe through which the child reports whether its claim won the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child keeps the lock through pause() until it is killed. _exit skips static destructors
    // and atexit handlers, including the test framework's, in the child.
    if (child == 0) {
        close(ready[0]);
        const auto claim = claimConfigFolder(temp.path(), 0ms);
        const char taken = std::holds_alternative<InstanceLock>(claim) ? 1 : 0;
        (void)!write(ready[1], &taken, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char taken = 0;
    // Blocks until the child's claim has finished, so the next claim surely meets a held lock.
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    close(ready[0]);
    ASSERT_EQ(taken, 1);
    // Held by a live program: not taken.
    EXPECT_TRUE(std::holds_alternative<RunningInstance>(claimConfigFolder(temp.path(), 0ms)));

    // SIGKILL gives the child no chance to clean up, and waitpid ensures the process has ended
    // before the next claim.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The lock file outlives the process, so the takeover must rest on the lock ending with its
    // holder, not on the file being absent.
    ASSERT_TRUE(fs::exists(temp.path() / kInstanceLockFile));
    const auto claim = claimConfigFolder(temp.path(), 0ms);
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(claim));
    EXPECT_TRUE(std::get<InstanceLock>(claim)->isLocked());
}

}  // namespace
}  // namespace velmora::shell
