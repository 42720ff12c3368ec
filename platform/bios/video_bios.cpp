// INT 10h: the video BIOS for the text modes. The cursor position lives in 0040:0050h; the
// CRTC's cursor register only follows it, so a program that writes the CRTC itself moves the
// hardware cursor and nothing else.

#include <algorithm>

#include "platform/bios/private/video_bios.h"
#include "platform/pc/ascii.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/pit.h"

namespace bios {

namespace {
using pc::ascii::kBell;
using pc::ascii::kBackspace;
using pc::ascii::kLineFeed;
using pc::ascii::kReturn;
using pc::bda::At;

namespace fn {
constexpr uint8_t kSetMode = 0x00;
constexpr uint8_t kCursorShape = 0x01;
constexpr uint8_t kSetCursor = 0x02;
constexpr uint8_t kGetCursor = 0x03;
constexpr uint8_t kSelectPage = 0x05;
constexpr uint8_t kScrollUp = 0x06;
constexpr uint8_t kScrollDown = 0x07;
constexpr uint8_t kReadCell = 0x08;
constexpr uint8_t kWriteCell = 0x09;
constexpr uint8_t kWriteChar = 0x0A;
constexpr uint8_t kTeletype = 0x0E;
constexpr uint8_t kGetMode = 0x0F;
constexpr uint8_t kPalette = 0x10;
constexpr uint8_t kBlinkSubfunction = 0x03;
}  // namespace fn

constexpr uint8_t kNoClearBit = 0x80;
constexpr uint8_t kBlankAttr = 0x07;
constexpr uint16_t kBellDivisor = 1331;  // about 896 Hz, the PC BIOS's beep
constexpr pc::Nanos kBellTime = std::chrono::milliseconds(250);
constexpr uint8_t kPitChannel2SquareWave = 0xB6;
constexpr uint8_t kModeSelectText80 = 0x09;
constexpr uint8_t kModeSelectText40 = 0x08;
constexpr uint8_t kModeSelectMono = 0x08;
constexpr uint16_t kColourShape = 0x0607;
constexpr uint16_t kMonoShape = 0x0B0C;
constexpr int kRows = 25;

bool IsGraphicsMode(uint8_t mode) {
  return (mode >= 4 && mode <= 6) || (mode >= 0x0D && mode <= 0x13);
}

struct Geometry {
  int columns;
  uint16_t segment;
  uint16_t crtcPort;
  uint16_t pageSize;
  uint8_t page;
};

// Takes the layout from the data area on each call, so a service follows what the last mode set or
// page change stored there. A column count of 0 is read as 1, since with 0 the rows would all
// share one address.
Geometry Current(const pc::Machine& m) {
  const pc::Memory& mem = m.Mem();
  const uint8_t mode = mem.Read8(At(pc::bda::kVideoMode));
  const bool mono = mode == pc::kMonoTextMode;
  return Geometry{std::max<int>(1, mem.Read16(At(pc::bda::kColumns))),
                  mono ? pc::kMonoSegment : pc::kColourSegment,
                  mem.Read16(At(pc::bda::kCrtcPort)), mem.Read16(At(pc::bda::kPageSize)),
                  mem.Read8(At(pc::bda::kActivePage))};
}

// Two bytes per cell, the character first and the attribute second. With 80 columns and a page
// size of 1000h, page 1, column 5, row 2 lies 1000h + (2 * 80 + 5) * 2 = 114Ah past the segment's
// start. Column and row are not clipped here.
uint32_t CellAddress(const Geometry& g, uint8_t page, int column, int row) {
  return pc::Linear(g.segment, 0) + page * static_cast<uint32_t>(g.pageSize) +
         static_cast<uint32_t>(row * g.columns + column) * 2;
}

void WriteCrtc(pc::Machine& m, uint16_t port, uint8_t index, uint8_t value) {
  m.GetCpu().Out(port, index);
  m.GetCpu().Out(static_cast<uint16_t>(port + 1), value);
}

void WriteCrtcWord(pc::Machine& m, uint16_t port, uint8_t highIndex, uint16_t value) {
  WriteCrtc(m, port, highIndex, static_cast<uint8_t>(value >> 8));
  WriteCrtc(m, port, static_cast<uint8_t>(highIndex + 1), static_cast<uint8_t>(value));
}

// One word per page, the row in the high byte and the column in the low byte: 0205h is row 2,
// column 5. The mask keeps the page within the eight words of the table.
void GetCursor(const pc::Machine& m, uint8_t page, int& column, int& row) {
  const uint16_t pos = m.Mem().Read16(At(static_cast<uint16_t>(pc::bda::kCursorPos + 2 * (page & 7))));
  column = pos & 0xFF;
  row = pos >> 8;
}

// Stores the position for any page, but moves the hardware cursor only when that page is the
// active one.
void SetCursor(pc::Machine& m, uint8_t page, int column, int row) {
  page &= 7;
  m.Mem().Write16(At(static_cast<uint16_t>(pc::bda::kCursorPos + 2 * page)),
                  static_cast<uint16_t>((row << 8) | (column & 0xFF)));
  const Geometry g = Current(m);
  if (page != g.page) return;
  // The CRTC counts cells, not bytes, hence half the page size: page 1 of 1000h bytes, 80 columns,
  // row 2, column 5 gives 2048 + 160 + 5 = 2213.
  const uint16_t offset = static_cast<uint16_t>(g.page * (g.pageSize / 2) + row * g.columns + column);
  WriteCrtcWord(m, g.crtcPort, pc::crtc::kCursorHigh, offset);
}

// Works on the active page. The window is clipped to the screen, and one that is then empty
// changes nothing. Zero lines, or more than the window's height, count as the full height: neither
// move loop runs and the whole window is blanked.
void Scroll(pc::Machine& m, bool up, int lines, uint8_t attr, int top, int left, int bottom,
            int right) {
  const Geometry g = Current(m);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, g.columns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  pc::Memory& mem = m.Mem();
  const size_t width = static_cast<size_t>(right - left + 1) * 2;
  const auto rowAt = [&](int row) { return CellAddress(g, g.page, left, row); };
  // The order makes sure that a row is copied before it is overwritten. Up by 1 over rows 0 to 24
  // copies 1 to 0, 2 to 1 and at last 24 to 23; going down has to start at the bottom, or the top
  // row would be repeated through the window.
  if (up) {
    for (int row = top; row + lines <= bottom; ++row) mem.Move(rowAt(row), rowAt(row + lines), width);
  } else {
    for (int row = bottom; row - lines >= top; --row) mem.Move(rowAt(row), rowAt(row - lines), width);
  }
  const int firstBlank = up ? bottom - lines + 1 : top;
  for (int row = firstBlank; row < firstBlank + lines; ++row) {
    for (int col = left; col <= right; ++col) {
      mem.Write16(CellAddress(g, g.page, col, row), static_cast<uint16_t>((attr << 8) | ' '));
    }
  }
}

// Sets the tone before the speaker is switched on, and returns only after the wait. The divisor
// 1331 is 533h, so 33h goes out first and 05h second, the order the control byte announces.
void Bell(pc::Machine& m) {
  pc::Cpu& cpu = m.GetCpu();
  cpu.Out(pc::pit_port::kControl, kPitChannel2SquareWave);
  cpu.Out(pc::pit_port::kChannel2, static_cast<uint8_t>(kBellDivisor));
  cpu.Out(pc::pit_port::kChannel2, static_cast<uint8_t>(kBellDivisor >> 8));
  const uint8_t before = cpu.In(pc::pit_port::kSystemControl);
  cpu.Out(pc::pit_port::kSystemControl, static_cast<uint8_t>(before | pc::port61::kSpeakerOn));
  m.Wait(kBellTime);
  cpu.Out(pc::pit_port::kSystemControl, static_cast<uint8_t>(before & ~pc::port61::kSpeakerOn));
}

// Works at the active page's cursor and stores the new position at the end. Backspace moves left
// without erasing and stops at column 0, a line feed keeps the column, and a bell returns with the
// cursor untouched. A printed character leaves the cell's attribute as it was.
void Teletype(pc::Machine& m, uint8_t ch) {
  const Geometry g = Current(m);
  int column = 0, row = 0;
  GetCursor(m, g.page, column, row);
  switch (ch) {
    case kBell:
      Bell(m);
      return;
    case kBackspace:
      if (column > 0) --column;
      break;
    case kReturn:
      column = 0;
      break;
    case kLineFeed:
      ++row;
      break;
    default:
      m.Mem().Write8(CellAddress(g, g.page, column, row), ch);
      ++column;
      break;
  }
  // A character in column 79 of 80 moves the cursor to the next row at once; from row 24 that
  // gives row 25 and the scroll below.
  if (column >= g.columns) {
    column = 0;
    ++row;
  }
  if (row >= kRows) {
    // The new line takes the attribute of the cell the cursor stands on, as a PC BIOS does.
    const uint8_t attr = m.Mem().Read8(CellAddress(g, g.page, column, kRows - 1) + 1);
    // Has to follow the read of the attribute, because the scroll blanks the row it came from.
    Scroll(m, true, 1, attr, 0, 0, kRows - 1, g.columns - 1);
    row = kRows - 1;
  }
  SetCursor(m, g.page, column, row);
}

// Fills CX cells from the page's cursor, running on over row ends but not past row 24, and leaves
// the cursor where it was. A CX of 0 writes nothing. Codes such as line feed are stored as
// characters here, unlike in Teletype.
void WriteCells(pc::Machine& m, const pc::Regs& regs, bool withAttr) {
  const Geometry g = Current(m);
  int column = 0, row = 0;
  GetCursor(m, regs.BH(), column, row);
  uint32_t addr = CellAddress(g, regs.BH() & 7, column, row);
  const uint32_t end = CellAddress(g, regs.BH() & 7, 0, kRows);
  for (uint16_t i = 0; i < regs.cx && addr < end; ++i, addr += 2) {
    m.Mem().Write8(addr, regs.AL());
    if (withAttr) m.Mem().Write8(addr + 1, regs.BL());
  }
}

bool ModeAvailable(const pc::Machine& m, uint8_t mode) {
  if (mode == pc::kMonoTextMode) return m.Video().HasMono();
  if (mode <= 3 || IsGraphicsMode(mode)) return m.Video().HasColour();
  return false;
}

void VideoService(pc::Machine& m, pc::Regs& regs) {
  // An INT clears the interrupt flag on entry, so it is set again here; otherwise Bell would wait
  // its 250 ms with interrupts off.
  m.GetCpu().Sti();
  switch (regs.AH()) {
    case fn::kSetMode:
      // Bit 7 of AL asks to keep the screen: 83h sets mode 3 without clearing it. A mode that
      // ModeAvailable refuses leaves the current one in place.
      if (ModeAvailable(m, regs.AL() & ~kNoClearBit)) {
        SetVideoMode(m, regs.AL() & ~kNoClearBit, (regs.AL() & kNoClearBit) == 0);
      }
      return;
    case fn::kCursorShape: {
      m.Mem().Write16(At(pc::bda::kCursorShape), regs.cx);
      const Geometry g = Current(m);
      WriteCrtc(m, g.crtcPort, pc::crtc::kCursorStart, regs.CH());
      WriteCrtc(m, g.crtcPort, pc::crtc::kCursorEnd, regs.CL());
      return;
    }
    case fn::kSetCursor:
      SetCursor(m, regs.BH(), regs.DL(), regs.DH());
      return;
    case fn::kGetCursor: {
      int column = 0, row = 0;
      GetCursor(m, regs.BH(), column, row);
      regs.SetDL(static_cast<uint8_t>(column));
      regs.SetDH(static_cast<uint8_t>(row));
      regs.cx = m.Mem().Read16(At(pc::bda::kCursorShape));
      return;
    }
    case fn::kSelectPage: {
      const uint8_t page = regs.AL() & 7;
      // Has to be stored first: SetCursor drives the CRTC only for the active page, so the call at
      // the end would otherwise not move the hardware cursor.
      m.Mem().Write8(At(pc::bda::kActivePage), page);
      const Geometry g = Current(m);
      m.Mem().Write16(At(pc::bda::kPageOffset), static_cast<uint16_t>(page * g.pageSize));
      // The CRTC takes cells while the data area holds bytes: page 2 of 1000h bytes is stored as
      // 2000h and sent as 1000h.
      WriteCrtcWord(m, g.crtcPort, pc::crtc::kStartHigh, static_cast<uint16_t>(page * g.pageSize / 2));
      int column = 0, row = 0;
      GetCursor(m, page, column, row);
      SetCursor(m, page, column, row);
      return;
    }
    case fn::kScrollUp:
    case fn::kScrollDown:
      Scroll(m, regs.AH() == fn::kScrollUp, regs.AL(), regs.BH(), regs.CH(), regs.CL(), regs.DH(),
             regs.DL());
      return;
    case fn::kReadCell: {
      const Geometry g = Current(m);
      int column = 0, row = 0;
      GetCursor(m, regs.BH(), column, row);
      regs.ax = m.Mem().Read16(CellAddress(g, regs.BH() & 7, column, row));
      return;
    }
    case fn::kWriteCell:
    case fn::kWriteChar:
      WriteCells(m, regs, regs.AH() == fn::kWriteCell);
      return;
    case fn::kTeletype:
      Teletype(m, regs.AL());
      return;
    case fn::kGetMode: {
      const Geometry g = Current(m);
      regs.SetAL(m.Mem().Read8(At(pc::bda::kVideoMode)));
      regs.SetAH(static_cast<uint8_t>(g.columns));
      regs.SetBH(g.page);
      return;
    }
    case fn::kPalette:
      if (regs.AL() == fn::kBlinkSubfunction) {
        const bool blink = regs.BL() != 0;
        m.Video().SetBlink(blink);
        uint8_t select = m.Mem().Read8(At(pc::bda::kModeSelect));
        select = static_cast<uint8_t>(blink ? (select | pc::mode_select::kBlink)
                                            : (select & ~pc::mode_select::kBlink));
        m.Mem().Write8(At(pc::bda::kModeSelect), select);
      }
      return;
    default:
      return;
  }
}
}  // namespace

void SetVideoMode(pc::Machine& m, uint8_t mode, bool clear) {
  pc::Memory& mem = m.Mem();
  const bool mono = mode == pc::kMonoTextMode;
  const int columns = pc::VideoAdapter::ColumnsOf(mode);
  const uint16_t crtcPort = mono ? pc::video_port::kMonoIndex : pc::video_port::kColourIndex;
  m.Video().SetMode(mode);
  m.Video().SetBlink(true);
  uint16_t equipment = mem.Read16(At(pc::bda::kEquipment));
  // With both adapters present, the equipment word has to follow the mode to tell which one is in
  // use; with a single adapter its video bits stay as they are.
  if (m.Video().HasMono() && m.Video().HasColour()) {
    equipment = static_cast<uint16_t>((equipment & ~pc::bda::equipment::kVideoMask) |
                                      (mono ? pc::bda::equipment::kVideoMono80
                                            : pc::bda::equipment::kVideoColour80));
    mem.Write16(At(pc::bda::kEquipment), equipment);
  }
  mem.Write8(At(pc::bda::kVideoMode), mode);
  mem.Write16(At(pc::bda::kColumns), static_cast<uint16_t>(columns));
  // 25 rows of 40 cells take 2000 bytes and fit in 800h; 25 rows of 80 take 4000 and fit in 1000h.
  mem.Write16(At(pc::bda::kPageSize), static_cast<uint16_t>(columns == 40 ? 0x800 : 0x1000));
  mem.Write16(At(pc::bda::kPageOffset), 0);
  for (int page = 0; page < 8; ++page) {
    mem.Write16(At(static_cast<uint16_t>(pc::bda::kCursorPos + 2 * page)), 0);
  }
  mem.Write8(At(pc::bda::kActivePage), 0);
  mem.Write16(At(pc::bda::kCrtcPort), crtcPort);
  const uint8_t select = static_cast<uint8_t>(
      (mono ? kModeSelectMono : (columns == 40 ? kModeSelectText40 : kModeSelectText80)) |
      pc::mode_select::kBlink);
  mem.Write8(At(pc::bda::kModeSelect), select);
  m.GetCpu().Out(static_cast<uint16_t>(crtcPort + 4), select);
  mem.Write8(At(pc::bda::kRowsMinusOne), kRows - 1);
  mem.Write16(At(pc::bda::kCharHeight), mono ? 14 : 16);
  const uint16_t shape = mono ? kMonoShape : kColourShape;
  mem.Write16(At(pc::bda::kCursorShape), shape);
  WriteCrtc(m, crtcPort, pc::crtc::kCursorStart, static_cast<uint8_t>(shape >> 8));
  WriteCrtc(m, crtcPort, pc::crtc::kCursorEnd, static_cast<uint8_t>(shape));
  WriteCrtcWord(m, crtcPort, pc::crtc::kStartHigh, 0);
  WriteCrtcWord(m, crtcPort, pc::crtc::kCursorHigh, 0);
  if (clear && pc::VideoAdapter::IsTextMode(mode)) {
    const uint32_t base = pc::Linear(mono ? pc::kMonoSegment : pc::kColourSegment, 0);
    // The colour size covers four pages of 1000h or eight of 800h, the mono size a single page.
    // Each word written is 0720h, a space with the attribute 07h.
    const uint32_t size = mono ? 0x1000 : 0x4000;
    for (uint32_t a = 0; a < size; a += 2) {
      mem.Write16(base + a, static_cast<uint16_t>((kBlankAttr << 8) | ' '));
    }
  }
}

void InstallVideoBios(pc::Machine& m) {
  // The routine holds a reference to the machine, so the machine must stay alive and in place for
  // as long as the routine can be called.
  m.GetCpu().SetVector(0x10, m.InstallRomRoutine("BIOS video", [&m](pc::Regs& r) {
    VideoService(m, r);
  }));
  SetVideoMode(m, m.Options().video == pc::VideoKind::kMonochrome ? pc::kMonoTextMode : 3, true);
}

}  // namespace bios
