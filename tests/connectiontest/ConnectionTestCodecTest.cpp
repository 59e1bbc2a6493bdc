// The numbered messages of a connection test: their bytes, and which answers
// carry a number of the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConnectionTestCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct EncodeCase {
  const char* name;
  ConnectionTestMessageKind kind;
  int sysexLength;
  uint64_t index;
  Bytes bytes;
};

class ConnectionTestMessageEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ConnectionTestMessageEncoding, GivesTheBytesOfTheMessageAndReadsItsNumberBack) {
  const EncodeCase& c = GetParam();
  // Each case encodes one index, then reads the bytes back. The expected residue is the index
  // modulo the window, so the window case (4096) gives the same bytes and residue as index 0.
  const ConnectionTestCodec codec(c.kind, c.sysexLength);
  EXPECT_EQ(codec.Encode(c.index), c.bytes);
  const auto residue = codec.Residue(c.bytes);
  ASSERT_TRUE(residue.has_value());
  EXPECT_EQ(*residue, c.index % codec.Window());
}

// In a note run, indices alternate Note On and Note Off with the same note and velocity: index 2
// moves to channel 1. Index 33 is the Off of pair 16, which has come round to channel 0 on note 1,
// so the channel advances before the note does.
INSTANTIATE_TEST_SUITE_P(
    Messages, ConnectionTestMessageEncoding,
    ::testing::Values(
        EncodeCase{"FirstNoteOn", ConnectionTestMessageKind::NoteOnOff, 0, 0, {0x90, 0x00, 0x0C}},
        EncodeCase{"ItsNoteOffWithTheSameNoteAndVelocity", ConnectionTestMessageKind::NoteOnOff, 0, 1, {0x80, 0x00, 0x0C}},
        EncodeCase{"SecondPairOnTheNextChannel", ConnectionTestMessageKind::NoteOnOff, 0, 2, {0x91, 0x00, 0x31}},
        EncodeCase{"SeventeenthPairOnTheNextNote", ConnectionTestMessageKind::NoteOnOff, 0, 33, {0x80, 0x01, 0x60}},
        EncodeCase{"NotesComeRoundAfterTheirWindow", ConnectionTestMessageKind::NoteOnOff, 0, 4096, {0x90, 0x00, 0x0C}},
        EncodeCase{"FirstControlChange", ConnectionTestMessageKind::ControlChange, 0, 0, {0xB0, 0x14, 0x00}},
        EncodeCase{"ControlChangeOnAnUndefinedController", ConnectionTestMessageKind::ControlChange, 0, 17, {0xB1, 0x16, 0x01}},
        EncodeCase{"ShortestSysex", ConnectionTestMessageKind::Sysex, 6, 0, {0xF0, 0x7D, 0x00, 0x00, 0x00, 0xF7}},
        EncodeCase{"SysexOfTheMillionthMessage", ConnectionTestMessageKind::Sysex, 8, 1000000,
                   {0xF0, 0x7D, 0x40, 0x04, 0x3D, 0x05, 0x12, 0xF7}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs every index of a whole window for both short kinds. Every data byte must stay below 0x80,
// or MIDI would read it as a status byte. Each residue must equal its index and be seen only once,
// so no two messages of a window share a number.
TEST(ConnectionTestCodec, EveryMessageOfAWindowCarriesItsOwnNumber) {
  for (ConnectionTestMessageKind kind : {ConnectionTestMessageKind::NoteOnOff, ConnectionTestMessageKind::ControlChange}) {
    const ConnectionTestCodec codec(kind, 0);
    std::vector<bool> seen(codec.Window(), false);
    for (uint32_t i = 0; i < codec.Window(); ++i) {
      const Bytes bytes = codec.Encode(i);
      for (size_t b = 1; b < bytes.size(); ++b) ASSERT_LT(bytes[b], 0x80) << i;
      const auto residue = codec.Residue(bytes);
      ASSERT_TRUE(residue.has_value()) << i;
      ASSERT_EQ(*residue, i);
      ASSERT_FALSE(seen[*residue]);
      seen[*residue] = true;
    }
  }
}

// At 65000 bytes the SysEx keeps its F0 and F7 ends, and every byte in between is a data byte. Its
// residue is 999999 itself, so this window is larger than 999999. Index 999998 must give different
// bytes.
TEST(ConnectionTestCodec, TheLongestSysexIsWholeAndItsPatternHoldsOnlyDataBytes) {
  const ConnectionTestCodec codec(ConnectionTestMessageKind::Sysex, 65000);
  const Bytes bytes = codec.Encode(999999);
  ASSERT_EQ(bytes.size(), 65000u);
  EXPECT_EQ(bytes.front(), 0xF0);
  EXPECT_EQ(bytes.back(), 0xF7);
  for (size_t i = 1; i + 1 < bytes.size(); ++i) ASSERT_LT(bytes[i], 0x80) << i;
  EXPECT_EQ(codec.Residue(bytes), 999999u);
  EXPECT_NE(codec.Encode(999998), bytes);
}

struct RefusedCase {
  const char* name;
  ConnectionTestMessageKind kind;
  Bytes bytes;
};

class ConnectionTestMessageRefused : public ::testing::TestWithParam<RefusedCase> {};

// Every refused case builds its codec with a length of 6, the shortest SysEx that carries a
// number.
TEST_P(ConnectionTestMessageRefused, CarriesNoNumberOfTheRun) {
  const ConnectionTestCodec codec(GetParam().kind, 6);
  EXPECT_FALSE(codec.Residue(GetParam().bytes).has_value());
}

// Refusals cover answers changed on the way (velocity 0, another velocity, another channel,
// aftertouch, a cut message) and messages of another kind. For SysEx they cover another
// manufacturer ID and a message shorter than the 6 bytes a number needs.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectionTestMessageRefused,
    ::testing::Values(RefusedCase{"NoteOffTurnedIntoNoteOnOfVelocityZero", ConnectionTestMessageKind::NoteOnOff, {0x90, 0x00, 0x00}},
                      RefusedCase{"NoteWithAnotherVelocity", ConnectionTestMessageKind::NoteOnOff, {0x90, 0x00, 0x0D}},
                      RefusedCase{"NoteMovedToAnotherChannel", ConnectionTestMessageKind::NoteOnOff, {0x91, 0x00, 0x0C}},
                      RefusedCase{"PolyphonicAftertouch", ConnectionTestMessageKind::NoteOnOff, {0xA0, 0x00, 0x0C}},
                      RefusedCase{"NoteCutShort", ConnectionTestMessageKind::NoteOnOff, {0x90, 0x00}},
                      RefusedCase{"VolumeController", ConnectionTestMessageKind::ControlChange, {0xB0, 0x07, 0x00}},
                      RefusedCase{"ControlChangeWithAnotherValue", ConnectionTestMessageKind::ControlChange, {0xB0, 0x14, 0x01}},
                      RefusedCase{"NoteForAControlChangeRun", ConnectionTestMessageKind::ControlChange, {0x90, 0x00, 0x0C}},
                      RefusedCase{"SysexOfAnotherManufacturer", ConnectionTestMessageKind::Sysex, {0xF0, 0x7E, 0x00, 0x00, 0x00, 0xF7}},
                      RefusedCase{"SysexTooShortForANumber", ConnectionTestMessageKind::Sysex, {0xF0, 0x7D, 0x00, 0xF7}},
                      RefusedCase{"ShortMessageForASysexRun", ConnectionTestMessageKind::Sysex, {0x90, 0x00, 0x0C}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
