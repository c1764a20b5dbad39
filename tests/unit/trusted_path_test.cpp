// Which folders and files are trusted: folders, files and links on the
// in-memory disk, some of them another user's.

#include "native/platform/trusted_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/memory_file_system.hpp"

namespace velmar::platform {
namespace {

// Each test builds a tree on the in-memory disk, passes a path and a TrustedUser to
// check_trusted_folder or check_trusted_file, and compares the returned error text with the
// expected one. The fixture's tree serves the ownership and mode cases, where group write is
// refused. TrustedPathGroups builds its own tree, because there the outcome also depends on the
// primary group given through an Environment.
constexpr std::uint32_t kUser = 1000;
constexpr std::uint32_t kOtherUser = 4242;

// "@" in a text stands for the test's folder.
std::string at(std::string text, const std::string& root) {
  // The search resumes after the inserted root, so an "@" inside root itself would not be expanded
  // again. With root "/box", "@/open" becomes "/box/open" and the next search starts at index 4.
  for (std::size_t pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos + root.size())) {
    text.replace(pos, 1, root);
  }
  return text;
}

class TrustedPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system's folders and shell, root's.
    for (const char* system : {"/usr", "/usr/bin", "/bin"}) {
      // The disk is created for kUser, so system entries are handed to uid 0 explicitly; they
      // cover the case of an owner who is root and not the user.
      files.add_folder(system, 0755);
      files.set_owner(system, 0);
    }
    files.add_file("/bin/sh", "#!", 0755);
    files.set_owner("/bin/sh", 0);
    // The test's folder, the user's alone as a temporary folder is.
    files.add_folder(root, 0700);
    files.add_folder(root + "/own", 0700);
    files.add_folder(root + "/own/shared", 0755);
    // Mode 01777 is writable by everyone, but the sticky bit stops other users from renaming or
    // deleting entries they do not own. That is why this folder passes while the plain 0777 one
    // below is refused.
    files.add_folder(root + "/sticky", 01777);
    files.add_folder(root + "/sticky/mine", 0700);
    files.add_folder(root + "/open", 0777);
    // The mode of this folder is acceptable on its own, so a refusal can come only from its
    // parent, /box/open.
    files.add_folder(root + "/open/inner", 0755);
    files.add_folder(root + "/group", 0775);
    files.add_folder(root + "/foreign", 0755);
    files.add_folder(root + "/foreign/inner", 0755);
    // Same mode as /box/sticky but given to kOtherUser below, which shows that the sticky bit does
    // not make up for a foreign owner.
    files.add_folder(root + "/foreign-sticky", 01777);
    files.add_link(root + "/own/to-open", root + "/open");
    files.add_link(root + "/own/to-foreign", root + "/foreign/inner");
    files.add_link(root + "/own/to-shared", root + "/own/shared");
    for (const char* theirs : {"/foreign", "/foreign/inner", "/foreign-sticky"})
      files.set_owner(root + theirs, kOtherUser);
  }

  test::MemoryFileSystem files{kUser};
  std::string root = "/box";
  std::uint32_t user = kUser;
};

struct Case {
  // Both this and the expected text pass through at(), so the messages can name folders by "@" as
  // well.
  const char* path;      // "@" is the temporary folder
  std::string expected;  // empty: trusted
};

