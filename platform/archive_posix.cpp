/*
 * Unpacks an archive by streaming it from a libarchive reader into libarchive's disk writer, one
 * entry at a time. An Extraction object serves a single call and holds both handles; it opens the
 * reader first, which also settles the real folder path that entries are placed under. An entry is
 * judged by the name stored in the archive, then given its full path, and then its header, data
 * and finish go to the writer in that order. Failures meet in Fail, which fills in the problem
 * text and the last error, and the false result travels back up to the caller.
 */
#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/last_error.h"

namespace plat {

namespace {

// ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS must stay out: entries reach the writer with absolute
// paths below the real folder, and that flag would refuse them. Leaving out the OWNER and PERM
// flags is what keeps owners unrestored and the umask in force.
constexpr int kSecureFlags = ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                             ARCHIVE_EXTRACT_NO_OVERWRITE;
// Applied as a mask: a stored 04775 becomes 0755, and 0666 becomes 0644.
constexpr mode_t kKeptPermissions = 0755;

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
// Freeing also closes the writer, and only then does libarchive set the final permissions of the
// folders it created.
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;

// Splits at each slash and keeps empty parts: "a//b" gives "a", "", "b". An empty path gives one
// empty part, so the result always has at least one element.
std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool SafeName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  // Whole parts are compared, so "a..b" passes, while "a/../b" is refused even though it would end
  // up inside.
  for (const std::string& part : Parts(name))
    if (part == "..") return false;
  return true;
}

// A link target stays inside when its ".." parts all come first and climb
// no higher than the link's own folder, a real folder (nothing is written
// through a link). A ".." after a name is refused: that name may be a link,
// and the ".." would then climb from wherever the link leads.
bool TargetStaysInside(const std::string& link_name, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  // Counts how many folders a target may climb. For the link a/b/l it starts at 2: "../../c"
  // brings it to 0 and passes, "../../../c" would bring it to -1 and is refused.
  int depth = 0;
  std::vector<std::string> parts = Parts(link_name);
  parts.pop_back();  // the link itself
  // Empty and "." parts name no folder. Counting them would grant the target a ".." too many.
  for (const std::string& part : parts)
    if (!part.empty() && part != ".") ++depth;
  bool named = false;
  for (const std::string& part : Parts(target)) {
    if (part == "..") {
      if (named || --depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
  }
  return true;
}

class Extraction {
 public:
  Extraction(const std::string& archive_path, const std::string& folder, std::string* problem)
      : archive_path_(archive_path), folder_(folder), problem_(problem) {}

  bool Run() {
    if (!OpenReader() || !OpenWriter()) return false;
    for (;;) {
      archive_entry* entry = nullptr;
      const int rc = archive_read_next_header(reader_.get(), &entry);
      if (rc == ARCHIVE_EOF) return true;
      // libarchive's codes fall with severity: ARCHIVE_WARN is -20, ARCHIVE_FAILED -25,
      // ARCHIVE_FATAL -30. This comparison, used throughout the class, lets warnings pass and
      // stops on the worse two. No entry name is known here, hence the empty one.
      if (rc < ARCHIVE_WARN) return Damaged("");
      if (!ExtractEntry(entry)) return false;
    }
  }

 private:
  bool OpenReader() {
    struct stat st;
    if (stat(archive_path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Fail(ERROR_FILE_NOT_FOUND, archive_path_ + ": no such archive file");
    char real[PATH_MAX];
    if (!realpath(folder_.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode))
      return Fail(ERROR_FILE_NOT_FOUND, folder_ + ": no such folder to extract into");
    // Entries go below the real path, so that the symlink check does not
    // stumble over a link among the folder's own parents.
    real_folder_ = real;
    reader_.reset(archive_read_new());
    // Only the two RAR readers are registered, so libarchive does not recognise other formats and
    // the archive is reported as damaged or not RAR.
    if (!reader_ || archive_read_support_format_rar(reader_.get()) != ARCHIVE_OK ||
        archive_read_support_format_rar5(reader_.get()) != ARCHIVE_OK)
      return Fail(ERROR_NOT_ENOUGH_MEMORY, archive_path_ + ": cannot set up the reader");
    if (archive_read_open_filename(reader_.get(), archive_path_.c_str(), 64 * 1024) != ARCHIVE_OK)
      return Damaged("");
    return true;
  }

  bool OpenWriter() {
    writer_.reset(archive_write_disk_new());
    if (!writer_ || archive_write_disk_set_options(writer_.get(), kSecureFlags) != ARCHIVE_OK)
      return Fail(ERROR_NOT_ENOUGH_MEMORY, archive_path_ + ": cannot set up the writer");
    return true;
  }

  bool ExtractEntry(archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw ? raw : "";
    // Must come before the paths are rewritten: with the folder put in front, an absolute name
    // would no longer be recognisable as one.
    if (!Allowed(entry, name)) return false;
    archive_entry_set_pathname(entry, (real_folder_ + "/" + name).c_str());
    // A hard link's target is named from the archive's root, so it needs the same prefix; left
    // alone, it would be looked up from the process's working directory. A symbolic link's target
    // stays as stored, since it is read from the link's own folder.
    if (const char* hardlink = archive_entry_hardlink(entry))
      archive_entry_set_hardlink(entry, (real_folder_ + "/" + hardlink).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & kKeptPermissions);
    if (archive_write_header(writer_.get(), entry) < ARCHIVE_WARN)
      return Refused(name, archive_error_string(writer_.get()));
    if (!CopyData(name)) return false;
    if (archive_write_finish_entry(writer_.get()) < ARCHIVE_WARN)
      return Fail(ERROR_WRITE_FAULT, Where(name) + ": " + WriterError());
    return true;
  }

  bool Allowed(archive_entry* entry, const std::string& name) {
    if (!SafeName(name)) return Refused(name, "the name is empty, absolute or climbs out with \"..\"");
    // Hard links are recognised by their link name, not by a file type, so they are dealt with
    // before the type checks.
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      if (!SafeName(hardlink)) return Refused(name, "a hard link to a name outside the folder");
      // A second name of a link would read its relative target from another
      // folder.
      struct stat st;
      // lstat looks at the link itself, where stat would follow it and report the target's type.
      // Earlier entries are already on disk, so links made by this same archive are seen too.
      if (lstat((real_folder_ + "/" + hardlink).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return Refused(name, "a hard link to a symbolic link");
      return true;
    }
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // A link without a target becomes "", which TargetStaysInside refuses.
      if (!TargetStaysInside(name, target ? target : ""))
        return Refused(name, "a symbolic link that leads out of the folder");
      return true;
    }
    if (type != AE_IFREG && type != AE_IFDIR)
      return Refused(name, "neither a file, a folder nor a link");
    return true;
  }

  // Passes on blocks with their offsets, so gaps in a sparse file stay in place. A failing read
  // blames the archive (ERROR_INVALID_DATA), a failing write the disk (ERROR_WRITE_FAULT).
  bool CopyData(const std::string& name) {
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int rc = archive_read_data_block(reader_.get(), &block, &size, &offset);
      if (rc == ARCHIVE_EOF) return true;
      if (rc < ARCHIVE_WARN) return Damaged(name);
      if (archive_write_data_block(writer_.get(), block, size, offset) < ARCHIVE_WARN)
        return Fail(ERROR_WRITE_FAULT, Where(name) + ": " + WriterError());
    }
  }

  std::string Where(const std::string& name) const {
    return name.empty() ? archive_path_ : archive_path_ + ": entry \"" + name + "\"";
  }

  std::string WriterError() const {
    const char* text = archive_error_string(writer_.get());
    return text ? text : "write failed";
  }

  bool Damaged(const std::string& name) {
    const char* text = archive_error_string(reader_.get());
    return Fail(ERROR_INVALID_DATA,
                Where(name) + ": damaged or not a RAR archive (" + (text ? text : "unreadable") + ")");
  }

  bool Refused(const std::string& name, const char* why) {
    return Fail(ERROR_INVALID_NAME, Where(name) + ": refused, " + (why ? why : "unsafe entry"));
  }

  bool Fail(uint32_t code, const std::string& text) {
    if (problem_) *problem_ = text;
    return FailWith(code);
  }

  const std::string archive_path_;
  const std::string folder_;
  // Belongs to the caller and may be null, in which case only the last error is set.
  std::string* problem_;
  std::string real_folder_;
  Reader reader_;
  Writer writer_;
};

}  // namespace

bool ExtractArchive(const std::string& archive, const std::string& folder, std::string* problem) {
  return Extraction(archive, folder, problem).Run();
}

}  // namespace plat
