#pragma once
// A stand-in for the NetWare shell and the IPX driver on the client's side of the wire, for
// the client module's tests: it records what the client sends and answers from a script.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/pc/machine.h"

namespace netware_test {

// A stand-in shell for the client's side of the wire: it records each request (with its
// length word), the reply length the caller set and whether the reply area came cleared,
// and answers with scripted reply bytes and completion code, or from `server`.
struct FakeShell {
  struct Answer {
    std::vector<uint8_t> reply;
    uint8_t code = 0;
  };
  // When set, answers every E3h request (given with its length word) in place of the script.
  std::function<Answer(const std::vector<uint8_t>&)> server;
  std::vector<std::vector<uint8_t>> log;  // every E3h request, in order
  std::vector<uint8_t> request;
  uint16_t replyLength = 0;
  bool replyCleared = false;
  std::vector<uint8_t> reply;
  std::map<uint8_t, std::vector<uint8_t>> replies;  // by subfunction, before `reply`
  int requests = 0;
  uint8_t code = 0;
  uint8_t connection = 0;
  bool ipx = true;
  std::array<uint8_t, 10> address{};

  void Install(pc::Machine& machine) {
    pc::Cpu& cpu = machine.GetCpu();
    pc::Memory& mem = machine.Mem();
    const pc::FarPtr dos = cpu.GetVector(0x21);
    cpu.SetVector(0x21, machine.InstallRomRoutine("fake shell", [&, dos](pc::Regs& r) {
      if (r.ax == 0xDC00) {
        r.SetAL(connection);
        return;
      }
      if (r.AH() != 0xE3) {
        cpu.CallInterruptHandler(dos, r);
        return;
      }
      const uint32_t req = pc::Linear(r.ds, r.si);
      const uint16_t length = mem.Read16(req);
      request.assign(mem.Span(req, 2u + length), mem.Span(req, 2u + length) + 2 + length);
      const uint32_t rep = pc::Linear(r.es, r.di);
      replyLength = mem.Read16(rep);
      replyCleared = true;
      for (uint16_t i = 0; i < replyLength; ++i) replyCleared = replyCleared && mem.Read8(rep + 2 + i) == 0;
      ++requests;
      log.push_back(request);
      Answer served;
      if (server) served = server(request);
      const auto scripted = replies.find(request.size() > 2 ? request[2] : 0);
      const std::vector<uint8_t>& answer =
          server ? served.reply : scripted != replies.end() ? scripted->second : reply;
      for (size_t i = 0; i < answer.size() && i < replyLength; ++i) {
        mem.Write8(rep + 2 + static_cast<uint32_t>(i), answer[i]);
      }
      r.SetAL(server ? served.code : code);
    }));
    const pc::FarPtr entry = machine.InstallRomRoutine(
        "fake ipx entry",
        [&](pc::Regs& r) {
          if (r.bx == 0x0009) mem.WriteBlock(pc::Linear(r.es, r.si), address.data(), address.size());
        },
        pc::StubKind::kFar);
    const pc::FarPtr multiplex = cpu.GetVector(0x2F);
    cpu.SetVector(0x2F, machine.InstallRomRoutine("fake ipx", [&, entry, multiplex](pc::Regs& r) {
      if (r.ax == 0x7A00 && ipx) {
        r.SetAL(0xFF);
        r.es = entry.Segment();
        r.di = entry.Offset();
        return;
      }
      cpu.CallInterruptHandler(multiplex, r);
    }));
  }
};

}  // namespace netware_test
