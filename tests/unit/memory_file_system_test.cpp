// The in-memory disk the fast tests use answers as the real one does: each
// case runs the same steps on a temporary folder through the POSIX file
// system and on the in-memory disk, and the two accounts must be equal.

#include "tests/support/memory_file_system.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "native/platform/posix/posix_file_system.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmar::test {
namespace {

// The same setting-up steps on either disk.
class Disk {
 public:
  virtual ~Disk() = default;
  Disk() = default;
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;
  Disk(Disk&&) = delete;
  Disk& operator=(Disk&&) = delete;
  // Setting-up calls take names relative to this path. The file system under test takes full
  // paths, so steps build them as root() + "/" + name.
  [[nodiscard]] virtual std::string root() const = 0;
  virtual platform::FileSystem& fs() = 0;
  virtual void file(const std::string& relative, const std::string& content) = 0;
  virtual void folder(const std::string& relative) = 0;
  virtual void link(const std::string& relative, const std::string& target) = 0;
  virtual void hard_link(const std::string& relative, const std::string& existing) = 0;
  // Writes `content` into the file as a program writing it in place does.
  virtual void rewrite(const std::string& relative, const std::string& content) = 0;
};

class RealDisk final : public Disk {
 public:
  [[nodiscard]] std::string root() const override { return dir_.path(); }
  platform::FileSystem& fs() override { return platform::posix_file_system(); }
  // Both disks create files with mode 0600, so a mode that enters an account doesn't depend on a
  // default.
  void file(const std::string& relative, const std::string& content) override {
    write_file(dir_ / relative, content, 0600);
  }
  void folder(const std::string& relative) override { make_dirs(dir_ / relative); }
  // The target is stored as given and not joined to the root. A target of "f" is therefore looked
  // up in the folder that holds the link. hard_link differs: it names an existing file, so both of
  // its paths are joined.
  void link(const std::string& relative, const std::string& target) override {
    std::filesystem::create_symlink(target, dir_ / relative);
  }
  void hard_link(const std::string& relative, const std::string& existing) override {
    std::filesystem::create_hard_link(dir_ / existing, dir_ / relative);
  }
  // Opening with trunc empties the existing file and follows a link, so inode, mode and owner stay
  // as they were; a missing file is created. The stream is a temporary that closes at the end of
  // the statement, so the content is written out before the next step reads it.
  void rewrite(const std::string& relative, const std::string& content) override {
    std::ofstream(dir_ / relative, std::ios::binary | std::ios::trunc) << content;
  }

 private:
  TempDir dir_;
};

class MemoryDisk final : public Disk {
 public:
  // The root is itself an entry of the in-memory disk and has to be there before any step runs, as
  // the temporary folder is on the real one.
  MemoryDisk() { fs_.add_folder(kRoot, 0700); }
  [[nodiscard]] std::string root() const override { return kRoot; }
  platform::FileSystem& fs() override { return fs_; }
  void file(const std::string& relative, const std::string& content) override {
    fs_.add_file(kRoot + "/" + relative, content, 0600);
  }
  void folder(const std::string& relative) override { fs_.add_folder(kRoot + "/" + relative); }
  void link(const std::string& relative, const std::string& target) override {
    fs_.add_link(kRoot + "/" + relative, target);
  }
  void hard_link(const std::string& relative, const std::string& existing) override {
    fs_.add_hard_link(kRoot + "/" + relative, kRoot + "/" + existing);
  }
  void rewrite(const std::string& relative, const std::string& content) override {
    fs_.set_content(kRoot + "/" + relative, content);
  }

