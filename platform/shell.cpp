#include "platform/shell.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault.h"
#include "platform/process_start.h"
#include "platform/text.h"

using soft::join;
using soft::List;
using soft::Text;

namespace {

using Strings = List<Text>;

HINSTANCE resultValue(std::intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }
constexpr std::intptr_t started = 42;

// ---- XDG base directories

Text environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

Strings splitList(const Text& text, char separator) {
    Strings parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == Text::npos) end = text.size();
        parts.pushBack(text.part(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Relative entries are ignored, as the base directory rules say.
Strings absoluteDirs(const Text& list) {
    Strings dirs;
    for (Text& dir : splitList(list, ':'))
        if (!dir.empty() && dir[0] == '/') {
            while (dir.size() > 1 && dir.back() == '/') dir.popBack();
            dirs.pushBack(std::move(dir));
        }
    return dirs;
}

Text homeDir(const char* variable, const char* fallback) {
    Text value = environment(variable);
    if (!value.empty() && value[0] == '/') return value;
    Text home = environment("HOME");
    return home.empty() ? Text() : join({home, fallback});
}

// Data directories, most important first.
Strings dataDirs() {
    Strings dirs;
    Text home = homeDir("XDG_DATA_HOME", "/.local/share");
    if (!home.empty()) dirs.pushBack(std::move(home));
    Text list = environment("XDG_DATA_DIRS");
    for (Text& dir : absoluteDirs(list.empty() ? "/usr/local/share:/usr/share" : list)) dirs.pushBack(std::move(dir));
    return dirs;
}

Strings configDirs() {
    Strings dirs;
    Text home = homeDir("XDG_CONFIG_HOME", "/.config");
    if (!home.empty()) dirs.pushBack(std::move(home));
    Text list = environment("XDG_CONFIG_DIRS");
    for (Text& dir : absoluteDirs(list.empty() ? "/etc/xdg" : list)) dirs.pushBack(std::move(dir));
    return dirs;
}

// A file that cannot be read to its end counts as missing: half a list
// could name a program its removed part took away.
// Read with a descriptor and a buffer on the stack: a stdio stream would
// take its buffer from the heap.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

bool readLines(const Text& path, Strings& lines) {
    if (fault::shouldFail(fault::Kind::Open)) return false;
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return false;
    Strings read;
    Text line;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        const char* at = buffer;
        const char* end = buffer + got;
        while (at < end) {
            const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
            const char* stop = found != nullptr ? static_cast<const char*>(found) : end;
            line.append(std::string_view(at, static_cast<std::size_t>(stop - at)));
            if (found == nullptr) break;
            read.pushBack(std::move(line));
            at = stop + 1;
        }
    }
    if (fault::shouldFail(fault::Kind::Read)) return false;
    if (!line.empty()) read.pushBack(std::move(line));
    if (!lines.reserve(lines.size() + read.size())) return false;
    for (Text& each : read) lines.pushBack(std::move(each));
    return true;
}

Text trim(const Text& text) {
    std::size_t start = text.findFirstNotOf(" \t\r");
    if (start == Text::npos) return {};
    std::size_t end = text.findLastNotOf(" \t\r");
    return text.part(start, end - start + 1);
}

// ---- MIME type from the file name

struct Glob {
    int weight;
    Text type;
    Text pattern;
    bool caseSensitive;
    int rank;  // lower: from a more important directory
};

void readGlobFile(const Text& mimeDir, int rank, List<Glob>& globs) {
    Strings lines;
    bool version2 = readLines(join({mimeDir, "/globs2"}), lines);
    if (!version2 && !readLines(join({mimeDir, "/globs"}), lines)) return;
    List<Glob> found;
    Strings cleared;
    for (const Text& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        Strings fields = splitList(line, ':');
        Glob glob{50, "", "", false, rank};
        if (version2) {
            if (fields.size() < 3) continue;
            glob.weight = std::atoi(fields[0].c_str());
            glob.type = fields[1];
            glob.pattern = fields[2];
            if (fields.size() > 3)
                for (const Text& flag : splitList(fields[3], ','))
                    if (flag == "cs") glob.caseSensitive = true;
        } else {
            std::size_t colon = line.find(':');
            if (colon == Text::npos) continue;
            glob.type = line.part(0, colon);
            glob.pattern = line.part(colon + 1);
        }
        if (glob.type.empty() || glob.pattern.empty()) continue;
        if (glob.pattern == "__NOGLOBS__") {
            cleared.pushBack(std::move(glob.type));
        } else {
            found.pushBack(std::move(glob));
        }
    }
    // A more important directory can withdraw a type's globs from the others.
    for (const Text& type : cleared)
        for (std::size_t i = globs.size(); i-- > 0;)
            if (globs[i].type == type) globs.erase(i);
    if (!globs.reserve(globs.size() + found.size())) return;
    for (Glob& glob : found) globs.pushBack(std::move(glob));
}

// Highest weight wins, then the longest pattern, then the more important
// directory.
Text mimeTypeOfName(const Text& name, const Strings& data) {
    List<Glob> globs;
    for (std::size_t i = data.size(); i-- > 0;) readGlobFile(join({data[i], "/mime"}), static_cast<int>(i), globs);
    const Glob* best = nullptr;
    for (const Glob& glob : globs) {
        int matched = fnmatch(glob.pattern.c_str(), name.c_str(), glob.caseSensitive ? 0 : FNM_CASEFOLD);
        // fnmatch fails only when it cannot get memory for the pattern.
        if (matched != 0 && matched != FNM_NOMATCH) soft::noteFailure();
        if (matched != 0) continue;
        if (best == nullptr || glob.weight > best->weight ||
            (glob.weight == best->weight && (glob.pattern.size() > best->pattern.size() ||
                                             (glob.pattern.size() == best->pattern.size() && glob.rank < best->rank))))
            best = &glob;
    }
    return best != nullptr ? best->type : Text();
}

// The type, then its parent types, nearest first.
Strings typeAndParents(const Text& type, const Strings& data) {
    Strings pairs;
    for (const Text& dir : data) readLines(join({dir, "/mime/subclasses"}), pairs);
    Strings order;
    order.pushBack(type);
    for (std::size_t i = 0; i < order.size() && order.size() < 32; ++i) {
        for (const Text& line : pairs) {
            std::size_t blank = line.find(' ');
            if (blank == Text::npos || line.view().substr(0, blank) != order[i].view()) continue;
            Text parent = trim(line.part(blank + 1));
            bool known = false;
            for (const Text& seen : order) known = known || seen == parent;
            if (!known && !parent.empty()) order.pushBack(std::move(parent));
        }
    }
    return order;
}

// ---- Key files (mimeapps.list, desktop entries, mimeinfo.cache)

struct KeyFile {
    struct Item {
        Text group;
        Text key;
        Text value;
    };
    List<Item> items;

    bool load(const Text& path) {
        Strings lines;
        if (!readLines(path, lines)) return false;
        Text group;
        for (const Text& raw : lines) {
            Text line = trim(raw);
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') {
                std::size_t close = line.find(']');
                group = close == Text::npos ? Text() : line.part(1, close - 1);
                continue;
            }
            std::size_t equals = line.find('=');
            if (equals == Text::npos) continue;
            items.pushBack({group, trim(line.part(0, equals)), trim(line.part(equals + 1))});
        }
        return true;
    }

    const Text* find(std::string_view group, std::string_view key) const {
        for (const Item& item : items)
            if (item.group.view() == group && item.key.view() == key) return &item.value;
        return nullptr;
    }

    Strings list(std::string_view group, std::string_view key) const {
        Strings ids;
        if (const Text* value = find(group, key))
            for (Text& id : splitList(*value, ';'))
                if (!(id = trim(id)).empty()) ids.pushBack(std::move(id));
        return ids;
    }
};

// The string escapes of desktop entry values.
Text unescapeValue(const Text& value) {
    Text out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        switch (next) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: out += '\\'; out += next; break;
        }
    }
    return out;
}

