// Devices that come and go, as JACK clients of the suite's server, under the
// main window on the system's MIDI services: the scenarios of every back end
// (DevicesComeAndGoScenarios.h).
#include "DevicesComeAndGoScenarios.h"
#include "JackDeviceRig.h"

INSTANTIATE_TEST_SUITE_P(Jack, DevicesComeAndGo,
                         ::testing::Values(DeviceRigKind{"JackClients", &JackDeviceRig::Make}), RigName);
