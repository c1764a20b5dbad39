// Runs the checks of isolated_checks.cpp in the setting they need: as an
// unprivileged user (through setpriv when we are root) and inside a private
// mount namespace (through unshare). Skips cleanly where the machine does
// not allow it.

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/console_driver.hpp"

namespace velmar::toolconfig {
namespace {

namespace driver = velmar::testing;

const driver::ChildEnv kEnv = {{"PATH", "/usr/bin:/bin"}, {"TMPDIR", "/tmp"}};

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

void expect_all_passed(const driver::ChildResult& child) {
  // A failed assertion leaves only this helper, not the calling test, so the callers make it their
  // last step.
  ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
  // Must come before the search for PASSED: a GoogleTest run with skipped tests still exits with
  // 0. One skipped check marks the whole outer test as skipped.
  if (child.out.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << child.out;
  EXPECT_NE(child.out.find("[  PASSED  ]"), std::string::npos) << child.out;
}

TEST(Isolated, PermissionChecksAsAnUnprivilegedUser) {
  const std::string filter = "--gtest_filter=Unprivileged.*";
  if (::geteuid() != 0) {
    expect_all_passed(driver::run_child({VELMAR_ISOLATED_CHECKS, filter}, kEnv));
    return;
  }
  const char* setpriv = "/usr/bin/setpriv";
  if (!executable(setpriv)) GTEST_SKIP() << "setpriv is not installed";
  const std::vector<std::string> as_nobody = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  auto probe = as_nobody;
  // Listing the tests runs none of them, so a non-zero exit here means that setpriv or the program
  // cannot be started this way. That is a reason to skip; a failure in the real run below is a
  // failed test.
  probe.insert(probe.end(), {VELMAR_ISOLATED_CHECKS, "--gtest_list_tests"});
  auto probed = driver::run_child(probe, kEnv);
  if (probed.exit_code != 0) GTEST_SKIP() << "cannot run the checks as an unprivileged user: " << probed.err;
  auto run = as_nobody;
  run.insert(run.end(), {VELMAR_ISOLATED_CHECKS, filter});
  expect_all_passed(driver::run_child(run, kEnv));
}

TEST(Isolated, DiskFullOnASmallTmpfs) {
  const char* unshare = "/usr/bin/unshare";
  if (!executable(unshare)) GTEST_SKIP() << "unshare is not installed";
  // Tries the same unshare options on a harmless command first. Private propagation keeps mounts
  // made in the child from spreading back to the parent namespace.
  auto probe = driver::run_child({unshare, "-m", "--propagation", "private", "--", "/bin/true"}, kEnv);
  if (probe.exit_code != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.err;
  expect_all_passed(driver::run_child(
      {unshare, "-m", "--propagation", "private", "--", VELMAR_ISOLATED_CHECKS, "--gtest_filter=DiskFull.*"}, kEnv));
}

}  // namespace
}  // namespace velmar::toolconfig
