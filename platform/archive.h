// Extracting an archive into a folder: RAR (1.5 to 4.x) and RAR5, read with
// libarchive. Its own library, gw_platform_archive, so that only the
// programs that unpack archives link libarchive.
//
// Every entry lands inside the target folder or nowhere. Refused, before
// anything of the entry is written:
// - a name that is empty, absolute, or has a ".." part;
// - a symbolic link whose target is absolute or leads out of the folder
//   (".." parts counted against the link's own folder, and allowed only
//   before the target's first name, so no chain of links leads out);
// - a hard link to a name refused as above, or to a symbolic link;
// - an entry that is neither a file, a folder nor a link (devices, pipes);
// - an entry whose path would go through a symbolic link on the disk, or
//   would replace something already there (libarchive's secure-symlink and
//   no-overwrite checks, with its dot-dot check as a second guard).
// Owners are never restored; permission bits are kept without set-id,
// sticky and group or other write bits, and the process's umask applies.
//
// Extraction stops at the first refused or damaged entry. What was written
// before stays: the caller, which made the folder, removes it.
#pragma once

#include <string>

namespace plat {

// Extracts every entry of the archive file `archive` into the existing
// folder `folder`. False with the thread's last error and `*problem` saying
// what was wrong, naming the archive and the entry:
// ERROR_FILE_NOT_FOUND the archive or the folder is missing;
// ERROR_INVALID_DATA  the archive is damaged, cut short or of another format;
// ERROR_INVALID_NAME  an entry was refused by the rules above;
// ERROR_WRITE_FAULT   an entry could not be written.
bool ExtractArchive(const std::string& archive, const std::string& folder, std::string* problem);

}  // namespace plat
