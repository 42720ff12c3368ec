/*
 * Boots a virtual PC with BIOS, DOS and the shell and drives it as a DOS program would: registers
 * and memory go in, an interrupt runs, and the results are read back. SetUp opens the network and
 * Boot puts a new machine on it, so a test has to boot before it uses Call or Int. Fixture and
 * shell share the network, which lets a test check on the server what a call changed. Field, Cat
 * and Text build the byte strings for requests and expected replies.
 */
#pragma once
// A machine with BIOS, DOS and the shell on the file server tests' network; calls are made
// from the test thread with buffers at 5000:0000 (request) and 5000:0400 (reply).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/netshell/shell.h"
#include "tests/platform/fileserver/test_network.h"

namespace netshell::test {

constexpr uint16_t kBufferSegment = 0x5000;
constexpr uint16_t kRequestOffset = 0x0000;
constexpr uint16_t kReplyOffset = 0x0400;
// A reply byte that still reads EEh after a call was not written by it, which tells an answer of
// zeros from no answer.
constexpr uint8_t kUntouched = 0xEE;

struct Answer {
  uint8_t al = 0;
  std::vector<uint8_t> reply;
};

class ShellTest : public fileserver::test::NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    // The extra queue's id has four different bytes, 00 01 23 45, so a swapped byte order shows
    // up.
    network_ = std::shared_ptr<fileserver::Network>(Open(fileserver::test::Parse(
        fileserver::test::TestDefinitionText(
            "[[server.queue]]\nname = \"Q12345\"\nid = 0x00012345\n"))).release());
  }
  void TearDown() override {
    // The machine goes first because its end can still send open print jobs to the server.
    machine_.reset();
    network_.reset();
    NetworkTest::TearDown();
  }

  Shell& Boot(bool ipx = true, bool shell = true) {
    machine_ = std::make_unique<pc::Machine>(pc::MachineOptions{}, clock_, nullptr);
    bios::InstallBios(*machine_);
    dos_ = &dos::Dos::Install(*machine_);
    ShellOptions options;
    options.network = network_;
    options.ipx = ipx;
    options.shell = shell;
    options.node = {0x00, 0x00, 0x1B, 0x2C, 0x3D, 0x4E};
    options.networkNumber = {0x00, 0x00, 0xAB, 0x01};
    options.jobFolder = jobFolder_;
    options.messageFile = messageFile_;
    shell_ = &Shell::Install(*dos_, options);
    machine_->GetCpu().Sti();
    return *shell_;
  }
  // Attached to FS1 and logged in as ANNA.
  Shell& BootLoggedIn() {
    Shell& s = Boot();
    EXPECT_EQ(s.Attach("FS1"), Code::kOk);
    EXPECT_EQ(s.Login("ANNA", "anna"), Code::kOk);
    return s;
  }

  pc::Regs Int(uint8_t vector, pc::Regs r) {
    machine_->GetCpu().Int(vector, r);
    return r;
  }
  pc::Memory& Mem() { return machine_->Mem(); }

  // A request with buffers: `request` follows the length word; the reply area holds
  // `replyLength` bytes after its length word, prefilled with kUntouched.
  Answer Call(uint8_t ah, const std::vector<uint8_t>& request, uint16_t replyLength) {
    // The request may take up to 3FEh bytes after its length word before it runs into the reply
    // buffer at 0400h.
    Mem().Write16(kBufferSegment, kRequestOffset, static_cast<uint16_t>(request.size()));
    Mem().WriteBlock(pc::Linear(kBufferSegment, kRequestOffset + 2), request.data(),
                     request.size());
    Mem().Write16(kBufferSegment, kReplyOffset, replyLength);
    // Fills 200h bytes whatever the declared length, so a test can also look behind the end of a
    // short reply.
    Mem().Fill(pc::Linear(kBufferSegment, kReplyOffset + 2), kUntouched, 0x200);
    pc::Regs r;
    r.SetAH(ah);
    r.ds = r.es = kBufferSegment;
    r.si = kRequestOffset;
    r.di = kReplyOffset;
    r = Int(0x21, r);
    Answer a;
    a.al = r.AL();
    a.reply.resize(replyLength);
    Mem().ReadBlock(pc::Linear(kBufferSegment, kReplyOffset + 2), a.reply.data(), replyLength);
    return a;
  }

  pc::VirtualClock clock_;
  std::filesystem::path jobFolder_;
  std::FILE* messageFile_ = stderr;
  std::shared_ptr<fileserver::Network> network_;
  std::unique_ptr<pc::Machine> machine_;
  // Set by Boot and not cleared when machine_ is reset; not to be used after that until the next
  // Boot.
  dos::Dos* dos_ = nullptr;
  Shell* shell_ = nullptr;
};

// `text` NUL-padded to `size` bytes.
inline std::vector<uint8_t> Field(std::string_view text, size_t size) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.resize(size, 0);
  return out;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A length byte, then the characters: "ANNA" becomes 04 41 4E 4E 41. The length byte limits the
// text to 255 characters.
inline std::vector<uint8_t> Text(std::string_view text) {
  std::vector<uint8_t> out{static_cast<uint8_t>(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

}  // namespace netshell::test
