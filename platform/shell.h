// The shell's file association, its default action, program start, and the
// Windows directory, over a freedesktop desktop.
//
// The association is the desktop's: the MIME type from the file name and
// the shared MIME database's globs (mime/globs2, else mime/globs, in
// XDG_DATA_HOME and then XDG_DATA_DIRS; a directory is inode/directory; no
// content sniffing), the default application for that type or else one of
// its parent types (mime/subclasses) from the mimeapps.list files of
// XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME/applications and
// XDG_DATA_DIRS/applications (desktop-specific ones first, after
// XDG_CURRENT_DESKTOP), then their added associations, then the desktops'
// mimeinfo.cache, less the removed associations. The first candidate whose
// desktop entry is an installed, visible Application that can start (its
// TryExec and program found on PATH, a terminal for a Terminal entry) is
// the one.
//
// Its whole Exec line is run, as freedesktop desktop entries define it:
// string escapes, then quoting undone; fixed arguments kept; %f and %F the
// file's absolute name, %u and %U its percent-encoded file:// URI, each one
// argument; %i "--icon" and the Icon, or nothing; %c the Name; %k the
// entry's file; %% a percent sign; other codes dropped. A line without a
// file code gets the file at its end. A Terminal entry runs as
// "x-terminal-emulator -e" and its line. The entry's Path, when it has one,
// is the working directory.
//
// Nothing here goes through a shell: programs get argument vectors, and
// their output and errors go to /dev/null.
#pragma once

#include "platform/win_types.h"

// Results of FindExecutableA and ShellExecuteA: a value above 32 means
// success.
constexpr int SE_ERR_FNF = 2;           // the file (or program) does not exist
constexpr int SE_ERR_PNF = 3;           // the working directory does not exist
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;           // out of resources: nothing could be started
constexpr int SE_ERR_BADFORMAT = 11;    // not a program this system can run
constexpr int SE_ERR_NOASSOC = 31;      // no program is associated with the file's type

// The most that FindExecutableA writes into result, zero included (the
// Windows path limit, MAX_PATH). A program with a longer path is not found.
constexpr DWORD findExecutableResultSize = 260;

// The program the association starts (x-terminal-emulator for a Terminal
// entry). file is looked for in directory unless it is absolute (directory
// empty or null: the current one). result is empty on failure.
HINSTANCE FindExecutableA(LPCSTR file, LPCSTR directory, LPSTR result);

// The default action ("open", or a null or empty operation) starts the
// file's association with the file's absolute name, in directory (the
// current one when empty or null) unless the entry names its own, and does
// not wait for it. file is looked for as FindExecutableA looks for it.
// parameters are not used for a document. Other operations give
// SE_ERR_NOASSOC.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int show);

// What a started program gets and gives back. Nothing of either is used
// here: the program is not waited for, and it has no handles to close.
struct STARTUPINFOA {
    DWORD cb;
    DWORD dwFlags;
    WORD wShowWindow;
};
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001u;

// Starts a command line as Windows does for one without quotes and without
// an application name: the program is the shortest prefix ending before a
// blank (space or tab) that names an executable file (a bare name is
// searched on PATH), else the whole line; everything after that blank
// reaches it as one argument (none when empty). It runs in currentDirectory
// (the caller's when null), in its own session, and is not waited for; the
// caller's current directory is never changed. FALSE when nothing started.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, void* processAttributes, void* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment, LPCSTR currentDirectory,
                    STARTUPINFOA* startupInfo, PROCESS_INFORMATION* information);

// The stand-in's Windows directory is "/": it always exists, and a program
// started there keeps no user directory busy. Returns the length, or the
// size needed (zero included) when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