TEST_F(TrustedPath, FoldersAreTrustedWhenOnlyTheUserOrRootCanChangeThem) {
  // Where several folders on the way are at fault, the message names the outermost:
  // "@/foreign/inner" and its parent both belong to kOtherUser, and "@/foreign" is reported. For a
  // link the message names the resolved folder, so "@/own/to-open" yields "@/open".
  const std::vector<Case> cases = {
      {"@/own", ""},
      {"@/own/shared", ""},
      {"@/own/to-shared", ""},
      {"@/sticky", ""},
      {"@/sticky/mine", ""},
      {"/usr/bin", ""},
      {"/", ""},
      {"@/open", "文件夹 @/open 可被其他用户写入"},
      {"@/open/inner", "文件夹 @/open 可被其他用户写入"},
      {"@/group", "文件夹 @/group 可被其他用户写入"},
      {"@/own/to-open", "文件夹 @/open 可被其他用户写入"},
      {"@/foreign", "文件夹 @/foreign 不属于当前用户或 root"},
      {"@/foreign/inner", "文件夹 @/foreign 不属于当前用户或 root"},
      {"@/own/to-foreign", "文件夹 @/foreign 不属于当前用户或 root"},
      {"@/foreign-sticky", "文件夹 @/foreign-sticky 不属于当前用户或 root"},
      {"@/missing", "无法检查文件夹 @/missing：No such file or directory"},
  };
  for (const Case& c : cases) {
    const Status checked = check_trusted_folder(at(c.path, root), TrustedUser{user}, files);
    // A success is mapped to the empty string, so one comparison covers both outcomes and error()
    // is read only on a failure.
    EXPECT_EQ(checked ? std::string() : checked.error(), at(c.expected, root)) << c.path;
  }
}

TEST_F(TrustedPath, FilesAreTrustedWithTheirFoldersWhenNobodyElseCanWriteThem) {
  files.add_file(root + "/own/tool", "#!/bin/sh\n", 0755);
  // 0775 adds write for the group and 0757 below adds it for others, so each bit is tested
  // separately, in a folder that itself passes.
  files.add_file(root + "/own/group-writable", "#!/bin/sh\n", 0775);
  files.add_file(root + "/own/world-writable", "#!/bin/sh\n", 0757);
  files.add_file(root + "/sticky/tool", "#!/bin/sh\n", 0700);
  // The file's own mode is fine; the refusal has to come from the folder, whose write permission
  // lets others replace the file.
  files.add_file(root + "/open/tool", "#!/bin/sh\n", 0755);
  files.add_file(root + "/foreign/tool", "#!/bin/sh\n", 0755);
  files.set_owner(root + "/foreign/tool", kOtherUser);
  files.add_link(root + "/own/to-foreign-tool", root + "/foreign/tool");
  // A relative target is resolved from the link's own folder: "../open/tool" in /box/own leads to
  // /box/open/tool.
  files.add_link(root + "/own/to-open-tool", "../open/tool");
  files.add_link(root + "/own/to-tool", "tool");
  const std::vector<Case> cases = {
      {"@/own/tool", ""},
      {"@/own/to-tool", ""},
      {"@/sticky/tool", ""},
      {"/bin/sh", ""},
      {"@/own/group-writable", "文件 @/own/group-writable 可被其他用户写入"},
      {"@/own/world-writable", "文件 @/own/world-writable 可被其他用户写入"},
      {"@/open/tool", "文件夹 @/open 可被其他用户写入"},
      {"@/own/to-open-tool", "文件夹 @/open 可被其他用户写入"},
      {"@/foreign/tool", "文件夹 @/foreign 不属于当前用户或 root"},
      {"@/own/to-foreign-tool", "文件夹 @/foreign 不属于当前用户或 root"},
      {"@/own/missing", "无法检查文件 @/own/missing：No such file or directory"},
  };
  for (const Case& c : cases) {
    const Status checked = check_trusted_file(at(c.path, root), TrustedUser{user}, files);
    EXPECT_EQ(checked ? std::string() : checked.error(), at(c.expected, root)) << c.path;
  }
  // A file of its own owned by another user, in a folder of the user's.
  files.set_owner(root + "/own/tool", kOtherUser);
  // The owner is changed only after the table has run, since "@/own/tool" and "@/own/to-tool"
  // expect the user's own file. The folders still pass here, so the message is about the file.
  const Status foreign = check_trusted_file(root + "/own/tool", TrustedUser{user}, files);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "文件 " + root + "/own/tool 不属于当前用户或 root");
}

