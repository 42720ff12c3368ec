#pragma once
// Files of fixed-size records on DOS handles. BlockFile is the untyped one (a record size
// given at construction); RecordFile<T> holds records of a trivially copyable type. A read
// that finds less than whole records is run-time error 100, a write that DOS takes only in
// part (a full disk) is 101.

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/runtime/file_state.h"

namespace runtime {

class BlockFile {
 public:
  BlockFile(Runtime& runtime, uint16_t recordSize);

  void Assign(std::string_view name) { file_.Assign(name); }
  // Opens an existing file for reading and writing.
  void Reset();
  // Creates the file (empty) for reading and writing.
  void Rewrite();
  void Close();
  bool IsOpen() const { return file_.Mode() != FileMode::kClosed; }

  void Read(void* records, uint32_t count = 1);
  void Write(const void* records, uint32_t count = 1);
  void Seek(uint32_t record);
  uint32_t FilePos();
  uint32_t FileSize();
  bool Eof();
  uint16_t RecordSize() const { return recordSize_; }

 private:
  void Open(bool create);

  FileState file_;
  uint16_t recordSize_;
};

template <typename T>
class RecordFile {
  static_assert(std::is_trivially_copyable_v<T>, "records are copied as bytes");
  static_assert(sizeof(T) <= 0xFFFF, "a record fits in a segment");

 public:
  explicit RecordFile(Runtime& runtime) : file_(runtime, static_cast<uint16_t>(sizeof(T))) {}

  void Assign(std::string_view name) { file_.Assign(name); }
  void Reset() { file_.Reset(); }
  void Rewrite() { file_.Rewrite(); }
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  void Read(T& record) { file_.Read(&record, 1); }
  void Write(const T& record) { file_.Write(&record, 1); }
  void Seek(uint32_t record) { file_.Seek(record); }
  uint32_t FilePos() { return file_.FilePos(); }
  uint32_t FileSize() { return file_.FileSize(); }
  bool Eof() { return file_.Eof(); }

 private:
  BlockFile file_;
};

}  // namespace runtime
