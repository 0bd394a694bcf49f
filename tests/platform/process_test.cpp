// Programs started from ours get the standard descriptors and nothing else; our own
// standard descriptors are never left closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/files/files.h"
#include "platform/process.h"

namespace {

TEST(Process, AStartedProgramInheritsOnlyTheStandardDescriptors) {
  char tmpl[] = "/tmp/vkprocXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string out = std::string(tmpl) + "/fds";
  // Descriptors opened without close-on-exec, as a library or a terminal might leave them.
  int a = open("/dev/null", O_RDONLY);
  int b = dup(2);
  ASSERT_GE(a, 3);
  ASSERT_GE(b, 3);
  platform::ProcessResult r = platform::RunProgram(
      "/bin/sh", {"-c", "cd /proc/$$/fd && echo * > '" + out + "'"});
  close(a);
  close(b);
  EXPECT_TRUE(r.started && r.exited && r.exitStatus == 0) << r.error;
  std::string got, error;
  ASSERT_TRUE(platform::ReadFileBytes(out, got, error)) << error;
  // The shell's own redirection holds one more while echo runs.
  EXPECT_TRUE(got == "0 1 2\n" || got == "0 1 2 3\n") << got;
  std::system(("rm -rf " + std::string(tmpl)).c_str());
}

TEST(Process, ClosedStandardDescriptorsAreFilledWithDevNull) {
  const int closeSets[][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {0, 0, 1}};
  for (const auto& set : closeSets) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int fd = 0; fd < 3; ++fd)
        if (set[fd]) close(fd);
      platform::EnsureStandardDescriptors();
      // The next file opened must get a number above 2.
      int next = open("/dev/null", O_RDONLY);
      bool ok = next > 2;
      for (int fd = 0; fd < 3; ++fd) ok = ok && fcntl(fd, F_GETFD) != -1;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "closed " << set[0] << set[1] << set[2];
  }
}

}  // namespace
