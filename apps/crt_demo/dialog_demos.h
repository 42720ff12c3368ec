#pragma once
// CRTDEMO's dialog scenarios, named by the first word of its command tail. Each runs over the
// screen it finds, gives that screen back and prints what the dialog returned on standard
// output.

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/runtime.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace crt_demo {

struct DemoModules {
  runtime::Runtime& rt;
  screen::Crt& crt;
  screen::CrtFaults& faults;
  screen::WindowStack& windows;
  const screen::ColourTable& colours;
  std::vector<std::string> words;  // the command tail in upper case, the scenario's name first
};

// The command tail's words in upper case.
std::vector<std::string> TailWords(runtime::Runtime& rt);
// False when no scenario has this name.
bool RunDialogDemo(DemoModules& m);

// The scenarios, one file each: what they print once the screen is back.
using DemoLines = std::vector<std::string>;
DemoLines DemoBar(DemoModules& m);
DemoLines DemoMenu(DemoModules& m);
DemoLines DemoYesNo(DemoModules& m);
DemoLines DemoNotice(DemoModules& m);
DemoLines DemoEntry(DemoModules& m);
DemoLines DemoForm(DemoModules& m);
DemoLines DemoList(DemoModules& m);
DemoLines DemoPassword(DemoModules& m);

// "name: value" pairs of a dialog's results, for the scenarios' lines.
std::string Values(std::initializer_list<std::pair<std::string_view, long>> values);

}  // namespace crt_demo
