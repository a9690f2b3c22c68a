// The thread's apartment and error information, the method guard, and the
// exceptions callers get from failed HRESULTs.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <thread>

#include "platform/com/com_error_info.h"
#include "platform/com/com_errors.h"
#include "platform/com/com_guard.h"
#include "platform/com/com_init.h"
#include "platform/com/com_ptr.h"
#include "vcl/Exception.h"

namespace {

using plat::ComBstr;
using plat::ComPtr;
using plat::HRESULT;

// Has no meaning beyond these tests, which compare it whole to see that the GUID they set comes
// back.
constexpr plat::IID kIid = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

// The thread's error information as "<description>|<source>|<help file>|<context>",
// "none" when there is none; it is taken from the thread.
std::string TakeErrorInfo(plat::GUID* iid = nullptr) {
  ComPtr<plat::IErrorInfo> info;
  // Any result but S_OK counts as no information; *iid is then left as the caller set it.
  if (plat::GetErrorInfo(0, info.Put()) != plat::S_OK) return "none";
  ComBstr description, source, help_file;
  plat::DWORD context = 0;
  info->GetDescription(description.Out());
  info->GetSource(source.Out());
  info->GetHelpFile(help_file.Out());
  info->GetHelpContext(&context);
  if (iid != nullptr) info->GetGUID(iid);
  return description.Utf8() + "|" + source.Utf8() + "|" + help_file.Utf8() + "|" + std::to_string(context);
}

// Runs on a thread of its own, whose apartment count starts at zero and whose state cannot leak
// into other tests.
TEST(ComRuntimeTest, ApartmentCountsAndKeepsItsModel) {
  std::thread([] {
    EXPECT_FALSE(plat::CoIsInitialized());
    EXPECT_EQ(plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED), plat::S_OK);
    // S_FALSE is a success that still counts, so the count is now 2 and needs two CoUninitialize
    // calls.
    EXPECT_EQ(plat::CoInitialize(), plat::S_FALSE);
    // A refused change of model adds nothing: the count stays 2, and the two calls below bring it
    // to 1 and then 0.
    EXPECT_EQ(plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED), plat::RPC_E_CHANGED_MODE);
    plat::CoUninitialize();
    EXPECT_TRUE(plat::CoIsInitialized());
    // Set while one initialisation is still open, so that the last CoUninitialize has something to
    // drop.
    plat::SetErrorInfoText(kIid, "", "left behind");
    plat::CoUninitialize();
    EXPECT_FALSE(plat::CoIsInitialized());
    EXPECT_EQ(TakeErrorInfo(), "none");  // the last CoUninitialize dropped it
    plat::CoUninitialize();              // unmatched: nothing happens
    // S_OK rather than S_FALSE shows that the unmatched call left the count at zero, and that the
    // thread may choose another model once it is back there.
    EXPECT_EQ(plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED), plat::S_OK);
    plat::CoUninitialize();
    int reserved = 0;
    EXPECT_EQ(plat::CoInitializeEx(&reserved, plat::COINIT_MULTITHREADED), plat::E_INVALIDARG);
  }).join();
}

TEST(ComRuntimeTest, ErrorInfoBelongsToItsThreadAndIsTakenOnce) {
  ComPtr<plat::ICreateErrorInfo> create;
  ASSERT_EQ(plat::CreateErrorInfo(create.Put()), plat::S_OK);
  create->SetGUID(kIid);
  create->SetDescription(u"K\u00F8ru failed");
  create->SetSource(u"koru.Test");
  create->SetHelpFile(u"help.chm");
  create->SetHelpContext(7);
  ComPtr<plat::IErrorInfo> info;
  // The creating and the reading interface belong to the same object, so what was set through one
  // is read through the other.
  ASSERT_EQ(create.As(&info), plat::S_OK);
  ASSERT_EQ(plat::SetErrorInfo(0, info.Get()), plat::S_OK);

  // The other thread finds nothing, and its attempt must not take this thread's information, which
  // is read next.
  std::thread([] { EXPECT_EQ(TakeErrorInfo(), "none"); }).join();
  plat::GUID iid{};
  // U+00F8 comes out as the two UTF-8 bytes C3 B8.
  EXPECT_EQ(TakeErrorInfo(&iid), "K\xC3\xB8ru failed|koru.Test|help.chm|7");
  EXPECT_EQ(iid, kIid);
  EXPECT_EQ(TakeErrorInfo(), "none");
  EXPECT_EQ(plat::SetErrorInfo(1, nullptr), plat::E_INVALIDARG);
}

