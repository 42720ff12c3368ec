#pragma once
// The user list of the end menu's "Mail": the object name of every connection of the file
// server that has one, in connection order, as items of 30 characters. A user logged in at
// several stations is listed once per connection.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "src/netware/netware.h"

namespace menu {

constexpr size_t kUserItemWidth = 30;
// Connection numbers are 8 bits: a server that reports more connections is walked to here.
constexpr int kLastConnection = 255;

// The name padded with blanks, or cut, to exactly 30 characters.
std::string UserListItem(std::string_view name);

// Asks the server's maximum connections, then every connection from 1 up to it (never past
// 255), and hands the item of each named one to `add`. Returns how many were added.
int AddUserListItems(netware::NetWare& netWare, const std::function<void(std::string_view)>& add);

}  // namespace menu
