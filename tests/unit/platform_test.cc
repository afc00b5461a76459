// The DOS platform layer on a real temporary drive.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos.h"
#include "platform/dos_env.h"
#include "temp_drive.h"

namespace {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zeb-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("ZEB_DRIVE_C", root_.c_str(), 1);
    unsetenv("ZEB_DRIVE_D");
  }
  void TearDown() override {
    dos_reset_faults();
    dos_real_clock();
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string host(const char* dos) {
    char out[4096];
    if (dos_host_path(dos, out, sizeof out) != 0) return "<fail>";
    return out;
  }
  std::string root_;
};

TEST_F(PlatformTest, MapsDrivesAndSeparators) {
  struct {
    const char* dos;
    std::string expected;
  } cases[] = {
      {"C:\\PAGES\\NEWS.HTM", root_ + "/PAGES/NEWS.HTM"},
      {"C:/PAGES/NEWS.HTM", root_ + "/PAGES/NEWS.HTM"},
      {"c:\\", root_ + "/"},
      {"Z:\\etc\\hostname", "/etc/hostname"},
      {"D:\\X", "<fail>"},  // a drive that does not exist
      {"sub\\page.htm", "sub/page.htm"},
      {"\\tmp\\zeb-unlikely-name", "/tmp/zeb-unlikely-name"},
      // 0x95 0x5C is one character; its second byte separates nothing.
      {"C:\\\x95\x5c\\A", root_ + "/\x95\x5c/A"},
      // "." and ".." go by name; ".." at a drive's root stays there.
      {"C:\\PAGES\\.\\..\\X", root_ + "/X"},
      {"C:\\..\\..\\etc\\passwd", root_ + "/etc/passwd"},
      {"C:..", root_ + "/"},
      {"\\..\\tmp", "/tmp"},
      {"..\\x", "../x"},  // a host path relative to the current directory
  };
  for (const auto& c : cases) EXPECT_EQ(host(c.dos), c.expected) << c.dos;
}

