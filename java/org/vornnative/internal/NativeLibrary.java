package org.vornnative.internal;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * Loads the native library once for every class that declares its methods,
 * trying in turn:
 * <ol>
 * <li>the file named by the system property {@code vornnative.library}, when
 *     it is set (and then nothing else);
 * <li>{@code java.library.path};
 * <li>the libraries this jar carries under
 *     {@code org/vornnative/native/OS-PROCESSOR/} (none for a C library
 *     other than glibc on Linux, which is said so), extracted once into a
 *     private folder of the user's cache
 *     ({@code $XDG_CACHE_HOME/vornnative} or {@code ~/.cache/vornnative};
 *     {@code %LOCALAPPDATA%\VornNative} on Windows) named after their
 *     contents, and checked against the jar's digests before every load.
 *     Every folder from the root down to the copies must be this user's or
 *     root's and closed to other users' writing (a sticky folder that all
 *     may write to, such as /tmp, only above a folder of this user's own);
 *     otherwise the cache is refused and the error says why. The copies are
 *     loaded from the checked folder, the cabinet library before the main
 *     one, which then uses that very library. While the JVM runs it holds a
 *     shared lock on the folder's {@code .lock}; folders of other versions
 *     whose lock nobody holds are removed.
 * </ol>
 * Not part of the API: the package is not exported by the module.
 */
public final class NativeLibrary {
    private NativeLibrary() {}

    private static boolean loaded;

    /**
     * Loads the library unless it is loaded already.
     *
     * @throws UnsatisfiedLinkError when no way gave a library; its message
     *     says what each way tried
     */
    public static synchronized void load() {
        if (loaded) return;
        StringBuilder tried = new StringBuilder();
        if (!loadLibrary(tried)) {
            throw new UnsatisfiedLinkError("VornNative: cannot load the native library "
                + System.mapLibraryName(LIBRARY) + "; tried " + tried);
        }
        loaded = true;
    }


    private static final String LIBRARY = "VornNative";
    private static final String FILE_PROPERTY = "vornnative.library";
    // Names and digests of the carried files, the main library first.
    private static final String LIST = "files";
    // Under the project's own path: a jar merged from several libraries'
    // jars keeps each one's natives apart. "native" is a Java keyword, so
    // this is no package and a named module leaves it readable.
    static final String JAR_FOLDER = "org/vornnative/native/";
    // Held shared by every JVM that uses the folder; a name no carried file
    // can have (the list refuses names starting with a dot).
    static final String LOCK = ".lock";
    private static final String VERSION_FOLDER = "[0-9a-f]{16}";
    // The lock on this JVM's folder, held until the JVM ends.
    private static FileChannel heldChannel;
    private static FileLock heldLock;
    // Channels on a lock file that another class loader of this JVM holds:
    // never closed, as closing any channel on a file may drop every lock the
    // process holds on it.
    private static final List<FileChannel> keptOpen = new ArrayList<FileChannel>();
    private static final int DIGEST_HEX = 64;
    // Enough of the list's digest to tell versions apart in a folder name.
    private static final int FOLDER_HEX = 16;

    private static boolean loadLibrary(StringBuilder tried) {
        String named = System.getProperty(FILE_PROPERTY);
        if (named != null && !named.isEmpty()) {
            // A file asked for by name is the only one wanted.
            String path = new File(named).getAbsolutePath();
            try {
                System.load(path);
                return true;
            } catch (UnsatisfiedLinkError e) {
                tried.append(FILE_PROPERTY).append(" \"").append(path).append("\": ").append(e.getMessage());
                return false;
            }
        }
        try {
            System.loadLibrary(LIBRARY);
            return true;
        } catch (UnsatisfiedLinkError e) {
            tried.append("java.library.path \"").append(System.getProperty("java.library.path"))
                .append("\": ").append(e.getMessage());
        }
        String platform = platform();
        String folder = JAR_FOLDER + platform;
        tried.append("; the jar's ").append(folder).append(": ");
        try {
            String unsupported = unsupported(platform, Paths.get("/proc/self/maps"));
            if (unsupported != null) throw new IOException(unsupported);
            List<Path> copies = extract(folder);
            // The other libraries first: the main one binds the cabinet
            // library already loaded from here, never a file found again by
            // a name.
            if (posix()) {
                for (Path other : copies.subList(1, copies.size())) System.load(other.toString());
            }
            System.load(copies.get(0).toString());
            return true;
        } catch (IOException | UnsatisfiedLinkError | NoSuchAlgorithmException e) {
            // The file system's own exceptions carry only a path as their message.
            tried.append(e.getClass() == IOException.class ? e.getMessage() : e.toString());
            return false;
        }
    }

    // The jar's folder for this machine: linux-x86_64, windows-x86_64, ...
    private static String platform() {
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        if (os.startsWith("windows")) os = "windows";
        else if (os.startsWith("mac")) os = "macos";
        else os = os.replaceAll("[^a-z0-9]", "");
        String cpu = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
        if (cpu.equals("amd64") || cpu.equals("x86_64")) cpu = "x86_64";
        else if (cpu.equals("x86") || cpu.matches("i[3-6]86")) cpu = "x86";
        else if (cpu.equals("arm64")) cpu = "aarch64";
        return os + "-" + cpu;
    }

    // Why the jar cannot serve this machine though it may carry its folder,
    // or null. The Linux libraries need glibc; on musl they would fail with
    // a symbol error that names neither the reason nor a remedy. The JVM's
    // own mapped libraries tell which C library it runs on (musl installed
    // beside glibc does not count).
    static String unsupported(String platform, Path maps) {
        if (!platform.startsWith("linux-")) return null;
        List<String> lines;
        try {
            lines = Files.readAllLines(maps, StandardCharsets.ISO_8859_1);
        } catch (IOException | RuntimeException e) {
            return null;  // unknown: the load itself will tell
        }
        for (String line : lines) {
            int at = line.indexOf('/');
            if (at < 0) continue;
            String name = line.substring(line.lastIndexOf('/') + 1);
            if (name.startsWith("ld-musl-") || name.startsWith("libc.musl-")) {
                return "the jar carries no library for " + platform + " with musl (only for glibc)";
            }
        }
        return null;
    }

    // Extracts the folder's files once, or checks the copies already there,
    // and gives their paths, the main library's first.
    private static List<Path> extract(String folder) throws IOException, NoSuchAlgorithmException {
        byte[] listBytes = resource(folder + "/" + LIST);
        if (listBytes == null) throw new IOException("the jar carries no library for this machine");
        List<String[]> files = parseList(listBytes);
        Path root = cacheRoot();
        makePrivateFolder(root);
        Path dir = null;
        boolean held = false;
        // Another version's JVM may sweep the folder away until its lock is
        // held: then it is made again.
        for (int attempt = 0; dir == null; ++attempt) {
            Path wanted = root.resolve(hex(sha256(listBytes)).substring(0, FOLDER_HEX));
            try {
                makePrivateFolder(wanted);
                wanted = wanted.toRealPath();
                checkFoldersAbove(wanted);
                held = hold(wanted);
                dir = wanted;
            } catch (java.nio.file.NoSuchFileException | java.nio.file.AccessDeniedException swept) {
                // On Windows a file removed while open stays, denied, until closed.
                if (swept instanceof java.nio.file.AccessDeniedException && posix()) throw swept;
                if (attempt == 100) throw new IOException(wanted + " is removed as often as it is made: " + swept);
                try {
                    Thread.sleep(attempt < 10 ? 1 : 10);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new IOException("interrupted while " + wanted + " was removed");
                }
            }
        }
        List<Path> copies = new ArrayList<Path>();
        for (String[] file : files) {
            place(folder, file[0], file[1], dir);
            copies.add(dir.resolve(file[0]));
        }
        // Where locks do not work (some network file systems) nothing is
        // known to be unused.
        if (held) sweep(dir.getParent(), dir);
        return copies;
    }

    // Takes the shared lock on dir's lock file and keeps it for the JVM's
    // life, so that no other JVM removes the folder while this one uses it.
    // False when the file system takes no locks; NoSuchFileException when a
    // sweeper removed the folder meanwhile (a lock taken then would be on a
    // file that is gone).
    private static boolean hold(Path dir) throws IOException {
        if (heldLock != null) return true;
        Path lockFile = dir.resolve(LOCK);
        FileChannel channel = openLock(lockFile);
        boolean keep = false;
        try {
            Object opened = fileKey(lockFile);
            FileLock lock;
            try {
                lock = channel.lock(0, Long.MAX_VALUE, true);
            } catch (OverlappingFileLockException mine) {
                // held already, through another class loader
                keptOpen.add(channel);
                keep = true;
                return true;
            } catch (IOException unsupported) {
                return false;
            }
            // Still the file at that name, so no sweeper has removed it.
            boolean same = opened != null ? opened.equals(fileKey(lockFile))
                : !posix() && Files.isRegularFile(lockFile, LinkOption.NOFOLLOW_LINKS);
            if (!same) throw new java.nio.file.NoSuchFileException(lockFile.toString());
            heldChannel = channel;
            heldLock = lock;
            keep = true;
            return true;
        } finally {
            if (!keep) channel.close();
        }
    }

    private static Object fileKey(Path file) {
        try {
            BasicFileAttributes a = Files.readAttributes(file, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            return a.isRegularFile() ? a.fileKey() : null;
        } catch (IOException e) {
            return null;
        }
    }

    // The lock file, made owner-only when missing, never through a link.
    private static FileChannel openLock(Path lockFile) throws IOException {
        Set<java.nio.file.OpenOption> options = new java.util.HashSet<java.nio.file.OpenOption>(
            java.util.Arrays.asList(StandardOpenOption.READ, StandardOpenOption.WRITE, StandardOpenOption.CREATE,
                LinkOption.NOFOLLOW_LINKS));
        if (posix()) return FileChannel.open(lockFile, options, PosixFilePermissions.asFileAttribute(OWNER_RW));
        return FileChannel.open(lockFile, options);
    }

    // Removes the other version folders below root that no JVM holds. Only
    // this user's real folders with version names, holding regular files
    // alone; links and anything else are left as they are. Best effort: a
    // folder that cannot go now goes at a later start.
    static void sweep(Path root, Path keep) {
        List<Path> candidates = new ArrayList<Path>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(root)) {
            for (Path p : entries) {
                if (p.getFileName().toString().matches(VERSION_FOLDER) && !p.equals(keep)) candidates.add(p);
            }
        } catch (IOException | RuntimeException e) {
            return;
        }
        for (Path dir : candidates) {
            try {
                removeUnused(dir);
            } catch (IOException | RuntimeException e) {
                // in use, not ours, or not empty: left for a later start
            }
        }
    }

    private static void removeUnused(Path dir) throws IOException {
        BasicFileAttributes a = Files.readAttributes(dir, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        if (!a.isDirectory()) return;
        if (posix() && !Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS).equals(currentUser())) return;
        Path lockFile = dir.resolve(LOCK);
        FileChannel channel = openLock(lockFile);
        boolean close = true;
        try {
            FileLock lock;
            try {
                lock = channel.tryLock();
            } catch (OverlappingFileLockException mine) {
                close = false;
                keptOpen.add(channel);
                return;
            }
            if (lock == null) return;
            List<Path> files = new ArrayList<Path>();
            try (DirectoryStream<Path> entries = Files.newDirectoryStream(dir)) {
                for (Path p : entries) {
                    if (p.getFileName().toString().equals(LOCK)) continue;
                    if (!Files.isRegularFile(p, LinkOption.NOFOLLOW_LINKS)) return;
                    files.add(p);
                }
            }
            for (Path p : files) Files.delete(p);
            Files.delete(lockFile);
        } finally {
            if (close) channel.close();
        }
        // After the lock file's handle is closed: Windows removes an open
        // file only once it is closed.
        Files.delete(dir);
    }

    private static List<String[]> parseList(byte[] bytes) throws IOException {
        List<String[]> files = new ArrayList<String[]>();
        BufferedReader reader = new BufferedReader(
            new InputStreamReader(new java.io.ByteArrayInputStream(bytes), StandardCharsets.UTF_8));
        for (String line = reader.readLine(); line != null; line = reader.readLine()) {
            if (line.isEmpty()) continue;
            String[] parts = line.split("  ", 2);
            if (parts.length != 2 || parts[0].length() != DIGEST_HEX || !parts[1].matches("[A-Za-z0-9._-]+")
                || parts[1].startsWith(".")) {
                throw new IOException("the jar's list of native files is damaged");
            }
            files.add(new String[] {parts[1], parts[0].toLowerCase(Locale.ROOT)});
        }
        String main = System.mapLibraryName(LIBRARY);
        if (files.isEmpty() || !files.get(0)[0].equals(main)) {
            throw new IOException("the jar's list of native files does not start with " + main);
        }
        return files;
    }

    private static Path cacheRoot() throws IOException {
        String windowsHome = System.getenv("LOCALAPPDATA");
        if (platform().startsWith("windows") && windowsHome != null && !windowsHome.isEmpty()) {
            return Paths.get(windowsHome, "VornNative");
        }
        String xdg = System.getenv("XDG_CACHE_HOME");
        if (xdg != null && new File(xdg).isAbsolute()) return Paths.get(xdg, "vornnative");
        String home = System.getProperty("user.home");
        if (home == null || home.isEmpty() || home.equals("?")) throw new IOException("no home folder for a cache");
        return Paths.get(home, ".cache", "vornnative");
    }

    private static boolean posix() {
        return FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
    }

    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
    private static final Set<PosixFilePermission> OWNER_READ = PosixFilePermissions.fromString("r-x------");
    private static final Set<PosixFilePermission> OWNER_RW = PosixFilePermissions.fromString("rw-------");

    // A folder that only its owner, this user, may enter: made so, or an
    // existing one of ours tightened; someone else's or a link is refused.
    private static void makePrivateFolder(Path dir) throws IOException {
        if (!posix()) {
            Files.createDirectories(dir);
            return;
        }
        if (!Files.exists(dir, LinkOption.NOFOLLOW_LINKS)) {
            Files.createDirectories(dir.getParent());
            try {
                Files.createDirectory(dir, PosixFilePermissions.asFileAttribute(OWNER_ONLY));
            } catch (java.nio.file.FileAlreadyExistsException raced) {
                // another VM made it first; checked below like any other
            }
        }
        // NoSuchFileException when it was removed meanwhile.
        if (!Files.readAttributes(dir, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS).isDirectory()) {
            throw new IOException(dir + " is not a folder");
        }
        UserPrincipal owner = Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS);
        if (!owner.equals(currentUser())) throw new IOException(dir + " belongs to " + owner.getName() + ", not to this user");
        if (!Files.getPosixFilePermissions(dir, LinkOption.NOFOLLOW_LINKS).equals(OWNER_ONLY)) {
            Files.setPosixFilePermissions(dir, OWNER_ONLY);
        }
    }

    // Every folder from the root down to dir is this user's or root's, and no
    // other user may change it; a sticky folder that all may write to only
    // directly above one of this user's own. Otherwise another user could
    // rename a checked folder away and put a library of theirs in its place.
    private static void checkFoldersAbove(Path dir) throws IOException {
        if (!posix()) return;
        UserPrincipal me = currentUser();
        List<Path> chain = new ArrayList<Path>();
        for (Path p = dir; p != null; p = p.getParent()) chain.add(0, p);
        for (int i = 0; i < chain.size(); ++i) {
            Path p = chain.get(i);
            UserPrincipal owner = Files.getOwner(p, LinkOption.NOFOLLOW_LINKS);
            if (!owner.equals(me) && !owner.getName().equals("root")) {
                throw new IOException(p + " belongs to " + owner.getName() + ", who could change what lies below it");
            }
            Set<PosixFilePermission> permissions = Files.getPosixFilePermissions(p, LinkOption.NOFOLLOW_LINKS);
            if (!permissions.contains(PosixFilePermission.GROUP_WRITE)
                && !permissions.contains(PosixFilePermission.OTHERS_WRITE)) continue;
            boolean sticky = (mode(p) & 01000) != 0;
            boolean mineBelow = i + 1 < chain.size()
                && Files.getOwner(chain.get(i + 1), LinkOption.NOFOLLOW_LINKS).equals(me);
            if (!sticky || !mineBelow) throw new IOException(p + " may be changed by other users");
        }
    }

    private static int mode(Path p) {
        try {
            return (Integer) Files.getAttribute(p, "unix:mode", LinkOption.NOFOLLOW_LINKS);
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException | ClassCastException e) {
            return 0;  // not known to be sticky: refused
        }
    }

    // This process's user: by name, or, where the name is unknown to the
    // system (a container without an entry for it), as the owner of a new file.
    private static UserPrincipal currentUser() throws IOException {
        try {
            return FileSystems.getDefault().getUserPrincipalLookupService()
                .lookupPrincipalByName(System.getProperty("user.name"));
        } catch (IOException unknown) {
            Path probe = Files.createTempFile("vornnative-", ".owner");
            try {
                return Files.getOwner(probe);
            } finally {
                Files.delete(probe);
            }
        }
    }

    // The file in dir, with the jar's contents: kept when its digest matches,
    // otherwise written afresh beside it and renamed over it.
    private static void place(String folder, String name, String expected, Path dir) throws IOException, NoSuchAlgorithmException {
        Path target = dir.resolve(name);
        if (matches(target, expected)) return;
        Path part = Files.createTempFile(dir, ".part-", ".tmp");
        try {
            MessageDigest digest = MessageDigest.getInstance("SHA-256");
            try (InputStream in = NativeLibrary.class.getResourceAsStream("/" + folder + "/" + name);
                 OutputStream out = Files.newOutputStream(part)) {
                if (in == null) throw new IOException("the jar lacks " + folder + "/" + name);
                byte[] buffer = new byte[65536];
                for (int n = in.read(buffer); n > 0; n = in.read(buffer)) {
                    digest.update(buffer, 0, n);
                    out.write(buffer, 0, n);
                }
            }
            if (!expected.equals(hex(digest.digest()))) {
                throw new IOException("the jar's " + folder + "/" + name + " does not match its digest");
            }
            if (posix()) Files.setPosixFilePermissions(part, OWNER_READ);
            install(part, target, expected);
        } finally {
            try {
                Files.deleteIfExists(part);
            } catch (IOException stays) {
                // a stray part file hurts no load; the folder is private
            }
        }
    }

    // Puts part in place as target. A good copy that another JVM placed
    // meanwhile is kept, never replaced: that JVM may have loaded it, and
    // replacing it would leave its mapping on a deleted file. So part is
    // linked in under the name, which fails when the name is taken; only a
    // file system without links, or a copy that is not good, takes a rename
    // over it. When that fails and target holds the expected bytes, target
    // is used: on Windows a DLL that another JVM has loaded cannot be
    // replaced, and that JVM placed the same copy.
    static void install(Path part, Path target, String expected) throws IOException, NoSuchAlgorithmException {
        try {
            Files.createLink(target, part);
            return;
        } catch (java.nio.file.FileAlreadyExistsException taken) {
            if (matches(target, expected)) return;
        } catch (IOException | UnsupportedOperationException noLinks) {
            // renamed below
        }
        try {
            Files.move(part, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } catch (IOException e) {
            if (!matches(target, expected)) throw e;
        }
    }

    private static boolean matches(Path target, String expected) throws IOException, NoSuchAlgorithmException {
        if (!Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) return false;
        try {
            return expected.equals(hex(sha256(target)));
        } catch (java.nio.file.NoSuchFileException gone) {
            return false;
        }
    }

    private static byte[] resource(String name) throws IOException {
        try (InputStream in = NativeLibrary.class.getResourceAsStream("/" + name)) {
            if (in == null) return null;
            java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
            byte[] buffer = new byte[4096];
            for (int n = in.read(buffer); n > 0; n = in.read(buffer)) bytes.write(buffer, 0, n);
            return bytes.toByteArray();
        }
    }

    private static byte[] sha256(byte[] bytes) throws NoSuchAlgorithmException {
        return MessageDigest.getInstance("SHA-256").digest(bytes);
    }

    private static byte[] sha256(Path file) throws IOException, NoSuchAlgorithmException {
        MessageDigest digest = MessageDigest.getInstance("SHA-256");
        try (InputStream in = Files.newInputStream(file, LinkOption.NOFOLLOW_LINKS)) {
            byte[] buffer = new byte[65536];
            for (int n = in.read(buffer); n > 0; n = in.read(buffer)) digest.update(buffer, 0, n);
        }
        return digest.digest();
    }

    private static String hex(byte[] bytes) {
        StringBuilder text = new StringBuilder(bytes.length * 2);
        for (byte b : bytes) text.append(Character.forDigit((b >> 4) & 0xF, 16)).append(Character.forDigit(b & 0xF, 16));
        return text.toString();
    }

}
