// Storing a fetched page: the body work file becomes SAVE_FILE under
// SAVE_DIR, the previous copy its .BAK.
#include <cstring>

#include "copy/stored_copy.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/dirs.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

// The levels below SAVE_DIR of a directory split at '/', as messages
// name them: split at '\\', as SAVE_FILE is.
void show_levels(const PageEntry* entry, char* directory) {
  for (char* p = directory + std::strlen(entry->save_dir); *p != '\0'; ++p)
    if (*p == '/') *p = '\\';
}

// Creates the subdirectories that SAVE_FILE names in target (the page's
// full path), when missing. A level below SAVE_DIR that is a symbolic
// link is refused: it could lead the page anywhere. Returns 0, or -1
// with *status saying why: a directory that cannot be made (a file in
// the way of an outer level, a disk that refuses) is named, and so is
// the page that is not saved for it.
int make_subdirectories(const PageEntry* entry, const char* target, Status* status) {
  // A '/' in SAVE_FILE separates as '\\' does (never a second byte).
  if (sjis_find_first(entry->save_file, '\\') == nullptr &&
      std::strchr(entry->save_file, '/') == nullptr)
    return 0;
  char directory[kWorkPathSize];
  copy_text(directory, sizeof directory, target);  // target came from a buffer of this size
  // Below SAVE_DIR the levels are split at '/': SAVE_FILE may be UTF-8,
  // which the Shift_JIS reading of a '\\' would cut wrongly.
  char* level = directory + std::strlen(entry->save_dir);
  slashes_to_forward(level);
  char* last = std::strrchr(level, '/');
  if (last == nullptr) return 0;
  *last = '\0';
  // Every level from the first below SAVE_DIR on.
  for (;;) {
    char* separator = std::strchr(level, '/');
    if (separator != nullptr) *separator = '\0';
    if (dos_is_link(directory)) {
      show_levels(entry, directory);
      *status = failure(kMsgSaveDirLink, directory);
      return -1;
    }
    if (separator == nullptr) break;
    *separator = '/';
    level = separator + 1;
  }
  unsigned attributes;
  if (dos_get_attributes(directory, &attributes) == 0) return 0;
  if (ensure_directory_path(directory).ok()) return 0;
  show_levels(entry, directory);
  *status = failure(kMsgMkdirFailed, directory);
  add_to(status, kMsgPageNotSaved, target);
  return -1;
}

// Copies the body through a buffer of a line's size. Both files are text files: CR
// is dropped and Ctrl-Z ends the body on reading, LF becomes CR LF on
// writing; every other byte, NUL too, is kept. Returns 0, or -1 when a
// write failed.
int copy_body(DosFile* body, DosFile* copy) {
  char buffer[kLineSize];
  size_t count;
  while ((count = dos_read(body, buffer, sizeof buffer - 1)) > 0) {
    if (dos_write(copy, buffer, count) != 0) return -1;
  }
  return 0;
}

// The body of a fetch in turn is gone once stored; that of a slot of a
// run that fetches ahead is written over by the slot's next fetch and
// removed with the work files, so that no file is made and deleted for
// nothing.
void drop_body(const WorkSlot& slot) {
  if (slot.number == 0) dos_unlink(slot.response_body);
}

// The paths a store works with, beside the page's own.
struct StorePaths {
  char target[kPathSize];
  char temp[kWorkPathSize];
  char backup[kWorkPathSize];
  char backup_link[kWorkPathSize];
  char old_backup[kWorkPathSize];
};

// The paths from the page's path, copied into p->target. Returns 0, or
// -2 when one does not fit.
int paths_beside(const char* target, StorePaths* p) {
  if (copy_text(p->target, sizeof p->target, target) != 0) return -2;
  if (page_side_paths(p->target, p->temp, p->backup, sizeof p->temp) != 0 ||
      page_store_path(p->target, kBackupLinkExtension[0], kBackupLinkExtension[1], p->backup_link,
                      sizeof p->backup_link) != 0 ||
      page_store_path(p->target, kOldBackupExtension[0], kOldBackupExtension[1], p->old_backup,
                      sizeof p->old_backup) != 0)
    return -2;
  return 0;
}

// The paths of the entry's page. Returns 0, or -1 when the page's path
// does not fit, -2 when another does not.
int store_paths(const PageEntry* entry, StorePaths* p) {
  char target[kPathSize];
  if (page_file_path(entry, target, sizeof target) != 0) return -1;
  return paths_beside(target, p);
}

// The paths of the entry's page, or why they cannot be had: the page's
// path is SAVE_DIR followed by SAVE_FILE, which must fit a DOS path.
Status paths_of_page(const PageEntry* entry, StorePaths* p) {
  int fits = store_paths(entry, p);
  if (fits == -1) return failure(kMsgSavePathTooLong, entry->save_dir, entry->save_file);
  if (fits != 0) return failure(kMsgSavePathTooLong, p->target, "");
  return {};
}

void take_back(const StorePaths& p, const StoredPage* stored) {
  if (stored->made_backup) {
    // The page's name holds a copy all the while. A rename between two
    // names of one file (the page's copy back already) leaves both.
    if (dos_link(p.backup, p.backup_link) != 0 || dos_rename(p.backup_link, p.target) != 0) {
      dos_unlink(p.backup_link);
      dos_rename(p.backup, p.target);
    }
    dos_unlink(p.backup_link);
  } else if (stored->written && !stored->had_copy) {
    dos_unlink(p.target);
  }
  if (stored->kept_old_backup) dos_rename(p.old_backup, p.backup);
}

