// The connection string built from the connection parameters.
#include <gtest/gtest.h>

#include <string>

#include "sadata/SaConnectParams.h"

namespace {

// Fields not passed here, such as the password and the database names, keep their defaults and so
// add no item to the string.
TSaConnectParams Params(TSaAgent agent, const std::string& uid, const std::string& server,
                        TSaLinks links = {}, TSaOptions options = {}) {
  TSaConnectParams p;
  p.Agent = agent;
  p.LoginUid = uid;
  p.ServerName = server;
  p.Links = links;
  p.Options = options;
  return p;
}

TEST(SaConnectParams, ItemsByAgentAndGeneration) {
  // The separator follows the folder's own style: a backslash is added here, a slash after
  // /opt/sa, and none after /opt/sa/, which already ends in one.
  const std::string folder = "C:\\SA\\win32";
  TSaConnectParams full = Params(saLocal, "u1", "srv");
  full.LoginPwd = "pw";
  full.DatabaseFile = "/data/dorvik.db";
  full.DatabaseName = "dorvik";
  full.ConnectParamStr = "charset=cp1251";
  // Differs from full only in agent and links, so the two show what the agent decides: the network
  // string carries dbn, while the local one leaves it out although DatabaseName is set.
  TSaConnectParams network = full;
  network.Agent = saNetwork;
  // Given in one order and expected in another: the string lists links in a fixed order, np before
  // tcpip. For sa50 they go into the start command after -x, for sa60 into a links item.
  network.Links = {slTcpIp, slNamedPipes};
  TSaConnectParams custom;
  // A custom agent adds no agent or start item. Login and autostop items, when set, come before
  // the caller's own text.
  custom.Agent = saCustom;
  custom.ConnectParamStr = "eng=x;dbn=y";
  TSaConnectParams custom_login = custom;
  custom_login.LoginUid = "u1";
  custom_login.LoginPwd = "pw";
  custom_login.Options = {soNoAutoStop};

  struct Case {
    TSaConnectParams params;
    TSaVersion version;
    std::string folder;
    std::string expected;
  } cases[] = {
      {Params(saLocal, "u1", "srv", {}, {soNoAutoStop}), sa80, folder,
       "uid=u1;autostop=no;eng=srv;agent=engine;start=C:\\SA\\win32\\dbeng8.exe"},
      {Params(saLocal, "u1", "srv", {}, {soNoAutoStop}), sa90, folder,
       "uid=u1;autostop=no;eng=srv;start=C:\\SA\\win32\\dbeng9.exe"},
      {Params(saLocal, "", ""), sa50, "", "agent=engine;start=dbeng50.exe"},
      {Params(saLocal, "", ""), sa60, "/opt/sa", "agent=engine;start=/opt/sa/dbeng6.exe"},
      {Params(saLocal, "", ""), sa70, "/opt/sa/", "agent=engine;start=/opt/sa/dbeng7.exe"},
      {full, sa80, "/opt/sa",
       "uid=u1;pwd=pw;eng=srv;dbf=/data/dorvik.db;agent=engine;start=/opt/sa/dbeng8.exe;"
       "charset=cp1251"},
      {network, sa50, folder,
       "uid=u1;pwd=pw;eng=srv;dbn=dorvik;dbf=/data/dorvik.db;"
       "start=C:\\SA\\win32\\dbclient -x np,tcpip;charset=cp1251"},
      {network, sa60, folder,
       "uid=u1;pwd=pw;eng=srv;dbn=dorvik;dbf=/data/dorvik.db;links=np,tcpip;charset=cp1251"},
      {Params(saNetwork, "", "srv"), sa60, folder, "eng=srv"},
      {Params(saNetwork, "", "srv"), sa50, folder, "eng=srv;start=C:\\SA\\win32\\dbclient"},
      {Params(saNetwork, "", "", {slAll, slIpx, slNetBios, slNone, slShMem, slSpx}), sa90, "",
       "links=all,ipx,netbios,none,shmem,spx"},
      {custom, sa80, folder, "eng=x;dbn=y"},
      {custom_login, sa70, folder, "uid=u1;pwd=pw;autostop=no;eng=x;dbn=y"},
  };
  for (const Case& c : cases) {
    // The expected string doubles as the message, since it identifies the failing row of the
    // table.
    EXPECT_EQ(c.params.GetConnectStr(c.folder, c.version), c.expected) << c.expected;
  }
}

TEST(SaConnectParams, ValuesThatWouldSplitAnItemAreQuoted) {
  TSaConnectParams p;
  // With no other field set, the result is the pwd item alone and can be compared whole.
  p.Agent = saCustom;
  struct Case {
    std::string password;
    // A separator, a quote of either kind or a blank at the edge brings double quotes around the
    // value, and double quotes inside are doubled: say "hi" becomes "say ""hi""".
    std::string item;
  } cases[] = {
      {"plain", "pwd=plain"},
      {"se;cret", "pwd=\"se;cret\""},
      {"say \"hi\"", "pwd=\"say \"\"hi\"\"\""},
      {"'quoted'", "pwd=\"'quoted'\""},
      {" padded ", "pwd=\" padded \""},
  };
  for (const Case& c : cases) {
    p.LoginPwd = c.password;
    EXPECT_EQ(p.GetConnectStr("", sa80), c.item);
  }
}

}  // namespace
