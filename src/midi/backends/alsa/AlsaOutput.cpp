/*
 * Sends MIDI to an ALSA sequencer device through a port of the program's own that is connected to
 * it. Short messages go through ALSA's MIDI event encoder into one sequencer event each. Long
 * messages are fed to MidiParser by SendParsed, which calls back OnShortMessage, OnSysexByte and
 * OnSysexEnd; system-exclusive bytes gather in sysex_ and go out as one sysex event per piece of
 * kSysexPiece bytes, or when the message ends. Every event goes out unqueued through Send, which
 * retries while the receiver is full and marks the connection gone once the destination has
 * disappeared.
 */
#include "AlsaOutput.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "MidiBytes.h"
#include "backends/common/MidiParser.h"
#include "backends/common/ParsedSend.h"

namespace {

// Lets a unique_ptr free the encoder with snd_midi_event_free, so the encoder is released on every
// path that drops it.
struct EncoderDeleter {
  void operator()(snd_midi_event_t* encoder) const { snd_midi_event_free(encoder); }
};

class AlsaOutput final : public OutputConnection, private MidiParser::Sink {
 public:
  AlsaOutput(AlsaClient& client, SequencerAddress device, const LongMessageDone& done, int port,
             snd_midi_event_t* encoder)
      : client_(client), device_(device), done_(done), port_(port), encoder_(encoder) {}

  ~AlsaOutput() override { snd_seq_delete_simple_port(client_.Seq(), port_); }

  MMRESULT SendShort(const uint8_t* bytes, size_t count) override {
    parser_.Reset();  // a short message ends a system-exclusive message left open
    sysex_.clear();
    return Encode(bytes, count);
  }

  MMRESULT SendLong(MIDIHDR* hdr) override {
    sysex_.clear();
    // Its non-zero result is returned before done_ runs, so the header is reported done only when
    // all of it went out.
    if (MMRESULT result = SendParsed(parser_, *this, *hdr, result_, [this] { return SendSysex(); })) return result;
    done_(hdr);
    return MMSYSERR_NOERROR;
  }

  // Nothing is held back here: Send hands each event to the sequencer as it is made.
  void Flush() override {}

  std::optional<std::chrono::steady_clock::time_point> LastSendTime() override { return lastSent_; }

  // Once set, gone_ stays set; until then, each call checks that the subscription from our port to
  // the device still exists.
  bool Gone() override {
    gone_ = gone_ || !Subscribed(client_.Seq(), {client_.Id(), port_}, device_);
    return gone_;
  }

 private:
  // The status byte sits in the low byte, and ShortMessageLength picks how many of the three bytes
  // belong to the message: 0x00403C90 gives 90 3C 40, a three-byte note-on.
  void OnShortMessage(uint32_t packed) override {
    const uint8_t bytes[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                              static_cast<uint8_t>(packed >> 16)};
    // A real-time byte inside a system-exclusive message goes out in its place.
    result_ = SendSysex();
    // It is encoded only if the held piece went out, so the device receives the bytes in their
    // original order.
    if (result_ == MMSYSERR_NOERROR) result_ = Encode(bytes, static_cast<size_t>(ShortMessageLength(bytes[0])));
  }
  void OnSysexByte(uint8_t byte) override {
    sysex_.push_back(byte);
    // Pieces are kSysexPiece bytes long, the same size the encoder was created with in
    // OpenAlsaOutput.
    if (sysex_.size() == kSysexPiece) result_ = SendSysex();
  }
  // Complete or cut short, whatever is held goes out; the end is not signalled separately.
  void OnSysexEnd(bool) override { result_ = SendSysex(); }

  // An empty piece counts as success, so callers can call this freely. The bytes are cleared even
  // when the send fails.
  MMRESULT SendSysex() {
    if (sysex_.empty()) return MMSYSERR_NOERROR;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_sysex(&event, static_cast<unsigned>(sysex_.size()), sysex_.data());
    const MMRESULT result = Send(event);
    sysex_.clear();
    return result;
  }