// Splits an Exec value into its arguments; false when its quoting is broken.
bool splitExec(const Text& exec, Strings& words) {
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ' || exec[i] == '\t') {
            ++i;
            continue;
        }
        Text word;
        if (exec[i] == '"') {
            ++i;
            bool closed = false;
            while (i < exec.size()) {
                char c = exec[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < exec.size() && std::strchr("\"`$\\", exec[i]) != nullptr) c = exec[i++];
                word += c;
            }
            if (!closed) return false;
            if (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') return false;
        } else {
            while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') word += exec[i++];
        }
        words.pushBack(std::move(word));
    }
    return !words.empty();
}

// What starts one application with the file.
struct Launch {
    Text program;     // the executable file run
    Strings args;     // args[0] as the entry names it
    Text directory;   // the entry's own working directory; empty: the caller's choice
};

// What the field codes of an Exec line stand for.
struct FieldValues {
    Text file;  // absolute
    Text uri;
    Text icon;
    Text name;
    Text entry;
};

// file:// and the path, every byte but the unreserved ones and '/'
// percent-encoded.
Text fileUri(const Text& path) {
    static const char hex[] = "0123456789ABCDEF";
    Text uri = "file://";
    for (char c : path.view()) {
        unsigned char byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 15];
        }
    }
    return uri;
}