// The previous copy becomes the .BAK: a second name for it is made
// first and takes the .BAK's name, so that the page's own name never
// goes without a copy, whatever stops the program. The .BAK before
// keeps a second name of its own until the store is settled. A disk
// without links has the copy renamed instead.
void keep_previous_copy(const StorePaths& p, StoredPage* stored) {
  dos_unlink(p.backup_link);  // leftovers of a run that was stopped
  dos_unlink(p.old_backup);
  unsigned attributes;
  if (dos_get_attributes(p.backup, &attributes) == 0)
    stored->kept_old_backup = dos_link(p.backup, p.old_backup) == 0;
  if (dos_link(p.target, p.backup_link) == 0) {
    stored->made_backup = dos_rename(p.backup_link, p.backup) == 0;
    if (!stored->made_backup) dos_unlink(p.backup_link);
  } else {
    stored->made_backup = dos_rename(p.target, p.backup) == 0;
  }
}

}  // namespace

// The new copy is written beside the page and renamed into place only
// when complete, so a failed write never costs the previous copy. A body
// that is the stored copy already never comes here: the check run finds
// it no update, so that the same version never pushes the real previous
// copy out of .BAK.
int write_page_copy(const PageEntry* entry, const WorkSlot& slot, FetchAnswer* answer,
                    StoredPage* stored, Status* status) {
  *stored = {false, false, false, false};
  StorePaths p;
  *status = paths_of_page(entry, &p);
  if (!status->ok()) return -1;

  if (make_subdirectories(entry, p.target, status) != 0) return -1;

  // A page that is no text is kept as the bytes it is.
  bool binary = body_is_binary(slot, answer);
  DosFile* body = dos_open(slot.response_body, binary ? "rb" : "r");
  if (body == nullptr) {
    *status = failure(kMsgCannotOpen, shown_name(slot.response_body, slot.shown_body));
    return -1;
  }
  DosFile* copy = open_afresh(p.temp, binary ? "wb!" : "w!");
  if (copy == nullptr) {
    *status = failure(kMsgCannotOpen, p.target);
    dos_close(body);
    return -1;
  }
  int copied =
      binary || write_added_lines(entry, *answer, body, copy) == 0 ? copy_body(body, copy) : -1;
  dos_close(body);
  if (dos_close(copy) != 0 || copied != 0) {
    dos_unlink(p.temp);
    *status = failure(kMsgPageNotSaved, p.target);
    return -1;
  }
  return 0;
}

Status place_page_copy(const PageEntry* entry, const WorkSlot& slot, StoredPage* stored) {
  StorePaths p;
  Status fits = paths_of_page(entry, &p);  // as write_page_copy found them
  if (!fits.ok()) return fits;
  // Without a previous copy the .BAK stays as it is, since it may be the
  // only one left.
  unsigned attributes;
  stored->had_copy = dos_get_attributes(p.target, &attributes) == 0;
  if (entry->backup && stored->had_copy) keep_previous_copy(p, stored);
  if (dos_rename(p.temp, p.target) != 0) {
    stored->written = false;
    stored->had_copy = true;
    unstore_page(entry, stored);
    return failure(kMsgPageNotSaved, p.target);
  }
  stored->written = true;
  drop_body(slot);
  return {};
}

void drop_page_copy(const PageEntry* entry) {
  StorePaths p;
  if (store_paths(entry, &p) == 0) dos_unlink(p.temp);
}

int save_page(const PageEntry* entry, const WorkSlot& slot, FetchAnswer* answer,
              StoredPage* stored) {
  Status status;
  if (write_page_copy(entry, slot, answer, stored, &status) != 0) {
    print_status(status);
    return -1;
  }
  Status placed = place_page_copy(entry, slot, stored);
  if (!placed.ok()) {
    print_status(placed);
    drop_page_copy(entry);
    return -1;
  }
  return 0;
}

void unstore_page(const PageEntry* entry, const StoredPage* stored) {
  StorePaths p;
  if (store_paths(entry, &p) == 0) take_back(p, stored);
}

void take_back_stopped_store(const char* target, const StoredPage& stored) {
  StorePaths p;
  if (paths_beside(target, &p) != 0) return;
  dos_unlink(p.backup_link);
  dos_unlink(p.temp);
  // The .BAK before is back under its name once the rest is done: the
  // page's copy came back from the .BAK before that.
  unsigned attributes;
  if (stored.kept_old_backup && dos_get_attributes(p.old_backup, &attributes) != 0) return;
  take_back(p, &stored);
}

void settle_page(const PageEntry* entry, const StoredPage* stored) {
  StorePaths p;
  if (stored->kept_old_backup && store_paths(entry, &p) == 0) dos_unlink(p.old_backup);
}

bool settle_stopped_store(const char* target, bool had_copy) {
  StorePaths p;
  if (paths_beside(target, &p) != 0) return false;
  unsigned attributes;
  bool finished = dos_get_attributes(p.temp, &attributes) != 0;
  dos_unlink(p.backup_link);
  if (!finished) {
    // The .BAK before comes back (a rename between two names of one file
    // leaves both, so the second name is removed after), and so does the
    // page's copy where a disk without links had moved it to the .BAK.
    dos_rename(p.old_backup, p.backup);
    if (had_copy && dos_get_attributes(p.target, &attributes) != 0) dos_rename(p.backup, p.target);
    dos_unlink(p.temp);
  }
  dos_unlink(p.old_backup);
  return finished;
}
