/*
 * Checks how TIniFile reads and rewrites an INI file in a temporary folder. Each test lays down
 * raw bytes with Put, drives TIniFile, then compares the file's exact bytes through Content.
 * Writes go through a QSaveFile, and the static before-commit hook lets a test count commits or
 * cancel one to make it fail. Between BeginUpdate and UpdateFile, writes and erases stay in memory
 * and reach the disk as one replacement. The parameterised cases run each change both directly and
 * gathered, and expect the same bytes either way.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
  // The hook is static and so shared by every TIniFile; clearing it here keeps a counting or
  // cancelling hook from reaching the next test.
  void TearDown() override { TIniFile::SetBeforeCommitHook(nullptr); }

  // The QFile closes when it leaves scope, so the bytes are complete on disk before the test opens
  // a TIniFile on them.
  QString Put(const QByteArray& content) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }
  // A missing or unreadable file gives an empty array, which never equals the non-empty contents
  // the tests expect.
  QByteArray Content() const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // dir must stay declared before path, because members start in declaration order and path is
  // built from dir.
  QTemporaryDir dir;
  QString path = dir.filePath("test.ini");
};

// Section and key match in any letter case, the first of two keys spelled alike wins, and spaces
// around a value are trimmed, so " first value " reads as "first value". The leading byte-order
// mark does not hide [Alpha], and lines opening with ; or # hold no keys.
TEST_F(IniFileTest, ReadsIgnoringLetterCaseFirstOccurrenceWinsValuesTrimmed) {
  Put("\xEF\xBB\xBF[Alpha]\n"
      "; Key=comment\n"
      "# Other=comment too\n"
      "Key = first value \n"
      "key=second\n"
      "[beta]\n"
      "Name=in beta\n"
      "[BETA]\n"
      "Name=second beta\n"
      "Empty=\n");
  const TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("alpha", "KEY", "d"), "first value");
  EXPECT_EQ(ini.ReadString("Beta", "name", "d"), "in beta");
  EXPECT_EQ(ini.ReadString("Alpha", "; Key", "d"), "d") << "comments hold no keys";
  EXPECT_EQ(ini.ReadString("Alpha", "Name", "d"), "d") << "keys belong to their own section";
  EXPECT_EQ(ini.ReadString("Gamma", "Key", "d"), "d");
  // Empty sits only in the second [BETA] block, so the default comes back: only the first block of
  // a section name is read.
  EXPECT_EQ(ini.ReadString("BETA", "Empty", "d"), "d") << "only the first [beta] counts";
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreated) {
  // Reading a file that is not there gives the defaults and leaves no file behind.
  const TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("A", "B", "fallback"), "fallback");
  EXPECT_FALSE(QFile::exists(path));
}

// A 3000-character value comes back cut to 2047 characters, and a value of exactly 2047 comes back
// whole.
TEST_F(IniFileTest, LongValueReadBackUpTo2047Characters) {
  const QString longValue(3000, QChar('x'));
  TIniFile(path).WriteString("S", "K", longValue);
  EXPECT_EQ(TIniFile(path).ReadString("S", "K", ""), QString(2047, QChar('x')));
  TIniFile(path).WriteString("S", "K", QString(2047, QChar('y')));
  EXPECT_EQ(TIniFile(path).ReadString("S", "K", "").size(), 2047);
}

TEST_F(IniFileTest, WritesUtf8) {
  TIniFile(path).WriteString("MidiDevice", "Name", QString::fromUtf8("Périphérique ① MIDI"));
  // A new file gets the section header, then the key line, each ended by \n, with no byte-order
  // mark.
  EXPECT_EQ(Content(), QByteArray("[MidiDevice]\nName=P\xC3\xA9riph\xC3\xA9rique \xE2\x91\xA0 MIDI\n"));
  EXPECT_EQ(TIniFile(path).ReadString("mididevice", "name", ""), QString::fromUtf8("Périphérique ① MIDI"));
}

// A null before means that no file exists at the start; after is the exact content expected once
// the one write is done.
struct WriteCase {
  const char* name;
  QByteArray before;
  const char* section;
  const char* key;
  const char* value;
  QByteArray after;
};

class IniFileWrite : public IniFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(IniFileWrite, ChangesOnlyWhatItMust) {
  const WriteCase& c = GetParam();
  // isNull tells "no file" (QByteArray()) apart from a file that is empty.
  if (!c.before.isNull()) Put(c.before);
  TIniFile(path).WriteString(c.section, c.key, c.value);
  EXPECT_EQ(Content(), c.after);
}

// The same case run through BeginUpdate and UpdateFile must give the same bytes as the direct
// write.
TEST_P(IniFileWrite, GatheredWriteChangesTheSame) {
  const WriteCase& c = GetParam();
  if (!c.before.isNull()) Put(c.before);
  TIniFile ini(path);
  ini.BeginUpdate();
  ini.WriteString(c.section, c.key, c.value);
  ini.UpdateFile();
  EXPECT_EQ(Content(), c.after);
}

// In place, "k = old" becomes "k=new": the file's spelling of the key stays, the spaces around =
// go, and CRLF endings and other lines stay. A new key goes after A=1, ahead of the blank line and
// comment. Each \n, \r\n or \r in a value becomes one space, so "a\nb\r\nc\r[X]" stays on a single
// line. A missing final line end is added before a new section, but a last line that is only
// replaced keeps having none.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileWrite,
    ::testing::Values(
        WriteCase{"CreatesFile", QByteArray(), "S", "K", "v", "[S]\nK=v\n"},
        WriteCase{"ReplacesInPlaceKeepingEverythingElse",
                  "; top\r\n\r\n[Other]\r\nx = 1\r\n\r\n[s]\r\nA=1\r\nk = old\r\nB=2\r\n",
                  "S", "K", "new",
                  "; top\r\n\r\n[Other]\r\nx = 1\r\n\r\n[s]\r\nA=1\r\nk=new\r\nB=2\r\n"},
        WriteCase{"NewKeyAfterLastEntryOfItsSection",
                  "[S]\nA=1\n\n; next section\n[T]\nB=2\n", "s", "New", "3",
                  "[S]\nA=1\nNew=3\n\n; next section\n[T]\nB=2\n"},
        WriteCase{"NewKeyInEmptySectionRightAfterHeader", "[S]\n\n[T]\n", "S", "K", "v", "[S]\nK=v\n\n[T]\n"},
        WriteCase{"NewSectionAtEndAfterMissingLineEnd", "[S]\nA=1", "T", "K", "v", "[S]\nA=1\n[T]\nK=v\n"},
        WriteCase{"NewSectionUsesTheFilesLineEnding", "[S]\r\nA=1\r\n", "T", "K", "v", "[S]\r\nA=1\r\n[T]\r\nK=v\r\n"},
        WriteCase{"LastLineWithoutLineEndReplaced", "[S]\nK=1", "S", "K", "2", "[S]\nK=2"},
        WriteCase{"LineBreaksInValueBecomeSpaces", QByteArray(), "S", "K", "a\nb\r\nc\r[X]",
                  "[S]\nK=a b c [X]\n"},
        WriteCase{"KeepsByteOrderMarkAndUnknownBytes", "\xEF\xBB\xBF[S]\nRaw=\xFF\xFE\nK=1\n", "S", "K", "2",
                  "\xEF\xBB\xBF[S]\nRaw=\xFF\xFE\nK=2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EraseCase {
  const char* name;
  QByteArray before;
  QByteArray after;
};

// Each case erases the section named "old" from before and expects after.
class IniFileErase : public IniFileTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(IniFileErase, RemovesTheSectionAndLeavesTheRest) {
  Put(GetParam().before);
  TIniFile ini(path);
  ini.EraseSection("old");
  EXPECT_EQ(Content(), GetParam().after);
  // Erasing also drops the section from memory, so reading it gives the default.
  EXPECT_EQ(ini.ReadString("Old", "K", "gone"), "gone");
}

TEST_P(IniFileErase, GatheredEraseChangesTheSame) {
  Put(GetParam().before);
  TIniFile ini(path);
  ini.BeginUpdate();
  ini.EraseSection("old");
  // Until UpdateFile the erase exists only in memory.
  EXPECT_EQ(Content(), GetParam().before) << "nothing written before UpdateFile";
  ini.UpdateFile();
  EXPECT_EQ(Content(), GetParam().after);
}

// Comment and blank lines after the erased section's last key, up to the next header, stay with
// that next section; the comment above K goes. When the section is the last one, all of its
// trailing lines go. Every block whose name matches in any letter case is removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileErase,
    ::testing::Values(
        EraseCase{"BetweenTwoSections", "[A]\nx=1\n[Old]\nK=1\nL=2\n[B]\ny=2\n", "[A]\nx=1\n[B]\ny=2\n"},
        EraseCase{"CommentsAndBlankLinesLeadingIntoTheNextSectionStay",
                  "[Old]\r\n; about K\r\nK=1\r\n\r\n; next section\r\n[B]\r\ny=2\r\n",
                  "\r\n; next section\r\n[B]\r\ny=2\r\n"},
        EraseCase{"LastSectionGoesWhole", "[A]\nx=1\n[Old]\nK=1\n\n; end\n", "[A]\nx=1\n"},
        EraseCase{"EveryOccurrenceInAnyLetterCase", "[OLD]\nK=1\n[A]\nx=1\n[old]\nK=2", "[A]\nx=1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Erasing a section that no file holds commits nothing, and a missing file is not created.
TEST_F(IniFileTest, ErasingAMissingSectionWritesNothing) {
  Put("[A]\nx=1\n");
  int commits = 0;
  TIniFile::SetBeforeCommitHook([&](QSaveFile&) { ++commits; });
  TIniFile(path).EraseSection("Old");
  TIniFile(dir.filePath("missing.ini")).EraseSection("Old");
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(Content(), "[A]\nx=1\n");
  EXPECT_FALSE(QFile::exists(dir.filePath("missing.ini")));
}

// "K=1" already holds 1, so nothing is written unless the fourth argument asks. "Spaced = 1" holds
// the same value in other bytes, so it is rewritten as "Spaced=1". Once the file is removed, the
// same value is written again and the whole content comes back from memory.
TEST_F(IniFileTest, WriteThatChangesNothingIsSkippedUnlessAsked) {
  Put("[S]\nK=1\nSpaced = 1\n");
  int commits = 0;
  TIniFile::SetBeforeCommitHook([&](QSaveFile&) { ++commits; });
  TIniFile ini(path);
  ini.WriteString("s", "k", "1");
  EXPECT_EQ(commits, 0);
  ini.WriteString("S", "K", "1", true);
  EXPECT_EQ(commits, 1);
  ini.WriteString("S", "Spaced", "1");
  EXPECT_EQ(commits, 2) << "same value, other bytes";
  EXPECT_EQ(Content(), "[S]\nK=1\nSpaced=1\n");
  QFile::remove(path);
  ini.WriteString("S", "K", "1");
  EXPECT_EQ(commits, 3) << "a file that has gone is written again";
  EXPECT_EQ(Content(), "[S]\nK=1\nSpaced=1\n");
}

// cancelWriting in the hook makes the commit fail. The error's Text and what() carry the path, the
// old file stays as it was, memory goes back to the file's value, and the temporary file is
// removed.
TEST_F(IniFileTest, FailedWriteRaisesAndLeavesPreviousFileWhole) {
  const QByteArray before = "[S]\nK=1\nOther=keep\n";
  Put(before);
  TIniFile ini(path);
  TIniFile::SetBeforeCommitHook([](QSaveFile& file) { file.cancelWriting(); });
  try {
    ini.WriteString("S", "K", "2");
    FAIL() << "no error raised";
  } catch (const EIniWriteError& error) {
    EXPECT_EQ(error.Text(), QString::fromUtf8("Impossible d'écrire dans %1").arg(path));
    EXPECT_EQ(std::string(error.what()), error.Text().toStdString());
  }
  EXPECT_EQ(Content(), before);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "1") << "memory follows the file";
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"test.ini"}) << "no temporary file left";
}

// Four writes make one commit. The last write to A wins (11), the new key C goes after B, and the
// new section T goes at the end.
TEST_F(IniFileTest, GatheredWritesReachTheDiskInOneReplacement) {
  const QByteArray before = "; mine\n[S]\nA=1\nB=2\n";
  Put(before);
  int commits = 0;
  TIniFile::SetBeforeCommitHook([&](QSaveFile&) { ++commits; });
  TIniFile ini(path);
  ini.BeginUpdate();
  ini.WriteString("S", "A", "10");
  ini.WriteString("S", "C", "3");
  ini.WriteString("T", "D", "4");
  ini.WriteString("S", "A", "11");
  EXPECT_EQ(Content(), before) << "nothing written before UpdateFile";
  EXPECT_EQ(ini.ReadString("S", "A", ""), "11") << "reads see the gathered writes";
  ini.UpdateFile();
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(Content(), "; mine\n[S]\nA=11\nB=2\nC=3\n[T]\nD=4\n");
  ini.WriteString("S", "B", "20");
  EXPECT_EQ(commits, 2) << "after UpdateFile each write goes to the disk again";
}

struct GatheredSkipCase {
  const char* name;
  bool forced;       // one write asks evenIfUnchanged
  bool fileRemoved;  // the file is gone before UpdateFile
  int commits;
};

// L goes to 5 and then back to 2, so the gathered net change is nil; a commit happens only when
// one write was forced or the file has gone.
class IniFileGatheredSkip : public IniFileTest, public ::testing::WithParamInterface<GatheredSkipCase> {};

TEST_P(IniFileGatheredSkip, WritesOnlyWhatChangesOrIsAskedFor) {
  const GatheredSkipCase& c = GetParam();
  Put("[S]\nK=1\nL=2\n");
  int commits = 0;
  TIniFile::SetBeforeCommitHook([&](QSaveFile&) { ++commits; });
  TIniFile ini(path);
  ini.BeginUpdate();
  ini.WriteString("S", "K", "1", c.forced);
  ini.WriteString("S", "L", "5");
  ini.WriteString("S", "L", "2");  // and back
  if (c.fileRemoved) QFile::remove(path);
  ini.UpdateFile();
  EXPECT_EQ(commits, c.commits);
  EXPECT_EQ(Content(), "[S]\nK=1\nL=2\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, IniFileGatheredSkip,
                         ::testing::Values(GatheredSkipCase{"NoChangeNoWrite", false, false, 0},
                                           GatheredSkipCase{"AskedEvenIfUnchanged", true, false, 1},
                                           GatheredSkipCase{"FileGoneIsWrittenAgain", false, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a failed gathered commit, memory drops both writes, the new section included. A later
// write commits only its own change, keeping K=1 and the CRLF endings.
TEST_F(IniFileTest, FailedGatheredWriteLeavesFileAndMemoryAsBefore) {
  const QByteArray before = "[S]\r\nK=1\r\nOther=keep\r\n";
  Put(before);
  TIniFile ini(path);
  TIniFile::SetBeforeCommitHook([](QSaveFile& file) { file.cancelWriting(); });
  ini.BeginUpdate();
  ini.WriteString("S", "K", "2");
  ini.WriteString("New", "X", "y");
  try {
    ini.UpdateFile();
    FAIL() << "no error raised";
  } catch (const EIniWriteError& error) {
    EXPECT_EQ(error.Text(), QString::fromUtf8("Impossible d'écrire dans %1").arg(path));
  }
  EXPECT_EQ(Content(), before);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "1") << "memory follows the file";
  EXPECT_EQ(ini.ReadString("New", "X", "none"), "none");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"test.ini"}) << "no temporary file left";

  TIniFile::SetBeforeCommitHook(nullptr);
  ini.WriteString("S", "Other", "changed");
  EXPECT_EQ(Content(), "[S]\r\nK=1\r\nOther=changed\r\n") << "the failed writes are not carried along";
}

// The TIniFile is destroyed without UpdateFile, so its pending write never reaches the disk.
TEST_F(IniFileTest, GatheredWritesNeverUpdatedAreDropped) {
  Put("[S]\nK=1\n");
  {
    TIniFile ini(path);
    ini.BeginUpdate();
    ini.WriteString("S", "K", "2");
  }
  EXPECT_EQ(Content(), "[S]\nK=1\n");
}

TEST_F(IniFileTest, UnwritablePlacesRaise) {
  // Tests run as root, for whom file permissions do not stop a write; a
  // missing folder and a directory in the file's place stop anyone.
  const QString missingFolder = dir.filePath("missing/test.ini");
  EXPECT_THROW(TIniFile(missingFolder).WriteString("S", "K", "v"), EIniWriteError);
  // A failed write does not create the missing folder.
  EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
  EXPECT_THROW(TIniFile(dir.filePath("folder.ini")).WriteString("S", "K", "v"), EIniWriteError);
}

// The permissions are set before the skip check, so a skipped run also leaves the file read-only.
TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
  Put("[S]\nK=1\n");
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  if (geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
  EXPECT_THROW(TIniFile(path).WriteString("S", "K", "2"), EIniWriteError);
  EXPECT_EQ(Content(), "[S]\nK=1\n");
}

// The replacement file must keep the old file's permission bits, compared under the mask.
TEST_F(IniFileTest, ReplacingKeepsTheFilesPermissions) {
  Put("[S]\nK=1\n");
  const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
  QFile::setPermissions(path, permissions);
  TIniFile(path).WriteString("S", "K", "2");
  EXPECT_EQ(QFile::permissions(path) & QFileDevice::Permissions(0x7077), permissions);
}

}  // namespace
