// regtool: reads and writes the registry store from the command line.
// The usage text below is its manual.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_text.h"
#include "platform/unique_hkey.h"
#include "vcl/StrConv.h"

namespace {

using plat::HKEY;
namespace regtext = plat::regtext;

// Exit codes.
enum : int { kDone = 0, kCallFailed = 1, kUsageError = 2 };

constexpr const char* kUsage =
    "usage: regtool [-e] get    HIVE KEY NAME\n"
    "       regtool [-e] set    HIVE KEY NAME sz|expand_sz|dword|binary VALUE\n"
    "       regtool [-e] delete HIVE KEY [NAME]\n"
    "       regtool [-e] list   HIVE KEY\n"
    "       regtool -h | --help\n"
    "HIVE is HKLM, HKCU, HKCR or HKU (or the long names); KEY is key names\n"
    "separated by \"\\\"; NAME \"\" is the key's default value. delete without\n"
    "NAME deletes the key and everything below it.\n"
    "dword VALUE: decimal or 0x-hex. binary VALUE: pairs of hex digits,\n"
    "optionally separated by blanks, commas or colons.\n"
    "list prints the subkeys as NAME\\, then the values as\n"
    "NAME<tab>TYPE<tab>VALUE, one a line, names and texts in the escaped form:\n"
    "\\\\ for \\, \\n, \\r, \\t, and \\xHH for any other control character.\n"
    "-e: KEY, NAME and a text VALUE are given in the escaped form (so the\n"
    "separators in KEY are written \\\\), and get prints it.\n"
    "The store is the folder named by GW_REGISTRY_ROOT\n"
    "(default /var/lib/dorvik-gw/registry).\n"
    "Exit codes: 0 done; 1 the registry refused or failed (the reason on\n"
    "stderr, naming the key, value, hive file or folder); 2 usage error.\n";

// Writes to stderr, so that stdout carries only data or requested help, and returns the exit code
// for callers to pass straight on.
int Usage(const std::string& problem = "") {
  if (!problem.empty()) std::fprintf(stderr, "regtool: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kUsageError;
}

// A root key with the short name that messages show, whichever spelling the user typed.
struct Hive {
  HKEY key;
  const char* name;
};

// Ignores case and takes the short or long name, so "hklm" and "HKEY_Local_Machine" both give
// HKLM. On an unknown name it returns false and leaves *hive unset.
bool ParseHive(const std::string& text, Hive* hive) {
  const std::string name = vcl::UpperCase(text);
  if (name == "HKLM" || name == "HKEY_LOCAL_MACHINE") {
    *hive = {plat::HKEY_LOCAL_MACHINE, "HKLM"};
  } else if (name == "HKCU" || name == "HKEY_CURRENT_USER") {
    *hive = {plat::HKEY_CURRENT_USER, "HKCU"};
  } else if (name == "HKCR" || name == "HKEY_CLASSES_ROOT") {
    *hive = {plat::HKEY_CLASSES_ROOT, "HKCR"};
  } else if (name == "HKU" || name == "HKEY_USERS") {
    *hive = {plat::HKEY_USERS, "HKU"};
  } else {
    return false;
  }
  return true;
}

// Any type without a case of its own is listed as REG_NONE.
const char* TypeName(uint32_t type) {
  switch (type) {
    case plat::REG_SZ: return "REG_SZ";
    case plat::REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case plat::REG_BINARY: return "REG_BINARY";
    case plat::REG_DWORD: return "REG_DWORD";
    default: return "REG_NONE";
  }
}

// The key (and value) a command is about, for its error messages.
struct Subject {
  Hive hive;
  std::string path;
  // Not owned: it points to a name that must outlive the Subject's use. Failed relies on it to
  // tell a missing value from a missing key, as both arrive as ERROR_FILE_NOT_FOUND.
  const std::string* value = nullptr;  // set once the key is open

  // "HKLM\Software\Foo", the names escaped so that a message stays on one
  // line.
  std::string Key() const {
    std::string name = hive.name;
    size_t start = 0;
    // Splits at each backslash and skips empty parts, so "Software\\Foo\" with a doubled and a
    // trailing separator still reads HKLM\Software\Foo. The last round sets start to one past the
    // size, which ends the loop; an empty path leaves just the hive name.
    while (start <= path.size()) {
      size_t end = path.find('\\', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) name += "\\" + regtext::Escape(path.substr(start, end - start));
      start = end + 1;
    }
    return "\"" + name + "\"";
  }
};

// Tells what failed: the store (a hive file or folder), or the key or value.
int Failed(uint32_t code, const Subject& subject) {
  std::string text = plat::SystemErrorMessage(code);
  if (text.empty()) text = "Error";
  // A path here means the store itself is at fault, so it is tested before the code is read as a
  // missing key or value. It must be fetched before the key is closed.
  const std::string at_fault = plat::RegistryErrorPath();
  const std::string hive_file = plat::RegistryHivePath(subject.hive.key);
  std::string what;
  if (!at_fault.empty()) {
    what = (at_fault == hive_file ? "hive file " : "folder ") + at_fault + ": " + text;
  } else if (code == plat::ERROR_FILE_NOT_FOUND && subject.value) {
    what = "value \"" + regtext::Escape(*subject.value) + "\" does not exist in key " + subject.Key();
  } else if (code == plat::ERROR_FILE_NOT_FOUND) {
    what = "key " + subject.Key() + " does not exist in " + hive_file;
  } else if (subject.value) {
    what = "value \"" + regtext::Escape(*subject.value) + "\" of key " + subject.Key() + ": " + text;
  } else {
    what = "key " + subject.Key() + ": " + text;
  }
  std::fprintf(stderr, "regtool: %s (%u)\n", what.c_str(), code);
  return kCallFailed;
}

// Takes its own copy of subject, so it can add the value name once the key is open; an earlier
// failure is then reported against the key.
int Get(Subject subject, const std::string& name, bool escaped) {
  plat::UniqueHkey key;
  uint32_t err = plat::RegOpenKeyEx(subject.hive.key, subject.path, plat::KEY_READ, key.Put());
  if (err != plat::ERROR_SUCCESS) return Failed(err, subject);
  subject.value = &name;
  std::vector<uint8_t> data;
  uint32_t type = 0;
  err = plat::RegQueryBinary(key.get(), name, &data, &type);
  // Reported before the close, which clears what the store was at fault.
  const int rc = err == plat::ERROR_SUCCESS ? kDone : Failed(err, subject);
  if (rc == kDone) std::printf("%s\n", regtext::FormatValue(type, data, escaped).c_str());
  return rc;
}

// The bytes and type of a VALUE given as text; false on a bad one.
bool ParseValue(const std::string& type_name, const std::string& text, bool escaped, uint32_t* type,
                std::vector<uint8_t>* data) {
  if (type_name == "sz" || type_name == "expand_sz") {
    *type = type_name == "sz" ? plat::REG_SZ : plat::REG_EXPAND_SZ;
    // Without -e the text is stored as typed; with it, Unescape replaces this copy.
    std::string raw = text;
    if (escaped && !regtext::Unescape(text, &raw)) return false;
    data->assign(raw.begin(), raw.end());
    // Registry strings are stored with their terminating zero: "hi" becomes 68 69 00, and an empty
    // text becomes a single 00.
    data->push_back(0);
    return true;
  }
  if (type_name == "dword") {
    // Stored low byte first: 0x12345678 becomes 78 56 34 12.
    uint32_t dword = 0;
    if (!regtext::ParseDword(text, &dword)) return false;
    *type = plat::REG_DWORD;
    *data = {static_cast<uint8_t>(dword), static_cast<uint8_t>(dword >> 8),
             static_cast<uint8_t>(dword >> 16), static_cast<uint8_t>(dword >> 24)};
    return true;
  }
  *type = plat::REG_BINARY;
  // An unknown type name also gets this far and fails here; the type already set does not matter,
  // since the caller ignores it on false.
  return type_name == "binary" && regtext::ParseBinary(text, data);
}

int Set(Subject subject, const std::string& name, const std::string& type_name, const std::string& text,
        bool escaped) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Parsed before the registry is touched, so a bad type or value does not leave a newly created
  // key behind.
  if (!ParseValue(type_name, text, escaped, &type, &data)) {
    return Usage("bad type or value \"" + regtext::Escape(type_name) + "\" \"" + regtext::Escape(text) + "\"");
  }
  plat::UniqueHkey key;
  uint32_t err = plat::RegCreateKeyEx(subject.hive.key, subject.path, plat::KEY_WRITE, key.Put());
  if (err != plat::ERROR_SUCCESS) return Failed(err, subject);
  subject.value = &name;
  err = plat::RegSetValueEx(key.get(), name, type, data.data(), static_cast<uint32_t>(data.size()));
  // The return value is worked out before key is destroyed, so Failed still sees which path the
  // store was at fault with.
  return err == plat::ERROR_SUCCESS ? kDone : Failed(err, subject);
}

int Delete(Subject subject, const std::string* name) {
  // A null name means that no NAME was given and the whole key goes. An empty name is different:
  // it deletes only the key's default value.
  if (name == nullptr) {
    // An empty path would empty the whole hive; make the operator say a key.
    if (subject.path.find_first_not_of('\\') == std::string::npos) return Usage("delete needs a KEY");
    const uint32_t err = plat::RegDeleteTree(subject.hive.key, subject.path);
    return err == plat::ERROR_SUCCESS ? kDone : Failed(err, subject);
  }
  plat::UniqueHkey key;
  // Opens rather than creates, so deleting a value from a missing key reports the key and does not
  // bring it into being.
  uint32_t err = plat::RegOpenKeyEx(subject.hive.key, subject.path, plat::KEY_SET_VALUE, key.Put());
  if (err != plat::ERROR_SUCCESS) return Failed(err, subject);
  subject.value = name;
  err = plat::RegDeleteValue(key.get(), *name);
  return err == plat::ERROR_SUCCESS ? kDone : Failed(err, subject);
}

// Subkeys first as "Name\", then values as "Name<TAB>TYPE<TAB>value".
int List(Subject subject) {
  plat::UniqueHkey key;
  uint32_t err = plat::RegOpenKeyEx(subject.hive.key, subject.path, plat::KEY_READ, key.Put());
  if (err != plat::ERROR_SUCCESS) return Failed(err, subject);
  std::string name;
  uint32_t i = 0;
  // ERROR_NO_MORE_ITEMS is the normal end. Any other error skips the values and is reported by the
  // return at the bottom, after the subkeys already printed.
  while ((err = plat::RegEnumKeyEx(key.get(), i++, &name)) == plat::ERROR_SUCCESS) {
    std::printf("%s\\\n", regtext::Escape(name).c_str());
  }
  if (err == plat::ERROR_NO_MORE_ITEMS) {
    // Values are numbered separately from subkeys, so the count starts again.
    i = 0;
    while ((err = plat::RegEnumValue(key.get(), i++, &name)) == plat::ERROR_SUCCESS) {
      std::vector<uint8_t> data;
      uint32_t type = 0;
      if ((err = plat::RegQueryBinary(key.get(), name, &data, &type)) != plat::ERROR_SUCCESS) {
        // The break keeps the query's error in err for the final return, and the value is named so
        // that the message points to it. name is declared outside the loops and is still alive
        // there.
        subject.value = &name;
        break;
      }
      // The default value has an empty name, so a label stands in its column. The escaped
      // temporary lives until printf returns, which keeps its c_str() valid.
      std::printf("%s\t%s\t%s\n", name.empty() ? "(Default)" : regtext::Escape(name).c_str(), TypeName(type),
                  regtext::FormatValue(type, data, true).c_str());
    }
  }
  return err == plat::ERROR_NO_MORE_ITEMS ? kDone : Failed(err, subject);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool escaped = false;
  // Takes options off the front, so args[0] ends up as the command. A lone "-" is not treated as
  // an option.
  while (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    if (args[0] == "-h" || args[0] == "--help") {
      std::fputs(kUsage, stdout);
      return kDone;
    }
    if (args[0] != "-e") return Usage("unknown option " + args[0]);
    escaped = true;
    args.erase(args.begin());
  }
  // Every command needs at least its own name, HIVE and KEY, which also makes args[1] and args[2]
  // valid below.
  if (args.size() < 3) return Usage();
  Subject subject;
  if (!ParseHive(args[1], &subject.hive)) return Usage("unknown hive " + args[1]);
  // With -e every KEY and NAME is in the escaped form; VALUE is read later.
  const size_t last_name = args[0] == "set" ? 4 : args.size();
  // For set, only indexes 2 and 3 (KEY and NAME) are decoded here, because ParseValue decodes a
  // text VALUE itself. Decoding twice would turn \\n first into \n and then into a line break. The
  // check against args.size() covers a set with too few arguments, which ends in Usage below.
  for (size_t i = 2; escaped && i < last_name && i < args.size(); ++i) {
    std::string raw;
    if (!regtext::Unescape(args[i], &raw)) return Usage("bad escape in \"" + args[i] + "\"");
    args[i] = raw;
  }
  subject.path = args[2];
  const std::string& command = args[0];
  // Each command runs only with its exact number of arguments; a wrong count or an unknown command
  // falls through to the usage text.
  if (command == "get" && args.size() == 4) return Get(subject, args[3], escaped);
  if (command == "set" && args.size() == 6) return Set(subject, args[3], args[4], args[5], escaped);
  if (command == "delete" && (args.size() == 3 || args.size() == 4)) {
    // The pointer goes into args, which lives until main returns, so it stays valid throughout
    // Delete.
    return Delete(subject, args.size() == 4 ? &args[3] : nullptr);
  }
  if (command == "list" && args.size() == 3) return List(subject);
  return Usage();
}
