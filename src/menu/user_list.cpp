/*
 * Builds the Mail list by walking the server's connection numbers and handing on the named ones as
 * fixed-width items.
 */
#include "src/menu/user_list.h"

#include <algorithm>

namespace menu {

std::string UserListItem(std::string_view name) {
  std::string item(name.substr(0, kUserItemWidth));
  // A name of 5 characters gets 25 blanks, which whoever takes the picked item has to trim.
  item.resize(kUserItemWidth, ' ');
  return item;
}

int AddUserListItems(netware::NetWare& netWare, const std::function<void(std::string_view)>& add) {
  // The cap keeps the connection number within a byte, so the cast below loses nothing.
  const int last = std::min<int>(netWare.NetServerInfo().maxConnections.Get(), kLastConnection);
  int count = 0;
  for (int connection = 1; connection <= last; ++connection) {
    // Nobody at the connection: the reply's name is empty.
    const netware::ConnectionInfo info = netWare.NetConnectionInfo(static_cast<uint8_t>(connection));
    if (info.objectName.empty()) continue;
    add(UserListItem(info.objectName));
    ++count;
  }
  return count;
}

}  // namespace menu