// One argument of an Exec line with its field codes expanded. A file code
// standing alone is the file as one argument whatever it holds; %i alone is
// "--icon" and the icon, or nothing without one; deprecated and unknown
// codes give nothing, and an argument of nothing but such codes is dropped.
void expandArgument(const Text& word, const FieldValues& values, Strings& args, bool& tookFile) {
    if (word == "%f" || word == "%F" || word == "%u" || word == "%U") {
        args.pushBack(word[1] == 'f' || word[1] == 'F' ? values.file : values.uri);
        tookFile = true;
        return;
    }
    if (word == "%i") {
        if (!values.icon.empty()) {
            args.pushBack("--icon");
            args.pushBack(values.icon);
        }
        return;
    }
    Text out;
    bool coded = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            out += word[i];
            continue;
        }
        char code = word[++i];
        coded = coded || code != '%';
        switch (code) {
            case '%': out += '%'; break;
            case 'f':
            case 'F': out += values.file; tookFile = true; break;
            case 'u':
            case 'U': out += values.uri; tookFile = true; break;
            case 'c': out += values.name; break;
            case 'k': out += values.entry; break;
            default: break;
        }
    }
    if (!out.empty() || !coded) args.pushBack(std::move(out));
}

// How an installed, usable application entry starts with the file; false
// for an entry that cannot (not an application, hidden, its TryExec or
// program missing, broken quoting, a terminal program without a terminal).
bool launchOfEntry(const Text& path, const Text& file, Launch& launch) {
    KeyFile entry;
    if (!entry.load(path)) return false;
    const char* group = "Desktop Entry";
    const Text* type = entry.find(group, "Type");
    const Text* hidden = entry.find(group, "Hidden");
    const Text* exec = entry.find(group, "Exec");
    if (type == nullptr || *type != "Application" || exec == nullptr) return false;
    if (hidden != nullptr && *hidden == "true") return false;
    if (const Text* tryExec = entry.find(group, "TryExec"))
        if (process::findProgram(unescapeValue(*tryExec)).empty()) return false;
    Strings words;
    if (!splitExec(unescapeValue(*exec), words)) return false;
    if (words[0].find('%') != Text::npos || words[0].find('=') != Text::npos) return false;

    FieldValues values;
    values.file = file;
    values.uri = fileUri(file);
    if (const Text* icon = entry.find(group, "Icon")) values.icon = unescapeValue(*icon);
    if (const Text* name = entry.find(group, "Name")) values.name = unescapeValue(*name);
    values.entry = path;
    Strings args;
    // A terminal program runs in the desktop's terminal, which runs the
    // program and its arguments after -e; without a terminal it would have
    // no screen.
    const Text* terminal = entry.find(group, "Terminal");
    if (terminal != nullptr && *terminal == "true") {
        launch.program = process::findProgram("x-terminal-emulator");
        if (launch.program.empty()) return false;
        args.pushBack("x-terminal-emulator");
        args.pushBack("-e");
        args.pushBack(words[0]);
    } else {
        launch.program = process::findProgram(words[0]);
        if (launch.program.empty()) return false;
        args.pushBack(words[0]);
    }
    bool tookFile = false;
    for (std::size_t i = 1; i < words.size(); ++i) expandArgument(words[i], values, args, tookFile);
    // A command without a place for the file gets it at the end, as
    // xdg-open gives it: the file is what the user asked to see.
    if (!tookFile) args.pushBack(file);
    launch.args = std::move(args);
    launch.directory = Text();
    if (const Text* workPath = entry.find(group, "Path")) launch.directory = unescapeValue(*workPath);
    return true;
}

