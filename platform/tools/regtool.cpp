// regtool: reads and writes the registry store from the command line.
//
//   regtool get    HIVE KEY NAME
//   regtool set    HIVE KEY NAME sz|expand_sz|dword|binary VALUE
//   regtool delete HIVE KEY [NAME]     (without NAME: the key and all below)
//   regtool list   HIVE KEY
//
// HIVE is HKLM, HKCU, HKCR, HKU or the long names; "" as NAME is the default
// value. DWORD values are decimal or 0x-hex; binary values are hex digits,
// optionally separated by blanks, commas or colons. Errors go to stderr as
// the system's message and code; the exit code is 0 on success, 1 on a
// failed call, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

using plat::HKEY;

int Usage() {
  std::fprintf(stderr,
               "usage: regtool get HIVE KEY NAME\n"
               "       regtool set HIVE KEY NAME sz|expand_sz|dword|binary VALUE\n"
               "       regtool delete HIVE KEY [NAME]\n"
               "       regtool list HIVE KEY\n"
               "HIVE: HKLM, HKCU, HKCR or HKU\n");
  return 2;
}

int Failed(uint32_t code) {
  std::string text = plat::SystemErrorMessage(code);
  if (text.empty()) text = "Error";
  std::fprintf(stderr, "regtool: %s (%u)\n", text.c_str(), code);
  return 1;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool ParseHive(const std::string& text, HKEY* hive) {
  const std::string name = Upper(text);
  if (name == "HKLM" || name == "HKEY_LOCAL_MACHINE") {
    *hive = plat::HKEY_LOCAL_MACHINE;
  } else if (name == "HKCU" || name == "HKEY_CURRENT_USER") {
    *hive = plat::HKEY_CURRENT_USER;
  } else if (name == "HKCR" || name == "HKEY_CLASSES_ROOT") {
    *hive = plat::HKEY_CLASSES_ROOT;
  } else if (name == "HKU" || name == "HKEY_USERS") {
    *hive = plat::HKEY_USERS;
  } else {
    return false;
  }
  return true;
}

bool ParseDword(const std::string& text, uint32_t* value) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xffffffffull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == ':') continue;
    if (HexDigit(c) < 0) return false;
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes->push_back(static_cast<uint8_t>(HexDigit(digits[i]) * 16 +
                                          HexDigit(digits[i + 1])));
  }
  return true;
}

const char* TypeName(uint32_t type) {
  switch (type) {
    case plat::REG_SZ: return "REG_SZ";
    case plat::REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case plat::REG_BINARY: return "REG_BINARY";
    case plat::REG_DWORD: return "REG_DWORD";
    default: return "REG_NONE";
  }
}

