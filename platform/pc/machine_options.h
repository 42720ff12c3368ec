#pragma once
// What kind of PC the machine is.

#include <cstdint>

namespace pc {

enum class CpuClass { k8086, k286, k386 };

enum class VideoKind {
  kColour,      // CGA/EGA/VGA colour text page at B800h
  kMonochrome,  // MDA/Hercules page at B000h
  kBoth,        // both adapters; the colour one is the initial display
};

struct DosVersion {
  uint8_t major = 5;
  uint8_t minor = 0;
};

struct MachineOptions {
  CpuClass cpu = CpuClass::k386;
  DosVersion dos;
  uint32_t conventionalKiB = 640;
  VideoKind video = VideoKind::kColour;
  int floppyDrives = 0;  // 0, 1 or 2
  bool mouse = false;
  uint32_t emsKiB = 0;
  uint32_t xmsKiB = 0;
  int serialPorts = 2;  // COM1.. at the usual addresses, 0 to 4
  bool enhancedKeyboard = true;
  int filesLimit = 30;  // FILES= of CONFIG.SYS
};

}  // namespace pc
