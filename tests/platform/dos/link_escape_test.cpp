// Links in a drive folder that lead outside it: no DOS call may change anything there,
// whether the link was there before the call or is swapped in while it runs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <functional>
#include <map>

#include "platform/dos/drive_folder.h"
#include "tests/platform/dos/file_system_fixture.h"

namespace {

using fs_test::Fixed;
using fs_test::ReadHostFile;
using fs_test::Session;
using fs_test::TempFolder;
using fs_test::WriteHostFile;
namespace stdfs = std::filesystem;

// What a folder holds, time stamps included; links are listed, not followed.
std::map<std::string, std::string> Snapshot(const stdfs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(folder)) {
    // lstat reads a link itself rather than its target, so a dangling link is listed like anything
    // else. Nanoseconds are kept so that a rewrite with the same bytes still shows.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    const std::string stamp = std::to_string(st.st_mtim.tv_sec) + "." +
                              std::to_string(st.st_mtim.tv_nsec) + " " +
                              std::to_string(st.st_mode);
    // Keys are relative to the folder, and a file's bytes go in as well, so an added, removed,
    // renamed or altered entry makes two snapshots differ.
    out[e.path().lexically_relative(folder).string()] =
        stamp + (e.is_regular_file() ? " " + ReadHostFile(e.path()) : "");
  }
  return out;
}

// The folder outside is the place no call may touch: it has OUT.TXT, and DIR with IN.TXT in it.
// The drive c serves only the test of links that stay inside; the other tests build a fresh drive
// for each case.
class LinkEscape : public ::testing::Test {
 protected:
  LinkEscape() {
    WriteHostFile(outside.path / "OUT.TXT", "outside");
    stdfs::create_directory(outside.path / "DIR");
    WriteHostFile(outside.path / "DIR" / "IN.TXT", "inside the outside");
    // Everything outside is dated a year back, after the last write there, so even a touch made
    // within the same clock step as the setup changes a stamp.
    const auto old = stdfs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const auto& e : stdfs::recursive_directory_iterator(outside.path)) {
      stdfs::last_write_time(e.path(), old);
    }
    stdfs::last_write_time(outside.path, old);
    WriteHostFile(c.path / "REAL.TXT", "real");
  }
  TempFolder c, outside;
};

struct Call {
  const char* name;
  std::function<void(Session&, const std::string&)> run;
};

// A refused open ends the attempt quietly. Otherwise one byte is written: at the start of the
// file, or, after 4202h has moved to the end, behind what is there.
void WriteThrough(Session& s, const std::string& path, uint8_t mode, bool append) {
  const pc::Regs o = s.Open(path, mode);
  if (o.Carry()) return;
  if (append) s.Call(0x4202, o.ax);
  s.Write(o.ax, "X");
  s.Close(o.ax);
}

const Call kCalls[] = {
    {"create", [](Session& s, const std::string& p) {
       const pc::Regs r = s.Create(p);
       if (!r.Carry()) {
         s.Write(r.ax, "X");
         s.Close(r.ax);
       }
     }},
    {"create new", [](Session& s, const std::string& p) { s.PathCall(0x5B00, p); }},
    {"open for write", [](Session& s, const std::string& p) { WriteThrough(s, p, 1, false); }},
    {"append", [](Session& s, const std::string& p) { WriteThrough(s, p, 2, true); }},
    {"stamp", [](Session& s, const std::string& p) {
       // Mode 0 opens for reading, so the date and time set by 5701h are the only change this case
       // could carry outside.
       const pc::Regs o = s.Open(p, 0);
       if (!o.Carry()) {
         s.Call(0x5701, o.ax, 0x1234, 0x2345);
         s.Close(o.ax);
       }
     }},
    {"rename from", [](Session& s, const std::string& p) {
       s.PathCall(0x5600, p, 0, "C:\\MOVED.TXT");
     }},
    {"rename onto", [](Session& s, const std::string& p) {
       s.PathCall(0x5600, "C:\\REAL.TXT", 0, p);
     }},
    {"delete", [](Session& s, const std::string& p) { s.PathCall(0x4100, p); }},
    {"attributes", [](Session& s, const std::string& p) { s.PathCall(0x4301, p, 1); }},
    {"make directory", [](Session& s, const std::string& p) { s.PathCall(0x3900, p); }},
    {"remove directory", [](Session& s, const std::string& p) { s.PathCall(0x3A00, p); }},
};