// The value as text: strings without their NUL, DWORDs in decimal, anything
// else (including a DWORD that is not 4 bytes) as hex bytes.
std::string FormatValue(uint32_t type, const std::vector<uint8_t>& data) {
  if (type == plat::REG_SZ || type == plat::REG_EXPAND_SZ) {
    std::string s(data.begin(), data.end());
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  if (type == plat::REG_DWORD && data.size() == 4) {
    uint32_t v = data[0] | data[1] << 8 | data[2] << 16 |
                 static_cast<uint32_t>(data[3]) << 24;
    return std::to_string(v);
  }
  std::string hex;
  char buf[4];
  for (uint8_t b : data) {
    std::snprintf(buf, sizeof buf, hex.empty() ? "%02x" : " %02x", b);
    hex += buf;
  }
  return hex;
}

int Get(HKEY hive, const std::string& path, const std::string& name) {
  HKEY key;
  uint32_t err = plat::RegOpenKeyEx(hive, path, plat::KEY_READ, &key);
  if (err != plat::ERROR_SUCCESS) return Failed(err);
  std::vector<uint8_t> data;
  uint32_t type = 0;
  err = plat::RegQueryBinary(key, name, &data, &type);
  plat::RegCloseKey(key);
  if (err != plat::ERROR_SUCCESS) return Failed(err);
  std::printf("%s\n", FormatValue(type, data).c_str());
  return 0;
}

int Set(HKEY hive, const std::string& path, const std::string& name,
        const std::string& type_name, const std::string& text) {
  uint32_t type;
  std::vector<uint8_t> data;
  uint32_t dword = 0;
  if (type_name == "sz" || type_name == "expand_sz") {
    type = type_name == "sz" ? plat::REG_SZ : plat::REG_EXPAND_SZ;
    data.assign(text.begin(), text.end());
    data.push_back(0);
  } else if (type_name == "dword" && ParseDword(text, &dword)) {
    type = plat::REG_DWORD;
    data = {static_cast<uint8_t>(dword), static_cast<uint8_t>(dword >> 8),
            static_cast<uint8_t>(dword >> 16), static_cast<uint8_t>(dword >> 24)};
  } else if (type_name == "binary" && ParseHex(text, &data)) {
    type = plat::REG_BINARY;
  } else {
    std::fprintf(stderr, "regtool: bad type or value \"%s\" \"%s\"\n",
                 type_name.c_str(), text.c_str());
    return 2;
  }
  HKEY key;
  uint32_t err = plat::RegCreateKeyEx(hive, path, plat::KEY_WRITE, &key);
  if (err != plat::ERROR_SUCCESS) return Failed(err);
  err = plat::RegSetValueEx(key, name, type, data.data(),
                            static_cast<uint32_t>(data.size()));
  plat::RegCloseKey(key);
  return err == plat::ERROR_SUCCESS ? 0 : Failed(err);
}

int Delete(HKEY hive, const std::string& path, const std::string* name) {
  uint32_t err;
  if (name == nullptr) {
    // An empty path would empty the whole hive; make the operator say a key.
    if (path.find_first_not_of('\\') == std::string::npos) return Usage();
    err = plat::RegDeleteTree(hive, path);
  } else {
    HKEY key;
    err = plat::RegOpenKeyEx(hive, path, plat::KEY_SET_VALUE, &key);
    if (err == plat::ERROR_SUCCESS) {
      err = plat::RegDeleteValue(key, *name);
      plat::RegCloseKey(key);
    }
  }
  return err == plat::ERROR_SUCCESS ? 0 : Failed(err);
}

// Subkeys first as "Name\", then values as "Name<TAB>TYPE<TAB>value".
int List(HKEY hive, const std::string& path) {
  HKEY key;
  uint32_t err = plat::RegOpenKeyEx(hive, path, plat::KEY_READ, &key);
  if (err != plat::ERROR_SUCCESS) return Failed(err);
  std::string name;
  uint32_t i = 0;
  while ((err = plat::RegEnumKeyEx(key, i++, &name)) == plat::ERROR_SUCCESS) {
    std::printf("%s\\\n", name.c_str());
  }
  if (err == plat::ERROR_NO_MORE_ITEMS) {
    i = 0;
    while ((err = plat::RegEnumValue(key, i++, &name)) == plat::ERROR_SUCCESS) {
      std::vector<uint8_t> data;
      uint32_t type = 0;
      if ((err = plat::RegQueryBinary(key, name, &data, &type)) !=
          plat::ERROR_SUCCESS) {
        break;
      }
      std::printf("%s\t%s\t%s\n", name.empty() ? "(Default)" : name.c_str(),
                  TypeName(type), FormatValue(type, data).c_str());
    }
  }
  plat::RegCloseKey(key);
  return err == plat::ERROR_NO_MORE_ITEMS ? 0 : Failed(err);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  HKEY hive;
  if (args.size() < 3 || !ParseHive(args[1], &hive)) return Usage();
  const std::string& command = args[0];
  if (command == "get" && args.size() == 4) return Get(hive, args[2], args[3]);
  if (command == "set" && args.size() == 6) {
    return Set(hive, args[2], args[3], args[4], args[5]);
  }
  if (command == "delete" && (args.size() == 3 || args.size() == 4)) {
    return Delete(hive, args[2], args.size() == 4 ? &args[3] : nullptr);
  }
  if (command == "list" && args.size() == 3) return List(hive, args[2]);
  return Usage();
}
