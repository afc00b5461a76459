// The settings update on real files: the block rewrite as before/after
// pairs, where the next read continues, the reads of a whole check run
// over what the update wrote, the one-time backup, and that no failure,
// injected write error or kill ever leaves the settings file partial.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "expected.h"
#include "settings_fixture.h"
#include "support/sjis.h"

namespace {

using std::string;

const string kHeader = "SAVE_DIR = C:\\PAGES\n";
const string kCheck = "!LAST_CHECK = 36b4ee80\n";  // run_time of the fixture
const string kModified = "!LAST_MODIFIED = new\n";
string cannot_open(const string& path) { return expected("CANNOT_OPEN", {path}); }
string write_failed(const string& path) { return expected("WRITE_FAILED", {path}); }
const string kWriteFailedEnd = expected("WRITE_FAILED", {""}).substr(2);  // after "<" and the path
const string kUnchanged = expected("SETTINGS_UNCHANGED");

// A text with one mark character: the text without it and the offset of
// the mark as stored, with CR LF line ends unless raw.
struct Marked {
  string bytes;
  int32_t offset;
};
Marked marked(const string& text, char mark, bool raw = false) {
  size_t at = text.find(mark);
  EXPECT_NE(at, string::npos) << text;
  string plain = text;
  plain.erase(at, 1);
  string before = text.substr(0, at);
  if (raw) return {plain, static_cast<int32_t>(before.size())};
  return {crlf(plain), static_cast<int32_t>(crlf(before).size())};
}

class SettingsUpdateTest : public SettingsTest {
 protected:
  // Reads and updates block after block as the check run does, passing
  // on where the update says the next read starts. Returns the names
  // read, each followed by ',', and "!" for a failure.
  string check_run(int updated) {
    string names;
    int32_t offset = 0;
    for (int i = 0; i < 20; ++i) {
      Printed printed;
      if (read_next(&offset, &printed) != 0) return names + "!" + printed.out + printed.err;
      if (entry_.name[0] == '\0') return names;
      names += string(entry_.name) + ",";
      if (update(entry_.name, offset, updated, "new", &offset, &printed) != 0)
        return names + "!" + printed.err;
    }
    return names + "(no end)";
  }
};

TEST_F(SettingsUpdateTest, RewritesThePagesBlockAndNothingElse) {
  // '^' marks resume_offset, '|' where the next read is to start.
  const string block_a =
      "@A\nURL=u\nSAVE_FILE=a\nINTERVAL=7\n^!LAST_CHECK = 1\n;!LAST_CHECK = 0\n"
      "!LAST_MODIFIED = old\n;!LAST_MODIFIED = older\n";
  const string block_b = "@B\nURL=v\nSAVE_FILE=b\n!LAST_CHECK = 5\n;!LAST_CHECK = 4\n";
  const string other_a = "@A\nURL=u\nSAVE_FILE=a\n!LAST_CHECK = 1\n;!LAST_CHECK = 0\n";
  struct {
    const char* what;
    const char* name;
    int updated;
    string before;
    string after;
    bool raw = false;  // before stored as written, not with CR LF
    string kept = "";  // the bytes after a Ctrl-Z, kept as they are
  } cases[] = {
      {"not updated", "A", 0, kHeader + block_a + block_b,
       kHeader + "@A\nURL=u\nSAVE_FILE=a\nINTERVAL=7\n" + kCheck +
           "|;!LAST_CHECK = 1\n!LAST_MODIFIED = old\n;!LAST_MODIFIED = older\n" + block_b},
      {"updated", "A", 1, kHeader + block_a + block_b,
       kHeader + "@A\nURL=u\nSAVE_FILE=a\nINTERVAL=7\n" + kCheck + kModified +
           "|;!LAST_CHECK = 1\n;!LAST_MODIFIED = old\n" + block_b},
      {"never checked", "A", 1, kHeader + "@A\nURL=u\nSAVE_FILE=a\n^@B\n",
       kHeader + "@A\nURL=u\nSAVE_FILE=a\n" + kCheck + kModified + "|@B\n"},
      {"keys without case, as prefixes", "A", 1,
       kHeader +
           "@a\nURL=u\nSAVE_FILE=a\n^!last_checkXYZ = 1\n;!Last_Check = 0\n!last_modified: x\n",
       kHeader + "@a\nURL=u\nSAVE_FILE=a\n" + kCheck + kModified +
           "|;!last_checkXYZ = 1\n;!last_modified: x\n"},
      // The last block reaches to the end, past the terminator.
      {"last block", "B", 0,
       "; !LAST_CHECK = 7 in a comment\nx" + string(1, '\0') + "y\n" + kHeader + other_a +
           "@B\nURL=v\nSAVE_FILE=b\n^!LAST_CHECK = 5\n.\n!LAST_CHECK = 9\n;!LAST_CHECK = 8\nfree\n",
       "; !LAST_CHECK = 7 in a comment\nx" + string(1, '\0') + "y\n" + kHeader + other_a +
           "@B\nURL=v\nSAVE_FILE=b\n" + kCheck + "|;!LAST_CHECK = 5\n.\n;!LAST_CHECK = 9\nfree\n"},
      // A line longer than one read is one line: its later part is no key.
      {"long line", "A", 0,
       kHeader + "@A\nURL=u\nSAVE_FILE=a\n^;" + string(254, 'c') + "!LAST_CHECK = 1\n",
       kHeader + "@A\nURL=u\nSAVE_FILE=a\n" + kCheck + "|;" + string(254, 'c') +
           "!LAST_CHECK = 1\n"},
      {"no line end before the new lines", "A", 0, kHeader + "@A\nURL=u\nSAVE_FILE=a^",
       kHeader + "@A\nURL=u\nSAVE_FILE=a\n" + kCheck + "|"},
      {"no block of that name", "Z", 1, kHeader + other_a + "^@B", kHeader + other_a + "|@B\n"},
      // The block holding resume_offset, not the first of that name.
      {"duplicate names", "A", 0,
       kHeader + other_a + "@a\nURL=u2\nSAVE_FILE=a2\n^!LAST_CHECK = 2\n" + block_b,
       kHeader + other_a + "@a\nURL=u2\nSAVE_FILE=a2\n" + kCheck + "|;!LAST_CHECK = 2\n" + block_b},
      // Lines dropped and commented above the insertion point move it.
      {"values before the keys", "A", 0,
       kHeader + "@A\n!LAST_CHECK = 3\n;!LAST_CHECK = 2\nURL=u\nSAVE_FILE=a\n^@B\n",
       kHeader + "@A\n;!LAST_CHECK = 3\nURL=u\nSAVE_FILE=a\n" + kCheck + "|@B\n"},
      // What follows a Ctrl-Z is no text, but it is the user's: it stays.
      {"LF and mixed line ends, Ctrl-Z", "A", 0,
       "SAVE_DIR = C:\\PAGES\n@A\r\nURL=u\nSAVE_FILE=a\n^\x1a@B\nURL=v\n",
       kHeader + "@A\nURL=u\nSAVE_FILE=a\n" + kCheck + "|", true, "\x1a@B\nURL=v\n"},
  };
  for (const auto& c : cases) {
    Marked before = marked(c.before, '^', c.raw);
    Marked after = marked(c.after, '|');
    write_file(kSettingsFile, before.bytes);
    settings_.settings_backup_pending = 0;
    int32_t next = -1;
    Printed printed;
    ASSERT_EQ(update(c.name, before.offset, c.updated, "new", &next, &printed), 0)
        << c.what << printed.err;
    EXPECT_EQ(settings_bytes(), after.bytes + c.kept) << c.what;
    EXPECT_EQ(next, after.offset) << c.what;
    EXPECT_EQ(printed.err + printed.out, "") << c.what;
    EXPECT_FALSE(drive_->exists(kTempFile)) << c.what;
  }
}

TEST_F(SettingsUpdateTest, EveryBlockOfACheckRunIsReadOnceOverWhatTheUpdatesWrote) {
  const string lc1 = "!LAST_CHECK = 36b4ee80\n";
  const string lc2 = "!LAST_CHECK = 36b64000\n";  // a day later
  const string lm = "!LAST_MODIFIED = new\n";
  write_settings(kHeader +
                 "@A\nURL=ua\nSAVE_FILE=a\nINTERVAL=0\n"
                 // Dropping these moves the insertion point back past the
                 // whole next block.
                 "@B\n;!LAST_CHECK = 1\n;!LAST_CHECK = 2\n;!LAST_CHECK = 3\nURL=ub\nSAVE_FILE=b\n"
                 "@C\nURL=uc\nSAVE_FILE=c\n"
                 // Commenting these moves it on to the '@' that ends the line.
                 "@D\n!LAST_CHECK = 1\n!LAST_MODIFIED = m\n!LAST_CHECK = 2\nURL=ud\nSAVE_FILE=p@\n"
                 "@a\nURL=ue\nSAVE_FILE=e\n");

  EXPECT_EQ(check_run(1), "A,B,C,D,a,");
  EXPECT_EQ(settings_bytes(),
            crlf(kHeader + "@A\nURL=ua\nSAVE_FILE=a\nINTERVAL=0\n" + lc1 + lm +
                 "@B\nURL=ub\nSAVE_FILE=b\n" + lc1 + lm + "@C\nURL=uc\nSAVE_FILE=c\n" + lc1 + lm +
                 "@D\n;!LAST_CHECK = 1\n;!LAST_MODIFIED = m\n;!LAST_CHECK = 2\n"
                 "URL=ud\nSAVE_FILE=p@\n" +
                 lc1 + lm + "@a\nURL=ue\nSAVE_FILE=e\n" + lc1 + lm));

  start_run();
  clock_.run_time += 86400;
  EXPECT_EQ(check_run(0), "A,B,C,D,a,");
  EXPECT_EQ(settings_bytes(),
            crlf(kHeader + "@A\nURL=ua\nSAVE_FILE=a\nINTERVAL=0\n" + lc2 + ";" + lc1 + lm +
                 "@B\nURL=ub\nSAVE_FILE=b\n" + lc2 + ";" + lc1 + lm + "@C\nURL=uc\nSAVE_FILE=c\n" +
                 lc2 + ";" + lc1 + lm + "@D\n;!LAST_MODIFIED = m\nURL=ud\nSAVE_FILE=p@\n" + lc2 +
                 ";" + lc1 + lm + "@a\nURL=ue\nSAVE_FILE=e\n" + lc2 + ";" + lc1 + lm));
}

// A page that moved for good has its new address in its block, as the
// server said it: the result of each check writes it afresh, or drops
// it when the page answers where it is; a result that knows nothing of
// the move (a store finished after a stop) leaves the line alone. The
// reader takes the line back, and a commented one is no move.
TEST_F(SettingsUpdateTest, AMoveIsWrittenWithTheResultAndReadBack) {
  const string block = "@A\nURL=u\nSAVE_FILE=a\n";
  const string moved = "!MOVED = http://new.example/a\n";
  const string fits = "http://h/" + string(kMaxLineLength - 9 - 9, 'p');  // a line of 254
  struct {
    const char* what;
    string before;
    bool records;
    string moved_url;
    bool updated;
    string after;  // the block after the header
    string read_back;
  } cases[] = {
      {"first move", block, true, "http://new.example/a", false, block + kCheck + moved,
       "http://new.example/a"},
      {"with the validators", block, true, "http://new.example/a", true,
       block + kCheck + kModified + moved, "http://new.example/a"},
      {"the same move again", block + "!LAST_CHECK = 1\n" + moved, true, "http://new.example/a",
       false, block + kCheck + moved + ";!LAST_CHECK = 1\n", "http://new.example/a"},
      {"moved on", block + moved + ";!MOVED = http://old/\n", true, "http://newer/", false,
       block + kCheck + "!MOVED = http://newer/\n", "http://newer/"},
      {"no longer moved", block + moved + ";!moved = http://old/\n", true, "", false,
       block + kCheck, ""},
      {"never moved", block + "; note\n", true, "", false, block + kCheck + "; note\n", ""},
      {"a result without the move", block + moved + ";!MOVED = http://old/\n", false, "", true,
       block + kCheck + kModified + moved + ";!MOVED = http://old/\n", "http://new.example/a"},
      {"control bytes as escaped", block, true, "http://h/a\\x07b", false,
       block + kCheck + "!MOVED = http://h/a\\x07b\n", "http://h/a\\x07b"},
      {"a line as long as one may be", block, true, fits, false,
       block + kCheck + "!MOVED = " + fits + "\n", fits},
      // Written, it would be a line the reader refuses.
      {"too long for a line", block + moved, true, fits + "q", false, block + kCheck, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_run();
    write_settings(kHeader + c.before + "@B\nURL=v\nSAVE_FILE=b\n");
    settings_.settings_backup_pending = 0;
    int32_t offset = 0;
    ASSERT_EQ(read_next(&offset), 0);
    BlockResult result = {0, entry_.resume_lines, c.updated, "A", "new", "", c.records, ""};
    copy_text(result.moved_url, sizeof result.moved_url, c.moved_url.c_str());
    int32_t next = -1;
    Status status = update_settings_blocks(settings_, clock_, &result, 1, offset, &next);
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_EQ(settings_bytes(), crlf(kHeader + c.after + "@B\nURL=v\nSAVE_FILE=b\n"));

    start_run();
    offset = 0;
    Printed printed;
    ASSERT_EQ(read_next(&offset, &printed), 0) << printed.err;
    EXPECT_EQ(printed.out + printed.err, "");
    EXPECT_STREQ(entry_.moved_url, c.read_back.c_str());
    ASSERT_EQ(read_next(&offset), 0);
    EXPECT_STREQ(entry_.name, "B");
    EXPECT_STREQ(entry_.moved_url, "");
  }
}

// After 2038-01-19 the 32-bit run_time is negative; what the update
// writes must still read back as the same instant.
TEST_F(SettingsUpdateTest, ATimeAfter2038IsWrittenAndReadBackModulo2To32) {
  const Marked before = marked(kHeader + "@A\nURL=u\nSAVE_FILE=a\nINTERVAL=1\n^", '^');
  write_file(kSettingsFile, before.bytes);
  clock_.run_time = static_cast<int32_t>(0x80000100u);
  ASSERT_EQ(update("A", before.offset, 0, "", nullptr), 0);
  EXPECT_EQ(settings_bytes(),
            crlf(kHeader + "@A\nURL=u\nSAVE_FILE=a\nINTERVAL=1\n!LAST_CHECK = 80000100\n"));

  // A day less the hour of slack.
  for (uint32_t later : {82799u, 82800u}) {
    start_run();
    clock_.run_time = static_cast<int32_t>(0x80000100u + later);
    int32_t offset = 0;
    ASSERT_EQ(read_next(&offset), 0);
    EXPECT_EQ(entry_.due, later == 82800u ? 1 : 0) << later;
  }
}

TEST_F(SettingsUpdateTest, TheFirstUpdateOfARunCopiesTheFileToBakByteForByte) {
  // Larger than 64 KB, mixed line ends, and bytes after a Ctrl-Z.
  string original = "SAVE_DIR = C:\\PAGES\r\n@A\r\nURL=u\nSAVE_FILE=a\r\n";
  const int32_t offset = static_cast<int32_t>(original.size());
  while (original.size() < 70000) original += "; a comment line to make the file large\r\n";
  const char tail[] = "\x1a\x00\xff binary tail\n";
  original.append(tail, sizeof tail - 1);
  write_file(kSettingsFile, original);

  ASSERT_EQ(update("A", offset, 0, "", nullptr), 0);
  EXPECT_EQ(read_file(kBackupFile), original);
  EXPECT_EQ(settings_.settings_backup_pending, 0);
  const string after_first = settings_bytes();
  EXPECT_NE(after_first, original);

  // Later updates of the run leave the copy alone; the next run renews it.
  ASSERT_EQ(update("A", offset, 0, "", nullptr), 0);
  EXPECT_EQ(read_file(kBackupFile), original);
  start_run();  // a new run
  const string before_second_run = settings_bytes();
  ASSERT_EQ(update("A", offset, 0, "", nullptr), 0);
  EXPECT_EQ(read_file(kBackupFile), before_second_run);

  // A backup that cannot be written stops the update before anything
  // changed, and is tried again by the next one.
  std::remove(host(kBackupFile).c_str());
  drive_->make_directory(string(kBackupFile) + "/KEEP");
  start_run();  // a new run
  const string before = settings_bytes();
  Printed printed;
  EXPECT_EQ(update("A", offset, 0, "", nullptr, &printed), -1);
  EXPECT_EQ(printed.err, cannot_open("C:\\NET\\ZEB.BAK")) << printed.err;
  EXPECT_EQ(settings_.settings_backup_pending, 1);
  EXPECT_EQ(settings_bytes(), before);
  EXPECT_FALSE(drive_->exists(kTempFile));
}

// Every write of the update, the backup's included, made to fail in turn
// as on a full disk: the settings file is byte-identical afterwards, or,
// once every write succeeds, completely new.
TEST_F(SettingsUpdateTest, AFailedWriteLeavesTheSettingsFileAsItWas) {
  string text = kHeader + "@A\nURL=u\nSAVE_FILE=a\n^!LAST_CHECK = 1\n;!LAST_CHECK = 0\n";
  for (int i = 0; i < 20; ++i) text += "@P" + std::to_string(i) + "\nURL=p\nSAVE_FILE=p\n";
  const Marked before = marked(text, '^');
  const string after =
      crlf(kHeader + "@A\nURL=u\nSAVE_FILE=a\n" + kCheck + kModified + ";!LAST_CHECK = 1\n") +
      before.bytes.substr(before.bytes.find("@P0"));
  write_file(kSettingsFile, before.bytes);

  long failing_write = 0;
  for (; failing_write < 1000; ++failing_write) {
    start_run();  // a new run
    dos_fail_writes_after(failing_write);
    Printed printed;
    int result = update("A", before.offset, 1, "new", nullptr, &printed);
    dos_fail_writes_after(-1);
    if (result == 0) break;
    ASSERT_EQ(settings_bytes(), before.bytes) << "write " << failing_write;
    EXPECT_FALSE(drive_->exists(kTempFile)) << "write " << failing_write;
    if (drive_->exists(kBackupFile)) {
      EXPECT_EQ(read_file(kBackupFile), before.bytes)
          << "a partial backup, write " << failing_write;
    }
    EXPECT_NE(printed.err.find(kWriteFailedEnd), string::npos) << printed.err;
  }
  EXPECT_EQ(settings_bytes(), after);
  EXPECT_EQ(read_file(kBackupFile), before.bytes);
  EXPECT_FALSE(drive_->exists(kTempFile));
  // The temporary's writes, its commit and its close all came in turn.
  EXPECT_GT(failing_write, 10);

  // The message of a failed rewrite names the temporary and says what
  // became of the settings file.
  settings_.settings_backup_pending = 0;
  dos_fail_writes_after(0);
  Printed printed;
  EXPECT_EQ(update("A", before.offset, 1, "new", nullptr, &printed), -1);
  dos_fail_writes_after(-1);
  EXPECT_EQ(printed.err, write_failed("C:\\NET\\ZEB.$$$") + kUnchanged) << printed.err;
}

// The platform failing in ways other than a full disk: a rename that is
// refused, a read that breaks off, a crash that loses what the disk had
// not written yet. None may cost the settings file or pass as done.
TEST_F(SettingsUpdateTest, FailuresOfTheDiskAreNotTakenForSuccess) {
  const Marked before = marked(kHeader + "@A\nURL=u\nSAVE_FILE=a\n^@B\nURL=v\nSAVE_FILE=b\n", '^');
  const string after =
      crlf(kHeader + "@A\nURL=u\nSAVE_FILE=a\n" + kCheck + kModified + "@B\nURL=v\nSAVE_FILE=b\n");

  // The temporary cannot take the settings file's name.
  write_file(kSettingsFile, before.bytes);
  settings_.settings_backup_pending = 0;
  dos_fail_renames(true);
  Printed printed;
  EXPECT_EQ(update("A", before.offset, 1, "new", nullptr, &printed), -1);
  dos_fail_renames(false);
  EXPECT_EQ(
      printed.err,
      expected("SETTINGS_NOT_REPLACED", {"C:\\NET\\ZEB.INI", "C:\\NET\\ZEB.$$$"}) + kUnchanged);
  EXPECT_EQ(settings_bytes(), before.bytes);
  EXPECT_FALSE(drive_->exists(kTempFile));

  // The backup's reading breaks off: a short copy is no backup, and the
  // update goes no further.
  start_run();  // a new run
  dos_fail_reads_after(0);
  EXPECT_EQ(update("A", before.offset, 1, "new", nullptr, &printed), -1);
  dos_fail_reads_after(-1);
  EXPECT_EQ(printed.err, expected("READ_FAILED", {"C:\\NET\\ZEB.INI"}));
  EXPECT_FALSE(drive_->exists(kBackupFile));
  EXPECT_EQ(settings_bytes(), before.bytes);
  EXPECT_EQ(settings_.settings_backup_pending, 1);

  // A crash right after the update: what it wrote, the backup as well,
  // was on the disk before it took its name.
  std::remove(host(kBackupFile).c_str());
  dos_drop_uncommitted(true);
  EXPECT_EQ(update("A", before.offset, 1, "new", nullptr, &printed), 0) << printed.err;
  dos_drop_uncommitted(false);
  EXPECT_EQ(settings_bytes(), after);
  EXPECT_EQ(read_file(kBackupFile), before.bytes);
}

// A read of the settings file that breaks off anywhere in a rewrite is no
// end of the file: the rewrite fails and says so, or it is whole.
TEST_F(SettingsUpdateTest, AReadThatBreaksOffFailsTheRewrite) {
  const string comments = "; one\n; two\n; three\n";
  const Marked before = marked(kHeader + "@Z\nURL=z\nSAVE_FILE=z\n@A\nURL=u\nSAVE_FILE=a\n^" +
                                   comments + "@B\nURL=v\nSAVE_FILE=b\n",
                               '^');
  const string after = crlf(kHeader + "@Z\nURL=z\nSAVE_FILE=z\n@A\nURL=u\nSAVE_FILE=a\n" + kCheck +
                            kModified + comments + "@B\nURL=v\nSAVE_FILE=b\n");
  // The second block, its results after its third line.
  BlockResult result = {1, 3, true, "A", "new", "", false, ""};
  int failures = 0;
  for (long reads = 0; reads < 20; ++reads) {
    SCOPED_TRACE(testing::Message() << "reads before the failure " << reads);
    write_file(kSettingsFile, before.bytes);
    settings_.settings_backup_pending = 0;
    dos_fail_reads_after(reads);
    testing::internal::CaptureStderr();
    int32_t next = 0;
    Status status = update_settings_blocks(settings_, clock_, &result, 1, before.offset, &next);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const string& err = status.text;
    dos_fail_reads_after(-1);
    if (status.ok()) {
      EXPECT_EQ(settings_bytes(), after);
      continue;
    }
    ++failures;
    EXPECT_EQ(err, expected("READ_FAILED", {"C:\\NET\\ZEB.INI"}) + kUnchanged);
    EXPECT_EQ(settings_bytes(), before.bytes);
    EXPECT_FALSE(drive_->exists(kTempFile));
  }
  EXPECT_GT(failures, 2);  // the breaks fell inside the rewrite
}

TEST_F(SettingsUpdateTest, ATemporaryThatCannotBeMadeLeavesTheSettingsFileAsItWas) {
  const Marked before = marked(kHeader + "@A\nURL=u\nSAVE_FILE=a\n^", '^');
  write_file(kSettingsFile, before.bytes);
  settings_.settings_backup_pending = 0;
  drive_->make_directory(string(kTempFile) + "/KEEP");
  Printed printed;
  EXPECT_EQ(update("A", before.offset, 0, "", nullptr, &printed), -1);
  EXPECT_EQ(printed.err, cannot_open("C:\\NET\\ZEB.$$$")) << printed.err;
  EXPECT_EQ(settings_bytes(), before.bytes);
}

TEST_F(SettingsUpdateTest, LeftoversAreReplacedAndTheFileKeepsItsName) {
  const Marked before = marked(kHeader + "@A\nURL=u\nSAVE_FILE=a\n^", '^');
  const string after = crlf(kHeader + "@A\nURL=u\nSAVE_FILE=a\n" + kCheck);
  settings_.settings_backup_pending = 0;

  // The file stored as zeb.ini is found as ZEB.INI and stays zeb.ini.
  write_file("NET/zeb.ini", before.bytes);
  write_file(kTempFile, "a partial copy of an interrupted update");
  ASSERT_EQ(update("A", before.offset, 0, "", nullptr), 0);
  EXPECT_EQ(read_file("NET/zeb.ini"), after);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(host("NET"))) {
    EXPECT_EQ(e.path().filename(), "zeb.ini");
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  // A link under the temporary's name leads nowhere.
  std::remove(host("NET/zeb.ini").c_str());
  write_file(kSettingsFile, before.bytes);
  write_file("ELSEWHERE", "untouched");
  ASSERT_EQ(symlink(host("ELSEWHERE").c_str(), host(kTempFile).c_str()), 0);
  ASSERT_EQ(update("A", before.offset, 0, "", nullptr), 0);
  EXPECT_EQ(read_file("ELSEWHERE"), "untouched");
  EXPECT_EQ(settings_bytes(), after);
  EXPECT_FALSE(drive_->exists(kTempFile));
}

// A process killed at any moment of an update leaves the settings file
// under its name, with the old content or the new, never partial.
TEST_F(SettingsUpdateTest, AKilledUpdateLeavesTheOldFileOrTheNew) {
  string text = kHeader + "@A\nURL=u\nSAVE_FILE=a\n^";
  for (int i = 0; i < 3000; ++i) text += "@P" + std::to_string(i) + "\nURL=p\nSAVE_FILE=p\n";
  const Marked original = marked(text, '^');
  settings_.settings_backup_pending = 0;

  // The states that repeated updates of the block go through.
  write_file(kSettingsFile, original.bytes);
  string states[3] = {original.bytes};
  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(update("A", original.offset, 0, "", nullptr), 0);
    states[i] = settings_bytes();
  }
  auto update_time = (std::chrono::steady_clock::now() - start) / 2;
  ASSERT_EQ(update("A", original.offset, 0, "", nullptr), 0);
  ASSERT_EQ(settings_bytes(), states[2]);  // a steady state from here on
  write_file(kSettingsFile, original.bytes);

  PageEntry page = kDefaultPageEntry;
  std::strcpy(page.name, "A");
  std::srand(12345);
  int interrupted = 0;
  for (int round = 0; round < 40; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        if (!update_settings_file(settings_, clock_, &page, "", original.offset, 0, nullptr).ok())
          _exit(1);
      }
    }
    auto delay = update_time * (std::rand() % 300) / 100;
    usleep(static_cast<useconds_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(delay).count()));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the updates failed in round " << round;
    ASSERT_TRUE(drive_->exists(kSettingsFile)) << "round " << round;
    string now = settings_bytes();
    EXPECT_TRUE(now == states[0] || now == states[1] || now == states[2]) << "round " << round;
    if (drive_->exists(kTempFile)) ++interrupted;
  }
  std::printf("%d of 40 kills came while the temporary existed\n", interrupted);

  // The next update clears what a killed one left.
  ASSERT_EQ(update("A", original.offset, 0, "", nullptr), 0);
  EXPECT_EQ(settings_bytes(), states[2]);
  EXPECT_FALSE(drive_->exists(kTempFile));
}

TEST_F(SettingsUpdateTest, TheTemporaryLiesBesideTheSettingsFile) {
  struct {
    const char* settings;
    const char* temp;
  } cases[] = {
      {"C:\\NET\\ZEB.INI", "C:\\NET\\ZEB.$$$"},
      {"ZEB.INI", "ZEB.$$$"},
      {"C:\\NET\\ZEB", "C:\\NET\\ZEB.$$$"},
  };
  for (const auto& c : cases) {
    settings_ = settings_file_at(c.settings);
    EXPECT_STREQ(settings_.settings_temp_path, c.temp) << c.settings;
  }
}

}  // namespace