// With a group of their own for every user (umask 002), the user's folders
// and files are writable by that group: that is the user's own permission
// only where the group is the user's primary group, named as the user and
// with no other member.
TEST(TrustedPathGroups, GroupWriteIsTheUsersOwnOnlyForTheUsersPrivateGroup) {
  constexpr std::uint32_t kGroup = 1000;
  // The second argument gives the disk a group as well, so the folders below carry kGroup unless
  // set_group changes it. The uid and gid share the number 1000 but are separate identifiers.
  test::MemoryFileSystem files(kUser, kGroup);
  files.add_folder("/home", 0755);
  files.set_owner("/home", 0);
  files.set_group("/home", 0);
  files.add_folder("/home/u", 0750);
  files.add_folder("/home/u/.local/bin", 0775);
  // With .local group-writable as well as bin, the refusal names .local, the outer of the two.
  files.set_mode("/home/u/.local", 0775);
  files.add_file("/home/u/.local/bin/tool", "#!/bin/sh\n", 0775);
  files.add_folder("/home/u/shared", 0775);
  // Group 1001 differs from kGroup, so this folder is refused even when the user's primary group
  // is a private one.
  files.set_group("/home/u/shared", 1001);
  files.add_folder("/home/u/open", 0777);
  const std::string refused = "文件夹 /home/u/.local 可被其他用户写入";
  struct GroupCase {
    const char* name;
    std::optional<PrimaryGroup> group;
    const char* path;
    std::string expected;  // empty: trusted
  };
  // The first two rows pass; each later row breaks one condition: an extra member, another group
  // name, no known group, a folder of another group, or write permission for others. The last is
  // refused although its group is the private one, because mode 0777 also sets the write bit for
  // others.
  const std::vector<GroupCase> cases = {
      {"the private group", PrimaryGroup{"u", kGroup, "u", {}}, "/home/u/.local/bin", ""},
      {"the private group listing the user", PrimaryGroup{"u", kGroup, "u", {"u"}}, "/home/u/.local/bin", ""},
      {"a group with another member", PrimaryGroup{"u", kGroup, "u", {"u", "eve"}}, "/home/u/.local/bin", refused},
      {"a group named otherwise", PrimaryGroup{"u", kGroup, "users", {}}, "/home/u/.local/bin", refused},
      {"no group known", std::nullopt, "/home/u/.local/bin", refused},
      {"a group that is not the user's primary group", PrimaryGroup{"u", kGroup, "u", {}}, "/home/u/shared",
       "文件夹 /home/u/shared 可被其他用户写入"},
      {"writable by others", PrimaryGroup{"u", kGroup, "u", {}}, "/home/u/open",
       "文件夹 /home/u/open 可被其他用户写入"},
  };
  for (const GroupCase& c : cases) {
    Environment env;
    env.user_id = kUser;
    env.primary_group = c.group;
    // The user is built from the Environment in each round, so the test also covers how
    // trusted_user carries the primary group into the check.
    const TrustedUser user = trusted_user(env);
    const Status folder = check_trusted_folder(c.path, user, files);
    EXPECT_EQ(folder ? std::string() : folder.error(), c.expected) << c.name;
  }
  // The file npm leaves group-writable is the user's too, with its folders.
  Environment env;
  env.user_id = kUser;
  env.primary_group = PrimaryGroup{"u", kGroup, "u", {}};
  const Status file = check_trusted_file("/home/u/.local/bin/tool", trusted_user(env), files);
  EXPECT_TRUE(file) << file.error();
  // Only the file's group changes; .local and bin keep kGroup and still pass, so the error names
  // the file and not a folder.
  files.set_group("/home/u/.local/bin/tool", 1001);
  const Status other_group = check_trusted_file("/home/u/.local/bin/tool", trusted_user(env), files);
  ASSERT_FALSE(other_group);
  EXPECT_EQ(other_group.error(), "文件 /home/u/.local/bin/tool 可被其他用户写入");
}

}  // namespace
}  // namespace velmar::platform