bool isFile(const Text& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A desktop file ID names applications/ID, where a '-' may stand for a
// subdirectory. The first directory that has the entry decides.
bool launchOfId(const Text& id, const Strings& data, const Text& file, Launch& launch) {
    if (id.find('/') != Text::npos || id.size() < 9 || !id.endsWith(".desktop")) return false;
    for (const Text& dir : data) {
        Text candidate = id;
        std::size_t from = 0;
        for (;;) {
            Text path = join({dir, "/applications/", candidate});
            if (isFile(path)) return launchOfEntry(path, file, launch);
            std::size_t dash = candidate.find('-', from);
            if (dash == Text::npos) break;
            candidate.set(dash, '/');
            from = dash + 1;
        }
    }
    return false;
}

// Where a desktop has no mimeinfo.cache, the types its entries declare,
// read from the entries themselves (IDs in name order).
void scanEntries(const Text& dir, const Text& prefix, KeyFile& cache, int depth = 0) {
    if (fault::shouldFail(fault::Kind::Open)) return;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) {
        if (errno == ENOMEM) soft::noteFailure();
        return;
    }
    Strings names;
    while (dirent* item = readdir(listing))
        if (item->d_name[0] != '.') names.pushBack(item->d_name);
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (const Text& name : names) {
        Text path = join({dir, "/", name});
        struct stat info;
        if (stat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth < 8) scanEntries(path, join({prefix, name, "-"}), cache, depth + 1);
            continue;
        }
        if (name.size() < 9 || !name.endsWith(".desktop")) continue;
        KeyFile entry;
        if (!entry.load(path)) continue;
        for (const Text& type : entry.list("Desktop Entry", "MimeType")) {
            bool listed = false;
            for (KeyFile::Item& item : cache.items)
                if (item.key == type) {
                    item.value += join({";", prefix, name});
                    listed = true;
                }
            if (!listed) cache.items.pushBack({"MIME Cache", type, join({prefix, name})});
        }
    }
}

struct Associations {
    List<KeyFile> lists;  // mimeapps.list files, most important first
    List<KeyFile> caches; // mimeinfo.cache files, most important first
};

Associations loadAssociations(const Strings& data) {
    Strings desktops;
    for (Text& desktop : splitList(environment("XDG_CURRENT_DESKTOP"), ':')) {
        for (std::size_t i = 0; i < desktop.size(); ++i)
            if (desktop[i] >= 'A' && desktop[i] <= 'Z') desktop.set(i, static_cast<char>(desktop[i] - 'A' + 'a'));
        if (!desktop.empty()) desktops.pushBack(std::move(desktop));
    }
    Strings places = configDirs();
    for (const Text& dir : data) places.pushBack(join({dir, "/applications"}));
    Associations found;
    for (const Text& place : places) {
        for (const Text& desktop : desktops) {
            KeyFile list;
            if (list.load(join({place, "/", desktop, "-mimeapps.list"}))) found.lists.pushBack(std::move(list));
        }
        KeyFile list;
        if (list.load(join({place, "/mimeapps.list"}))) found.lists.pushBack(std::move(list));
    }
    for (const Text& dir : data) {
        KeyFile cache;
        if (!cache.load(join({dir, "/applications/mimeinfo.cache"}))) scanEntries(join({dir, "/applications"}), "", cache);
        found.caches.pushBack(std::move(cache));
    }
    return found;
}

bool contains(const Strings& ids, const Text& id) {
    for (const Text& each : ids)
        if (each == id) return true;
    return false;
}

// The type's default application, else one of its added associations, else
// one the desktops' caches list, less the removed ones.
bool chooseLaunch(const Text& type, const Associations& known, const Strings& data, const Text& file, Launch& launch) {
    for (const KeyFile& list : known.lists)
        for (const Text& id : list.list("Default Applications", type))
            if (launchOfId(id, data, file, launch)) return true;
    // A removal in one file holds for that file and every less important one.
    Strings removed;
    for (const KeyFile& list : known.lists) {
        for (Text& id : list.list("Removed Associations", type)) removed.pushBack(std::move(id));
        for (const Text& id : list.list("Added Associations", type))
            if (!contains(removed, id) && launchOfId(id, data, file, launch)) return true;
    }
    for (const KeyFile& cache : known.caches)
        for (const Text& id : cache.list("MIME Cache", type))
            if (!contains(removed, id) && launchOfId(id, data, file, launch)) return true;
    return false;
}

Text baseName(const Text& path) {
    std::size_t end = path.findLastNotOf("/");
    if (end == Text::npos) return path;
    std::size_t slash = path.rfind('/', end);
    std::size_t start = slash == Text::npos ? 0 : slash + 1;
    return path.part(start, end - start + 1);
}

// The file's absolute name: a relative one is looked for in directory, and
// a relative directory (or none) in the current one. Empty when the
// current directory cannot be read.
Text absoluteName(LPCSTR file, LPCSTR directory) {
    Text path = file[0] == '/' || directory == nullptr || directory[0] == '\0' ? Text(file) : join({directory, "/", file});
    if (path[0] == '/') return path;
    char current[4096];
    if (getcwd(current, sizeof current) == nullptr) return {};
    return join({current, "/", path});
}