TEST(ComRuntimeTest, GuardTurnsExceptionsIntoHresultsWithErrorInfo) {
  // info is in the form TakeErrorInfo returns. The bodies that throw still end in a return,
  // because without it the lambda would return void and not fit std::function<HRESULT()>. Where
  // the exception or body names no source, the guard's "src" is expected; "bank" and "own" must
  // survive.
  struct Case {
    const char* what;
    std::function<HRESULT()> body;
    HRESULT hr;
    std::string info;
  } cases[] = {
      {"run-time exception", [] { throw vcl::EConvertError("'x' is not a valid integer value"); return plat::S_OK; },
       plat::E_UNEXPECTED, "'x' is not a valid integer value|src||0"},
      {"COM failure keeps its code", [] { throw plat::EOleSysError("no such card", plat::E_INVALIDARG); return plat::S_OK; },
       plat::E_INVALIDARG, "no such card|src||0"},
      {"COM exception brings source and help",
       [] { throw plat::EOleException("declined", plat::E_FAIL, "bank", "bank.hlp", 3); return plat::S_OK; },
       plat::E_FAIL, "declined|bank|bank.hlp|3"},
      {"a success code is no failure", [] { throw plat::EOleSysError("odd", plat::S_FALSE); return plat::S_OK; },
       plat::E_UNEXPECTED, "odd|src||0"},
      {"memory exhausted", [] { throw std::bad_alloc(); return plat::S_OK; }, plat::E_UNEXPECTED,
       "std::bad_alloc|src||0"},
      {"anything thrown", [] { throw 42; return plat::S_OK; }, plat::E_UNEXPECTED, "unknown exception|src||0"},
      {"a success drops what calls left", [] { plat::SetErrorInfoText(kIid, "", "handled"); return plat::S_FALSE; },
       plat::S_FALSE, "none"},
      {"a failure returned keeps what it set",
       [] { plat::SetErrorInfoText(kIid, "own", "said so"); return plat::E_ABORT; }, plat::E_ABORT,
       "said so|own||0"},
  };
  for (const Case& c : cases) {
    // Left over from before the call, so a guard that neither replaced nor cleared it would show
    // "stale" in the result.
    plat::SetErrorInfoText(kIid, "", "stale");
    plat::GUID iid{};
    EXPECT_EQ(plat::ComGuard(kIid, "src", c.body), c.hr) << c.what;
    EXPECT_EQ(TakeErrorInfo(&iid), c.info) << c.what;
    // With no information to read, iid keeps its zeros, so it is compared only in the other cases.
    if (c.info != "none") {
      EXPECT_EQ(iid, kIid) << c.what;
    }
  }
  int calls = 0;
  EXPECT_EQ(plat::ComGuard(kIid, "", [&] { ++calls; }), plat::S_OK);  // a void body is S_OK
  EXPECT_EQ(calls, 1);
}

TEST(ComRuntimeTest, FailedHresultsRaiseTheOleExceptions) {
  // S_FALSE is a success code, so only codes with the top bit set are expected to throw.
  EXPECT_NO_THROW(plat::OleCheck(plat::S_FALSE));
  try {
    plat::OleCheck(plat::REGDB_E_CLASSNOTREG);
    // Reached only if OleCheck returned; it ends the test as failed.
    FAIL();
  } catch (const plat::EOleSysError& e) {
    EXPECT_STREQ(e.ClassName(), "EOleSysError");
    EXPECT_STREQ(e.what(), "Class not registered");
    EXPECT_EQ(e.ErrorCode(), plat::REGDB_E_CLASSNOTREG);
  }
  try {
    // A failure code without a known message: the text falls back to the code in eight hex digits.
    plat::OleCheck(static_cast<HRESULT>(0x8BADF00Du));
    FAIL();
  } catch (const plat::EOleSysError& e) {
    EXPECT_STREQ(e.what(), "OLE error 8BADF00D");
  }

  // With information on the thread, SafeCallCheck throws EOleException carrying that text and
  // source, in place of the code's own message.
  plat::SetErrorInfoText(kIid, "koru.Test", "List index out of bounds (3)");
  try {
    plat::SafeCallCheck(plat::E_UNEXPECTED);
    FAIL();
  } catch (const plat::EOleException& e) {
    EXPECT_STREQ(e.ClassName(), "EOleException");
    EXPECT_STREQ(e.what(), "List index out of bounds (3)");
    EXPECT_EQ(e.ErrorCode(), plat::E_UNEXPECTED);
    EXPECT_EQ(e.Source(), "koru.Test");
  }
  // The check above took the information from the thread, which the next block depends on.
  EXPECT_EQ(TakeErrorInfo(), "none");
  try {
    // The same code as before now gives EOleSysError, so the exception's type depends on the
    // information and not on the HRESULT.
    plat::SafeCallCheck(plat::E_UNEXPECTED);  // no information: the code's text
    FAIL();
  } catch (const plat::EOleException&) {
    FAIL() << "no error information was left";
  } catch (const plat::EOleSysError& e) {
    EXPECT_STREQ(e.what(), "Catastrophic failure");
  }
}

}  // namespace
