// Files through handles, over POSIX descriptors. A handle is the descriptor
// plus one, so that neither null (no file) nor INVALID_HANDLE_VALUE (failure)
// can name an open file. Sharing modes are accepted and not enforced: nothing
// in the system relies on them.
#pragma once

#include "platform/win_types.h"

// A file made new (CREATE_NEW) is made exclusively, through no link, and is
// its owner's alone (0600) until MoveFileExA or ReplaceFileA puts it in
// place. Opening never waits for a pipe's writer.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Reads until count bytes have arrived or the file ends.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);
// Writes all count bytes; on failure *written holds what did reach the file.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);
DWORD GetFileSize(HANDLE file, DWORD* high);
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;  // a regular file
constexpr DWORD FILE_TYPE_CHAR = 2;  // a device
constexpr DWORD FILE_TYPE_PIPE = 3;  // a pipe or a socket
DWORD GetFileType(HANDLE file);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileA(LPCSTR name);
// A file made new that moves where no file stands gets the mode a new file
// gets (0666 less the umask).
BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);
// Puts replacement in the place of replaced, as Windows does with the
// replaced file's security: its permission bits, its group and, where this
// process may set it, its owner, and its extended attributes (ACLs among
// them); fails when replaced does not exist.
BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, void* exclude,
                  void* reserved);
// Directory 0x10; anything that is neither a directory nor a regular file
// (device, pipe, socket) 0x40; a regular file: read-only 0x01 when the owner
// may not write it, hidden 0x02 when its name starts with a dot, otherwise
// normal 0x80. Missing: INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributesA(LPCSTR name);

// The name a file is written under when name is a symbolic link: the link
// is followed, and a chain of them, each relative target read from its own
// link's folder, to the name that is no link (which need not exist: a
// dangling link names the file it would make). A name that is no link comes
// back as it is. A link in a sticky folder that all may write to is followed
// only when it belongs to the caller or to the folder's owner, as the kernel
// follows them (EACCES otherwise). FALSE, with errno, for a loop or more than
// 40 links (ELOOP),
// a result of size bytes or more (ENAMETOOLONG), or a link that cannot be
// read. Windows has no such call: there the name comes back as it is.
BOOL ResolveSymbolicLinksA(LPCSTR name, LPSTR resolved, DWORD size);

// The descriptor behind a handle, -1 for null or invalid.
int descriptorOf(HANDLE file);
