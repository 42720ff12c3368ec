#pragma once
// The capture options of the printer ports as the dialog edits them and the menu shell's
// settings file stores them, and the translation between them and the shell's 63-byte
// capture flags record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/cp437.h"
#include "platform/pc/pstring.h"
#include "src/netware/netware.h"

namespace capture {

using pc::literals::operator""_cp437;

inline constexpr int kPorts = 3;
inline constexpr size_t kQueueNameMax = 20;
inline constexpr size_t kBannerNameMax = 13;
// The shell counts its flush timeout in timer ticks, the form in whole seconds.
inline constexpr uint16_t kTicksPerSecond = 18;

// One port's options, in the order and widths of the settings file.
struct CaptureEntry {
  pc::PString<kQueueNameMax> queueName;  // empty: the port is not captured
  pc::PString<kBannerNameMax> bannerName;
  uint8_t formFeed;
  uint8_t printBanner;
  uint8_t expandTabs;
  uint8_t formType;
  uint8_t captureTimeout;  // seconds
  uint8_t copies;
  uint8_t tabSize;
};
static_assert(sizeof(CaptureEntry) == 42 && alignof(CaptureEntry) == 1);
static_assert(offsetof(CaptureEntry, bannerName) == 21 && offsetof(CaptureEntry, formFeed) == 35 &&
              offsetof(CaptureEntry, tabSize) == 41);

// The box corner and LPT1 to LPT3; the settings file is exactly this record.
struct CaptureSettings {
  uint8_t boxColumn;
  uint8_t boxRow;
  std::array<CaptureEntry, kPorts> entries;

  // Port 1 to 3.
  CaptureEntry& Port(int port) { return entries.at(static_cast<size_t>(port - 1)); }
  const CaptureEntry& Port(int port) const { return entries.at(static_cast<size_t>(port - 1)); }
};
static_assert(sizeof(CaptureSettings) == 128 && alignof(CaptureSettings) == 1);

// The first line of the queue list; picking it leaves the port local.
inline constexpr std::string_view LocalPortItem = "lokaler Druckerport ";
static_assert(LocalPortItem.size() == 20);
inline constexpr std::string_view kDefaultBanner = "Trevic";

inline constexpr std::string_view kQueueListTitle = "╡ Novell Queue ╞"_cp437;
inline constexpr std::string_view kQueueListHelp = "Funktionen: Cursortasten, Bild hoch, Bild runter, Return";
inline constexpr std::string_view kFormHelp = "Funktionen: Speichern->CTRL Return, Abbruch->ESCAPE";
inline constexpr std::string_view kErrorHelp = "Weiter mit ESCAPE";
inline constexpr std::string_view kQueueNotFound = "Fehler: Queue nicht gefunden!";
inline constexpr std::string_view kCannotRedirect = "Fehler: Queue Umleitung nicht möglich!"_cp437;
inline constexpr std::string_view kCannotReadFlags = "Fehler: DruckJobStatus kann nicht gelesen werden!";
inline constexpr std::string_view kCannotWriteFlags = "Fehler: DruckJobStatus kann nicht geschrieben werden!";
inline constexpr std::string_view kCannotStart = "Fehler: Umleitung kann nicht aktiviert werden!";

// Banner "Trevic", timeout 30 s, one copy, tab size 8, everything else empty or off.
void ResetCaptureEntry(CaptureEntry& entry);

// A settings record as a file gave it, made safe to use: each name's length cut to its
// field, each flag on only when it is 1 (as the form reads it). Everything else stays.
void CleanLoadedSettings(CaptureSettings& settings);

// The record as the settings file stores it: built from zero bytes, so that every byte after
// a name is 0 whatever an earlier, longer name left in memory.
CaptureSettings FileRecord(const CaptureSettings& settings);

// Where the port box may stand: as far as its own moves take it on an 80x25 screen.
inline constexpr uint8_t kBoxLeftmost = 1, kBoxRightmost = 50, kBoxTopmost = 2, kBoxLowest = 20;
// A corner off that range would keep the box from opening at all.
void BringBoxOnScreen(CaptureSettings& settings);

// The flags record to send for `entry`, built on `flags` as the shell gave it.
void BuildCaptureFlags(const CaptureEntry& entry, netware::CaptureFlags& flags);
// The options a captured port's record stands for; the queue name is left alone.
void DecodeCaptureFlags(const netware::CaptureFlags& flags, CaptureEntry& entry);

}  // namespace capture
