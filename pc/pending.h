// pc/pending.h: the files created all or nothing (pending.cpp), for the DOS
// file handles: each is written through a plain descriptor under a
// temporary name beside its target, in a numbered slot, and takes the
// target's name at its commit. Private to pc/.
#pragma once

#include <sys/stat.h>

#include <string>

namespace pc::detail {

// A pending file for the target `base` in the folder `dirfd`, which it
// takes over (closed on every way out). `existing` is the regular file the
// target names now, null when the name is free. Returns the temporary's
// descriptor, its slot in *slot_out; -1, with errno, when none could be
// made (the folder forbids the replacement or the clean-up: EPERM).
int create_pending(int dirfd, const std::string& base, const struct stat* existing, int* slot_out);

// Closes `fd`, the pending file's descriptor, and gives the file its
// target's name: a free name only while it is still free, a replaced file
// only while the name still holds it (otherwise EEXIST), and only the file
// written through `fd` (otherwise kTempReplaced: another file was put under
// the temporary's name, and the names are put back as they were). False,
// with errno, when it could not be made durable or named (the temporary is
// then removed, unless its name holds another process's file); *unconfirmed is set when the name is
// in place but may not be on disk (the folder's fsync failed).
bool commit_pending(int slot, int fd, bool* unconfirmed);

// What the commit of the slot, or its abandon, could not remove: the
// temporary's name in the target's folder (null when nothing is left),
// which holds the replaced file (previous) or is a second name of the new
// one once the file had its name, or holds the file given up (unfinished),
// and why (errno). Kept until the slot is used again.
struct PendingLeft {
  const char* temp = nullptr;
  bool previous = false;
  bool unfinished = false;
  int error = 0;
};
PendingLeft pending_left(int slot);

// The pending file is given up: its temporary removed and its folder
// closed (its descriptor stays the caller's to close); errno is kept.
void abandon_pending(int slot);

// The slot is given back once its commit or abandonment is done with and
// what pending_left says has been read: another thread may take it then.
void release_pending(int slot);

// The file the pending file will replace; null when its target's name is
// free.
const struct stat* pending_replaced(int slot);

// A host path that reaches the pending file's folder through its
// descriptor ("/proc/self/fd/N"); empty when the slot holds none.
std::string pending_host_folder(int slot);

// Removes the entry `name` of the folder `dirfd` when it is a temporary
// left by a run that was killed outright; true when it was removed.
bool remove_if_leftover(int dirfd, const char* name);

}  // namespace pc::detail