 private:
  inline static const std::string kRoot = "/memory/root";
  // Gives the in-memory disk this process's effective ids, the same ones the metadata case
  // compares with the owner and group of "shared".
  MemoryFileSystem fs_{::geteuid(), ::getegid()};
};

// What a step answered, with the disk's root written as ROOT.
class Account {
 public:
  explicit Account(std::string root) : root_(std::move(root)) {}
  void add(const std::string& what) {
    std::string line = what;
    // The two roots differ, so a path in an answer could never match without this:
    // "/memory/root/a/b/f" becomes "ROOT/a/b/f". The search resumes where the replacement was put,
    // which ends because "ROOT" doesn't contain the root path. The root must not be empty, since
    // an empty string is found at every position and the loop would not end. It must also be
    // spelled as the answers spell it, or it stays in the text.
    for (std::size_t at = line.find(root_); at != std::string::npos; at = line.find(root_, at)) {
      line.replace(at, root_.size(), "ROOT");
    }
    text_ += line + "\n";
  }
  // Keeps success or the error number and drops the value, because a value such as a descriptor
  // may rightly differ between the disks. Values worth comparing are added by the steps
  // themselves.
  template <class T>
  void step(const char* name, const platform::FileResult<T>& result) {
    add(std::string(name) + (result ? " ok" : " error " + std::to_string(result.error().code)));
  }
  // Unlike step, this puts the content itself into the account, so a read that succeeds with the
  // wrong bytes also makes the accounts differ. A failure is recorded as the number of its kind.
  void read(const char* name, const Result<std::string, platform::ReadError>& result) {
    add(std::string(name) +
        (result ? " ok " + *result : " kind " + std::to_string(static_cast<int>(result.error().kind))));
  }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::string root_;
  std::string text_;
};

// The steps run once per disk and must do the same both times, so they take everything from their
// two arguments and capture nothing.
struct ContractCase {
  const char* name;
  std::function<void(Disk&, Account&)> steps;
};

std::vector<ContractCase> contract_cases() {
  return {
      {"reading",
       [](Disk& d, Account& a) {
         d.file("f", "text");
         d.folder("dir");
         d.link("to-f", "f");
         d.link("dangling", "missing");
         d.file("shared", "both");
         d.hard_link("shared-too", "shared");
         platform::FileSystem& fs = d.fs();
         const std::string r = d.root() + "/";
         a.read("read", fs.read_file(r + "to-f", 100));
         a.read("read folder", fs.read_file(r + "dir", 100));
         // The limit of 3 is one less than the 4 bytes of "text".
         a.read("read too large", fs.read_file(r + "f", 3));
         // These three tell apart a link to a file, a name that isn't there, and a link whose
         // target isn't there. The last one exists as an entry although following it finds
         // nothing.
         a.read("no-follow link", fs.read_file_no_follow(r + "to-f", 100));
         a.read("no-follow missing", fs.read_file_no_follow(r + "missing", 100));
         a.read("no-follow dangling", fs.read_file_no_follow(r + "dangling", 100));
         // "shared" has a second name, so its link count is 2; the plain "f" read next has one
         // name and serves as the comparison.
         a.read("no-follow hard-linked", fs.read_file_no_follow(r + "shared", 100));
         a.read("no-follow file", fs.read_file_no_follow(r + "f", 100));
       }},
      {"metadata and names",
       [](Disk& d, Account& a) {
         d.folder("a/b");
         d.file("a/b/f", "12345");
         // The target holds a ".." on purpose: a/b/../b leads back to a/b, so "up/f" is the 5-byte
         // file a/b/f.
         d.link("up", "a/b/../b");
         d.file("shared", "x");
         d.hard_link("shared-too", "shared");
         platform::FileSystem& fs = d.fs();
         const std::string r = d.root() + "/";
         // A failed lookup is written as size 0 and "no" and is not dereferenced, so it shows up
         // as a difference in the text.
         auto through = fs.status(r + "up/f");
         a.add("status through link: " + std::to_string(through ? through->size : 0) + " regular " +
               (through && through->is_regular ? "yes" : "no"));
         auto entry = fs.entry_status(r + "up");
         a.add(std::string("entry is link ") + (entry && entry->is_link ? "yes" : "no"));
         auto shared = fs.status(r + "shared");
         a.add("links " + std::to_string(shared ? shared->link_count : 0));
         a.add(std::string("owned by this user and group ") +
               (shared && shared->owner == ::geteuid() && shared->group == ::getegid() ? "yes" : "no"));
         // The path crosses a link, a ".." inside its target and a "."; with all of them worked
         // out it is ROOT/a/b/f.
         auto resolved = fs.resolve(r + "up/./f");
         a.add("resolve " + (resolved ? *resolved : "error"));
         a.step("resolve missing", fs.resolve(r + "up/none"));
         // "shared" is a file, so POSIX answers ENOTDIR here and not ENOENT. The account holds the
         // number, so the two are not interchangeable.
         a.step("status below a file", fs.status(r + "shared/x"));
         auto names = fs.list_directory(r + "a/b");
         std::vector<std::string> sorted = names ? *names : std::vector<std::string>{};
         // A directory listing has no promised order, so names are sorted before they enter the
         // account.
         std::ranges::sort(sorted);
         for (const std::string& n : sorted) a.add("name " + n);
         a.step("list a file", fs.list_directory(r + "shared"));
       }},
      {"creating",
       [](Disk& d, Account& a) {
         d.file("f", "old");
         d.link("dangling", "nowhere");
         d.folder("dir");
         platform::FileSystem& fs = d.fs();
         const std::string r = d.root() + "/";
         a.step("create over a file", fs.create_file(r + "f", 0600));
         a.step("create through a dangling link", fs.create_file(r + "dangling", 0600));
         a.step("create in a missing folder", fs.create_file(r + "none/f", 0600));
         auto fd = fs.create_file(r + "new", 0640);
         a.step("create", fd);
         // The descriptor exists only on success. If one disk fails to create the file, its
         // account lacks these three lines as well.
         if (fd) {
           a.step("write", fs.write_all(*fd, "abc"));
           a.step("sync", fs.sync(*fd));
           a.step("close", fs.close(*fd));
         }
         a.read("written", fs.read_file(r + "new", 100));
         auto mode = fs.status(r + "new");
         // The number is printed in decimal: permission bits 0640 read as 416.
         a.add("mode " + std::to_string(mode ? mode->mode : 0));
         a.step("copy over a file", fs.copy_file(r + "new", r + "f", 0600));
         // Uses the same target name as the next copy, so anything left behind under "copy" would
         // affect that step's answer.
         a.step("copy a folder", fs.copy_file(r + "dir", r + "copy", 0600));
         a.step("copy", fs.copy_file(r + "new", r + "copy", 0604));
         a.read("copied", fs.read_file(r + "copy", 100));
         a.step("make an existing folder", fs.make_directory(r + "dir", 0700));
         a.step("make below a file", fs.make_directory(r + "f/sub", 0700));
         a.step("make all", fs.create_directories(r + "x/y/z", 0700));
         a.step("make all again", fs.create_directories(r + "x/y/z", 0700));
         a.step("make all over a file", fs.create_directories(r + "f", 0700));
         a.step("make all below a file", fs.create_directories(r + "f/sub/deeper", 0700));
       }},
      {"rewriting in place",
       [](Disk& d, Account& a) {
         platform::FileSystem& fs = d.fs();
         const std::string r = d.root() + "/";
         d.file("f", "old");
         d.link("to-f", "f");
         // Has to be taken before the rewrite, as it is what the later status is compared with.
         auto before = fs.status(r + "f");
         d.rewrite("to-f", "newer text");
         a.read("through the link", fs.read_file(r + "f", 100));
         auto after = fs.status(r + "f");
         // Inode numbers mean nothing across disks, so they are compared within one disk and just
         // the yes or no goes into the account.
         const bool same = before && after && before->inode == after->inode && after->mode == before->mode &&
                           after->owner == before->owner;
         a.add(std::string("the same file, mode and owner ") + (same ? "yes" : "no") + ", size " +
               std::to_string(after ? after->size : 0));
         auto link = fs.entry_status(r + "to-f");
         a.add(std::string("still a link ") + (link && link->is_link ? "yes" : "no"));
         d.file("shared", "one");
         d.hard_link("shared-too", "shared");
         // Written under one name and read under the other, which works only if both names share
         // one file and the write doesn't replace it.
         d.rewrite("shared-too", "two");
         a.read("the other name sees it", fs.read_file(r + "shared", 100));
         d.rewrite("new", "made");
         a.read("a new file", fs.read_file(r + "new", 100));
       }},
      {"renaming and removing",
       [](Disk& d, Account& a) {
         d.file("f", "one");
         d.file("g", "two");
         d.folder("full/inner");
         d.folder("empty");
         d.link("to-g", "g");
         platform::FileSystem& fs = d.fs();
         const std::string r = d.root() + "/";
         // Later steps build on this one: "g" now holds "one" and "f" is gone.
         a.step("rename over a file", fs.rename(r + "f", r + "g"));
         a.read("replaced", fs.read_file(r + "g", 100));
         a.read("moved away", fs.read_file(r + "f", 100));
         // POSIX refuses to put a file in a folder's place, so "g" keeps its name for the link
         // that is read further down.
         a.step("rename a file over a folder", fs.rename(r + "g", r + "empty"));
         a.step("rename a folder over a full one", fs.rename(r + "empty", r + "full"));
         a.step("rename a folder", fs.rename(r + "full", r + "moved"));
         a.step("its inside came along", fs.status(r + "moved/inner"));
         // The link itself moves, not its target. It stays in the same folder, so its relative
         // target "g" still leads to "one".
         a.step("rename a link", fs.rename(r + "to-g", r + "link2"));
         a.read("the link still points", fs.read_file(r + "link2", 100));
         a.step("remove a folder", fs.remove(r + "moved"));
         // Must come before "inner" is removed, since "inner" is what makes this folder full.
         a.step("remove a full folder", fs.remove_directory(r + "moved"));
         a.step("remove an empty folder", fs.remove_directory(r + "moved/inner"));
         a.step("remove a link", fs.remove(r + "link2"));
         a.step("the file stays", fs.status(r + "g"));
         a.step("remove missing", fs.remove(r + "link2"));
         // "moved" has to have survived both attempts to remove it, or there would be no folder
         // left to sync.
         a.step("sync a folder", fs.sync_directory(r + "moved"));
       }},
  };
}

TEST(MemoryFileSystem, AnswersAsTheRealOne) {
  for (const ContractCase& c : contract_cases()) {
    SCOPED_TRACE(c.name);
    // Both disks are new for every case, so cases may reuse names such as "f" and don't depend on
    // their order.
    RealDisk real;
    MemoryDisk memory;
    Account real_account(real.root());
    Account memory_account(memory.root());
    c.steps(real, real_account);
    c.steps(memory, memory_account);
    // The real disk's account is the expected value; no answers are written down in the cases.
    // EXPECT lets the remaining cases run after a difference.
    EXPECT_EQ(memory_account.text(), real_account.text());
  }
}

}  // namespace
}  // namespace velmar::test
