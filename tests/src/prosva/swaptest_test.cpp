// SWAPTEST on a workstation prompt: going resident, the pop-up over the prompt and over
// waiting programs, the exchange through each kind of storage, and removal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/command/command_interpreter.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/psp.h"
#include "platform/harness/harness.h"
#include "platform/session/session.h"
#include "platform/utilities/utilities.h"
#include "src/prosva/swaptest.h"

namespace {

namespace fs = std::filesystem;

class SwapTestFixture : public ::testing::Test {
 protected:
  void Boot(uint32_t emsKiB = 0, uint32_t xmsKiB = 0) {
    root = fs::temp_directory_path() /
           ("swaptest_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "c");
    harness::HarnessOptions options;
    options.machine.emsKiB = emsKiB;
    options.machine.xmsKiB = xmsKiB;
    h = std::make_unique<harness::Harness>(options);
    session::SessionConfig config;
    dos::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = root / "c";
    config.drives = {c};
    config.stateFolder = root / "state";
    config.machine = options.machine;
    s = &session::Session::Boot(h->GetMachine(), config);
    command::RegisterCommandInterpreter(s->Dos().Programs());
    utilities::RegisterUtilities(s->Dos().Programs());
    s->Dos().Programs().Register(prosva::SwapTestEntry());
    session::Session::WriteProgramFile(root / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(root / "c", prosva::kSwapTestFileName);
    h->Start([this](pc::Machine&) { return s->RunCommand("C:\\COMMAND.COM /P"); });
    h->RunUntilIdle();
  }
  ~SwapTestFixture() override {
    h.reset();
    fs::remove_all(root);
  }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) {
      std::string text = h->RowText(row);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  bool Shows(const std::string& text) const {
    for (const std::string& row : Rows()) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The size in paragraphs of the block the named program owns (DOS 4+ names in MCBs).
  int BlockOf(const std::string& name) const {
    const pc::Memory& mem = h->GetMachine().Mem();
    uint16_t mcb = dos::kFirstMcbSegment;
    for (int guard = 0; guard < 100; ++guard) {
      const auto& m = mem.View<dos::Mcb>(pc::Linear(mcb, 0));
      const std::string owner(reinterpret_cast<const char*>(m.name.data()), name.size());
      if (m.owner.Get() == mcb + 1 && owner == name) return m.size.Get();
      if (m.type == dos::kMcbLast) return -1;
      mcb = static_cast<uint16_t>(mcb + 1 + m.size.Get());
    }
    return -1;
  }

  fs::path root;
  std::unique_ptr<harness::Harness> h;
  session::Session* s = nullptr;
};

const std::string kBox = "SWAPTEST: Muster in Ordnung - weiter mit Esc";

TEST_F(SwapTestFixture, GoesResidentPopsUpAtThePromptAndIsRemovedByASecondStart) {
  Boot();
  h->TypeText("swaptest\n");
  ASSERT_TRUE(Shows("SWAPTEST resident geladen, HotKey: <CTRL> <ALT> <T>")) << h->Dump();
  EXPECT_EQ(BlockOf("SWAPTEST"), 422) << "6752 bytes with the PSP";
  ASSERT_TRUE(fs::exists(root / "c" / "SWAPTEST.SW1"));
  const std::vector<std::string> before = Rows();
  h->TypeText("ech");
  h->Type("Ctrl+Alt+T");
  EXPECT_TRUE(Shows(kBox)) << h->Dump();
  h->Type("Esc");
  std::vector<std::string> typed = before;
  typed.back() += "ech";
  EXPECT_EQ(Rows(), typed) << "the screen as it was";
  h->TypeText("o weiter\n");
  EXPECT_TRUE(Shows("weiter")) << h->Dump();
  EXPECT_TRUE(fs::exists(root / "c" / "SWAPTEST.SW1"));
  EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW2"));
  h->TypeText("swaptest\n");
  EXPECT_TRUE(Shows("SWAPTEST vom Speicher entfernt.")) << h->Dump();
  EXPECT_EQ(BlockOf("SWAPTEST"), -1);
  EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW1"));
  EXPECT_FALSE(fs::exists(root / "c" / "SWAPTEST.SW2"));
}

}  // namespace
