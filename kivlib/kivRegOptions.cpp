/*
 * Keeps a table of option names with their types and moves the values between the program and one
 * registry key. A getter or setter first passes CheckName, then runs its body through Access,
 * which opens the key into fRegistry and closes it again however the body ends. Inside the body,
 * values travel as byte vectors: ReadValue checks the stored type and length before anything
 * decodes them, and WriteValue stores what the encoders produced. SetPath has to come before the
 * first access, because each open uses the root and path stored at that moment.
 */
#include "kivlib/kivRegOptions.h"

#include <bit>

#include "kivlib/kivLogs.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

// The registry form of each option type that has one.
uint32_t RegistryType(TRegOptionType type) {
  // These cases and the switch in CreateMissing must stay in step: a new option type needs its
  // registry form here and its default value there.
  switch (type) {
    case rtInteger:
    case rtBoolean: return plat::REG_DWORD;
    case rtString: return plat::REG_SZ;
    case rtFloat: return plat::REG_BINARY;
    default: return plat::REG_NONE;
  }
}

// The size a value of registry type `type` must have; 0 when any size does.
uint32_t RequiredSize(uint32_t type) {
  return type == plat::REG_DWORD ? 4 : type == plat::REG_BINARY ? 8 : 0;
}

std::string TypeText(uint32_t type, uint32_t size) {
  switch (type) {
    case plat::REG_SZ: return "REG_SZ";
    case plat::REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    // A REG_DWORD shows its length only when that is not 4, since the length is then what made the
    // value unfit; otherwise the message would read "is REG_DWORD, not REG_DWORD".
    case plat::REG_DWORD: return size == 4 ? "REG_DWORD" : vcl::Format("REG_DWORD of %d bytes", {size});
    case plat::REG_BINARY: return vcl::Format("REG_BINARY of %d bytes", {size});
    default: return vcl::Format("type %d", {type});
  }
}

bool Fits(uint32_t wanted, uint32_t type, uint32_t size) {
  // Both string types satisfy a request for REG_SZ, at any length. The other types must match
  // exactly in type and size, so a REG_BINARY of 4 bytes does not fit a float.
  if (wanted == plat::REG_SZ) return type == plat::REG_SZ || type == plat::REG_EXPAND_SZ;
  return type == wanted && size == RequiredSize(wanted);
}

// The system's reason for `code`, and the hive file when the store was at
// fault.
std::string Reason(uint32_t code) {
  std::string reason = vcl::Format("%s (%d)", {plat::SystemErrorMessage(code), code});
  const std::string at_fault = plat::RegistryErrorPath();
  if (!at_fault.empty()) reason += ", " + at_fault;
  return reason;
}

// Least significant byte first, as REG_DWORD data is laid out: 0x12345678 becomes 78 56 34 12, and
// -1 passed as unsigned becomes FF FF FF FF.
std::vector<uint8_t> DwordBytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

uint32_t DwordFrom(const std::vector<uint8_t>& data) {
  // Reads four bytes without checking the length; ReadValue has already refused REG_DWORD data of
  // another size. The last byte is widened to unsigned before the shift, because as an int a value
  // of 0x80 or more would be shifted into the sign bit.
  return data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
}

