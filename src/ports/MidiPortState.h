#pragma once
// The two ports of the program and the states that the port manager tells
// for each (TMidiPortManager::PortStateChanged).

enum TMidiPortKind { mpkIn, mpkOut };

enum class TPortState {
  Closed,
  Opening,   // from the start of an open until the port is open or has failed
  Open,
  Closing,   // from the start of a close until the port is closed
  Awaiting,  // closed because its device went away; opens again when it is back
};
