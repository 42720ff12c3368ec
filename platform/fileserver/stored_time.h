#pragma once
// Login times as the connections table keeps them: 8 bytes, year high byte first.

#include <string>

#include "platform/fileserver/types.h"

namespace fileserver {

std::string EncodeTime(const ServerTime& t);
ServerTime DecodeTime(const std::string& bytes);

}  // namespace fileserver
