import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

/**
 * What the Java test classes share: the fixtures, child processes and JVMs,
 * raw file names, and the independent readers' small helpers.
 *
 * <p>System properties: vorn.data (the fixtures), vorn.xdg (a folder for the
 * desktop fixtures), vorn.x11 (set when the run has an X display of its own).
 */
final class VornTestSupport {
    private VornTestSupport() {}

    static final Path DATA = Paths.get(System.getProperty("vorn.data", "."));

    // A name that needs more than ASCII: Latin, CJK and a character outside
    // the BMP (a surrogate pair in Java, four bytes in UTF-8).
    static final String WORLDLY = "Grüße 東京 \uD83D\uDE00";

    // Without a desktop session the text reaches no clipboard.
    static final boolean DESKTOP = present("DISPLAY") || present("WAYLAND_DISPLAY");

    // The run was given an X server of its own (xvfb-run).
    static final boolean X11 = Boolean.getBoolean("vorn.x11");

    static boolean present(String variable) {
        String value = System.getenv(variable);
        return value != null && !value.isEmpty();
    }

    static Path fresh(Path scratch, String name) throws IOException {
        return Files.createTempDirectory(scratch, name);
    }

    // The shared fixtures keep each format in a folder of its own.
    static Path fixture(String name) {
        if (name.contains("/")) return DATA.resolve(name);
        String kind = name.substring(name.lastIndexOf('.') + 1);
        return DATA.resolve(kind).resolve(name);
    }

    static Path copyFixture(String fixture, Path dir, String name) throws IOException {
        Path target = dir.resolve(name);
        Files.copy(fixture(fixture), target, StandardCopyOption.REPLACE_EXISTING);
        return target;
    }

    static void deleteTree(Path root) throws IOException {
        if (!Files.exists(root)) return;
        try (Stream<Path> walk = Files.walk(root)) {
            for (Path p : walk.sorted(Comparator.reverseOrder()).toList()) Files.deleteIfExists(p);
        }
    }

    // Names in dir as raw bytes, read by find(1) so that Java's own file name
    // decoding cannot hide what reached the file system.
    static List<String> rawNames(Path dir) throws Exception {
        Result r = exec(List.of("find", dir.toString(), "-mindepth", "1", "-maxdepth", "1", "-printf", "%f\\0"), 30);
        assertEquals(0, r.exit, "find " + dir + ": " + r.err);
        List<String> names = new ArrayList<>();
        int start = 0;
        for (int i = 0; i < r.out.length; ++i) {
            if (r.out[i] == 0) {
                names.add(new String(r.out, start, i - start, StandardCharsets.ISO_8859_1));
                start = i + 1;
            }
        }
        return names;
    }

    static String latin1(String text) {
        return new String(text.getBytes(StandardCharsets.UTF_8), StandardCharsets.ISO_8859_1);
    }

    static boolean isEmpty(Path dir) throws Exception {
        return rawNames(dir).isEmpty();
    }

    static final class Result {
        int exit;
        byte[] out;
        String err;

        String text() {
            return new String(out, StandardCharsets.UTF_8);
        }
    }

    // Runs a command to its end or the deadline (exit -1, the process
    // killed); standard input is closed.
    static Result exec(List<String> command, int seconds) throws Exception {
        ProcessBuilder builder = new ProcessBuilder(command);
        Path errFile = Files.createTempFile("vorn-stderr", ".txt");
        try {
            builder.redirectError(errFile.toFile());
            Process process = builder.start();
            process.getOutputStream().close();
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            Thread reader = new Thread(() -> {
                try (InputStream in = process.getInputStream()) {
                    in.transferTo(out);
                } catch (IOException e) {
                    // the process's end closes the stream
                }
            });
            reader.start();
            Result r = new Result();
            if (!process.waitFor(seconds, TimeUnit.SECONDS)) {
                process.descendants().forEach(ProcessHandle::destroyForcibly);
                process.destroyForcibly();
                r.exit = -1;
            } else {
                r.exit = process.exitValue();
            }
            reader.join();
            r.out = out.toByteArray();
            r.err = Files.readString(errFile, StandardCharsets.UTF_8);
            return r;
        } finally {
            Files.deleteIfExists(errFile);
        }
    }

    static String java() {
        return Paths.get(System.getProperty("java.home"), "bin", "java").toString();
    }

