// MENUDEMO's network words on a workstation logged in to FS1 as ANNA.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/menu_demo/menu_demo.h"
#include "tests/platform/netshell/station_fixture.h"

namespace {

class MenuDemoOnTheNetwork : public netshell::test::Stations {
 protected:
  // Runs MENUDEMO with `tail` to its end; the screen's rows as text.
  std::vector<std::string> Run(Station st, const std::string& tail) {
    session::Session::WriteProgramFile(root_ / "c", menu_demo::kFileName);
    st.s->Dos().Programs().Register(menu_demo::Entry());
    st.h->Start([st, tail](pc::Machine&) { return st.s->RunCommand("C:\\MENUDEMO.EXE " + tail); });
    // Its start-up polls the keyboard (the Ctrl+C check): run on through such idle points.
    for (int i = 0; i < 100 && st.h->Outcome().end == pc::RunEnd::kRunning; ++i) st.h->RunFor(pc::TickTime(1));
    EXPECT_EQ(st.h->Outcome().end, pc::RunEnd::kExited) << st.h->Outcome().message;
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; ++r) rows.push_back(st.h->RowText(r));
    return rows;
  }
};

bool Shows(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& r : rows) {
    if (r.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(MenuDemoOnTheNetwork, CaptureWordsMakeTheirCallsAndShowTheRecord) {
  struct Case {
    const char* tail;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
    uint32_t lpt2Queue;  // the shell's LPT2 record afterwards, high byte first
  };
  const Case cases[] = {
      {"CAPTURE 2 laser_1",
       {"B806h Queue laser_1 LPT2: Code 00h", "DFh 04h Start LPT2: Code 00h",
        "LPT2: Flags 00h, Tab 8, Kopien 1, Form 0, Timeout 0, Queue 05000010h", "LPT2: Banner \"\""},
       {},
       0x05000010},
      {"CAPTURE 2 LASER_1 TIMEOUT 2 100",
       {"B803h Schreiben LPT2: Code 00h", "Timeout 1800, Queue 05000010h", "16: 00 00 00 00 00 00 08 07"},
       {},
       0x05000010},
      {"CAPTURE 2 LASER_1 ENDCAPTURE 2", {"DFh 05h Ende LPT2: Code 00h", "Timeout 0, Queue 00000000h"}, {}, 0},
      // A queue nobody has: 1 from the client, and no start.
      {"CAPTURE 2 NIRGENDWO", {"B806h Queue NIRGENDWO LPT2: Code 01h"}, {"DFh 04h"}, 0},
      {"FLAGS 4 TIMEOUT 1 9999", {"Port 1 bis 3 erwartet, nicht \"4\"", "Timeout 0 bis 3640 Sekunden erwartet"},
       {"B802h"}, 0},
  };
  for (const Case& c : cases) {
    Station st = Boot(0x01, "ANNA");
    const std::vector<std::string> rows = Run(st, c.tail);
    for (const std::string& s : c.shown) EXPECT_TRUE(Shows(rows, s)) << c.tail << ": " << s;
    for (const std::string& s : c.notShown) EXPECT_FALSE(Shows(rows, s)) << c.tail << ": " << s;
    const netshell::CaptureRecord& lpt2 = st.s->NetShell()->Capture(1);
    uint32_t queue = 0;
    for (size_t i = 0; i < 4; ++i) queue = queue << 8 | lpt2[netshell::capture::kQueueId + i];
    EXPECT_EQ(queue, c.lpt2Queue) << c.tail;
  }
}

}  // namespace
