// COMMAND.COM in a session: internal commands, batch files, programs and their tails,
// redirections and pipes, and the German messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>

#include "tests/platform/command/command_fixture.h"

namespace {

using command_test::CommandFixture;
namespace fs = std::filesystem;

// Adds a one-call batch run to the shared fixture, which supplies root, output, config, File,
// Program and Run.
class Interpreter : public CommandFixture {
 protected:
  // Runs T.BAT with the given lines (CR LF each) and arguments and returns the output.
  std::string Batch(const std::string& lines, const std::string& arguments = "") {
    // T.BAT is rewritten on each call, and the output is cleared so that the returned text holds
    // this run alone. The arguments are appended directly to the name, so they must bring their
    // own leading blank: " ja" gives "/C T ja".
    File("c/T.BAT", lines);
    output.str("");
    Run(" /C T" + arguments);
    return output.str();
  }
};

// Each row is a separate interpreter run with /C, so no state such as a changed directory is
// carried by the interpreter from one row to the next. The error texts are compared byte for byte,
// including the CR LF after each line.
TEST_F(Interpreter, OneCommandWithSlashCPrintsItsOutputOrTheGermanError) {
  fs::create_directories(root / "f" / "MENU");
  struct Case {
    const char* command;
    const char* expected;
  };
  const Case cases[] = {
      {"ECHO hallo welt", "hallo welt\r\n"},
      {"ECHO.", "\r\n"},
      {"NICHTDA", "Befehl oder Dateiname nicht gefunden\r\n"},
      {"NICHTDA.TXT", "Befehl oder Dateiname nicht gefunden\r\n"},
      {"TYPE NICHTDA.TXT", "Datei nicht gefunden\r\n"},
      {"X:", "Ungültiges Laufwerk\r\n"},
      {"CD X:", "Ungültiges Laufwerk\r\n"},
      {"CD \\NICHTDA", "Ungültiges Verzeichnis\r\n"},
      {"CD F:", "F:\\\r\n"},
      {"DEL NICHTDA.TXT", "Datei nicht gefunden\r\n"},
      {"REN NICHTDA.TXT X.TXT", "Doppelter Dateiname oder Datei nicht gefunden\r\n"},
      {"RD \\NICHTDA", "Ungültiger Pfad, kein Verzeichnis\r\noder Verzeichnis nicht leer\r\n"},
      {"MD", "Erforderlicher Parameter fehlt\r\n"},
      {"IF a=b ECHO x", "Syntaxfehler\r\n"},
      {"BREAK", "BREAK ist ausgeschaltet\r\n"},
      {"PATH", "PATH=C:\\TOOLS\r\n"},
      {"DATE", "Aktuelles Datum: Mo 07.03.1994\r\n"},
      {"VER", "\r\nDOS Version 5.00\r\n"},
  };
  for (const Case& c : cases) {
    // The stream collects everything written since it was last cleared; without this a row would
    // also see the text of the rows before it.
    output.str("");
    Run(std::string(" /C ") + c.command);
    EXPECT_EQ(output.str(), c.expected) << c.command;
  }
}

TEST_F(Interpreter, BatchLinesExpandShiftBranchAndLoopAsOnDos) {
  // A.TXT and B.TXT are what the wildcard rows find. The FOR row expects exactly these two names,
  // so the row that creates OUT.TXT on the same drive has to come after it.
  File("c/A.TXT", "a");
  File("c/B.TXT", "b");
  struct Case {
    const char* name;
    std::string lines;
    const char* arguments;
    const char* expected;
  };
  // The 127-character row: "ECHO " takes 5 characters, so 122 of the 130 x are left, and the next
  // line still runs. In the Ctrl+Z row the literal is split after \x1A because the E of ECHO is a
  // hex digit and would be read as part of the escape. In the redirection row the blank before >>
  // belongs to the text, hence "welt " with a blank but "hallo" without one.
  const Case cases[] = {
      {"arguments and SHIFT", "@ECHO OFF\r\nECHO %0:%1-%2\r\nSHIFT\r\nECHO %1-%2\r\n",
       " eins zwei drei", "T:eins-zwei\r\nzwei-drei\r\n"},
      {"GOTO skips to its label in any case",
       "@ECHO OFF\r\nGOTO weiter\r\nECHO nie\r\n:WEITER\r\nECHO da\r\n", "", "da\r\n"},
      {"GOTO to a missing label ends the batch",
       "@ECHO OFF\r\nGOTO fehlt\r\nECHO nie\r\n", "", "Sprungmarke nicht gefunden\r\n"},
      {"IF compares strings and files",
       "@ECHO OFF\r\nIF %1==ja ECHO gleich\r\nIF NOT %1==ja ECHO ungleich\r\n"
       "IF EXIST T.BAT ECHO da\r\nIF NOT EXIST NICHT.DA ECHO fehlt\r\nIF EXIST *.TXT ECHO txt\r\n",
       " ja", "gleich\r\nda\r\nfehlt\r\ntxt\r\n"},
      {"IF with an empty argument", "@ECHO OFF\r\nIF \"%1\"==\"\" ECHO leer\r\n", "", "leer\r\n"},
      {"FOR over words and wildcards",
       "@ECHO OFF\r\nFOR %%v IN (a b,c) DO ECHO [%%v]\r\nFOR %%f IN (*.TXT) DO ECHO %%f\r\n", "",
       "[a]\r\n[b]\r\n[c]\r\nA.TXT\r\nB.TXT\r\n"},
      {"SET keeps the value's blanks and upper-cases the name",
       "@ECHO OFF\r\nSET Name=  zwei Worte \r\nECHO [%NAME%]\r\nSET NAME=\r\nECHO [%NAME%]\r\n", "",
       "[  zwei Worte ]\r\n[]\r\n"},
      {"ECHO shows and changes its state; echoed lines carry the prompt",
       "ECHO\r\n@ECHO OFF\r\nECHO\r\n", "",
       "\r\nC:\\>ECHO\r\nECHO ist eingeschaltet\r\nECHO ist ausgeschaltet\r\n"},
      {"a Ctrl+Z ends the file", "@ECHO OFF\r\nECHO eins\r\n\x1A" "ECHO zwei\r\n", "", "eins\r\n"},
      {"lines are cut at 127 characters",
       "@ECHO OFF\r\nECHO " + std::string(130, 'x') + "\r\nECHO ende\r\n", "",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\nende\r\n"},
      {"CD across drives keeps the current drive",
       "@ECHO OFF\r\nMD F:\\MENU\r\nCD F:\\MENU\r\nCD\r\nCD F:\r\nF:\r\nCD\r\nCD \\\r\nCD\r\nC:\r\nCD G:\r\n",
       "", "C:\\\r\nF:\\MENU\r\nF:\\MENU\r\nF:\\\r\nUngültiges Laufwerk\r\n"},
      {"redirection creates, appends and reads",
       "@ECHO OFF\r\nECHO hallo> OUT.TXT\r\nECHO welt >>OUT.TXT\r\nTYPE OUT.TXT\r\nTYPE < OUT.TXT NICHTDA\r\n",
       "", "hallo\r\nwelt \r\nDatei nicht gefunden\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Batch(c.lines, c.arguments), c.expected) << c.name;
  }
}

// B.BAT and C.BAT carry no @, so their lines would be echoed if the ECHO OFF of T.BAT did not stay
// in force in them. C is started without CALL and replaces T.BAT, which is why "nie" is never
// reached.
TEST_F(Interpreter, CallReturnsWhileAChainedBatchFileDoesNotAndTheEchoStateCarries) {
  File("c/B.BAT", "ECHO in B\r\n");
  File("c/C.BAT", "ECHO in C\r\n");
  EXPECT_EQ(Batch("@ECHO OFF\r\nCALL B\r\nECHO zurueck\r\nC\r\nECHO nie\r\n"),
            "in B\r\nzurueck\r\nin C\r\n");
}

// The program looks at its own PSP from inside, so the test sees what the interpreter really
// passed on and not just what it printed.
TEST_F(Interpreter, TheTailReachesTheProgramByteForByteAndItsExitCodeEndsTheInterpreter) {
  std::string tail;
  uint16_t parentEnvironmentBytes = 0;
  Program("LOGIN.EXE", [&](dos::ProgramContext& c) {
    // Offset 80h of the PSP holds the length byte, then the tail, then a CR. " FS1/ANNA" is 9
    // characters, so 1 + 9 + 1 = 11 bytes are meaningful; the twelfth is read to show that a zero
    // byte follows.
    tail = c.mem.ReadString(pc::Linear(c.psp, 0x80), 12);
    // The word at 16h is the parent's PSP segment, here the interpreter's, and 2Ch in that PSP is
    // the segment of its environment.
    const uint16_t parent = c.mem.Read16(pc::Linear(c.psp, 0x16));
    const uint16_t environment = c.mem.Read16(pc::Linear(parent, 0x2C));
    // The memory control block lies one paragraph below the block it describes, and its word at
    // offset 3 is the size in paragraphs. 1024 bytes are 64 paragraphs, so 64 * 16 gives back the
    // value of /E.
    parentEnvironmentBytes = static_cast<uint16_t>(c.mem.Read16(pc::Linear(environment - 1, 3)) * 16);
    return 7;
  });
  EXPECT_EQ(Run(" /E:1024 /C LOGIN FS1/ANNA"), 7);
  EXPECT_EQ(tail, std::string("\x09 FS1/ANNA\x0D", 11) + '\0');
  EXPECT_EQ(parentEnvironmentBytes, 1024);
  EXPECT_EQ(output.str(), "");
}

TEST_F(Interpreter, ErrorlevelFollowsTheLastProgram) {
  Program("DREI.EXE", [](dos::ProgramContext&) { return 3; });
  // IF ERRORLEVEL n holds when the code is n or higher. With code 3 the test for 3 holds, the test
  // for 4 does not, and NOT 4 holds.
  EXPECT_EQ(Batch("@ECHO OFF\r\nDREI\r\nIF ERRORLEVEL 3 ECHO drei\r\nIF ERRORLEVEL 4 ECHO vier\r\n"
                  "IF NOT ERRORLEVEL 4 ECHO unter4\r\n"),
            "drei\r\nunter4\r\n");
}

// WER exists as EXE and as BAT, and each prints its own kind, so the output tells which one was
// started. The bare name takes the EXE, a typed extension picks the file itself, a full path works
// as well, and NUR is found in the current directory, outside C:\TOOLS.
TEST_F(Interpreter, AProgramIsFoundAsComThenExeThenBatAlongPath) {
  Program("WER.EXE", [](dos::ProgramContext& c) {
    WriteHandle(c, 1, "exe\r\n");
    return 0;
  });
  File("c/TOOLS/WER.BAT", "@ECHO bat\r\n");
  File("c/NUR.BAT", "@ECHO nur\r\n");
  output.str("");
  Run(" /C WER");
  EXPECT_EQ(output.str(), "exe\r\n");
  output.str("");
  Run(" /C WER.BAT");
  EXPECT_EQ(output.str(), "bat\r\n");
  output.str("");
  Run(" /C C:\\TOOLS\\WER.EXE");
  EXPECT_EQ(output.str(), "exe\r\n");
  output.str("");
  Run(" /C NUR");
  EXPECT_EQ(output.str(), "nur\r\n");
}

TEST_F(Interpreter, APipeRunsThroughTemporaryFilesThatAreGoneAfterwards) {
  Program("UPPER.EXE", [](dos::ProgramContext& c) {
    std::string text = ReadHandle(c, 0);
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char can have for bytes from 80h up.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    WriteHandle(c, 1, text);
    return 0;
  });
  fs::create_directories(root / "c" / "TEMP");
  // The first two lines pipe before the batch file sets TEMP, the third after it. The double pipe
  // needs the output of one UPPER to become the input of the next.
  EXPECT_EQ(Batch("@ECHO OFF\r\nECHO abc| UPPER\r\nECHO def|UPPER|UPPER\r\nSET TEMP=C:\\TEMP\r\nECHO ghi|UPPER\r\n"),
            "ABC\r\nDEF\r\nGHI\r\n");
  // Both places are searched, the root of C: and the directory TEMP names, since the temporary
  // files may have been in either one.
  for (const auto& dir : {root / "c", root / "c" / "TEMP"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find("PIPE"), std::string::npos) << entry.path();
    }
  }
}

// One batch file does all the steps, and their order matters: GEHEIM.TXT is hidden after COPY
// *.TXT, so it still counts among the 3 copied files and exists in NEU. The REN and DEL that
// follow work on the copies in NEU and leave the originals for DIR to list.
TEST_F(Interpreter, FilesAreCopiedRenamedDeletedAndHiddenOnesStayOutOfDir) {
  File("c/A.TXT", "inhalt a");
  File("c/B.TXT", "inhalt b");
  File("c/GEHEIM.TXT", "x");
  const std::string out = Batch(
      "@ECHO OFF\r\nMD NEU\r\nCOPY *.TXT NEU\r\nREN NEU\\A.TXT C.TXT\r\nDEL NEU\\B.TXT\r\n"
      "COPY A.TXT A.BAK\r\nATTRIB +H GEHEIM.TXT\r\nATTRIB GEHEIM.TXT\r\nDIR\r\n");
  EXPECT_EQ(Contents("c/NEU/C.TXT"), "inhalt a");
  EXPECT_FALSE(fs::exists(root / "c" / "NEU" / "B.TXT"));
  EXPECT_EQ(Contents("c/NEU/GEHEIM.TXT"), "x");
  EXPECT_EQ(Contents("c/A.BAK"), "inhalt a");
  EXPECT_NE(out.find("        3 Datei(en) kopiert\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("        1 Datei(en) kopiert\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("A   H      C:\\GEHEIM.TXT\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Datenträger in Laufwerk C hat keine Bezeichnung\r\n Verzeichnis von C:\\\r\n"),
            std::string::npos) << out;
  // The search for GEHEIM must start at the DIR header, because the ATTRIB line before it prints
  // the name of the hidden file.
  const std::string listing = out.substr(out.find(" Verzeichnis von"));
  EXPECT_NE(listing.find("NEU              <DIR>"), std::string::npos) << out;
  EXPECT_NE(out.find("A        TXT"), std::string::npos) << out;
  EXPECT_EQ(listing.find("GEHEIM"), std::string::npos) << "hidden file listed: " << out;
  EXPECT_NE(out.find("Bytes frei\r\n"), std::string::npos) << out;
}

// Joining as text ends each source at its first 1Ah and puts a single 1Ah at the end of the
// result; /B takes every byte, so "rest" and the inner 1Ah survive. Without a destination the
// first source receives the result. Missing sources are skipped, and if none is found the
// destination keeps its old contents.
TEST_F(Interpreter, CopyWithPlusJoinsTheFilesAsText) {
  struct Case {
    const char* command;
    const char* file;
    std::string contents;
    const char* output;
  };
  // A source that is also the destination has already been emptied when its turn comes, so
  // A.TXT+C.TXT into C.TXT leaves just the part from A.TXT. TYPE A.TXT > A.TXT shows the same for
  // a redirection: the file is cut before TYPE reads it.
  const Case cases[] = {
      {"COPY A.TXT+B.TXT C.TXT", "c/C.TXT", "eins\r\nzwei\r\n\x1a",
       "A.TXT\r\nB.TXT\r\n        1 Datei(en) kopiert\r\n"},
      {"COPY A.TXT + B.TXT C.TXT /B", "c/C.TXT", "eins\r\n\x1arestzwei\r\n",
       "A.TXT\r\nB.TXT\r\n        1 Datei(en) kopiert\r\n"},
      {"COPY B.TXT+A.TXT", "c/B.TXT", "zwei\r\neins\r\n\x1a",
       "B.TXT\r\nA.TXT\r\n        1 Datei(en) kopiert\r\n"},
      {"COPY A.TXT+FEHLT.TXT+B.TXT C.TXT", "c/C.TXT", "eins\r\nzwei\r\n\x1a",
       "A.TXT\r\nB.TXT\r\n        1 Datei(en) kopiert\r\n"},
      {"COPY FEHLT.TXT+NICHT.TXT C.TXT", "c/C.TXT", "alt",
       "Datei nicht gefunden\r\n        0 Datei(en) kopiert\r\n"},
      {"COPY A.TXT+C.TXT C.TXT", "c/C.TXT", "eins\r\n\x1a",
       "A.TXT\r\nC.TXT\r\nInhalt der Zieldatei vor dem Kopieren verloren\r\n"
       "        1 Datei(en) kopiert\r\n"},
      {"TYPE A.TXT > A.TXT", "c/A.TXT", "", ""},
  };
  for (const Case& c : cases) {
    // All three files are written anew for each row, since the rows overwrite them. The length 11
    // covers "eins", CR LF, the 1Ah and "rest" behind it (4 + 2 + 1 + 4).
    File("c/A.TXT", std::string("eins\r\n\x1arest", 11));
    File("c/B.TXT", "zwei\r\n");
    File("c/C.TXT", "alt");
    output.str("");
    Run(std::string(" /C ") + c.command);
    EXPECT_EQ(output.str(), c.output) << c.command;
    EXPECT_EQ(Contents(c.file), c.contents) << c.command;
  }
}

TEST_F(Interpreter, TheEnvironmentHasTheSizeSlashEGaveIt) {
  // Each variable takes 63 bytes: the name, the equals sign, 60 characters and a zero byte. The
  // two need 126 bytes, and beside what the environment already holds just one of them fits into
  // 160. So SET Y reports the lack of room while X stays intact and is echoed.
  File("c/T.BAT", "@ECHO OFF\r\nSET X=" + std::string(60, 'x') + "\r\nSET Y=" + std::string(60, 'y') +
                     "\r\nECHO %X%\r\n");
  Run(" /E:160 /C T");
  EXPECT_EQ(output.str(), "Kein Platz mehr im Umgebungsbereich\r\n" + std::string(60, 'x') + "\r\n");
  output.str("");
  Run(" /E:1024 /C T");
  EXPECT_EQ(output.str(), std::string(60, 'x') + "\r\n");
  output.str("");
  // A size below the accepted range is reported but does not stop the interpreter: the command
  // after /C still runs and prints its x.
  Run(" /E:100 /C ECHO x");
  EXPECT_EQ(output.str(), "Parameterwert nicht im zulässigen Bereich\r\nx\r\n");
}


TEST_F(Interpreter, ABatchFileCallingItselfStopsWithDosMessageWhenContextsRunOut) {
  // R.BAT calls itself before it reaches its last line, so the calls nest until a new one can no
  // longer be made. If just the innermost file ended, the outer ones would go on and print
  // "zurueck".
  File("c/R.BAT", "@ECHO OFF\r\nCALL R\r\nECHO zurueck\r\n");
  output.str("");
  Run(" /C R");
  const std::string out = output.str();
  const std::string message = "Nicht genügend Arbeitsspeicher\r\n";
  // This must be an ASSERT because the checks below rest on the message being there: find and
  // rfind would also agree if both returned npos. The output is cut to 200 characters to keep a
  // failure readable.
  ASSERT_NE(out.find(message), std::string::npos) << out.substr(0, 200);
  EXPECT_EQ(out.find(message), out.rfind(message)) << "said once";
  EXPECT_EQ(out.find("zurueck"), std::string::npos) << "every batch file has ended";
}

// A drive with no room left: a COPY that cannot be completed leaves no destination, and a
// redirection cuts its file as DOS does but says so and fails the command.
TEST_F(Interpreter, AHeadlessCriticalErrorAsksBesideTheOutputAndFailsAtTheEndOfInput) {
  // The question and the echoed answer are expected in the question stream and not in the
  // command's output, so a redirected or captured output stays free of them.
  const std::string question =
      "\r\nSchreibschutzfehler beim Schreiben auf Laufwerk F\r\n"
      "Abbrechen, Wiederholen, Ignorieren, Fehler? ";
  // When the input ends, the question is answered with F and the run returns kInputEndedStatus. An
  // x is no valid answer: it is neither echoed nor does it bring the question up again, so the
  // text appears once. A w repeats the write, which fails again and asks a second time, and then
  // the input is at its end.
  struct Case {
    const char* name;
    const char* input;
    std::string asked;
    int exitCode;
  } const cases[] = {
      {"the end of input fails the call", "", question + "F\r\n", session::kInputEndedStatus},
      {"a typed answer", "x\nf\n", question + "f\r\n", 0},
      {"retry, then the end of input", "w", question + "w\r\n" + question + "F\r\n",
       session::kInputEndedStatus},
  };
  for (const Case& k : cases) {
    File("c/A.TXT", "inhalt");
    std::ostringstream asked;
    // The stream belongs to one case, so the pointer has to be set again before each Run.
    config.console.questionStream = &asked;
    Input(k.input);
    beforeRun = [](session::Session& s) { s.Files().SetWriteProtected('F', true); };
    output.str("");
    EXPECT_EQ(Run(" /C COPY A.TXT F:\\"), k.exitCode) << k.name;
    EXPECT_EQ(asked.str(), k.asked) << k.name;
    EXPECT_EQ(output.str().find("Abbrechen"), std::string::npos) << "not in the output: " << k.name;
    EXPECT_FALSE(fs::exists(root / "f" / "A.TXT")) << k.name;
  }
}

// COPY and redirection differ on a full drive. A failed COPY removes its destination, even a file
// that existed before, and still returns 0. A failed redirection keeps the file, emptied by > or
// unchanged by >>, and returns 1.
TEST_F(Interpreter, AFullDriveLeavesNoHalfCopyAndARedirectionTellsItsFailure) {
  struct Case {
    const char* name;
    const char* command;
    // The number of bytes that can still be written to F:, or nothing for no limit. With 4, the
    // 3000 bytes of A.TXT begin to fit and then fail, which is the case where a partial file could
    // be left over.
    std::optional<uint64_t> freeBytes;
    const char* file;                     // on F:
    std::optional<std::string> contents;  // nothing: the file is gone
    int exitCode;
  } const cases[] = {
      {"copy to a new name", "COPY A.TXT F:\\NEU.TXT", 0, "NEU.TXT", std::nullopt, 0},
      {"copy over a file", "COPY A.TXT F:\\ALT.TXT", 0, "ALT.TXT", std::nullopt, 0},
      {"copy that fills the disk", "COPY A.TXT F:\\NEU.TXT", 4, "NEU.TXT", std::nullopt, 0},
      {"redirection", "ECHO hallo > F:\\ALT.TXT", 0, "ALT.TXT", "", 1},
      {"appending redirection", "ECHO hallo >> F:\\ALT.TXT", 0, "ALT.TXT", "alter Inhalt", 1},
      {"redirection with room", "ECHO hallo > F:\\ALT.TXT", std::nullopt, "ALT.TXT", "hallo \r\n", 0},
  };
  for (const Case& k : cases) {
    // ALT.TXT is restored and NEU.TXT removed for each case, because the cases before may have
    // deleted the one or left the other.
    File("c/A.TXT", std::string(3000, 'a'));
    File("f/ALT.TXT", "alter Inhalt");
    fs::remove(root / "f" / "NEU.TXT");
    // The value is copied so that the lambda, which stays stored in the fixture, holds no
    // reference to the loop's case.
    const std::optional<uint64_t> room = k.freeBytes;
    beforeRun = [room](session::Session& s) { s.Files().SetDiskFull('F', room); };
    output.str("");
    EXPECT_EQ(Run(" /C " + std::string(k.command)), k.exitCode) << k.name;
    const fs::path file = root / "f" / k.file;
    if (k.contents) {
      EXPECT_EQ(Contents("f/" + std::string(k.file)), *k.contents) << k.name;
    } else {
      EXPECT_FALSE(fs::exists(file)) << k.name;
    }
    // The write error must appear exactly when a limit is set, so the row with room also checks
    // that no error is reported without cause.
    const bool failed = k.freeBytes.has_value();
    EXPECT_EQ(output.str().find("Schreibfehler") != std::string::npos, failed)
        << k.name << ": " << output.str();
  }
}


// Links in a drive folder that lead outside: no command writes, moves or deletes there.
TEST_F(Interpreter, CopyRedirectionAndFileCommandsNeverReachThroughALinkOutOfTheDrive) {
  // The target lies beside the drive folders under root, so it belongs to no drive and can be
  // reached from F: only through the links.
  const fs::path outside = root / "outside";
  fs::create_directories(outside / "DIR");
  File("outside/OUT.TXT", "draussen");
  File("outside/DIR/IN.TXT", "drinnen");
  // The times are moved two days back so that any write shows as a newer time, even if it leaves
  // the same contents or falls into the same clock step.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const auto& e : fs::recursive_directory_iterator(outside)) fs::last_write_time(e.path(), old);
  // Maps each path below the outside folder to its time and contents. A changed file alters its
  // value, and a new, deleted or renamed one alters the set of keys.
  const auto snapshot = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(outside)) {
      const std::string rel = e.path().lexically_relative(root).string();
      out[e.path().string()] = std::to_string(fs::last_write_time(e.path()).time_since_epoch().count()) +
                               (e.is_regular_file() ? Contents(rel) : "<dir>");
    }
    return out;
  };
  fs::create_symlink(outside / "OUT.TXT", root / "f" / "LINK.TXT");
  // The target of this link does not exist. Writing through it would create NEW.TXT outside, which
  // the snapshot would show as an additional key.
  fs::create_symlink(outside / "NEW.TXT", root / "f" / "GHOST.TXT");
  fs::create_directory_symlink(outside / "DIR", root / "f" / "LINKDIR");
  File("c/A.TXT", "kopie");
  const auto before = snapshot();
  // The commands run one after another on the same links, which are not set up again. What becomes
  // of a link itself is left open; the outside folder must stay the same after each command.
  for (const char* command : {
           "ECHO X > F:\\LINK.TXT", "ECHO X >> F:\\LINK.TXT", "ECHO X > F:\\GHOST.TXT",
           "ECHO X > F:\\LINKDIR\\IN.TXT", "COPY A.TXT F:\\LINK.TXT", "COPY A.TXT F:\\GHOST.TXT",
           "COPY A.TXT F:\\LINKDIR", "COPY A.TXT F:\\LINKDIR\\NEU.TXT", "MD F:\\LINKDIR\\NEU",
           "REN F:\\LINK.TXT X.TXT", "DEL F:\\LINK.TXT", "DEL F:\\LINKDIR\\IN.TXT",
           "RD F:\\LINKDIR", "ATTRIB +R F:\\LINK.TXT"}) {
    Run(" /C " + std::string(command));
    EXPECT_EQ(snapshot(), before) << command;
  }
}


TEST_F(Interpreter, DelAndDirSeeOneFileOfHostNamesThatDifferOnlyInCase) {
  // The three names are distinct files only on a host file system that tells case apart; to DOS
  // all of them are README.TXT.
  File("c/readme.txt", "klein");
  File("c/README.TXT", "gross");
  File("c/ReadMe.Txt", "gemischt");
  const std::string dir = Batch("@DIR README.TXT\r\n");
  const size_t first = dir.find("README   TXT");
  ASSERT_NE(first, std::string::npos) << dir;
  // A second entry would mean that DIR lists host files which no DOS name can tell apart.
  EXPECT_EQ(dir.find("README   TXT", first + 1), std::string::npos) << dir;
  Batch("@DEL README.TXT\r\n");
  // DEL takes the file whose host name matches exactly and must leave the other two, although
  // their names fold to the same DOS name.
  EXPECT_FALSE(fs::exists(root / "c" / "README.TXT"));
  EXPECT_EQ(Contents("c/readme.txt"), "klein");
  EXPECT_EQ(Contents("c/ReadMe.Txt"), "gemischt");
}

// Abbrechen at a critical error during an internal command: the permanent interpreter
// drops the command and prompts again, the next line runs; the other answers go on as before.
TEST_F(Interpreter, AbortInAnInternalCommandLeavesThePermanentPromptStanding) {
  const std::string writeProtected = "Schreibschutzfehler beim Schreiben auf Laufwerk F";
  const std::string notReady = "Nicht bereit beim Lesen von Laufwerk F";
  // Each row gives the command, the kind of error on F:, the key that answers it and the text the
  // command then prints itself. After a there is no text at all, after f the command's usual error
  // message, and after i TYPE ends without one.
  struct Case {
    const char* command;
    bool notReady;  // else write-protected
    char answer;
    std::string shown;  // what the command says after the answer
  } const cases[] = {
      {"COPY A.TXT F:\\", false, 'a', ""},
      {"DEL F:\\X.TXT", false, 'a', ""},
      {"MD F:\\NEU", false, 'a', ""},
      {"TYPE F:\\X.TXT", true, 'a', ""},
      {"COPY F:\\X.TXT C:\\", true, 'a', ""},
      {"COPY A.TXT F:\\", false, 'f', "Zugriff verweigert\r\n        0 Datei(en) kopiert\r\n"},
      {"MD F:\\NEU", false, 'f', "Verzeichnis kann nicht erstellt werden\r\n"},
      {"TYPE F:\\X.TXT", true, 'f', "Datei nicht gefunden\r\n"},
      {"DEL F:\\X.TXT", false, 'f', "Zugriff verweigert\r\n"},
      {"REN F:\\X.TXT NEU", false, 'f', "Doppelter Dateiname oder Datei nicht gefunden\r\n"},
      {"RD F:\\NEU", false, 'f', "Ungültiger Pfad, kein Verzeichnis\r\noder Verzeichnis nicht leer\r\n"},
      {"ATTRIB +R F:\\X.TXT", false, 'f', "Zugriff verweigert\r\n"},
      {"TYPE F:\\X.TXT", true, 'i', ""},
  };
  for (const Case& k : cases) {
    const std::string name = k.command + std::string(" / ") + k.answer;
    File("c/A.TXT", "inhalt");
    File("f/X.TXT", "alt");
    fs::remove(root / "c" / "X.TXT");
    std::ostringstream asked;
    config.console.questionStream = &asked;
    // The answer is a single key without Enter, so the next command follows it directly in the
    // input.
    Input(k.command + std::string("\n") + k.answer + "ECHO weiter\n");
    const bool drop = k.notReady;
    beforeRun = [drop](session::Session& s) {
      if (drop) {
        s.Files().SetDriveNotReady('F', true);
      } else {
        s.Files().SetWriteProtected('F', true);
      }
    };
    output.str("");
    EXPECT_EQ(Run(" /P"), session::kInputEndedStatus) << name;
    // The typed line does not appear in this output, just its line feed after the prompt. Then
    // come the command's own text, the blank line before the next prompt, the echo of "weiter",
    // and a last prompt at which the input ends.
    EXPECT_EQ(output.str(), "C:\\>\n" + k.shown + "\r\nC:\\>\nweiter\r\n\r\nC:\\>") << name;
    EXPECT_EQ(asked.str(), "\r\n" + (k.notReady ? notReady : writeProtected) +
                               "\r\nAbbrechen, Wiederholen, Ignorieren, Fehler? " + k.answer + "\r\n")
        << name;
    // Whatever the answer, F: must be as it was: X.TXT unchanged and neither NEU nor A.TXT
    // created. Nor may a copy of X.TXT be left on C:.
    EXPECT_EQ(Contents("f/X.TXT"), "alt") << name;
    EXPECT_FALSE(fs::exists(root / "f" / "NEU")) << name;
    EXPECT_FALSE(fs::exists(root / "f" / "A.TXT")) << name;
    EXPECT_FALSE(fs::exists(root / "c" / "X.TXT")) << name;
  }
}

// An aborted COPY had its source open; every abort closes it again, or the interpreter's
// handles run out after a few.
TEST_F(Interpreter, AbortedCommandsLeaveNoFileOpen) {
  File("c/A.TXT", "inhalt");
  std::string keys;
  // Twenty rounds are as many as the handles in a standard DOS handle table, of which five are
  // taken from the start. One lost handle per abort would use it up well before the last COPY.
  for (int i = 0; i < 20; ++i) keys += "COPY A.TXT F:\\\na";
  // The last COPY goes to C:, which is not write-protected, so it can fail only if the interpreter
  // has no handles left to open its two files.
  Input(keys + "COPY A.TXT B.TXT\n");
  std::ostringstream asked;
  config.console.questionStream = &asked;
  beforeRun = [](session::Session& s) { s.Files().SetWriteProtected('F', true); };
  EXPECT_EQ(Run(" /P"), session::kInputEndedStatus);
  EXPECT_EQ(Contents("c/B.TXT"), "inhalt") << output.str();
}

// With BREAK ON, a Ctrl+C typed after the answer to a critical error breaks COPY while its
// source is still open; every break closes it again, or the interpreter's handles run out.
TEST_F(Interpreter, BrokenCopiesLeaveNoFileOpen) {
  File("c/A.TXT", "inhalt");
  std::string keys = "BREAK ON\n";
  // The f makes the creation on F: fail, and the Ctrl+C right behind it is what breaks the COPY.
  // BREAK ON has to come first in the input for it to be noticed there.
  for (int i = 0; i < 20; ++i) keys += "COPY A.TXT F:\\\nf\x03";
  Input(keys + "COPY A.TXT B.TXT\n");
  std::ostringstream asked;
  config.console.questionStream = &asked;
  beforeRun = [](session::Session& s) { s.Files().SetWriteProtected('F', true); };
  EXPECT_EQ(Run(" /P"), session::kInputEndedStatus);
  const std::string out = output.str();
  EXPECT_EQ(Contents("c/B.TXT"), "inhalt") << out;
  EXPECT_NE(out.find("^C\r\n"), std::string::npos) << out;
  // The broken copies report nothing; the first count is the last COPY's.
  const size_t copied = out.find(" Datei(en) kopiert");
  ASSERT_NE(copied, std::string::npos) << out;
  // Starting one character before the blank takes in the digit of the count. The comparison runs
  // to the end of the output, so nothing but the blank line and the prompt may follow.
  EXPECT_EQ(out.substr(copied - 1), "1 Datei(en) kopiert\r\n\r\nC:\\>") << out;
}

// A secondary interpreter ends at Abbrechen like any program (4Dh: 02h, code 0); a batch
// file of the permanent one asks whether to go on.
TEST_F(Interpreter, AbortEndsASecondaryInterpreterAndAsksInABatchFile) {
  File("c/A.TXT", "inhalt");
  // RUN.EXE starts COMMAND.COM through EXEC and prints how the call and the child ended. Its
  // segment holds the program path at 0, the command tail at 40h and the parameter block at 80h;
  // path (15 bytes) and tail (18 characters plus length byte and CR) stay clear of each other.
  Program("RUN.EXE", [](dos::ProgramContext& c) {
    const uint16_t seg = c.segments[0];
    const std::string path = "C:\\COMMAND.COM";
    const std::string tail = " /C COPY A.TXT F:\\";
    c.mem.WriteBlock(pc::Linear(seg, 0), path.c_str(), path.size() + 1);
    // A DOS command tail is a length byte, the text and a CR that the length does not count.
    c.mem.Write8(pc::Linear(seg, 0x40), static_cast<uint8_t>(tail.size()));
    c.mem.WriteBlock(pc::Linear(seg, 0x41), tail.data(), tail.size());
    c.mem.Write8(pc::Linear(seg, 0x41 + static_cast<uint16_t>(tail.size())), 0x0D);
    // A zero environment segment in the parameter block lets the child inherit a copy of its
    // parent's environment; the far pointer behind it leads to the tail.
    c.mem.Write16(pc::Linear(seg, 0x80), 0);
    c.mem.WriteFarPtr(pc::Linear(seg, 0x82), pc::FarPtr(seg, 0x40));
    pc::Regs r;
    // Function 4B00h loads and runs a program, with DS:DX at the path and ES:BX at the parameter
    // block.
    r.ax = 0x4B00;
    r.ds = seg;
    r.dx = 0;
    r.es = seg;
    r.bx = 0x80;
    c.cpu.Int(0x21, r);
    pc::Regs status;
    // Function 4Dh returns the kind of ending in AH and the exit code in AL, so an end by
    // critical-error abort with code 0 prints as 0200.
    status.ax = 0x4D00;
    c.cpu.Int(0x21, status);
    char text[32];
    std::snprintf(text, sizeof text, "exec %d status %04X\r\n", r.Carry() ? 1 : 0, status.ax);
    WriteHandle(c, 1, text);
    return 0;
  });
  File("c/B.BAT", "@COPY A.TXT F:\\\r\n@ECHO danach\r\n");
  struct Case {
    const char* name;
    std::string keys;
    const char* shown;  // in the output
    const char* notShown;
  } const cases[] = {
      {"secondary /C", "RUN\na", "exec 0 status 0200\r\n", "weiter\r\nexec"},
      {"batch file ended", "B\naj", "\r\nC:\\>\nweiter", "danach"},
      {"batch file goes on", "B\nan", "danach\r\n\r\nC:\\>\nweiter", "exec"},
  };
  for (const Case& k : cases) {
    std::ostringstream asked;
    config.console.questionStream = &asked;
    Input(k.keys + "ECHO weiter\n");
    beforeRun = [](session::Session& s) { s.Files().SetWriteProtected('F', true); };
    output.str("");
    EXPECT_EQ(Run(" /P"), session::kInputEndedStatus) << k.name;
    const std::string out = output.str();
    EXPECT_NE(out.find(k.shown), std::string::npos) << k.name << ": " << out;
    EXPECT_EQ(out.find(k.notShown), std::string::npos) << k.name << ": " << out;
    EXPECT_NE(out.find("weiter\r\n"), std::string::npos) << k.name << ": " << out;
    EXPECT_FALSE(fs::exists(root / "f" / "A.TXT")) << k.name;
  }
}

// The drive of a running batch file stops answering between two lines: Abbrechen and J
// end the batch file, and the prompt comes back.
TEST_F(Interpreter, AbortWhileReadingTheBatchFileEndsItAtThePermanentPrompt) {
  // WEG.EXE needs the session to take F: away, but the session exists only once Run has begun, so
  // beforeRun stores its address and the program reads it through the reference.
  session::Session* session = nullptr;
  beforeRun = [&session](session::Session& s) { session = &s; };
  Program("WEG.EXE", [&session](dos::ProgramContext&) {
    session->Files().SetDriveNotReady('F', true);
    return 0;
  });
  File("f/B.BAT", "@ECHO eins\r\n@WEG\r\n@ECHO zwei\r\n");
  std::ostringstream asked;
  config.console.questionStream = &asked;
  // The first line starts the batch file, a answers the error raised by reading on after WEG, j
  // confirms the end of the batch file, and ECHO weiter is then read at the prompt.
  Input("F:\\B\najECHO weiter\n");
  EXPECT_EQ(Run(" /P"), session::kInputEndedStatus);
  const std::string out = output.str();
  EXPECT_NE(out.find("eins\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("zwei"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nC:\\>\nweiter\r\n"), std::string::npos) << out;
  EXPECT_NE(asked.str().find("Nicht bereit beim Lesen von Laufwerk F"), std::string::npos) << asked.str();
}

// With BREAK ON a Ctrl+C can strike while the next batch line is read: the batch question,
// then the prompt (J) or the rest of the file (N); the interpreter stands either way.
TEST_F(Interpreter, CtrlCWhileABatchLineIsReadAsksAndGoesOn) {
  // The first line turns BREAK on, so the Ctrl+C waiting in the input is noticed before the second
  // line has run.
  File("c/B.BAT", "@BREAK ON\r\n@ECHO eins\r\n@ECHO zwei\r\n");
  struct Case {
    char answer;
    bool rest;  // eins and zwei shown
  } const cases[] = {{'j', false}, {'n', true}};
  for (const Case& k : cases) {
    Input(std::string("B\n\x03") + k.answer + "ECHO weiter\n");
    output.str("");
    EXPECT_EQ(Run(" /P"), session::kInputEndedStatus) << k.answer;
    const std::string out = output.str();
    EXPECT_NE(out.find("^C\r\nStapelverarbeitung abbrechen (J/N)? "), std::string::npos) << out;
    // With n both lines must appear, so the line that was being read when Ctrl+C struck is not
    // lost; with j neither may.
    EXPECT_EQ(out.find("eins\r\nzwei\r\n") != std::string::npos, k.rest) << out;
    EXPECT_NE(out.find("\r\nC:\\>\nweiter\r\n"), std::string::npos) << out;
  }
}

}  // namespace
