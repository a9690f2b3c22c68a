/*
 * Builds the text a connection is opened with. GetConnectStr appends items in a fixed order: login
 * first, then what the chosen agent needs, then the caller's own text. AddValue quotes and skips
 * empty values, while AddRaw takes items that are already complete; both put the ";" between
 * items.
 */
#include "sadata/SaConnectParams.h"

#include <string_view>

#include "vcl/Quoting.h"

namespace {

// Indexed by TSaVersion, so the order must follow that enumeration.
constexpr const char* kServerPrograms[] = {"dbeng50.exe", "dbeng6.exe", "dbeng7.exe", "dbeng8.exe",
                                           "dbeng9.exe"};
// Indexed by the ordinals of TSaLink; a new protocol needs its keyword at the same position.
constexpr const char* kLinkKeywords[] = {"all", "ipx", "np", "netbios", "none", "shmem", "spx", "tcpip"};

// Appends one item, ";" first when the string is not empty; an empty item
// adds nothing.
void AddRaw(std::string& s, const std::string& item) {
  if (item.empty()) return;
  if (!s.empty()) s += ';';
  s += item;
}

// Appends "key=value" when the value is not empty.
void AddValue(std::string& s, const char* key, const std::string& value) {
  if (!value.empty()) AddRaw(s, std::string(key) + "=" + vcl::QuoteConnectValue(value));
}

// Lists the protocols in ordinal order, whatever order they were included in: slTcpIp and
// slNamedPipes give "np,tcpip".
std::string LinkList(TSaLinks links) {
  std::string list;
  for (int link = slAll; link <= slTcpIp; ++link) {
    if (!links.Contains(static_cast<TSaLink>(link))) continue;
    if (!list.empty()) list += ',';
    list += kLinkKeywords[link];
  }
  return list;
}

}  // namespace

const char* SaServerProgram(TSaVersion version) { return kServerPrograms[version]; }

std::string SaFolderWithSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  // A folder without any separator, such as "bin", counts as not backslashed and becomes "bin/".
  const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  return folder + (backslashes ? '\\' : '/');
}

std::string TSaConnectParams::GetConnectStr(const std::string& folder, TSaVersion version) const {
  const std::string dir = SaFolderWithSeparator(folder);
  std::string s;
  AddValue(s, "uid", LoginUid);
  AddValue(s, "pwd", LoginPwd);
  if (Options.Contains(soNoAutoStop)) AddRaw(s, "autostop=no");
  if (Agent == saLocal) {
    AddValue(s, "eng", ServerName);
    AddValue(s, "dbf", DatabaseFile);
    if (version != sa90) AddRaw(s, "agent=engine");
    // With folder "/opt/sa" and sa80 this adds "start=/opt/sa/dbeng8.exe".
    AddValue(s, "start", dir + SaServerProgram(version));
  } else if (Agent == saNetwork) {
    AddValue(s, "eng", ServerName);
    AddValue(s, "dbn", DatabaseName);
    AddValue(s, "dbf", DatabaseFile);
    const std::string links = LinkList(Links);
    // For sa50 the protocols travel inside the client's start command, as in "start=dbclient -x
    // np,tcpip"; other generations get "links=np,tcpip", or no item when the set is empty.
    if (version == sa50) {
      AddValue(s, "start", dir + "dbclient" + (links.empty() ? "" : " -x " + links));
    } else {
      AddValue(s, "links", links);
    }
  }
  // Added unquoted because it may hold several items of its own. With saCustom it follows just the
  // login and autostop items.
  AddRaw(s, ConnectParamStr);
  return s;
}
