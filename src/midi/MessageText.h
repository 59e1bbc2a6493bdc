#pragma once
// The lines of MIDI traffic as the program writes them, wherever they go: the
// event log, a traffic recording, a saved log. Received messages get their
// names ("[MIDI-In] - 90 3C 40 (Note On)"), sent ones their bytes and any
// refusal ("[Midi-Out] - 90 3C 40"), and every line may start with a time
// stamp "[hh:nn:ss:zzz] ".
//
// Any thread; nothing is shared but the constant name tables.

#include <QString>
#include <QTime>

#include <array>
#include <cstdint>
#include <span>

struct TMyMidiEvent;

// Names of the channel messages by the status byte's high nibble (0x8 to 0xF),
// and of the system messages by its low nibble (0xF0 to 0xFF).
extern const std::array<const char*, 8> ChannelMessageNames;
extern const std::array<const char*, 16> SystemMessageNames;

// The line of one incoming event, without time stamp.
QString MidiInEventText(const TMyMidiEvent& Event);

// A sent message: the bytes that the port sends of Data, each as two
// upper-case hexadecimal digits, separated by single spaces; followed by
// " (Non envoyé : <Refusal>)" when a refusal is given.
QString MidiOut_MessageText(std::span<const uint8_t> Data, const QString& Refusal = QString());
// The line of a sent message's text, without time stamp: "[Midi-Out] - " + text.
QString MidiOutLineText(const QString& Text);

// "[hh:nn:ss:zzz] " for that time of day, with the user's time separator.
QString LogTimeStampText(const QTime& TimeOfDay);
// The time of day when something happened ageUs microseconds before `now`;
// `now` itself for an age of a day or more (a clock gone wrong).
QTime TimeOfDayBefore(const QTime& now, uint64_t ageUs);
