/*
 * Runs a tool that sits beside the test binary, waits for it, and returns its exit status with
 * what it wrote. Output goes to files, not pipes, so the parent can wait first and read afterwards
 * without a full pipe blocking the tool.
 */
#include "tests/support/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

extern char** environ;

namespace tvm::test {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

ToolRun runTool(const std::string& tool, std::vector<std::string> args, const fs::path& scratch) {
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / tool;
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    // The pointers lead into args, so args must not change until the spawn is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const fs::path out = scratch / "out.txt", err = scratch / "err.txt";
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    ToolRun r;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0) << "cannot start " << program;
    // pid is set only by a successful spawn. The result returned here still has status -1, which
    // no finished tool gives.
    if (rc != 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

}  // namespace tvm::test