std::vector<uint8_t> DoubleBytes(double value) {
  // Works on the bit pattern, so the value comes back exactly. 1.0 has the bits 0x3FF0000000000000
  // and is stored as 00 00 00 00 00 00 F0 3F.
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  std::vector<uint8_t> data(8);
  for (int i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(bits >> (8 * i));
  return data;
}

double DoubleFrom(const std::vector<uint8_t>& data) {
  uint64_t bits = 0;
  // Each byte is widened to 64 bits before it is shifted, since shifts of up to 56 do not fit an
  // int. The loop relies on the 8 bytes that ReadValue guarantees for REG_BINARY.
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(data[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

std::vector<uint8_t> TextBytes(std::string_view text) {
  std::vector<uint8_t> data(text.begin(), text.end());
  // The size of REG_SZ data includes its terminator, so "ab" is written as the three bytes 61 62
  // 00.
  data.push_back(0);
  return data;
}

}  // namespace

std::string RegRootName(plat::HKEY root) {
  if (root == plat::HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (root == plat::HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == plat::HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (root == plat::HKEY_USERS) return "HKEY_USERS";
  return "";
}

bool TRegOptions::SetPath(plat::HKEY root, const std::string& path) {
  LogFmt("Setting registry option path \"%s%s\"", {RegRootName(root), path});
  // Only remembers the location; no key is opened here. The registered names stay, and the next
  // access uses the new path.
  fRootKey = root;
  fKeyPath = path;
  return true;
}

bool TRegOptions::AddOption(const std::string& name, TRegOptionType type) {
  // Names are compared without regard to case, and a clash throws before the list is touched. The
  // type is not examined here, so an rtNone entry is accepted and first refused by CreateMissing.
  for (const auto& [known, known_type] : fNames) {
    if (vcl::SameText(known, name)) {
      LogFmt("ERROR: Dublicate option name \"%s\"", {name});
      throw vcl::Exception("TRegOptions.AddOption failed");
    }
  }
  fNames.emplace_back(name, type);
  return true;
}

bool TRegOptions::CheckName(const std::string& name, TRegOptionType type) {
  for (const auto& [known, known_type] : fNames) {
    if (!vcl::SameText(known, name)) continue;
    // AddOption keeps names unique in any case, so the first match decides and no later entry
    // needs a look.
    if (known_type == type) return true;
    LogFmt("Invalid option type requested name: \"%s\" of type %d", {name, static_cast<int>(type)});
    throw vcl::Exception("TRegOptions.CheckName failed");
  }
  LogFmt("Invalid option name requested \"%s\" of type %d", {name, static_cast<int>(type)});
  throw vcl::Exception("TRegOptions.CheckName failed");
}

void TRegOptions::OpenRegistry() {
  // Stands outside the try block on purpose of order: a nested access fails here without reaching
  // the reset below, which would close the key the outer access is still using.
  vcl::Assert(!fRegistry.has_value(), "Registry not destroyed");
  try {
    fRegistry.emplace(TAccess{});
    // A failed open is not an error here: reads then give the defaults, and
    // writes report it.
    fRegistry->fOpenError = plat::RegCreateKeyEx(fRootKey, fKeyPath, plat::KEY_ALL_ACCESS, fRegistry->fKey.Put());
  } catch (const std::exception& e) {
    // Without this reset fRegistry would stay filled after an exception, and every later access
    // would fail the assertion above.
    fRegistry.reset();
    LogFmt("Exception %s with message \"%s\"", {vcl::ExceptionClassName(e), e.what()});
    LogFmt("ERROR: Unable to access to registry key \"%s\\%s\"", {RegRootName(fRootKey), fKeyPath});
    throw;
  }
}

void TRegOptions::CloseRegistry() { fRegistry.reset(); }

template <class Body>
auto TRegOptions::Access(Body&& body) {
  // Opens before the closer exists, so a throwing open, which cleans up after itself, is not
  // closed a second time. From then on the closer's destructor ends the access on a return and on
  // an exception alike. The body's result is made before the key closes and must not refer to
  // anything inside fRegistry.
  OpenRegistry();
  struct Closer {
    TRegOptions* fOptions;
    ~Closer() { fOptions->CloseRegistry(); }
  } closer{this};
  return body();
}

// Joins without a separator because the path brings its own leading backslash: "HKEY_CURRENT_USER"
// and "\Software\X" give "HKEY_CURRENT_USER\Software\X".
std::string TRegOptions::KeyText() const { return RegRootName(fRootKey) + fKeyPath; }

std::optional<std::vector<uint8_t>> TRegOptions::ReadValue(const std::string& name, uint32_t wanted) {
  const plat::HKEY key = fRegistry->fKey.get();
  // A key that failed to open and a value that does not exist both give nothing, which the getters
  // turn into their defaults. Any other read error raises, so it cannot pass for a default.
  if (key == plat::HKEY_NULL) return std::nullopt;
  std::vector<uint8_t> data;
  uint32_t type = plat::REG_NONE;
  const uint32_t rc = plat::RegQueryBinary(key, name, &data, &type);
  if (rc == plat::ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (rc != plat::ERROR_SUCCESS) {
    throw vcl::ERegistryException(
        vcl::Format("Cannot read registry value \"%s\" of key \"%s\": %s", {name, KeyText(), Reason(rc)}));
  }
  const auto size = static_cast<uint32_t>(data.size());
  // The decoders index the bytes unchecked, so this test must come before the data is returned.
  if (!Fits(wanted, type, size)) {
    throw vcl::ERegistryException(vcl::Format("Registry value \"%s\" of key \"%s\" is %s, not %s",
                                              {name, KeyText(), TypeText(type, size),
                                               TypeText(wanted, RequiredSize(wanted))}));
  }
  return data;
}

void TRegOptions::RaiseWriteError(const std::string& name, uint32_t code) {
  throw vcl::ERegistryException(
      vcl::Format("Cannot write registry value \"%s\" of key \"%s\": %s", {name, KeyText(), Reason(code)}));
}

void TRegOptions::WriteValue(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
  // The failed open surfaces here, with the code OpenRegistry saved, since no call on the key has
  // produced one of its own.
  if (!fRegistry->fKey.valid()) RaiseWriteError(name, fRegistry->fOpenError);
  const uint32_t rc =
      plat::RegSetValueEx(fRegistry->fKey.get(), name, type, data.data(), static_cast<uint32_t>(data.size()));
  if (rc != plat::ERROR_SUCCESS) RaiseWriteError(name, rc);
}

int32_t TRegOptions::GetInteger(const std::string& name) {
  // The match is exact: an rtBoolean name is refused here although it is also stored as a
  // REG_DWORD.
  CheckName(name, rtInteger);
  return Access([&] {
    const auto data = ReadValue(name, plat::REG_DWORD);
    return data ? static_cast<int32_t>(DwordFrom(*data)) : 0;
  });
}

std::string TRegOptions::GetString(const std::string& name) {
  CheckName(name, rtString);
  return Access([&] {
    const auto data = ReadValue(name, plat::REG_SZ);
    if (!data) return std::string();
    std::string text(data->begin(), data->end());
    // Drops one terminator if there is one: the bytes 61 62 00 give "ab", and 61 62 without a
    // terminator give "ab" too.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  });
}

double TRegOptions::GetFloat(const std::string& name) {
  CheckName(name, rtFloat);
  return Access([&] {
    const auto data = ReadValue(name, plat::REG_BINARY);
    return data ? DoubleFrom(*data) : 0.0;
  });
}

void TRegOptions::SetInteger(const std::string& name, int32_t value) {
  CheckName(name, rtInteger);
  Access([&] { WriteValue(name, plat::REG_DWORD, DwordBytes(static_cast<uint32_t>(value))); });
}

void TRegOptions::SetFloat(const std::string& name, double value) {
  CheckName(name, rtFloat);
  Access([&] { WriteValue(name, plat::REG_BINARY, DoubleBytes(value)); });
}

void TRegOptions::CreateMissing() {
  Access([&] {
    for (const auto& [name, type] : fNames) {
      const plat::HKEY key = fRegistry->fKey.get();
      uint32_t size = 0;
      // Asks only for the size, so a value of any type or length counts as present. With no key
      // open the query is skipped, and WriteValue then raises with the reason the open failed.
      if (key != plat::HKEY_NULL && plat::RegQueryValueEx(key, name, nullptr, nullptr, &size) == plat::ERROR_SUCCESS)
        continue;
      switch (type) {
        case rtInteger:
        case rtBoolean: WriteValue(name, RegistryType(type), DwordBytes(0)); break;
        case rtString: WriteValue(name, RegistryType(type), TextBytes("")); break;
        case rtFloat: WriteValue(name, RegistryType(type), DoubleBytes(0.0)); break;
        // Raised in the middle of the pass: values written for options registered earlier stay in
        // the registry.
        case rtNone: throw vcl::Exception("reg option of type rtNone");
        default: throw vcl::Exception("reg option of unknown type");
      }
    }
  });
}