    // A program of the build's processor as a command: a cross build's JVM and
    // vorn start through the emulator this JVM runs under (VORN_EMULATOR).
    static List<String> emulated(String... command) {
        List<String> line = new ArrayList<>();
        String emulator = System.getenv("VORN_EMULATOR");
        if (emulator != null && !emulator.isEmpty()) line.add(emulator);
        line.addAll(Arrays.asList(command));
        return line;
    }

    // Whether this JVM can show a window: a headless runtime lacks the X11 toolkit.
    static boolean hasX11Toolkit() {
        return Files.exists(Paths.get(System.getProperty("java.home"), "lib", "libawt_xawt.so"));
    }

    // A second JVM running one of VornChild's programs, on the given class
    // path and library path.
    static Result childJvm(String libraryPath, String classPath, String program, int seconds) throws Exception {
        return exec(emulated(java(), "-Djava.library.path=" + libraryPath, "-Dvorn.data=" + DATA, "-cp", classPath,
                             "VornChild", program),
                    seconds);
    }

    static int u16le(byte[] b, int at) {
        return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8;
    }

    static int u32be(byte[] b, int at) {
        return ByteBuffer.wrap(b, at, 4).order(ByteOrder.BIG_ENDIAN).getInt();
    }

    static int[] solid(int w, int h, int rgb) {
        int[] p = new int[w * h];
        Arrays.fill(p, rgb);
        return p;
    }

    static int cabFolders(Path cab) throws IOException {
        byte[] b = Files.readAllBytes(cab);
        if (b.length < 28 || !new String(b, 0, 4, StandardCharsets.US_ASCII).equals("MSCF")) return -1;
        return u16le(b, 26);
    }

    static final class Ppm {
        int width, height;
        int[] pixels;
    }

    static Ppm readPpm(Path file) throws IOException {
        byte[] b = Files.readAllBytes(file);
        int[] at = {0};
        String magic = ppmToken(b, at);
        if (!magic.equals("P6")) throw new IOException("not a P6 file");
        Ppm p = new Ppm();
        p.width = Integer.parseInt(ppmToken(b, at));
        p.height = Integer.parseInt(ppmToken(b, at));
        if (!ppmToken(b, at).equals("255")) throw new IOException("maxval is not 255");
        int pos = at[0] + 1;
        p.pixels = new int[p.width * p.height];
        for (int i = 0; i < p.pixels.length; ++i, pos += 3)
            p.pixels[i] = (b[pos] & 0xFF) << 16 | (b[pos + 1] & 0xFF) << 8 | (b[pos + 2] & 0xFF);
        return p;
    }

    private static String ppmToken(byte[] b, int[] at) {
        int i = at[0];
        while (true) {
            while (Character.isWhitespace(b[i])) ++i;
            if (b[i] != '#') break;
            while (b[i] != '\n') ++i;
        }
        int start = i;
        while (!Character.isWhitespace(b[i])) ++i;
        at[0] = i;
        return new String(b, start, i - start, StandardCharsets.US_ASCII);
    }

    static Path cwd() throws IOException {
        return Files.readSymbolicLink(Paths.get("/proc/self/cwd"));
    }

    // Lines "key=value" that a child program printed.
    static String field(Result r, String key) {
        for (String line : r.text().split("\n")) {
            if (line.startsWith(key + "=")) return line.substring(key.length() + 1);
        }
        return null;
    }

    // -Xcheck:jni's complaints about the library's own native methods (the
    // toolkit's have some of their own) and about any JNI call inside a
    // critical region, which it names without a stack; it writes them on
    // either stream.
    static void assertNoJniWarnings(Result r) {
        String[] lines = (r.text() + "\n" + r.err).split("\n");
        for (int i = 0; i + 1 < lines.length; ++i) {
            assertFalse(lines[i].contains("Calling other JNI functions in the scope of Get/Release"),
                        "-Xcheck:jni: " + lines[i]);
            boolean ours = lines[i + 1].contains("at VornNative.") || lines[i + 1].contains("at org.vornnative.");
            assertFalse(lines[i].startsWith("WARNING in native method") && ours,
                        "-Xcheck:jni: " + lines[i] + "\n" + lines[i + 1]);
            assertFalse(lines[i].contains("FATAL ERROR in native method"), "-Xcheck:jni: " + lines[i]);
        }
    }
}