// How the desktop starts the file's associated application: 0, or the
// shell's failure code. The caller checks its call's memory mark.
int associatedLaunch(LPCSTR file, LPCSTR directory, Launch& launch) {
    if (file == nullptr || file[0] == '\0') return SE_ERR_FNF;
    if (fault::shouldFail(fault::Kind::Open)) return SE_ERR_OOM;
    Text path = absoluteName(file, directory);
    if (path.empty()) return SE_ERR_PNF;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno == ENOTDIR ? SE_ERR_PNF : SE_ERR_FNF;
    Strings data = dataDirs();
    Text type = S_ISDIR(info.st_mode) ? Text("inode/directory") : mimeTypeOfName(baseName(path), data);
    if (type.empty()) return SE_ERR_NOASSOC;
    Associations known = loadAssociations(data);
    for (const Text& candidate : typeAndParents(type, data))
        if (chooseLaunch(candidate, known, data, path, launch)) return 0;
    return SE_ERR_NOASSOC;
}

int startFailure(int error) {
    switch (error) {
        case ENOENT: return SE_ERR_FNF;
        case ENOTDIR: return SE_ERR_PNF;
        case EACCES:
        case EPERM: return SE_ERR_ACCESSDENIED;
        case ENOEXEC: return SE_ERR_BADFORMAT;
        default: return SE_ERR_OOM;
    }
}

}  // namespace

HINSTANCE FindExecutableA(LPCSTR file, LPCSTR directory, LPSTR result) {
    if (result == nullptr) return resultValue(SE_ERR_FNF);
    result[0] = '\0';
    // Any list cut short for want of memory could name the wrong program.
    soft::CallMemory memory;
    Launch launch;
    int failure = associatedLaunch(file, directory, launch);
    if (memory.failed()) return resultValue(SE_ERR_OOM);
    if (failure != 0) return resultValue(failure);
    if (launch.program.size() >= findExecutableResultSize) return resultValue(SE_ERR_NOASSOC);
    std::memcpy(result, launch.program.c_str(), launch.program.size() + 1);
    return resultValue(started);
}

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR directory, int) {
    if (operation != nullptr && operation[0] != '\0' && std::strcmp(operation, "open") != 0)
        return resultValue(SE_ERR_NOASSOC);
    soft::CallMemory memory;
    Launch launch;
    int failure = associatedLaunch(file, directory, launch);
    Text workDir = !launch.directory.empty() ? launch.directory : directory != nullptr ? Text(directory) : Text();
    if (memory.failed()) return resultValue(SE_ERR_OOM);
    if (failure != 0) return resultValue(failure);
    int error = process::startDetached(launch.program, launch.args, workDir);
    if (error != 0) return resultValue(error == ENOENT && !workDir.empty() ? SE_ERR_PNF : startFailure(error));
    return resultValue(started);
}

BOOL CreateProcessA(LPCSTR, LPSTR commandLine, void*, void*, BOOL, DWORD, void*, LPCSTR currentDirectory,
                    STARTUPINFOA*, PROCESS_INFORMATION* information) {
    if (information != nullptr) *information = PROCESS_INFORMATION{};
    if (commandLine == nullptr || commandLine[0] == '\0') return 0;
    if (fault::shouldFail(fault::Kind::Open)) return 0;
    soft::CallMemory memory;
    Text line = commandLine;
    Text program;
    Text name;
    Text rest;
    for (std::size_t blank = line.findFirstOf(" \t"); blank != Text::npos; blank = line.findFirstOf(" \t", blank + 1)) {
        if (blank == 0) continue;
        program = process::findProgram(line.part(0, blank));
        if (!program.empty()) {
            name = line.part(0, blank);
            rest = line.part(blank + 1);
            break;
        }
    }
    if (program.empty()) {
        program = process::findProgram(line);
        name = line;
    }
    if (memory.failed() || program.empty()) return 0;
    List<Text> args;
    args.pushBack(std::move(name));
    if (!rest.empty()) args.pushBack(std::move(rest));
    Text directory = currentDirectory != nullptr ? currentDirectory : "";
    if (memory.failed()) return 0;
    return process::startDetached(program, args, directory) == 0;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    static const char windowsDirectory[] = "/";
    UINT length = sizeof windowsDirectory - 1;
    if (buffer == nullptr || size <= length) return length + 1;
    std::memcpy(buffer, windowsDirectory, length + 1);
    return length;
}