  MMRESULT Encode(const uint8_t* bytes, size_t count) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // Resetting the encoder keeps the state left by an earlier call from affecting this message.
    // All count bytes must then turn into exactly one event; a lone data byte, for example, yields
    // none and is refused.
    snd_midi_event_reset_encode(encoder_.get());
    const long used = snd_midi_event_encode(encoder_.get(), bytes, static_cast<long>(count), &event);
    if (used != static_cast<long>(count) || event.type == SND_SEQ_EVENT_NONE) {
      return MMSYSERR_INVALPARAM;  // no event of the sequencer's carries it
    }
    return Send(event);
  }

  MMRESULT Send(snd_seq_event_t& event) {
    if (gone_) return MIDIERR_NODEVICE;
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
    snd_seq_ev_set_dest(&event, static_cast<unsigned char>(device_.client),
                        static_cast<unsigned char>(device_.port));
    // A direct event bypasses any queue and goes to the destination at once.
    snd_seq_ev_set_direct(&event);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFullWaitMs);
    for (;;) {
      // Read before the call: a direct event may be delivered, and stamped
      // by its receiver, before the call returns (Midi Through does so).
      const auto sendTime = client_.QueueNow();
      const int result = snd_seq_event_output_direct(client_.Seq(), &event);
      if (result >= 0) {
        lastSent_ = sendTime;
        return MMSYSERR_NOERROR;
      }
      // These two errors mean the destination port or client no longer exists. Setting gone_ makes
      // every later Send fail at once.
      if (result == -ENOENT || result == -ENXIO) {
        gone_ = true;
        return MIDIERR_NODEVICE;
      }
      // EAGAIN and ENOMEM mean the receiver cannot take the event for now, so the event is
      // retried; any other error ends the send.
      if (result != -EAGAIN && result != -ENOMEM) return MMSYSERR_ERROR;
      if (!WaitForRoom(deadline)) return MIDIERR_NOTREADY;
    }
  }

  // A receiver whose queue is full (a program that reads slower than this
  // sends) refuses the event for now: try again a little later, until the deadline.
  static bool WaitForRoom(std::chrono::steady_clock::time_point deadline) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  AlsaClient& client_;
  const SequencerAddress device_;
  const LongMessageDone done_;
  const int port_;
  const std::unique_ptr<snd_midi_event_t, EncoderDeleter> encoder_;
  MidiParser parser_;
  std::vector<uint8_t> sysex_;  // bytes of the piece being made
  // The outcome of the most recent parser callback, passed to SendParsed so that it reaches the
  // caller.
  MMRESULT result_ = MMSYSERR_NOERROR;
  bool gone_ = false;
  // The queue's time when the last event was handed to the sequencer.
  std::optional<std::chrono::steady_clock::time_point> lastSent_;
};

}  // namespace

MMRESULT OpenAlsaOutput(AlsaClient& client, SequencerAddress device, const LongMessageDone& done,
                        std::unique_ptr<OutputConnection>* connection) {
  snd_midi_event_t* encoder = nullptr;
  // The encoder's buffer holds kSysexPiece bytes.
  if (snd_midi_event_new(kSysexPiece, &encoder) < 0) return MMSYSERR_NOMEM;
  std::unique_ptr<snd_midi_event_t, EncoderDeleter> owned(encoder);
  const int port = snd_seq_create_simple_port(
      client.Seq(), "MIDI Out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) return port == -ENOMEM ? MMSYSERR_NOMEM : MMSYSERR_ERROR;
  // The connection is built before connecting, so that a failed connect leaves the port and the
  // encoder to its destructor.
  auto output = std::make_unique<AlsaOutput>(client, device, done, port, owned.release());
  if (snd_seq_connect_to(client.Seq(), port, device.client, device.port) < 0) return MIDIERR_NODEVICE;
  *connection = std::move(output);
  return MMSYSERR_NOERROR;
}
