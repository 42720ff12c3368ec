/*
 * Holds the interpreter's texts as compile-time constants, so showing one converts nothing. Some
 * are whole lines; others are pieces whose blank at the start or end separates them from a number
 * or name the caller adds. As string_views they promise no closing zero, so printf needs their
 * length, as in FormatVersion, or the caller joins them to a std::string first.
 */
#pragma once
// The interpreter's messages, German as a German DOS words them, in CP437.

#include <string_view>

#include "platform/pc/cp437.h"

namespace command::msg {

using namespace pc::literals;

inline constexpr std::string_view kBadCommand = "Befehl oder Dateiname nicht gefunden"_cp437;
inline constexpr std::string_view kFileNotFound = "Datei nicht gefunden"_cp437;
inline constexpr std::string_view kInvalidDrive = "Ungültiges Laufwerk"_cp437;
// Takes the place of the path in the prompt when ExpandPrompt is told that the directory is not
// valid. It is separate from kInvalidDrive, so either text can change without the other.
inline constexpr std::string_view kInvalidDrivePrompt = "Ungültiges Laufwerk"_cp437;
inline constexpr std::string_view kInvalidDirectory = "Ungültiges Verzeichnis"_cp437;
inline constexpr std::string_view kAccessDenied = "Zugriff verweigert"_cp437;
inline constexpr std::string_view kPause = "Weiter mit beliebiger Taste . . . "_cp437;
inline constexpr std::string_view kLabelNotFound = "Sprungmarke nicht gefunden"_cp437;
inline constexpr std::string_view kSyntaxError = "Syntaxfehler"_cp437;
inline constexpr std::string_view kNoEnvironmentSpace = "Kein Platz mehr im Umgebungsbereich"_cp437;
inline constexpr std::string_view kBatchFileMissing = "Stapelverarbeitungsdatei fehlt"_cp437;
inline constexpr std::string_view kAbortBatch = "Stapelverarbeitung abbrechen (J/N)? "_cp437;
inline constexpr std::string_view kEchoOn = "ECHO ist eingeschaltet"_cp437;
inline constexpr std::string_view kEchoOff = "ECHO ist ausgeschaltet"_cp437;
inline constexpr std::string_view kBreakOn = "BREAK ist eingeschaltet"_cp437;
inline constexpr std::string_view kBreakOff = "BREAK ist ausgeschaltet"_cp437;
inline constexpr std::string_view kNoPath = "Kein Pfad"_cp437;
inline constexpr std::string_view kCannotMakeDirectory = "Verzeichnis kann nicht erstellt werden"_cp437;
// Rd shows this for access denied as well, so it has to cover a directory that is not empty. The
// \r\n splits it over two screen lines.
inline constexpr std::string_view kCannotRemoveDirectory =
    "Ungültiger Pfad, kein Verzeichnis\r\noder Verzeichnis nicht leer"_cp437;
inline constexpr std::string_view kCopyOntoItself =
    "Datei kann nicht auf sich selbst kopiert werden"_cp437;
// Follows a count printed nine columns wide; the blank at the start keeps the two apart.
inline constexpr std::string_view kFilesCopied = " Datei(en) kopiert"_cp437;
inline constexpr std::string_view kTargetContentLost =
    "Inhalt der Zieldatei vor dem Kopieren verloren"_cp437;
// Ren shows this one text both when nothing matches and when a rename fails, so it names both
// causes.
inline constexpr std::string_view kDuplicateOrNotFound =
    "Doppelter Dateiname oder Datei nicht gefunden"_cp437;
// Del asks this when the name part of its pattern is *.*, also after it has turned a directory
// into that form.
inline constexpr std::string_view kDeleteAll =
    "Alle Dateien im Verzeichnis werden gelöscht!\r\nSind Sie sicher (J/N)? "_cp437;
inline constexpr std::string_view kCurrentDate = "Aktuelles Datum: "_cp437;
inline constexpr std::string_view kCurrentTime = "Aktuelle Uhrzeit: "_cp437;
inline constexpr std::string_view kNoMemory = "Nicht genügend Arbeitsspeicher"_cp437;
inline constexpr std::string_view kBadFormat = "Fehler beim Laden des Programms"_cp437;
inline constexpr std::string_view kParameterRange =
    "Parameterwert nicht im zulässigen Bereich"_cp437;
inline constexpr std::string_view kInvalidParameter = "Ungültiger Parameter"_cp437;
inline constexpr std::string_view kRequiredParameter = "Erforderlicher Parameter fehlt"_cp437;
inline constexpr std::string_view kWriteError = "Schreibfehler"_cp437;
inline constexpr std::string_view kVersion = "DOS Version"_cp437;
// The one text here with a conversion in it: %c takes the drive letter, so it has to go through a
// printf-style call.
inline constexpr std::string_view kNoLabel = " Datenträger in Laufwerk %c hat keine Bezeichnung"_cp437;
inline constexpr std::string_view kDirectoryOf = " Verzeichnis von "_cp437;
inline constexpr std::string_view kFilesCount = " Datei(en)"_cp437;
inline constexpr std::string_view kBytes = " Bytes"_cp437;
inline constexpr std::string_view kBytesFree = " Bytes frei"_cp437;
inline constexpr std::string_view kDirMarker = "<DIR>"_cp437;
// Heads the rows that Mem formats, so a change of column widths there has to be followed here.
inline constexpr std::string_view kMemHeader = "Segment  Größe      Besitzer"_cp437;
inline constexpr std::string_view kMemFree = "(frei)"_cp437;
inline constexpr std::string_view kMemDos = "DOS"_cp437;
// This and the three texts below it follow a number that Mem prints ten columns wide.
inline constexpr std::string_view kMemTotalFree = " Bytes insgesamt frei"_cp437;
inline constexpr std::string_view kMemLargest = " Bytes größter freier Block"_cp437;
inline constexpr std::string_view kMemEmsFree = " Bytes EMS frei"_cp437;
inline constexpr std::string_view kMemXmsLargest = " Bytes XMS größter freier Block"_cp437;
// The yes and no keys, in both cases. They belong to the (J/N) in the questions above and have to
// change together with it.
inline constexpr std::string_view kYesKeys = "Jj"_cp437;
inline constexpr std::string_view kNoKeys = "Nn"_cp437;

// The critical-error question and its parts.
inline constexpr std::string_view kAbort = "Abbrechen"_cp437;
inline constexpr std::string_view kRetry = "Wiederholen"_cp437;
inline constexpr std::string_view kIgnore = "Ignorieren"_cp437;
inline constexpr std::string_view kFail = "Fehler"_cp437;
// This piece and the next have a blank at both ends, so they can stand between two others.
inline constexpr std::string_view kReading = " beim Lesen von "_cp437;
inline constexpr std::string_view kWriting = " beim Schreiben auf "_cp437;
inline constexpr std::string_view kDrive = "Laufwerk "_cp437;
inline constexpr std::string_view kDevice = "Gerät "_cp437;

}  // namespace command::msg
