// The send routine: the one way out for every outgoing message, and the
// messages that timed sequences owe to their device.
#include <algorithm>
#include <climits>
#include <stdexcept>

#include "MessageText.h"
#include "MidiOut.h"
#include "MidiPortManager.h"
#include "uComm.h"

namespace {

// Tells the outcome: the log shows it unless the caller asked for no log line
// (a recording of the traffic takes it all the same). An error while telling
// never stops a send.
void TellOutgoing(std::span<const uint8_t> message, const QString& refusal, bool logIt) {
  try {
    const QString text = MidiOut_MessageText(message, refusal);
    if (text.isEmpty()) return;
    if (refusal.isNull()) {
      emit MidiPorts().MessageSent(text, logIt);
    } else {
      emit MidiPorts().MessageRefused(text, logIt);
    }
  } catch (...) {
  }
}

// Hands one to 65535 bytes to the port, logs the outcome, shows the activity.
void Deliver(std::span<const uint8_t> bytes, bool logIt) {
  const size_t count = bytes.size();
  try {
    if (!MidiOutPort) throw EMidiOutputError("MIDI Output port not available");
    TMyMidiEvent event;
    event.MidiMessage = bytes[0];
    if (count > 1) event.Data1 = bytes[1];
    if (count > 2) event.Data2 = bytes[2];
    if (bytes[0] == 0xF0) event.SetSysex(bytes.data(), static_cast<uint16_t>(count));
    MidiOutPort->PutMidiEvent(event);
  } catch (const EMidiOutputError& error) {
    TellOutgoing(bytes, QString::fromUtf8(error.what()), logIt);
    throw;
  }
  if (MidiOutCount < INT32_MAX) ++MidiOutCount;
  TellOutgoing(bytes, QString(), logIt);
}

// The messages owed, oldest first.
std::vector<TOwedMessage*>& Owed() {
  static std::vector<TOwedMessage*> owed;
  return owed;
}

void Forget(TOwedMessage* message) { std::erase(Owed(), message); }

}  // namespace

void MidiOut_SendBytes(std::span<const uint8_t> Data, size_t Count, bool LogIt) {
  if (AbortDelay || Count == 0) return;
  if (Count > Data.size() || Count > UINT16_MAX) {
    throw std::invalid_argument("MidiOut_SendBytes: Count exceeds the bytes supplied");
  }
  Deliver(Data.first(Count), LogIt);
}

TOwedMessage::TOwedMessage(std::function<std::vector<uint8_t>()> bytes)
    : FBytes(std::move(bytes)), FOwed(!AbortDelay) {
  if (FOwed) Owed().push_back(this);
}

TOwedMessage::~TOwedMessage() { Forget(this); }

void TOwedMessage::Send() {
  if (!FOwed) return;
  FOwed = false;
  Forget(this);
  const std::vector<uint8_t> bytes = FBytes();
  if (bytes.empty() || bytes.size() > UINT16_MAX) return;
  Deliver(bytes, true);
}

void MidiOut_SendOwed() {
  while (!Owed().empty()) {
    try {
      Owed().front()->Send();
    } catch (...) {
      // The refusal is in the log; the port closes all the same.
    }
  }
}
