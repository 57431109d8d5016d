// Audio output ports: the title's sceAudioOut calls on host streams, one ring of six buffers per
// port; the device list for the settings screen, shutdown, and the parts the audio reset uses.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "guest/dispatch.h"

namespace ps4 {

std::span<const SlotBinding> AudioOutSlotBindings();

struct AudioDeviceEntry {
  int32_t id;
  std::string name;
};
// The first entry is (-1, "Default Audio Device"), then every host output device.
std::vector<AudioDeviceEntry> AudioDeviceList();

// Runtime shutdown: disabled for good, every port's stream closed and the port freed.
void ShutdownAudioOut();

// For the audio reset. While disabled, output calls return 0 at once and opens fail; a call
// waiting for a buffer notices within 15 ms and returns.
std::mutex& AudioOutLock();
void SetAudioOutDisabled(bool disabled);
void CloseAudioPorts();
// Every port back to its start values; the caller holds AudioOutLock().
void ResetAudioPortsLocked();

}  // namespace ps4
