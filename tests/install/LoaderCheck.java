package org.vornnative.internal;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.List;

/**
 * The loader's decisions, called directly (the class is in the loader's
 * package): which C library the JVM runs on, the rename that fails over a
 * copy already in place, and the sweep of other versions' folders.
 *   java -cp CLASSES:THIS LoaderCheck SCRATCH
 * Prints FAIL lines and exits 1 on a failure, 77 when the failed rename
 * cannot be brought about here (then the rest still ran).
 */
public class LoaderCheck {
    static int fails;
    static boolean skipped;

    static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAIL: " + what);
            ++fails;
        }
    }

    public static void main(String[] args) throws Exception {
        Path work = Paths.get(args[0]);
        musl(work.resolve("maps"));
        failedMove(work.resolve("move"));
        sweep(work.resolve("sweep"));
        System.exit(fails > 0 ? 1 : skipped ? 77 : 0);
    }

    // ---- the C library, from the JVM's mapped files

    static void musl(Path dir) throws IOException {
        Files.createDirectories(dir);
        String glibc = "7f0000000000-7f0000028000 r--p 00000000 fe:01 1234 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
            + "7f0000100000-7f0000102000 r--p 00000000 fe:01 1235 /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2\n"
            + "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n";
        String alpine = "7f0000000000-7f0000014000 r--p 00000000 fe:01 99 /lib/ld-musl-x86_64.so.1\n"
            + "7f0000200000-7f0000300000 r-xp 00000000 fe:01 98 /usr/lib/jvm/java-17-openjdk/lib/server/libjvm.so\n";
        String alpineArm = "ffff80000000-ffff80014000 r-xp 00000000 fe:01 99 /lib/ld-musl-aarch64.so.1\n";
        String muslByLink = "7f0000000000-7f0000014000 r--p 00000000 fe:01 99 /usr/lib/libc.musl-x86_64.so.1\n";
        String folderNamedMusl = "7f0000000000-7f0000028000 r--p 00000000 fe:01 1234 /opt/ld-musl-x86_64/libc.so.6\n";
        String spaced = "7f0000000000-7f0000028000 r--p 00000000 fe:01 1234 /home/ld-musl-x86_64 libs/libc.so.6\n";
        String deleted = "7f0000000000-7f0000014000 r--p 00000000 fe:01 99 /lib/ld-musl-x86_64.so.1 (deleted)\n";
        Object[][] cases = {
            // maps, platform, expected platform in the message or null
            {glibc, "linux-x86_64", null},
            {alpine, "linux-x86_64", "linux-x86_64"},
            {alpineArm, "linux-aarch64", "linux-aarch64"},
            {muslByLink, "linux-x86_64", "linux-x86_64"},
            {folderNamedMusl, "linux-x86_64", null},
            {spaced, "linux-x86_64", null},
            {deleted, "linux-x86_64", "linux-x86_64"},
            {alpine, "windows-x86_64", null},
            {"", "linux-x86_64", null},
        };
        int n = 0;
        for (Object[] c : cases) {
            Path maps = dir.resolve("maps" + n++);
            Files.write(maps, ((String) c[0]).getBytes(StandardCharsets.ISO_8859_1));
            String said = NativeLibrary.unsupported((String) c[1], maps);
            if (c[2] == null) {
                check(said == null, "maps " + (n - 1) + " on " + c[1] + " refused: " + said);
            } else {
                check(said != null && said.contains("the jar carries no library for " + c[2] + " with musl"),
                    "maps " + (n - 1) + " on " + c[1] + ": " + said);
            }
        }
        check(NativeLibrary.unsupported("linux-x86_64", dir.resolve("missing")) == null,
            "unreadable maps refused the jar");
        Path self = Paths.get("/proc/self/maps");
        if (Files.isReadable(self)) {
            check(NativeLibrary.unsupported("linux-x86_64", self) == null, "this glibc JVM taken for musl");
        }
    }

    // ---- a rename that fails over a copy already in place

    static String sha256(byte[] bytes) throws Exception {
        StringBuilder hex = new StringBuilder();
        for (byte b : MessageDigest.getInstance("SHA-256").digest(bytes)) hex.append(String.format("%02x", b));
        return hex.toString();
    }

    static int run(String... command) throws Exception {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        p.getInputStream().readAllBytes();
        return p.waitFor();
    }

    static boolean root() throws Exception {
        Process p = new ProcessBuilder("id", "-u").start();
        return new String(p.getInputStream().readAllBytes(), StandardCharsets.US_ASCII).trim().equals("0");
    }

    // Makes a rename over target fail as it does on Windows over a loaded
    // DLL: an immutable file for root (who passes every permission), a
    // folder closed to writing for anyone else. False when neither works.
    static boolean pin(Path target, boolean asRoot) throws Exception {
        if (asRoot) return run("chattr", "+i", target.toString()) == 0;
        return target.getParent().toFile().setWritable(false, false);
    }

    static void unpin(Path target, boolean asRoot) throws Exception {
        if (asRoot) run("chattr", "-i", target.toString());
        target.getParent().toFile().setWritable(true, true);
    }

    static void failedMove(Path dir) throws Exception {
        byte[] right = "the library the jar carries".getBytes(StandardCharsets.US_ASCII);
        byte[] wrong = "a library that is not the jar's".getBytes(StandardCharsets.US_ASCII);
        String expected = sha256(right);
        boolean asRoot = root();
        // existing target (null: none, "dir": a folder), pinned, succeeds, target's bytes after
        Object[][] cases = {
            {null, false, true, right},
            {wrong, false, true, right},
            {right, false, true, right},
            {right, true, true, right},   // the other JVM's copy is used
            {wrong, true, false, wrong},  // a wrong copy is never used
            {"dir", false, false, null},  // a folder in the way: the rename's error
        };
        int n = 0;
        for (Object[] c : cases) {
            Path folder = dir.resolve("case" + n++);
            Files.createDirectories(folder);
            Path target = folder.resolve("libVornNative.so");
            Path part = folder.resolve(".part-1.tmp");
            Files.write(part, right);
            if (c[0] instanceof byte[]) Files.write(target, (byte[]) c[0]);
            else if ("dir".equals(c[0])) Files.createDirectory(target);
            boolean pinned = (Boolean) c[1];
            if (pinned && !pin(target, asRoot)) {
                System.out.println("SKIP: case " + (n - 1) + ": no rename can be made to fail here ("
                    + (asRoot ? "chattr +i refused by the file system" : "the folder cannot be closed") + ")");
                skipped = true;
                continue;
            }
            String outcome;
            try {
                NativeLibrary.install(part, target, expected);
                outcome = "done";
            } catch (IOException e) {
                outcome = "refused: " + e;
            } finally {
                if (pinned) unpin(target, asRoot);
            }
            boolean succeeds = (Boolean) c[2];
            check(outcome.equals("done") == succeeds, "case " + (n - 1) + ": " + outcome);
            if (c[3] != null) {
                check(java.util.Arrays.equals(Files.readAllBytes(target), (byte[]) c[3]),
                    "case " + (n - 1) + ": the target holds other bytes");
            }
            if (pinned && succeeds) {
                // The rename really failed: the part is still there, for the caller to drop.
                check(Files.exists(part), "case " + (n - 1) + ": the rename did not fail, the path was not exercised");
            }
        }
    }

    // ---- other versions' folders

    static Path versionFolder(Path root, String name, String... files) throws IOException {
        Path dir = Files.createDirectory(root.resolve(name));
        for (String f : files) Files.write(dir.resolve(f), f.getBytes(StandardCharsets.US_ASCII));
        return dir;
    }

    static void sweep(Path root) throws Exception {
        Files.createDirectories(root);
        Path keep = versionFolder(root, "00000000000000a0", "libVornNative.so", ".lock");
        Path stale = versionFolder(root, "00000000000000a1", "libVornNative.so", "libCABINET.so");
        Path staleLocked = versionFolder(root, "00000000000000a2", "libVornNative.so", ".lock");
        Path leftover = versionFolder(root, "00000000000000a3", ".part-9.tmp");
        Path held = versionFolder(root, "00000000000000a4", "libVornNative.so");
        Path nested = versionFolder(root, "00000000000000a5", "libVornNative.so");
        Files.createDirectory(nested.resolve("sub"));
        Path elsewhere = versionFolder(root, "elsewhere", "keep.txt");
        Path link = Files.createSymbolicLink(root.resolve("00000000000000a6"), elsewhere);
        Path notVersion = versionFolder(root, "0000000000000xyz", "libVornNative.so");
        Path fileNamed = Files.write(root.resolve("00000000000000a7"), new byte[] {1});
        Path linkedLock = versionFolder(root, "00000000000000a8", "libVornNative.so");
        Path lockTarget = Files.write(root.resolve("lock-target"), new byte[] {2});
        Files.createSymbolicLink(linkedLock.resolve(".lock"), lockTarget);
        Path foreign = null;
        boolean asRoot = root();
        if (asRoot) {
            foreign = versionFolder(root, "00000000000000a9", "libVornNative.so");
            if (run("chown", "-R", "nobody", foreign.toString()) != 0) foreign = null;
        }
        if (foreign == null) System.out.println("SKIP: a folder of another user needs root and the user nobody");

        // Held by this JVM, as another class loader's copy of the loader would.
        try (FileChannel channel = FileChannel.open(held.resolve(".lock"), StandardOpenOption.CREATE,
                 StandardOpenOption.READ, StandardOpenOption.WRITE)) {
            FileLock lock = channel.lock(0, Long.MAX_VALUE, true);
            NativeLibrary.sweep(root, keep);
            // Still held, as another process sees it: the sweep's own look at
            // the file did not drop this process's lock by closing it.
            int other = run("python3", "-c", "import fcntl, sys\n"
                + "f = open(sys.argv[1], 'r+')\n"
                + "try:\n    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                + "except OSError:\n    sys.exit(1)\n", held.resolve(".lock").toString());
            check(other == 1, "after the sweep another process could take the lock this JVM holds (" + other + ")");
            lock.release();
        }

        for (Path gone : new Path[] {stale, staleLocked, leftover}) {
            check(!Files.exists(gone, LinkOption.NOFOLLOW_LINKS), gone.getFileName() + " (unused) was not removed");
        }
        List<Path> stay = new ArrayList<>(List.of(keep.resolve("libVornNative.so"), held.resolve("libVornNative.so"),
            nested.resolve("libVornNative.so"), nested.resolve("sub"), elsewhere.resolve("keep.txt"),
            notVersion.resolve("libVornNative.so"), fileNamed, linkedLock.resolve("libVornNative.so"), lockTarget));
        if (foreign != null) stay.add(foreign.resolve("libVornNative.so"));
        for (Path p : stay) check(Files.exists(p, LinkOption.NOFOLLOW_LINKS), p + " was removed");
        check(Files.isSymbolicLink(link), "the link named like a version was removed");
        check(Files.isSymbolicLink(linkedLock.resolve(".lock")), "a lock that is a link was replaced");
        check(Files.readAllBytes(lockTarget).length == 1, "the file a linked lock names was written");

        // Once nobody holds it, the folder goes at the next sweep.
        NativeLibrary.sweep(root, keep);
        check(!Files.exists(held), "a folder no longer held was not removed");
        check(Files.exists(keep.resolve("libVornNative.so")), "the folder in use was removed");
    }
}