// Every link is tried with every call, 6 times 11 = 66 pairs. Both the drive and the snapshot are
// new for each pair, so an earlier deletion or rename cannot hide a later change.
TEST_F(LinkEscape, NoCallChangesAnythingOutsideThroughAFileDanglingOrFolderLink) {
  struct Link {
    const char* kind;
    const char* dosPath;
  } const links[] = {
      {"file link", "C:\\LINK.TXT"},        {"dangling link", "C:\\GHOST.TXT"},
      {"folder link", "C:\\LINKDIR\\IN.TXT"}, {"folder link, new name", "C:\\LINKDIR\\NEW.TXT"},
      {"folder link itself", "C:\\LINKDIR"}, {"link to a folder's file", "C:\\DIRLINK"},
  };
  for (const Link& link : links) {
    for (const Call& call : kCalls) {
      TempFolder drive;
      WriteHostFile(drive.path / "REAL.TXT", "real");
      stdfs::create_symlink(outside.path / "OUT.TXT", drive.path / "LINK.TXT");
      // NEW.TXT does not exist outside: a create that followed this link would bring it into being
      // there.
      stdfs::create_symlink(outside.path / "NEW.TXT", drive.path / "GHOST.TXT");
      stdfs::create_directory_symlink(outside.path / "DIR", drive.path / "LINKDIR");
      stdfs::create_directory_symlink(outside.path / "DIR", drive.path / "DIRLINK");
      const auto before = Snapshot(outside.path);
      {
        // The session ends before the second snapshot, so whatever its end does to files still
        // open, such as the one from "create new", is compared too.
        Session s{{Fixed('C', drive.path)}};
        call.run(s, link.dosPath);
      }
      EXPECT_EQ(Snapshot(outside.path), before) << link.kind << " × " << call.name;
    }
  }
}

// The race: the resolver has seen a plain folder, then a link takes its place before the
// host is asked. The drive folder's calls must not follow it.
TEST_F(LinkEscape, ALinkSwappedInAfterResolutionIsNotFollowed) {
  struct Case {
    const char* name;
    std::function<bool(const dos::DriveFolder&, const stdfs::path& sub)> run;
  } const cases[] = {
      {"open existing", [](const dos::DriveFolder& f, const stdfs::path& sub) {
         // O_TRUNC empties the file on opening, so a followed link would do damage even without a
         // write.
         return f.Open(sub / "IN.TXT", O_RDWR | O_TRUNC).Valid();
       }},
      {"create", [](const dos::DriveFolder& f, const stdfs::path& sub) {
         return f.Open(sub / "NEW.TXT", O_RDWR | O_CREAT, 0666).Valid();
       }},
      {"make directory", [](const dos::DriveFolder& f, const stdfs::path& sub) {
         return f.MakeDirectory(sub / "NEWDIR");
       }},
      {"delete", [](const dos::DriveFolder& f, const stdfs::path& sub) {
         return f.Remove(sub / "IN.TXT");
       }},
      {"rename", [](const dos::DriveFolder& f, const stdfs::path& sub) {
         return f.Rename(sub / "IN.TXT", sub / "MOVED.TXT");
       }},
  };
  for (const Case& k : cases) {
    TempFolder drive;
    const stdfs::path root = stdfs::canonical(drive.path);
    stdfs::create_directory(root / "SUB");
    WriteHostFile(root / "SUB" / "IN.TXT", "mine");
    dos::Drives drives({Fixed('C', root)}, 'C', false);
    const dos::ResolvedPath resolved = drives.Resolve("C:\\SUB\\IN.TXT");
    ASSERT_TRUE(resolved.exists);
    const stdfs::path sub = resolved.host.parent_path();
    const dos::DriveFolder folder(root);
    // Shows that the path works while SUB is a real folder, so a later refusal comes from the
    // link.
    ASSERT_TRUE(folder.Open(sub / "IN.TXT", O_RDONLY).Valid()) << "before the swap";
    const auto before = Snapshot(outside.path);
    // DIR outside also holds an IN.TXT, so open, delete and rename would find their file if the
    // link were followed, and the names to be created are free there.
    stdfs::rename(root / "SUB", root / "AWAY");
    stdfs::create_directory_symlink(outside.path / "DIR", root / "SUB");
    EXPECT_FALSE(k.run(folder, sub)) << k.name;
    EXPECT_EQ(Snapshot(outside.path), before) << k.name;
  }
}

// The counterpart: refusing every link would pass the tests above, so writing, creating and
// deleting through links within the drive must reach the real files.
TEST_F(LinkEscape, LinksThatStayInsideStillWork) {
  stdfs::create_directory(c.path / "REALDIR");
  stdfs::create_symlink(c.path / "REAL.TXT", c.path / "ALIAS.TXT");
  stdfs::create_directory_symlink(c.path / "REALDIR", c.path / "ALIASDIR");
  Session s{{Fixed('C', c.path)}};
  const pc::Regs o = s.Open("C:\\ALIAS.TXT", 2);
  ASSERT_FALSE(o.Carry());
  s.Call(0x4202, o.ax);
  EXPECT_EQ(s.Write(o.ax, "!").ax, 1);
  s.Close(o.ax);
  EXPECT_EQ(ReadHostFile(c.path / "REAL.TXT"), "real!");
  s.MakeFile("C:\\ALIASDIR\\NEW.TXT", "new");
  EXPECT_EQ(ReadHostFile(c.path / "REALDIR" / "NEW.TXT"), "new");
  EXPECT_FALSE(s.PathCall(0x4100, "C:\\ALIASDIR\\NEW.TXT").Carry());
  EXPECT_FALSE(stdfs::exists(c.path / "REALDIR" / "NEW.TXT"));
}

}  // namespace
