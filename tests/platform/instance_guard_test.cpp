// The single-instance guard: copies for one game folder exclude each other, copies for
// different folders run side by side, and a copy that starts while another one is starting
// waits for it instead of giving up.
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix/instance_guard.h"
#include "support/temp_folder.h"

namespace vx::platform {
namespace {

using namespace std::chrono_literals;
using Outcome = InstanceGuard::Outcome;

// Points the guard's runtime folder at a fresh folder for the test's lifetime.
class InstanceGuardTest : public ::testing::Test {
protected:
    InstanceGuardTest() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            m_old = old;
        }
        ::setenv("XDG_RUNTIME_DIR", m_runtime.str().c_str(), 1);
    }
    ~InstanceGuardTest() override {
        if (m_old) {
            ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    test::TempFolder m_runtime;
    std::optional<std::string> m_old;
};

TEST_F(InstanceGuardTest, OneCopyPerFolderAndFoldersSideBySide) {
    InstanceGuard first;
    InstanceGuard other_folder;
    InstanceGuard second;
    ASSERT_EQ(first.Acquire("game A"), Outcome::Acquired);
    EXPECT_EQ(other_folder.Acquire("game B"), Outcome::Acquired);
    EXPECT_EQ(second.Acquire("game A"), Outcome::AnotherRunning);
    EXPECT_TRUE(first.TakeRaiseRequest()); // the second copy asked the first to come forward
    first.Release();
    InstanceGuard after;
    EXPECT_EQ(after.Acquire("game A"), Outcome::Acquired);
}

// Two games started at the same moment: the later one used to find the start-up lock taken,
// give up and end as if its game were already running.
TEST_F(InstanceGuardTest, StartingWhileAnotherCopyStartsWaitsForIt) {
    const int held = TakeStartupLock(); // as another copy that is starting holds it
    ASSERT_GE(held, 0);
    std::future<Outcome> outcome = std::async(std::launch::async, [] {
        InstanceGuard guard;
        return guard.Acquire("game C");
    });
    EXPECT_EQ(outcome.wait_for(100ms), std::future_status::timeout); // it waits
    ::close(held);
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), Outcome::Acquired);
}

} // namespace
} // namespace vx::platform
