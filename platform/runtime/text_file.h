#pragma once
// Text files on DOS handles: lines end with CR LF, a Ctrl+Z (1Ah) ends the text. Reading
// goes through a 128-byte buffer; every Write goes to DOS at once, so nothing written is
// lost when a program ends without closing the file. Assign("") is standard input for
// Reset and standard output for Rewrite and Append.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/file_state.h"

namespace runtime {

class TextFile {
 public:
  static constexpr char kEndOfText = '\x1A';

  explicit TextFile(Runtime& runtime) : file_(runtime) {}

  void Assign(std::string_view name) { file_.Assign(name); }
  void Reset();
  void Rewrite();
  // Opens for writing at the end, over the Ctrl+Z that ends the text, if any.
  void Append();
  void Close();
  // Reads again from the start of a file open for input, on the handle it has (no reopen).
  void Rewind();
  bool IsOpen() const { return file_.Mode() != FileMode::kClosed; }

  // A line without its end (CR LF, a lone CR or LF); stops at Ctrl+Z.
  std::string ReadLine();
  bool Eof();
  void Write(std::string_view text);
  void WriteLine(std::string_view text = {});

 private:
  bool StandardDevice() const { return file_.Name().empty(); }
  // False at the end of the data (or on an error).
  bool Fill();

  FileState file_;
  std::string buffer_;
  size_t position_ = 0;
};

}  // namespace runtime
