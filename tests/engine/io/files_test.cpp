/*
 * These tests drive the atomic file writer, the credential store and the plain-name check against
 * real files in a folder named after the process id. Child processes made with fork play the
 * writers that die: one kind is killed part way through a write, another exits at once to leave a
 * pid that no longer runs. The parent reaps each child before looking at the disk, so what it
 * reads is settled. Paths are built in the parent before the fork, since the folder name depends
 * on the pid. An environment registered with gtest removes the folder after the last test.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <cstdio>
#include <unistd.h>

#include "engine/io/credential_store.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"

using namespace eng;
namespace fs = std::filesystem;

namespace {
fs::path scratch_dir() { return fs::temp_directory_path() / ("kolbrant-io-" + std::to_string(::getpid())); }

std::string scratch(const std::string& name) {
    fs::create_directories(scratch_dir());
    return (scratch_dir() / name).string();
}

// The killed writes leave big temp files behind: the folder goes when the tests end.
struct ScratchCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        fs::remove_all(scratch_dir(), ec);
    }
};
// The pointer exists only so that registration runs during static initialisation, before the tests
// start; gtest takes ownership of the environment.
[[maybe_unused]] const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);
}  // namespace

TEST(Files, InterruptedAtomicWriteLeavesOldOrNewNeverPartial) {
    const std::string path = scratch("save.json");
    ASSERT_TRUE(Files::write_atomic(path, "old"));
    // 32 << 20 is 33,554,432 bytes, enough that the write takes a while and a kill has a chance to
    // land inside it.
    const std::string big(32 << 20, 'n');
    for (int delay_us : {0, 2000, 10000, 40000}) {
        // Each round starts from "old" again, because the previous child may have finished and
        // left the big text.
        ASSERT_TRUE(Files::write_atomic(path, "old"));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must leave through _exit: returning from the test body would make it run the
        // remaining tests as well.
        if (child == 0) {
            Files::write_atomic(path, big);
            ::_exit(0);
        }
        ::usleep(delay_us);
        ::kill(child, SIGKILL);
        // A child that finished early stays a zombie until waitpid, so the kill still names the
        // right process. After waitpid nothing is writing any more.
        int status = 0;
        ::waitpid(child, &status, 0);
        auto text = Files::read_text(path);
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(*text == "old" || *text == big) << "size " << text->size() << " after " << delay_us << " us";
    }
    // The killed writers' temp files go with the next write.
    ASSERT_TRUE(Files::write_atomic(path, "old"));
    for (const auto& name : Files::list(fs::path(path).parent_path().string()))
        EXPECT_EQ(name.find("save.json.tmp"), std::string::npos) << name;

    // Writes that cannot happen, for root too, report failure and leave what is there alone:
    // no folder, a file where a folder should be, a folder in the file's place.
    EXPECT_FALSE(Files::write_atomic(scratch("no/such/dir/file"), "x"));
    ASSERT_TRUE(Files::write_atomic(path, "kept"));
    EXPECT_FALSE(Files::write_atomic(path + "/inside", "x"));
    const std::string taken = scratch("taken");
    fs::create_directories(taken);
    ASSERT_TRUE(Files::write_atomic(taken + "/inner", "kept"));
    EXPECT_FALSE(Files::write_atomic(taken, "lost"));
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(Files::read_text(taken + "/inner").value_or(""), "kept");
    EXPECT_EQ(Files::read_text(path).value_or(""), "kept");
    // rfind with position 0 is a prefix test. The folder "taken" has no dot after its name and
    // passes; a leftover such as "taken.tmp1" would give 0 and fail.
    for (const std::string& name : Files::list(fs::path(path).parent_path().string()))
        EXPECT_NE(name.rfind("taken.", 0), 0u) << "the failed write left " << name;
}

TEST(Files, ReadOnlyFolderRefusesTheWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; the failures above stand in";
    const std::string path = scratch("locked/save.json");
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(Files::write_atomic(path, "kept"));
    // Without the write bit no entry can be created or renamed in the folder, while the file in it
    // stays readable.
    fs::permissions(fs::path(path).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(Files::write_atomic(path, "lost"));
    // Write permission comes back before the checks, since the final cleanup needs it to delete
    // the file inside.
    fs::permissions(fs::path(path).parent_path(), fs::perms::owner_all);
    EXPECT_EQ(Files::read_text(path).value_or(""), "kept");
}

TEST(CredentialStore, FileIsOwnerOnly) {
    const std::string path = scratch("credentials.cfg");
    std::remove(path.c_str());
    CredentialStore store(path);
    ASSERT_TRUE(store.set("token", "s3cret"));
    EXPECT_EQ(Files::mode_of(path), 0600u);
    // A second store on the same path has to get the token from disk, which shows that set() saved
    // it.
    CredentialStore again(path);
    EXPECT_EQ(again.get("token"), "s3cret");
}

// Temp files are created exclusively: a symlink planted where the old name was is neither
// followed nor renamed over the store, and temp files of dead writers (a copy of a token
// among them) are removed when the store is read.
TEST(CredentialStore, PlantedAndStaleTempFiles) {
    const std::string path = scratch("cred-planted.cfg");
    const std::string victim = scratch("victim.txt");
    std::remove(path.c_str());
    ASSERT_TRUE(Files::write_atomic(victim, "keep", 0644));
    // A child that has exited and been reaped provides a pid that belonged to a real process and
    // is now dead.
    pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string mine = path + ".tmp" + std::to_string(::getpid());
    const std::string stale_copy = path + ".tmp" + std::to_string(dead) + ".0000000000000001";
    const std::string stale_link = path + ".tmp" + std::to_string(dead) + ".0000000000000002";
    fs::create_symlink(victim, mine);
    ASSERT_TRUE(Files::write_atomic(stale_copy, "[secrets]\ntoken=\"old\"\n", 0644));
    fs::create_symlink(victim, stale_link);

    CredentialStore store(path);
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale_copy)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale_link)));
    ASSERT_TRUE(store.set("token", "s3cret"));
    // symlink_status looks at the entry itself. A plain status would follow a link to the victim
    // and report a regular file even if the link had replaced the store.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(Files::mode_of(path), 0600u);
    EXPECT_EQ(Files::read_text(victim).value_or(""), "keep");
    EXPECT_EQ(Files::mode_of(victim), 0644u);
    EXPECT_EQ(CredentialStore(path).get("token"), "s3cret");
    // This name carries the pid of the running test, not a dead one, so the test removes it
    // itself; only the link goes, not its target.
    fs::remove(mine);
}

TEST(Paths, PlainNames) {
    for (const char* ok : {"hangar", "tree_01", "Door.A"}) EXPECT_TRUE(Paths::is_plain_name(ok)) << ok;
    for (const char* bad : {"", "..", "../x", "a/b", "a\\b", "/abs", "."}) EXPECT_FALSE(Paths::is_plain_name(bad)) << bad;
}
