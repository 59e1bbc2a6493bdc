// The connection test's section of the preferences file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ConnectionTestPrefs.h"
#include "IniFile.h"

namespace {

class ConnectionTestPrefsTest : public ::testing::Test {
 protected:
  // Overwrites the file with the given bytes. A failed ASSERT here returns from Put only, not from
  // the calling test.
  void Put(const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  // A file that cannot be opened reads as an empty array, so a missing file compares equal to
  // empty content.
  QByteArray ReadAll() const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir folder;
  // Relies on folder being declared before path, so the temporary directory exists when its file
  // path is built.
  QString path = folder.filePath("orvalis.ini");
};

TEST_F(ConnectionTestPrefsTest, WithoutAFileOrASectionEverythingHasItsDefault) {
  // Both an empty path and a path whose file was never written give the default values.
  EXPECT_EQ(ConnectionTestPrefs::Load(QString()), ConnectionTestPrefs{});
  const ConnectionTestPrefs defaults = ConnectionTestPrefs::Load(path);
  EXPECT_EQ(defaults.Settings.Kind, ConnectionTestMessageKind::NoteOnOff);
  EXPECT_EQ(defaults.Settings.Count, 1000);
  EXPECT_EQ(defaults.Settings.RatePerSecond, 100);
  EXPECT_FALSE(defaults.Settings.OneInFlight);
  EXPECT_EQ(defaults.Settings.TimeoutMs, 1000);
  EXPECT_EQ(defaults.Settings.SysexLength, 128);
  EXPECT_EQ(defaults.Settings.WarmUp, 10);
  EXPECT_TRUE(defaults.Settings.RandomMoments);
  EXPECT_EQ(defaults.CsvFolder, "");
}

// The file first holds another section, to check that Save keeps it and adds its own section after
// it.
TEST_F(ConnectionTestPrefsTest, SavedValuesComeBackInTheirOwnSectionAndTheRestStays) {
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[MidiDevice]\nMidiInDevName=Keyboard\n");
  }
  ConnectionTestPrefs prefs;
  prefs.Settings.Kind = ConnectionTestMessageKind::Sysex;
  prefs.Settings.SysexLength = 65000;
  prefs.Settings.Count = 1000000;
  prefs.Settings.RatePerSecond = 250;
  prefs.Settings.OneInFlight = true;
  prefs.Settings.TimeoutMs = 60000;
  prefs.Settings.WarmUp = 0;
  prefs.Settings.RandomMoments = false;
  prefs.CsvFolder = QString::fromUtf8("/home/user/mesures é");
  prefs.Save(path);
  EXPECT_EQ(ConnectionTestPrefs::Load(path), prefs);
  // Sysex is stored as MessageKind=2, booleans as 1 or 0, and the folder as UTF-8, so é becomes
  // the bytes C3 A9.
  EXPECT_EQ(ReadAll(), QByteArray("[MidiDevice]\nMidiInDevName=Keyboard\n"
                                  "[ConnectionTest]\nMessageKind=2\nSysexLength=65000\nMessageCount=1000000\n"
                                  "MessagesPerSecond=250\nOneInFlight=1\nTimeoutMs=60000\nWarmUp=0\nRandomMoments=0\n"
                                  "CsvFolder=/home/user/mesures \xC3\xA9\n"));
}

// Older versions wrote the same keys to a section named "LinkTest".
constexpr char kOlderSection[] =
    "[LinkTest]\nMessageKind=1\nSysexLength=300\nMessageCount=50\nMessagesPerSecond=250\nOneInFlight=1\n"
    "TimeoutMs=900\nWarmUp=3\nRandomMoments=0\nCsvFolder=/home/user/old\n";

// Mirrors kOlderSection key by key; MessageKind=1 maps to ControlChange.
ConnectionTestPrefs OlderSectionsValues() {
  ConnectionTestPrefs prefs;
  prefs.Settings.Kind = ConnectionTestMessageKind::ControlChange;
  prefs.Settings.SysexLength = 300;
  prefs.Settings.Count = 50;
  prefs.Settings.RatePerSecond = 250;
  prefs.Settings.OneInFlight = true;
  prefs.Settings.TimeoutMs = 900;
  prefs.Settings.WarmUp = 3;
  prefs.Settings.RandomMoments = false;
  prefs.CsvFolder = "/home/user/old";
  return prefs;
}

TEST_F(ConnectionTestPrefsTest, AFileWithOnlyTheSectionOfOlderVersionsLoadsItsValues) {
  Put(kOlderSection);
  EXPECT_EQ(ConnectionTestPrefs::Load(path), OlderSectionsValues());
}

// The old section is dropped while [MidiDevice] and [Other] keep their order, and [ConnectionTest]
// is appended at the end with all the old values.
TEST_F(ConnectionTestPrefsTest, ASaveMovesTheValuesOfOlderVersionsIntoTheNewSectionAndRemovesTheOldOne) {
  Put(QByteArray("[MidiDevice]\nMidiInDevName=Keyboard\n") + kOlderSection + "[Other]\nKey=1\n");
  ConnectionTestPrefs::Load(path).Save(path);
  EXPECT_EQ(ReadAll(), QByteArray("[MidiDevice]\nMidiInDevName=Keyboard\n[Other]\nKey=1\n"
                                  "[ConnectionTest]\nMessageKind=1\nSysexLength=300\nMessageCount=50\n"
                                  "MessagesPerSecond=250\nOneInFlight=1\nTimeoutMs=900\nWarmUp=3\nRandomMoments=0\n"
                                  "CsvFolder=/home/user/old\n"));
  EXPECT_EQ(ConnectionTestPrefs::Load(path), OlderSectionsValues());
}

// The new section supplies only MessageCount and CsvFolder; every other field comes from the old
// section.
TEST_F(ConnectionTestPrefsTest, WhenBothSectionsExistTheNewOneWinsAndTheOldOneGivesOnlyWhatItLacks) {
  Put(QByteArray(kOlderSection) + "[ConnectionTest]\nMessageCount=7\nCsvFolder=/home/user/new\n");
  ConnectionTestPrefs expected = OlderSectionsValues();
  expected.Settings.Count = 7;
  expected.CsvFolder = "/home/user/new";
  EXPECT_EQ(ConnectionTestPrefs::Load(path), expected);
  expected.Save(path);
  // After the save the old section is gone, yet reloading gives the same values because the new
  // section now holds every key.
  EXPECT_FALSE(ReadAll().contains("[LinkTest]"));
  EXPECT_EQ(ConnectionTestPrefs::Load(path), expected);
}

struct StoredCase {
  const char* name;
  const char* key;
  const char* stored;
  ConnectionTestSettings expected;
};

// Starts from default settings and applies one change, so each expected value differs from the
// defaults in a single field.
ConnectionTestSettings With(void (*change)(ConnectionTestSettings&)) {
  ConnectionTestSettings s;
  change(s);
  return s;
}

class ConnectionTestPrefsValue : public ConnectionTestPrefsTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(ConnectionTestPrefsValue, IsBroughtIntoItsRangeOrGivesTheDefault) {
  // The file holds only this one key, so every other field must load as its default.
  TIniFile(path).WriteString("ConnectionTest", GetParam().key, GetParam().stored);
  EXPECT_EQ(ConnectionTestPrefs::Load(path).Settings, GetParam().expected);
}

// Out-of-range numbers are pulled to the nearest bound: SysexLength 2 becomes 6 and 70000 becomes
// 65000, count 0 becomes 1, rate 50000 becomes 10000, time-out 0 becomes 1 and warm-up -3 becomes
// 0. An unknown kind, a non-number or an empty value gives the default instead, and any non-zero
// OneInFlight means true.
INSTANTIATE_TEST_SUITE_P(
    Values, ConnectionTestPrefsValue,
    ::testing::Values(
        StoredCase{"KindControlChange", "MessageKind", "1", With([](ConnectionTestSettings& s) { s.Kind = ConnectionTestMessageKind::ControlChange; })},
        StoredCase{"UnknownKind", "MessageKind", "7", ConnectionTestSettings{}},
        StoredCase{"NegativeKind", "MessageKind", "-1", ConnectionTestSettings{}},
        StoredCase{"SysexTooShort", "SysexLength", "2", With([](ConnectionTestSettings& s) { s.SysexLength = 6; })},
        StoredCase{"SysexTooLong", "SysexLength", "70000", With([](ConnectionTestSettings& s) { s.SysexLength = 65000; })},
        StoredCase{"NoMessages", "MessageCount", "0", With([](ConnectionTestSettings& s) { s.Count = 1; })},
        StoredCase{"TooManyMessages", "MessageCount", "2000000", With([](ConnectionTestSettings& s) { s.Count = 1000000; })},
        StoredCase{"RateTooHigh", "MessagesPerSecond", "50000", With([](ConnectionTestSettings& s) { s.RatePerSecond = 10000; })},
        StoredCase{"AnyNonZeroIsOneInFlight", "OneInFlight", "5", With([](ConnectionTestSettings& s) { s.OneInFlight = true; })},
        StoredCase{"WarmUpTooHigh", "WarmUp", "2000000", With([](ConnectionTestSettings& s) { s.WarmUp = ConnectionTestSettings::MaxWarmUp; })},
        StoredCase{"NegativeWarmUp", "WarmUp", "-3", With([](ConnectionTestSettings& s) { s.WarmUp = 0; })},
        StoredCase{"EvenMoments", "RandomMoments", "0", With([](ConnectionTestSettings& s) { s.RandomMoments = false; })},
        StoredCase{"NoTimeOut", "TimeoutMs", "0", With([](ConnectionTestSettings& s) { s.TimeoutMs = 1; })},
        StoredCase{"CountNotANumber", "MessageCount", "mille", ConnectionTestSettings{}},
        StoredCase{"RateEmpty", "MessagesPerSecond", "", ConnectionTestSettings{}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