TEST_F(PlatformTest, AMappedDriveStaysWhereItWasMappedAndPassesOnToChildren) {
  ASSERT_EQ(mkdir((root_ + "/watch").c_str(), 0755), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // A relative directory, given as DOS paths are, is made absolute.
  int mapped = dos_map_drive('d', "watch\\.");
  EXPECT_EQ(chdir("/"), 0);
  EXPECT_EQ(mapped, 0);
  EXPECT_EQ(host("D:\\PAGES"), root_ + "/watch/PAGES");
  const char* variable = getenv("ZEB_DRIVE_D");
  EXPECT_EQ(std::string(variable != nullptr ? variable : ""), root_ + "/watch");
  // The host root is a drive of its own.
  EXPECT_EQ(dos_map_drive('D', "Z:\\"), 0);
  EXPECT_EQ(host("D:\\etc\\hostname"), "/etc/hostname");
  EXPECT_NE(dos_map_drive('1', "watch"), 0);
  EXPECT_EQ(chdir(cwd), 0);
  unsetenv("ZEB_DRIVE_D");
}

TEST_F(PlatformTest, FindsNamesWithoutRegardToCase) {
  mkdir((root_ + "/Pages").c_str(), 0777);
  spit(root_ + "/Pages/zeb.ini", "old");
  EXPECT_EQ(host("C:\\PAGES\\ZEB.INI"), root_ + "/Pages/zeb.ini");
  // Pages is matched to the entry on disk, but no entry matches NEW.TXT, so the last part keeps
  // the caller's spelling.
  EXPECT_EQ(host("C:\\PAGES\\NEW.TXT"), root_ + "/Pages/NEW.TXT");

  // A rename onto an existing name keeps that entry's case.
  DosFile* f = dos_open("C:\\PAGES\\ZEB.$$$", "w");
  ASSERT_NE(f, nullptr);
  dos_puts(f, "new\n");
  ASSERT_EQ(dos_close(f), 0);
  ASSERT_EQ(dos_rename("C:\\PAGES\\ZEB.$$$", "C:\\pages\\ZEB.INI"), 0);
  EXPECT_EQ(slurp(root_ + "/Pages/zeb.ini"), "new\r\n");
  // Had the rename taken the caller's spelling, a second file would now stand beside zeb.ini on a
  // host that tells case apart.
  EXPECT_NE(access((root_ + "/Pages/ZEB.INI").c_str(), F_OK), 0);
}

TEST_F(PlatformTest, NamesOfALargeDirectoryAreFoundAndKeptTrue) {
  // Enough names that the lookups go through the directory's filter.
  mkdir((root_ + "/Many").c_str(), 0777);
  for (int i = 0; i < 600; ++i) spit(root_ + "/Many/page" + std::to_string(i) + ".htm", "x");
  EXPECT_EQ(host("C:\\MANY\\PAGE150.HTM"), root_ + "/Many/page150.htm");
  EXPECT_EQ(host("C:\\MANY\\PAGE600.HTM"), root_ + "/Many/PAGE600.HTM");  // not there
  for (int i = 600; i < 1400; ++i) {  // made through the layer: the names grow past the filter
    DosFile* f = dos_open(("C:\\MANY\\New" + std::to_string(i) + ".htm").c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(dos_close(f), 0);
  }
  EXPECT_EQ(host("C:\\MANY\\NEW1399.HTM"), root_ + "/Many/New1399.htm");
  EXPECT_EQ(host("C:\\MANY\\NEW700.HTM"), root_ + "/Many/New700.htm");
  // Gone through the layer, gone from its names; made again, found again.
  ASSERT_EQ(dos_unlink("C:\\MANY\\PAGE150.HTM"), 0);
  // The spelling asked for differs from that of the removed file, so a name wrongly kept after the
  // unlink would show as page150.htm.
  EXPECT_EQ(host("C:\\MANY\\page150.HTM"), root_ + "/Many/page150.HTM");
  ASSERT_EQ(dos_rename("C:\\MANY\\NEW700.HTM", "C:\\MANY\\Page150.htm"), 0);
  EXPECT_EQ(host("C:\\MANY\\PAGE150.HTM"), root_ + "/Many/Page150.htm");
  EXPECT_EQ(host("C:\\MANY\\NEW700.HTM"), root_ + "/Many/NEW700.HTM");

  // Upper-case names, made before the names are read and through the
  // layer after, are found under any case, and gone once removed.
  for (int i = 0; i < 600; ++i) spit(root_ + "/Many/OLD" + std::to_string(i) + ".HTM", "x");
  // The directory was already looked up above and spit writes past the layer, so this passes only
  // if names the layer did not make itself are noticed.
  EXPECT_EQ(host("C:\\many\\old599.htm"), root_ + "/Many/OLD599.HTM");
  DosFile* f = dos_open("C:\\MANY\\UPPER.HTM", "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos_close(f), 0);
  EXPECT_EQ(host("C:\\MANY\\Upper.htm"), root_ + "/Many/UPPER.HTM");
  EXPECT_EQ(host("C:\\MANY\\Old12.Htm"), root_ + "/Many/OLD12.HTM");
  ASSERT_EQ(dos_unlink("C:\\MANY\\upper.htm"), 0);
  EXPECT_EQ(host("C:\\MANY\\Upper.htm"), root_ + "/Many/Upper.htm");
  // A name partly in upper case is still one of the names kept.
  spit(root_ + "/Many/MiXeD.HTM", "x");
  EXPECT_EQ(host("C:\\MANY\\MIXED.HTM"), root_ + "/Many/MiXeD.HTM");
}

TEST_F(PlatformTest, TextModeConvertsLineEndsAndStopsAtCtrlZ) {
  DosFile* f = dos_open("C:\\T.TXT", "w");
  ASSERT_NE(f, nullptr);
  dos_printf(f, "a\nb%d\n", 7);
  ASSERT_EQ(dos_close(f), 0);
  EXPECT_EQ(slurp(root_ + "/T.TXT"), "a\r\nb7\r\n");

  // The array is longer than its text by the closing null, which sizeof stored - 1 leaves out. The
  // escape \x1a ends at z because z is no hex digit.
  const char stored[] = "x\r\nabcdef\r\ny\x1az\n";
  spit(root_ + "/R.TXT", std::string(stored, sizeof stored - 1));
  f = dos_open("C:\\R.TXT", "r");
  ASSERT_NE(f, nullptr);
  // Room for four characters and the null, so abcdef has to come in two pieces: abcd, then ef with
  // its line end.
  char line[5];
  ASSERT_NE(dos_gets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "x\n");
  EXPECT_EQ(dos_tell(f), 3);  // the CR counts
  ASSERT_NE(dos_gets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "abcd");  // at most size - 1 characters
  EXPECT_EQ(dos_tell(f), 7);
  ASSERT_NE(dos_gets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "ef\n");
  ASSERT_NE(dos_gets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "y");  // Ctrl-Z ends the text
  EXPECT_EQ(dos_gets(line, sizeof line, f), nullptr);
  // Offset 3 is the a of abcdef, after x, CR and LF. The seek must also lift the end of text that
  // the read before it ran into.
  ASSERT_EQ(dos_seek(f, 3), 0);
  ASSERT_NE(dos_gets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "abcd");
  EXPECT_EQ(dos_close(f), 0);
}

TEST_F(PlatformTest, TheTextEndsAtCtrlZAlsoForAReadResumedAfterIt) {
  spit(root_ + "/Z.TXT", std::string("a\r\nlast\x1a@next\r\n"));
  DosFile* f = dos_open("C:\\Z.TXT", "r");
  ASSERT_NE(f, nullptr);
  char line[16];
  ASSERT_NE(dos_gets(line, sizeof line, f), nullptr);
  ASSERT_NE(dos_gets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "last");
  int32_t after_last = dos_tell(f);
  // a, CR and LF take offsets 0 to 2 and last takes 3 to 6. If 8 were returned, a read resumed
  // there would give @next as if it were text.
  EXPECT_EQ(after_last, 7);  // at the Ctrl-Z, not past it
  EXPECT_EQ(dos_gets(line, sizeof line, f), nullptr);
  ASSERT_EQ(dos_seek(f, after_last), 0);
  EXPECT_EQ(dos_gets(line, sizeof line, f), nullptr);
  char bytes[16];
  ASSERT_EQ(dos_seek(f, after_last), 0);
  EXPECT_EQ(dos_read(f, bytes, sizeof bytes), 0u);
  EXPECT_EQ(dos_close(f), 0);
}

TEST_F(PlatformTest, BinaryModeIsByteExact) {
  // The explicit length of 7 is needed because the second byte is null; it also takes in a bare
  // LF, a CR LF pair and a Ctrl-Z, which text mode would treat specially.
  std::string data("a\0b\r\n\x1a\n", 7);
  DosFile* f = dos_open("C:\\B.BIN", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos_write(f, data.data(), data.size()), 0);
  ASSERT_EQ(dos_close(f), 0);
  EXPECT_EQ(slurp(root_ + "/B.BIN"), data);
  f = dos_open("C:\\B.BIN", "rb");
  char buffer[16];
  EXPECT_EQ(dos_read(f, buffer, sizeof buffer), data.size());
  EXPECT_EQ(std::string(buffer, data.size()), data);
  dos_close(f);
}

TEST_F(PlatformTest, InPlaceModeWritesOverTheOldTextAndCutsItAtTheClose) {
  spit(root_ + "/W.TXT", std::string(10000, 'x'));
  struct stat before;
  ASSERT_EQ(stat((root_ + "/W.TXT").c_str(), &before), 0);
  // Shorter, as long, longer than what was there; and nothing at all.
  for (size_t lines : {1, 2000, 3000, 0}) {
    DosFile* f = dos_open("C:\\w.txt", "w!~");
    ASSERT_NE(f, nullptr);
    std::string stored;
    for (size_t i = 0; i < lines; ++i) {
      ASSERT_EQ(dos_puts(f, "new\n"), 0);
      stored += "new\r\n";
    }
    ASSERT_EQ(dos_close(f), 0);
    EXPECT_EQ(slurp(root_ + "/W.TXT"), stored) << lines << " lines";
  }
  struct stat after;
  ASSERT_EQ(stat((root_ + "/W.TXT").c_str(), &after), 0);
  // The same inode shows that the file itself was rewritten, not replaced by a new one under its
  // name.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(PlatformTest, NoFollowModeRefusesSymbolicLinks) {
  ASSERT_EQ(symlink((root_ + "/target").c_str(), (root_ + "/link").c_str()), 0);
  EXPECT_EQ(dos_open("C:\\link", "w!"), nullptr);
  // The link's target does not exist, so an open that followed the link would have created it.
  EXPECT_NE(access((root_ + "/target").c_str(), F_OK), 0);
  DosFile* f = dos_open("C:\\plain", "w!");
  ASSERT_NE(f, nullptr);
  dos_close(f);
}

TEST_F(PlatformTest, AttributesAndStatus) {
  mkdir((root_ + "/DIR").c_str(), 0777);
  spit(root_ + "/FILE", "12345");
  unsigned attributes = 0;
  ASSERT_EQ(dos_get_attributes("C:\\DIR", &attributes), 0);
  EXPECT_TRUE(attributes & kDosAttrDirectory);
  ASSERT_EQ(dos_get_attributes("C:\\file", &attributes), 0);
  EXPECT_FALSE(attributes & kDosAttrDirectory);
  // This call returns the DOS error code itself, while the status and directory calls below return
  // -1 for a failure.
  EXPECT_EQ(dos_get_attributes("C:\\MISSING", &attributes), kDosErrFileNotFound);
  EXPECT_EQ(dos_get_attributes("D:\\", &attributes), kDosErrInvalidDrive);
  DosFileStatus status;
  ASSERT_EQ(dos_file_status("C:\\FILE", &status), 0);
  EXPECT_EQ(status.size, 5);
  EXPECT_EQ(dos_file_status("C:\\MISSING", &status), -1);
  EXPECT_EQ(dos_mkdir("C:\\DIR\\SUB"), 0);
  EXPECT_EQ(dos_mkdir("C:\\DIR\\SUB"), -1);
  EXPECT_EQ(dos_rmdir("C:\\DIR\\SUB"), 0);
}

TEST_F(PlatformTest, PrivateDirectoryIsUniqueAndClosed) {
  char first[81], second[81];
  ASSERT_EQ(dos_make_private_dir("C:\\", "ZEB", first, sizeof first), 0);
  // The parent is given once with its trailing backslash and once without; both forms have to
  // work.
  ASSERT_EQ(dos_make_private_dir("C:", "ZEB", second, sizeof second), 0);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(std::strncmp(first, "C:\\ZEB", 6), 0) << first;
  struct stat st;
  ASSERT_EQ(stat(host(first).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PlatformTest, ProgramPathIsOnTheLongestDrive) {
  mkdir((root_ + "/NET").c_str(), 0777);
  char out[81];
  // The path lies under both C:, which is root_, and Z:, which is the host's root. The longer root
  // wins, and the "." part is dropped.
  ASSERT_EQ(dos_program_path((root_ + "/NET/./ZEB.EXE").c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "C:\\NET\\ZEB.EXE");
  ASSERT_EQ(dos_program_path("/usr/bin/zeb", out, sizeof out), 0);
  EXPECT_STREQ(out, "Z:\\usr\\bin\\zeb");
  // A hundred characters do not fit in 81 bytes; the call fails and does not hand back a shortened
  // path.
  EXPECT_EQ(dos_program_path((root_ + "/" + std::string(100, 'x')).c_str(), out, sizeof out), -1);
}

TEST_F(PlatformTest, SpawnReturnsTheDosReturnCodeWord) {
  std::string bin = root_ + "/bin";
  mkdir(bin.c_str(), 0777);
  // The script writes its first argument to a file beside itself, which shows that an argument
  // with a space arrives as one word.
  spit(bin + "/EXIT3.EXE", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/arg\"\nexit 3\n");
  spit(bin + "/killed.exe", "#!/bin/sh\nkill -TERM $$\n");
  spit(bin + "/int.exe", "#!/bin/sh\nkill -INT $$\n");
  chmod((bin + "/EXIT3.EXE").c_str(), 0755);
  chmod((bin + "/killed.exe").c_str(), 0755);
  chmod((bin + "/int.exe").c_str(), 0755);
  std::string saved_path = getenv("PATH");
  setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(dos_spawn("exit3.exe", "@C:\\X Y"), 3);  // found ignoring case
  EXPECT_EQ(slurp(bin + "/arg"), "@C:\\X Y\n");
  // The low byte holds the exit code and the high byte how the program ended: 0 for a normal exit,
  // 1 for SIGINT, 2 for SIGTERM.
  EXPECT_EQ(dos_spawn("killed.exe", ""), 0x200);
  EXPECT_EQ(dos_spawn("int.exe", ""), 0x100);
  // Cleared first so that the ENOENT below can only come from this spawn.
  errno = 0;
  EXPECT_EQ(dos_spawn("nothere.exe", ""), -1);
  EXPECT_EQ(errno, ENOENT);
  setenv("PATH", saved_path.c_str(), 1);
}

TEST_F(PlatformTest, ACommandGetsItsInputAndEnvironmentAndSaysHowItEnded) {
  setenv("ZEB_TEST_KEPT", "kept", 1);
  setenv("ZEB_TEST_OVER", "old", 1);
  std::string out = root_ + "/out";
  std::string command =
      "{ cat; echo \"$ZEB_TEST_KEPT $ZEB_TEST_OVER $ZEB_TEST_NEW\"; } > '" + out + "'; exit 5";
  const char* additions[] = {"ZEB_TEST_OVER=new", "ZEB_TEST_NEW=added", nullptr};
  std::string input(100000, 'x');  // more than a pipe holds
  input += "\n";
  DosCommandEnd end;
  ASSERT_EQ(dos_run_command(command.c_str(), input.data(), input.size(), additions, -1, &end), 0);
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(slurp(out), input + "kept new added\n");

  ASSERT_EQ(dos_run_command("kill -USR1 $$", "", 0, nullptr, -1, &end), 0);
  EXPECT_EQ(end.exit_status, -1);
  EXPECT_EQ(end.signal, SIGUSR1);
  unsetenv("ZEB_TEST_KEPT");
  unsetenv("ZEB_TEST_OVER");
}

TEST_F(PlatformTest, ACommandPastItsLimitIsEndedWithAllItStarted) {
  std::string pid_file = root_ + "/pid";
  // Deaf to SIGTERM, as is what it starts: only the kill ends them.
  // The limit leaves the shell, however loaded the machine, the time to
  // start its child and say which it is.
  std::string command = "trap '' TERM; sleep 1000 & echo $! > '" + pid_file + "'; wait";
  DosCommandEnd end;
  ASSERT_EQ(dos_run_command(command.c_str(), "", 0, nullptr, 1500, &end), 0);
  EXPECT_TRUE(end.timed_out);
  EXPECT_EQ(end.signal, SIGKILL);
  pid_t sleeper = static_cast<pid_t>(std::stol(slurp(pid_file)));
  // Gone, or a zombie left to whoever reaps orphans, once the kill it was
  // sent has been taken (a loaded machine may take a moment).
  auto ended = [&](std::string* stat) {
    *stat = slurp("/proc/" + std::to_string(sleeper) + "/stat");
    return stat->empty() || stat->substr(stat->rfind(')') + 2, 1) == "Z";
  };
  std::string stat;
  for (int i = 0; i < 200 && !ended(&stat); ++i) usleep(10000);
  EXPECT_TRUE(ended(&stat)) << stat;
}

TEST_F(PlatformTest, LocalTimeFollowsTheZoneRule) {
  struct {
    const char* tz;  // null: unset
    const char* fallback;
    int64_t seconds;
    int year, month, day, hour, minute;
  } cases[] = {
      {"JST-9", "UTC0", 917827200, 99, 1, 1, 9, 0},  // 1999-02-01 00:00 UTC
      {"9XY", "JST-9", 917827200, 99, 1, 1, 9, 0},   // malformed: the fallback
      {"9XY", "EST5", 917827200, 99, 0, 31, 19, 0},
      {"9XY", "nothing", 917827200, 99, 1, 1, 0, 0},  // neither: UTC
      {"UTC0", "JST-9", 917827200, 99, 1, 1, 0, 0},
      {"EST5", "JST-9", 1183334400, 107, 6, 1, 19, 0},  // 2007-07-02 00:00 UTC
      {"EST5EDT", "JST-9", 1183334400, 107, 6, 1, 20, 0},
      {"EST5EDT", "JST-9", 1167609600, 106, 11, 31, 19, 0},  // 2007-01-01 00:00 UTC, winter
      {"9XY", "EST5EDT", 1183334400, 107, 6, 1, 20, 0},      // the fallback's summer time
      {"JST-9", "UTC0", 4102444800LL, 200, 0, 1, 9, 0},      // 2100-01-01, past 2038
  };
  for (const auto& c : cases) {
    if (c.tz != nullptr)
      setenv("TZ", c.tz, 1);
    else
      unsetenv("TZ");
    std::tm t;
    dos_local_time(c.seconds, c.fallback, &t);
    SCOPED_TRACE(testing::Message() << (c.tz ? c.tz : "unset") << " " << c.fallback);
    EXPECT_EQ(t.tm_year, c.year);
    EXPECT_EQ(t.tm_mon, c.month);
    EXPECT_EQ(t.tm_mday, c.day);
    EXPECT_EQ(t.tm_hour, c.hour);
    EXPECT_EQ(t.tm_min, c.minute);
  }
  // Without TZ, the machine's own zone, as the C library reads it.
  unsetenv("TZ");
  std::time_t summer = 1719835200;  // 2024-07-01 12:00 UTC
  std::tm t;
  dos_local_time(summer, "JST-9", &t);
  std::tm expected = *std::localtime(&summer);
  EXPECT_EQ(t.tm_mday * 24 * 60 + t.tm_hour * 60 + t.tm_min,
            expected.tm_mday * 24 * 60 + expected.tm_hour * 60 + expected.tm_min);
}

TEST_F(PlatformTest, InjectedWriteFailureIsReportedAtClose) {
  DosFile* f = dos_open("C:\\FULL.TXT", "w");
  ASSERT_NE(f, nullptr);
  // Set after the open, so the one write allowed is left for the first line.
  dos_fail_writes_after(1);
  EXPECT_EQ(dos_puts(f, "one\n"), 0);
  EXPECT_EQ(dos_puts(f, "two\n"), -1);
  EXPECT_EQ(errno, ENOSPC);
  // The close reports the earlier failure again, so a caller that checks only dos_close still
  // learns that the file is incomplete.
  EXPECT_EQ(dos_close(f), -1);
}

// An environment that records the file services asked of it and does
// none of them; everything else is the host's.
struct Recorded {
  std::string calls;
};
Recorded recorded;
int record_rename(const char* from, const char* to) {
  recorded.calls += std::string("rename ") + from + " " + to + ";";
  return 0;
}
int record_unlink(const char* path) {
  recorded.calls += std::string("unlink ") + path + ";";
  return 0;
}
int record_mkdir(const char* path) {
  recorded.calls += std::string("mkdir ") + path + ";";
  return 0;
}
int64_t record_time() { return 7; }

TEST_F(PlatformTest, AnInstalledEnvironmentTakesTheCallsUntilTheHostsIsBack) {
  std::ofstream(root_ + "/A.TXT") << "a";
  DosEnv env = *dos_host_env();
  env.rename = record_rename;
  env.unlink = record_unlink;
  env.mkdir = record_mkdir;
  env.time = record_time;
  recorded = {};
  EXPECT_EQ(dos_install_env(&env), dos_host_env());
  EXPECT_EQ(dos_rename("C:\\A.TXT", "C:\\B.TXT"), 0);
  EXPECT_EQ(dos_mkdir("C:\\DIR"), 0);
  EXPECT_EQ(dos_time(), 7);
  // The faults go over it: a rename fails there, the rest passes on.
  dos_fail_renames(true);
  EXPECT_EQ(dos_rename("C:\\A.TXT", "C:\\C.TXT"), -1);
  EXPECT_EQ(dos_error(), kDosErrAccessDenied);
  EXPECT_EQ(dos_unlink("C:\\A.TXT"), 0);
  dos_reset_faults();
  EXPECT_EQ(dos_env(), &env);
  EXPECT_EQ(recorded.calls, "rename C:\\A.TXT C:\\B.TXT;mkdir C:\\DIR;unlink C:\\A.TXT;");
  struct stat st;
  EXPECT_EQ(stat((root_ + "/A.TXT").c_str(), &st), 0) << "the host was asked";
  EXPECT_NE(stat((root_ + "/DIR").c_str(), &st), 0) << "the host was asked";
  // Put back, the host does them.
  EXPECT_EQ(dos_install_env(nullptr), &env);
  EXPECT_EQ(dos_rename("C:\\A.TXT", "C:\\B.TXT"), 0);
  EXPECT_EQ(stat((root_ + "/B.TXT").c_str(), &st), 0);
  EXPECT_GT(dos_time(), 7);
}

TEST_F(PlatformTest, EachInjectedFaultFailsItsCallsAsTheHostWould) {
  std::ofstream(root_ + "/IN.TXT") << "one\ntwo\n";
  char line[16];
  size_t size = 0;

  DosFile* in = dos_open("C:\\IN.TXT", "r");
  ASSERT_NE(in, nullptr);
  dos_fail_reads_after(1);
  EXPECT_NE(dos_gets(line, sizeof line, in), nullptr);
  EXPECT_EQ(dos_gets(line, sizeof line, in), nullptr);
  EXPECT_EQ(dos_error(), kDosErrWriteFault);  // the host's EIO
  EXPECT_TRUE(dos_read_failed(in));
  EXPECT_EQ(dos_read(in, line, sizeof line), size);
  dos_close(in);
  dos_reset_faults();

  // A write that the disk no longer takes, in every way a file is
  // written; each leaves a full disk's error.
  dos_fail_writes_after(0);
  EXPECT_EQ(dos_empty_file("C:\\VOID.TXT", true), -1);
  EXPECT_EQ(dos_error(), kDosErrDiskFull);
  DosFile* out = dos_open("C:\\OUT.TXT", "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(dos_printf(out, "%d\n", 1), -1);
  EXPECT_EQ(dos_commit(out), -1);
  EXPECT_EQ(dos_close(out), -1);
  EXPECT_EQ(dos_error(), kDosErrDiskFull);
  dos_reset_faults();

  // The console is no disk.
  dos_fail_writes_after(0);
  EXPECT_EQ(dos_write(dos_stderr(), "", 0), 0);
  dos_reset_faults();

  // Links fail with renames; the names stay as they were.
  dos_fail_renames(true);
  EXPECT_EQ(dos_link("C:\\IN.TXT", "C:\\LINK.TXT"), -1);
  EXPECT_EQ(dos_rename("C:\\IN.TXT", "C:\\MOVED.TXT"), -1);
  dos_reset_faults();
  struct stat st;
  EXPECT_NE(stat((root_ + "/LINK.TXT").c_str(), &st), 0);
  EXPECT_EQ(stat((root_ + "/IN.TXT").c_str(), &st), 0);

  // A crash after the close loses what was not committed.
  dos_drop_uncommitted(true);
  out = dos_open("C:\\OUT.TXT", "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(dos_puts(out, "kept\n"), 0);
  EXPECT_EQ(dos_commit(out), 0);
  EXPECT_EQ(dos_puts(out, "lost\n"), 0);
  EXPECT_EQ(dos_close(out), 0);
  dos_reset_faults();
  EXPECT_EQ(slurp(root_ + "/OUT.TXT"), "kept\r\n");
  EXPECT_EQ(dos_env(), dos_host_env());
}

bool own_file(const char* name) { return name[0] == '_'; }

TEST_F(PlatformTest, StalePrivateDirectoriesAreJudgedByTheEnvironmentsClock) {
  // Left by a run that was killed: private, marked, its own files and
  // one of someone else's.
  std::string stale = root_ + "/RUNabc123";
  std::string other = root_ + "/RUNxyz789";
  for (const std::string& dir : {stale, other}) {
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::ofstream(dir + "/_MARK_") << "";
    std::ofstream(dir + "/_WORK_") << "w";
  }
  std::ofstream(other + "/notes.txt") << "mine";
  struct stat st;
  ASSERT_EQ(stat(stale.c_str(), &st), 0);
  // Younger than a minute by the clock: it may be a run that has not
  // locked it yet.
  dos_fake_time(st.st_mtime + 59);
  EXPECT_EQ(dos_remove_stale_private_dirs("C:\\", "RUN", "_MARK_", own_file), 0);
  EXPECT_EQ(stat((stale + "/_WORK_").c_str(), &st), 0);
  dos_fake_time_advance(2);
  EXPECT_EQ(dos_remove_stale_private_dirs("C:\\", "RUN", "_MARK_", own_file), 1);
  dos_real_clock();
  EXPECT_NE(stat(stale.c_str(), &st), 0);
  // What is not the program's keeps its directory and the marker.
  EXPECT_EQ(slurp(other + "/notes.txt"), "mine");
  EXPECT_EQ(stat((other + "/_MARK_").c_str(), &st), 0);
  EXPECT_NE(stat((other + "/_WORK_").c_str(), &st), 0);
}

}  // namespace
