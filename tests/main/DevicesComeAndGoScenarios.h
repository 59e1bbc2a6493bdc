#pragma once
// The scenarios of devices that come and go while the program runs
// (DevicesComeAndGoScenarios.cpp), written once and played on every rig of
// devices (DeviceRig.h) that can play them. Each back end's test file
// instantiates them with its rigs:
//
//   INSTANTIATE_TEST_SUITE_P(Jack, DevicesComeAndGo,
//                            ::testing::Values(DeviceRigKind{"JackClients", &JackDeviceRig::Make}),
//                            RigName);
//
// A scenario that needs more devices at once than the rig holds skips. Test
// thread only.

#include <QElapsedTimer>

#include "DeviceRig.h"
#include "DevicesComeAndGoFixture.h"

class DevicesComeAndGo : public DevicesComeAndGoFixture, public ::testing::WithParamInterface<DeviceRigKind> {
 protected:
  using Device = DeviceRig::Device;

  void SetUp() override;

  // Starts the program on the rig's back end, with the devices plugged so far.
  void StartProgram() { Boot(rig->TakeServices()); }
  // Plugs in the keyboard (and, with 2 devices, the pads), then starts the program.
  void StartWith(int devices);
  // Notes the entries of the main window's lists (inputs, outputs).
  void NoteLists();
  // Chooses the device in both lists of the main window; both ports open on it.
  void ChooseBoth(const Device& device);
  // Whether the device is in every list (both of the main window, the bulk
  // window's), or in none.
  bool Listed(const Device& device) const;
  bool Unlisted(const Device& device) const;
  // Whether both ports wait for the device, and every list shows its entry
  // as an awaited device's (the system may list it a moment longer).
  bool BothAwait(const Device& device) const;
  // Whether both ports are open on the device as it is now, and wait for none.
  bool BothOpenOn(const Device& device) const;
  void ExpectBothOpenOn(const Device& device);
  // What BothOpenOn looks at, for a failure's message.
  std::string PortsSeen(const Device& device) const;
  // The entries of the list are those of `before` with `added` joining them:
  // after them (before the program's own loopback) where the back end lists
  // in plug order; elsewhere, anywhere, the others keeping their order.
  void ExpectListedWith(const QComboBox* list, const QStringList& before, const QStringList& added);
  // The lines are those expected, the input's first; in any order where the
  // system may tell of a device's input and output apart.
  void ExpectPortLines(QStringList lines, QStringList expected);
  // A Note On from the program reaches the device, one from the device shows
  // in the log (each step retried where the back end may drop it).
  void ExpectTrafficBothWays(const Device& device);

  static inline const QString kLoopback = "Orvalis Loopback";

  Device keyboard;
  Device pads;
  QStringList inputs;
  QStringList outputs;
  std::unique_ptr<DeviceRig> rig;  // destroyed after TearDown, the program's ports closed
};

std::string RigName(const ::testing::TestParamInfo<DeviceRigKind>& info);
