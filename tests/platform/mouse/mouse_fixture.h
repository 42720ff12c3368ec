#pragma once
// A machine with the mouse driver and an 80x25 colour text page, driven from the test thread.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/mouse/mouse_driver.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/machine.h"
#include "platform/pc/video_adapter.h"

namespace mouse_test {

constexpr uint8_t kColour80 = 3;
constexpr uint8_t kColour40 = 1;

inline pc::MachineOptions WithMouse(bool mouse = true) {
  pc::MachineOptions o;
  o.mouse = mouse;
  return o;
}

class MouseTest : public ::testing::Test {
 protected:
  explicit MouseTest(bool mouse = true) : machine(WithMouse(mouse), clock, nullptr) {
    // The BIOS is not installed here: the driver only needs the mode byte.
    SetMode(kColour80);
    mouse::InstallMouseDriver(machine);
  }

  void SetMode(uint8_t mode) { mem.Write8(pc::bda::At(pc::bda::kVideoMode), mode); }

  pc::Regs Call(uint16_t function, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                uint16_t es = 0) {
    pc::Regs r;
    r.ax = function;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    cpu.Int(mouse::kMouseVector, r);
    return r;
  }

  void Input(int column, int row, uint16_t buttons = 0) {
    machine.AcceptInput(pc::MouseInput{column, row, buttons});
  }

  // The word at a 0-based cell of a page with `columns` columns.
  uint32_t CellAddress(int column, int row, int columns = 80,
                       uint16_t segment = pc::kColourSegment) const {
    return pc::Linear(segment, static_cast<uint16_t>((row * columns + column) * 2));
  }
  uint16_t Cell(int column, int row) const { return mem.Read16(CellAddress(column, row)); }
  void Fill(uint16_t word, uint16_t segment = pc::kColourSegment) {
    for (uint16_t off = 0; off < 80 * 25 * 2; off += 2) mem.Write16(pc::Linear(segment, off), word);
  }

  pc::VirtualClock clock;
  pc::Machine machine;
  pc::Cpu& cpu = machine.GetCpu();
  pc::Memory& mem = machine.Mem();
};

}  // namespace mouse_test
